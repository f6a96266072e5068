// JSON into plain structs and back, with the lenient key matching of Go's encoding/json, so
// documents written by hand or by other tools decode the same way.
//
// A record lists its fields once, in the order they are written:
//
//   struct PortRewrite {
//     int FromPort = 0;
//     int ToPort = 0;
//     static constexpr auto fields() {
//       return std::tuple{base::json::field("fromPort", &PortRewrite::FromPort),
//                         base::json::field("toPort", &PortRewrite::ToPort, base::json::omitempty)};
//     }
//   };
//
// Members may be std::string, bool, integers, double, records, std::vector<T>,
// std::map<std::string, T>, std::optional<T> and Raw.
//
// Decoding matches keys without regard to letter case (an exact match wins), ignores unknown
// keys, and leaves a field alone when its key is absent or null; std::optional becomes nullopt on
// null. A value of the wrong type fails and names the field: `campo "a.b[0].c": esperava número
// inteiro`. Encoding writes fields in declaration order, map keys sorted, omitempty fields left
// out when empty, and <, >, & and non-ASCII text as they are.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/context.h"
#include "base/errors.h"

namespace base::json {

struct FieldOptions {
  bool omitEmpty = false;
};
inline constexpr FieldOptions omitempty{true};

template <class Record, class Member>
struct Field {
  std::string_view name;
  Member Record::*member;
  FieldOptions options;
};

template <class Record, class Member>
constexpr Field<Record, Member> field(std::string_view name, Member Record::*member, FieldOptions options = {}) {
  return {name, member, options};
}

template <class T>
concept Record = requires {
  T::fields();
};

// A member kept as its JSON text, for an optional member that its user decodes on its own:
// whatever the member holds, decoding the document never fails on it, so a malformed one costs
// only what reads it. Empty when the member is absent or null.
struct Raw {
  std::string text;
  bool operator==(const Raw&) const = default;
};

struct EncodeOptions {
  bool indent = false;  // two spaces per level, one member per line
};

namespace detail {

// Numbers are read as long double so that a huge literal such as 1e400 still parses and is
// refused by the field that receives it, which can then be named.
using Document = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool, std::int64_t,
                                      std::uint64_t, long double>;
using Output = nlohmann::ordered_json;

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsStringMap : std::false_type {};
template <class T>
struct IsStringMap<std::map<std::string, T>> : std::true_type {};

// Integers proper; bool and the character types are not numbers here.
template <class T>
concept Integer = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, wchar_t> &&
                  !std::same_as<T, char8_t> && !std::same_as<T, char16_t> && !std::same_as<T, char32_t>;

}  // namespace detail

// How a text came: whole, or perhaps cut short at a size limit (a download stopped there). A text
// that may be cut is first gone over for its syntax alone, which keeps nothing, so that a cut one
// fails before its values take several times its size in memory.
enum class TextEnd { Whole, MayBeCut };

namespace detail {

// ctx, when given, is looked at every few thousand values: a cancelled one ends the parse with
// its error.
Result<Document> parse(std::string_view text, const Context* ctx = nullptr, TextEnd end = TextEnd::Whole);
std::string dump(const Output& value, bool indent);
// The member called name: the exact key if present, else the last one equal but for case.
const Document* findMember(const Document& object, std::string_view name);
Error typeError(const std::string& path, std::string_view expected);
Error rangeError(const std::string& path, const Document& value);

// Appends a path step and takes it off again when the scope ends.
class PathStep {
 public:
  PathStep(std::string& path, std::string_view step, bool isIndex);
  ~PathStep() { path_.resize(size_); }
  PathStep(const PathStep&) = delete;
  PathStep& operator=(const PathStep&) = delete;

 private:
  std::string& path_;
  std::size_t size_;
};

template <class T>
Error decodeValue(const Document& in, T& out, std::string& path);

template <Integer T>
Error decodeInteger(const Document& in, T& out, const std::string& path) {
  if (in.is_number_unsigned()) {
    const auto value = in.get<std::uint64_t>();
    if (!std::in_range<T>(value)) return rangeError(path, in);
    out = static_cast<T>(value);
  } else if (in.is_number_integer()) {
    const auto value = in.get<std::int64_t>();
    if (!std::in_range<T>(value)) return rangeError(path, in);
    out = static_cast<T>(value);
  } else {
    return typeError(path, "esperava número inteiro");
  }
  return {};
}

template <Record T>
Error decodeRecord(const Document& in, T& out, std::string& path) {
  if (!in.is_object()) return typeError(path, "esperava objeto");
  Error err;
  const auto decodeField = [&](const auto& field) -> Error {
    const Document* value = findMember(in, field.name);
    if (value == nullptr) return {};
    PathStep step(path, field.name, false);
    return decodeValue(*value, out.*field.member, path);
  };
  std::apply([&](const auto&... fields) { (void)(static_cast<bool>(err = decodeField(fields)) || ...); }, T::fields());
  return err;
}

template <class T>
Error decodeValue(const Document& in, T& out, std::string& path) {
  if (in.is_null()) {
    if constexpr (IsOptional<T>::value) out.reset();
    return {};
  }
  if constexpr (std::same_as<T, bool>) {
    if (!in.is_boolean()) return typeError(path, "esperava booleano");
    out = in.get<bool>();
  } else if constexpr (Integer<T>) {
    return decodeInteger(in, out, path);
  } else if constexpr (std::same_as<T, double>) {
    if (!in.is_number()) return typeError(path, "esperava número");
    const auto value = in.get<long double>();
    if (value > static_cast<long double>(std::numeric_limits<double>::max()) ||
        value < static_cast<long double>(std::numeric_limits<double>::lowest())) {
      return rangeError(path, in);
    }
    out = static_cast<double>(value);
  } else if constexpr (std::same_as<T, std::string>) {
    if (!in.is_string()) return typeError(path, "esperava texto");
    out = in.get_ref<const std::string&>();
  } else if constexpr (std::same_as<T, Raw>) {
    out.text = in.dump(-1, ' ', false, Document::error_handler_t::replace);
  } else if constexpr (IsOptional<T>::value) {
    if (!out) out.emplace();
    return decodeValue(in, *out, path);
  } else if constexpr (IsVector<T>::value) {
    if (!in.is_array()) return typeError(path, "esperava lista");
    T items(in.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      PathStep step(path, std::to_string(i), true);
      if (Error err = decodeValue(in[i], items[i], path)) return err;
    }
    out = std::move(items);
  } else if constexpr (IsStringMap<T>::value) {
    // Like Go, entries already in the map stay; those of the document are added or replaced.
    if (!in.is_object()) return typeError(path, "esperava objeto");
    for (const auto& [key, value] : in.items()) {
      typename T::mapped_type item{};
      PathStep step(path, key, false);
      if (Error err = decodeValue(value, item, path)) return err;
      out.insert_or_assign(key, std::move(item));
    }
  } else {
    static_assert(Record<T>, "a JSON member must be a string, bool, number, record, vector, map or optional");
    return decodeRecord(in, out, path);
  }
  return {};
}

template <class T>
bool isEmptyValue(const T& value) {
  if constexpr (std::same_as<T, bool>) {
    return !value;
  } else if constexpr (std::is_arithmetic_v<T>) {
    return value == T{};
  } else if constexpr (std::same_as<T, std::string> || IsVector<T>::value || IsStringMap<T>::value) {
    return value.empty();
  } else if constexpr (std::same_as<T, Raw>) {
    return value.text.empty();
  } else if constexpr (IsOptional<T>::value) {
    return !value.has_value();
  } else {
    return false;  // a record is never empty, as in Go
  }
}

template <class T>
void encodeValue(const T& in, Output& out) {
  if constexpr (std::same_as<T, bool> || std::same_as<T, double> || std::same_as<T, std::string>) {
    out = in;
  } else if constexpr (Integer<T>) {
    if constexpr (std::is_signed_v<T>) {
      out = static_cast<std::int64_t>(in);
    } else {
      out = static_cast<std::uint64_t>(in);
    }
  } else if constexpr (std::same_as<T, Raw>) {
    // Raw text comes from decoding or encoding, so it parses; anything else is written as null.
    out = in.text.empty() ? Output() : Output::parse(in.text, nullptr, false);
    if (out.is_discarded()) out = nullptr;
  } else if constexpr (IsOptional<T>::value) {
    if (in) {
      encodeValue(*in, out);
    } else {
      out = nullptr;
    }
  } else if constexpr (IsVector<T>::value) {
    out = Output::array();
    for (const auto& item : in) encodeValue(item, out.emplace_back());
  } else if constexpr (IsStringMap<T>::value) {
    out = Output::object();  // std::map iterates in key order, which the output keeps
    for (const auto& [key, item] : in) encodeValue(item, out[key]);
  } else {
    static_assert(Record<T>, "a JSON member must be a string, bool, number, record, vector, map or optional");
    out = Output::object();
    std::apply(
        [&](const auto&... fields) {
          const auto encodeField = [&](const auto& field) {
            const auto& value = in.*field.member;
            if (field.options.omitEmpty && isEmptyValue(value)) return;
            encodeValue(value, out[std::string(field.name)]);
          };
          (encodeField(fields), ...);
        },
        T::fields());
  }
}

template <class T>
void collectUnknownKeys(const Document& in, std::string& path, std::vector<std::string>& unknown) {
  if constexpr (IsOptional<T>::value) {
    collectUnknownKeys<typename T::value_type>(in, path, unknown);
  } else if constexpr (IsVector<T>::value) {
    if (!in.is_array()) return;
    for (std::size_t i = 0; i < in.size(); ++i) {
      PathStep step(path, std::to_string(i), true);
      collectUnknownKeys<typename T::value_type>(in[i], path, unknown);
    }
  } else if constexpr (IsStringMap<T>::value) {
    if (!in.is_object()) return;
    for (const auto& [key, value] : in.items()) {
      PathStep step(path, key, false);
      collectUnknownKeys<typename T::mapped_type>(value, path, unknown);
    }
  } else if constexpr (Record<T>) {
    if (!in.is_object()) return;
    // The member each field reads, found as decoding finds it; every other member is passed over.
    const auto read =
        std::apply([&](const auto&... fields) { return std::array{findMember(in, fields.name)...}; }, T::fields());
    for (const auto& [key, value] : in.items()) {
      PathStep step(path, key, false);
      std::size_t field = 0;
      const auto visit = [&](const auto& candidate) {
        if (read[field++] != &value) return false;
        using Member = std::remove_cvref_t<decltype(std::declval<T&>().*candidate.member)>;
        collectUnknownKeys<Member>(value, path, unknown);
        return true;
      };
      const bool known = std::apply([&](const auto&... fields) { return (visit(fields) || ...); }, T::fields());
      if (!known) unknown.push_back(path);
    }
  }
}

}  // namespace detail

// Decodes text into out. On failure out may hold part of the document. Time grows about
// linearly with the size of the text, objects of very many keys included.
template <class T>
Error decode(std::string_view text, T& out) {
  auto document = detail::parse(text);
  if (!document) return document.error();
  std::string path;
  return detail::decodeValue(*document, out, path);
}

template <class T>
Result<T> decode(std::string_view text) {
  T out{};
  if (Error err = decode(text, out)) return fail(std::move(err));
  return out;
}

// The same, for documents large enough that waiting for them matters: a cancelled ctx ends the
// parse within a fraction of a second with ctx's error.
template <class T>
Result<T> decode(const Context& ctx, std::string_view text, TextEnd end = TextEnd::Whole) {
  auto document = detail::parse(text, &ctx, end);
  if (!document) return fail(document.error());
  T out{};
  std::string path;
  if (Error err = detail::decodeValue(*document, out, path)) return fail(std::move(err));
  return out;
}

// The members of text that decoding into T would pass over, as paths such as "client.manifest_url"
// or "news[0].titel", in document order: a misspelt key is otherwise silently ignored. Empty when
// text does not parse.
template <class T>
std::vector<std::string> unknownKeys(std::string_view text) {
  auto document = detail::parse(text);
  std::vector<std::string> unknown;
  if (!document) return unknown;
  std::string path;
  detail::collectUnknownKeys<T>(*document, path, unknown);
  return unknown;
}

// The JSON text of value, without a final newline.
template <class T>
std::string encode(const T& value, EncodeOptions options = {}) {
  detail::Output out;
  detail::encodeValue(value, out);
  return detail::dump(out, options.indent);
}

}  // namespace base::json
