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
// null. A key given more than once counts once, with its last value. A value of the wrong type
// fails and names the field: `campo "a.b[0].c": esperava número inteiro`; of several such faults
// the first field in declaration order is named, and a text that is not JSON fails as that.
// Encoding writes fields in declaration order, map keys sorted, omitempty fields left out when
// empty, and <, >, & and non-ASCII text as they are.
//
// Values are decoded into the members as the parser meets them, without a tree of the whole
// document, so a large document takes little more memory than its text and the values it holds.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/context.h"
#include "base/errors.h"
#include "base/strings.h"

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

// A value written as a JSON text but held in a form of its own (a digest as its bytes, say):
// T::fromJsonText makes one of any text, marking a text it cannot hold as it sees fit, and
// jsonText gives the text back.
template <class T>
concept TextForm = requires(const T& value, std::string_view text) {
  { T::fromJsonText(text) } -> std::same_as<T>;
  { value.jsonText() } -> std::convertible_to<std::string>;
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

// How a text came: whole, or perhaps cut short at a size limit (a download stopped there). A text
// that may be cut is first gone over for its syntax alone, which keeps nothing, so that a cut one
// fails before any value is built from it.
enum class TextEnd { Whole, MayBeCut };

// The records a decoding failure carries, so that a caller can say which document failed.
//
// The text is not JSON: "JSON inválido: " and the detail, such as "erro de sintaxe na linha 3,
// coluna 7", "o documento termina antes do fim" or "número grande demais".
struct SyntaxError {
  std::string detail;
};
// A value does not fit its field: `campo "a.b[0].c": ` and the problem, such as "esperava texto"
// or "número 65536 fora do intervalo"; "JSON: " and the problem for the document as a whole (an
// empty path).
struct FieldError {
  std::string path;
  std::string problem;
};
// The stream a text was read from failed before its end.
struct ReadError {};

namespace detail {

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

// A value that is not an object or an array, as the parser reports it. Numbers are read as long
// double so that a huge literal such as 1e400 still parses and is refused by the field that
// receives it, which can then be named.
using Scalar = std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, long double, const std::string*>;

// What the open objects and arrays of one decoding share.
struct Walk {
  std::string path;  // of the value being decoded, by field names: "a.b[0].c"
  // Set only while the keys that decoding passes over are collected (unknownKeys): where those met
  // at the current depth go, and the current path by the document's own keys.
  std::vector<std::string>* unknown = nullptr;
  std::string keyPath;
};

// Adds a path step: ".name" (no dot at the start) or "[index]".
void appendStep(std::string& path, std::string_view name);
void appendIndex(std::string& path, std::size_t index);

class Frame;

// Where one value goes: a member of some type, or nowhere when the value is passed over.
struct Target {
  void* out = nullptr;
  Error (*scalar)(void* out, const Scalar& value, const std::string& path) = nullptr;
  // An object (or an array) begins: the frame that takes its contents, or none and wrongType set.
  std::unique_ptr<Frame> (*open)(void* out, bool isObject, Walk& walk, Error& wrongType) = nullptr;

  explicit operator bool() const noexcept { return out != nullptr; }
};

// An open object or array being decoded: told of each member or item as it begins and ends.
class Frame {
 public:
  explicit Frame(const Walk& walk)
      : pathSize_(walk.path.size()), keyPathSize_(walk.keyPath.size()), unknown_(walk.unknown) {}
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;
  virtual ~Frame() = default;

  // Objects only: the key of the member whose value comes next.
  virtual void key(const std::string& key, Walk& walk);
  // Where the next member's or item's value goes.
  virtual Target next(Walk& walk) = 0;
  // That value has ended; err tells why it could not be decoded.
  virtual void ended(Error err, Walk& walk) = 0;
  // The object or array has ended: why it could not be decoded, if so.
  virtual Error close() = 0;

 protected:
  // Back at this frame's own depth once a member or item has ended.
  void leave(Walk& walk) const {
    walk.path.resize(pathSize_);
    walk.keyPath.resize(keyPathSize_);
    walk.unknown = unknown_;
  }
  // Where the keys passed over inside this frame go; null when they are not collected.
  std::vector<std::string>* unknown() const noexcept { return unknown_; }

 private:
  std::size_t pathSize_;
  std::size_t keyPathSize_;
  std::vector<std::string>* unknown_;
};

// Runs the parser over text and decodes its value into root. The keys passed over go to unknown
// when it is given (left empty when the text is not JSON). ctx, when given, is looked at every few
// thousand values: a cancelled one ends the parse with its error.
Error decodeText(std::string_view text, Target root, const Context* ctx, TextEnd end,
                 std::vector<std::string>* unknown);
Error decodeStream(std::istream& in, Target root, const Context& ctx, TextEnd end);

Error fieldError(const std::string& path, std::string problem);
Error rangeError(const std::string& path, const Scalar& value);

template <class T>
Target targetFor(T& out);

// What a field of the type expected, in its error when the value was of another type.
template <class T>
constexpr std::string_view expectation() {
  if constexpr (IsOptional<T>::value) {
    return expectation<typename T::value_type>();
  } else if constexpr (std::same_as<T, bool>) {
    return "esperava booleano";
  } else if constexpr (Integer<T>) {
    return "esperava número inteiro";
  } else if constexpr (std::same_as<T, double>) {
    return "esperava número";
  } else if constexpr (std::same_as<T, std::string> || TextForm<T>) {
    return "esperava texto";
  } else if constexpr (IsVector<T>::value) {
    return "esperava lista";
  } else {
    static_assert(IsStringMap<T>::value || Record<T>,
                  "a JSON member must be a string, text form, bool, number, record, vector, map or optional");
    return "esperava objeto";
  }
}

template <Integer T, class Number>
Error assignInRange(T& out, Number number, const Scalar& value, const std::string& path) {
  if (!std::in_range<T>(number)) return rangeError(path, value);
  out = static_cast<T>(number);
  return {};
}

// A Raw member takes any value: a scalar as its text, an object or array through a frame that keeps
// it whole.
Error decodeScalar(Raw& out, const Scalar& value, const std::string& path);
std::unique_ptr<Frame> openFrame(Raw& out, bool isObject, Walk& walk, Error& wrongType);

template <class T>
Error decodeScalar(T& out, const Scalar& value, const std::string& path) {
  if (std::holds_alternative<std::nullptr_t>(value)) {
    if constexpr (IsOptional<T>::value) out.reset();
    return {};
  }
  if constexpr (IsOptional<T>::value) {
    if (!out) out.emplace();
    return decodeScalar(*out, value, path);
  } else if constexpr (std::same_as<T, bool>) {
    if (const bool* flag = std::get_if<bool>(&value)) {
      out = *flag;
      return {};
    }
  } else if constexpr (Integer<T>) {
    if (const auto* number = std::get_if<std::uint64_t>(&value)) return assignInRange(out, *number, value, path);
    if (const auto* number = std::get_if<std::int64_t>(&value)) return assignInRange(out, *number, value, path);
  } else if constexpr (std::same_as<T, double>) {
    if (const auto* number = std::get_if<long double>(&value)) {
      if (*number > static_cast<long double>(std::numeric_limits<double>::max()) ||
          *number < static_cast<long double>(std::numeric_limits<double>::lowest())) {
        return rangeError(path, value);
      }
      out = static_cast<double>(*number);
      return {};
    }
    if (const auto* number = std::get_if<std::uint64_t>(&value)) {
      out = static_cast<double>(*number);
      return {};
    }
    if (const auto* number = std::get_if<std::int64_t>(&value)) {
      out = static_cast<double>(*number);
      return {};
    }
  } else if constexpr (std::same_as<T, std::string>) {
    if (const std::string* const* text = std::get_if<const std::string*>(&value)) {
      // A copy of just its size: the parser's buffer, kept for the texts to come, has room to spare.
      out = std::string(**text);
      return {};
    }
  } else if constexpr (TextForm<T>) {
    if (const std::string* const* text = std::get_if<const std::string*>(&value)) {
      out = T::fromJsonText(**text);
      return {};
    }
  }
  return fieldError(path, std::string(expectation<T>()));
}

// A list's items, decoded in order; the list takes them only when all of them decoded.
template <class V>
class VectorFrame final : public Frame {
 public:
  VectorFrame(V& out, const Walk& walk) : Frame(walk), out_(out) {}

  Target next(Walk& walk) override {
    appendIndex(walk.path, items_.size());
    if (unknown() != nullptr) appendIndex(walk.keyPath, items_.size());
    return targetFor(items_.emplace_back());
  }
  void ended(Error err, Walk& walk) override {
    if (err && !err_) err_ = std::move(err);
    leave(walk);
  }
  Error close() override {
    if (!err_) out_ = std::move(items_);
    return std::move(err_);
  }

 private:
  V& out_;
  V items_;
  Error err_;  // of the first item that failed
};

// The members of an object by key, in the order of the keys' first appearance, each with the keys
// passed over inside the value that counts: what unknownKeys reports. Kept only while it collects.
class MemberKeys {
 public:
  // The member of the key, new or met before, with its path by the document's keys.
  std::size_t place(const std::string& key, const std::string& keyPath);
  // The value of the member at place begins: collects what is passed over inside it, afresh.
  void enter(std::size_t place, Walk& walk);
  // Hands on the keys passed over: inside each read member, and the unread members themselves.
  void report(const std::vector<bool>& read, std::vector<std::string>& unknown);

 private:
  struct Member {
    std::string path;
    std::vector<std::string> unknown;
  };
  std::vector<Member> members_;
  std::unordered_map<std::string, std::size_t> places_;
};

// A map's entries. An entry whose key comes again takes the later value; the entry named in a
// failure is the first in the order of the keys' first appearance whose value failed.
template <class M>
class MapFrame final : public Frame {
 public:
  MapFrame(M& out, const Walk& walk) : Frame(walk), out_(out) {}

  void key(const std::string& key, Walk& walk) override {
    key_ = key;
    place_ = order_.try_emplace(key_, order_.size()).first->second;
    if (unknown() != nullptr) members_.place(key_, walk.keyPath);  // numbered alike, by first appearance
  }
  Target next(Walk& walk) override {
    appendStep(walk.path, key_);
    if (unknown() != nullptr) members_.enter(place_, walk);
    item_ = {};
    return targetFor(item_);
  }
  void ended(Error err, Walk& walk) override {
    if (err) {
      failed_.insert_or_assign(place_, std::move(err));
    } else {
      failed_.erase(place_);
      out_.insert_or_assign(key_, std::move(item_));
    }
    leave(walk);
  }
  Error close() override {
    if (unknown() != nullptr) members_.report(std::vector<bool>(order_.size(), true), *unknown());
    return failed_.empty() ? Error() : std::move(failed_.begin()->second);
  }

 private:
  M& out_;
  typename M::mapped_type item_{};
  std::string key_;
  std::size_t place_ = 0;
  std::unordered_map<std::string, std::size_t> order_;  // key -> place of its first appearance
  std::map<std::size_t, Error> failed_;                 // place -> why its value failed
  MemberKeys members_;
};

// Two names the same but for ASCII case would take the same keys.
template <std::size_t N>
constexpr bool differBeyondCase(const std::array<std::string_view, N>& names) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < N; ++i) {
    for (std::size_t j = i + 1; j < N; ++j) {
      if (names[i].size() != names[j].size()) continue;
      bool same = true;
      for (std::size_t k = 0; k < names[i].size() && same; ++k) same = lower(names[i][k]) == lower(names[j][k]);
      if (same) return false;
    }
  }
  return true;
}

// A record's fields by position: their names, their members as targets, and how to put one back
// as it was.
template <Record R>
struct Fields {
  static constexpr std::size_t count = std::tuple_size_v<decltype(R::fields())>;

  template <std::size_t... I>
  static constexpr auto make(std::index_sequence<I...>) {
    struct Table {
      std::array<std::string_view, count> names;
      std::array<Target (*)(R&), count> targets;
      std::array<void (*)(R&, const R&), count> restore;
    };
    return Table{{std::get<I>(R::fields()).name...},
                 {+[](R& record) { return targetFor(record.*std::get<I>(R::fields()).member); }...},
                 {+[](R& record, const R& before) {
                   constexpr auto member = std::get<I>(R::fields()).member;
                   record.*member = before.*member;
                 }...}};
  }
  static constexpr auto table = make(std::make_index_sequence<count>{});
  static_assert(differBeyondCase(table.names), "two fields of a record differ only in letter case");
};

// Finds the field of a key as the members arrive: the key that is the field's name exactly wins;
// without it, of the keys equal to the name but for case, the one that first appeared last.
class KeyChoice {
 public:
  // Whether this appearance of a key equal to the name but for case becomes the field's value.
  bool takeFolded(const std::string& key);
  void takeExact() { exact_ = true; }

 private:
  bool exact_ = false;
  std::unordered_set<std::string> folded_;  // the keys met, of the name in other cases
  std::string last_;                        // the one of them that first appeared last
};

// A record's members. A member read again is first put back as it was before the document, so
// the value that counts is decoded as though it came alone.
template <Record R>
class RecordFrame final : public Frame {
  using Table = Fields<R>;
  static constexpr std::size_t kNone = Table::count;

 public:
  RecordFrame(R& out, const Walk& walk) : Frame(walk), out_(out), before_(out) {}

  void key(const std::string& key, Walk& walk) override {
    field_ = choose(key);
    if (unknown() != nullptr) place_ = members_.place(key, walk.keyPath);
  }
  Target next(Walk& walk) override {
    if (field_ == kNone) return {};
    State& state = fields_[field_];
    if (state.read) Table::table.restore[field_](out_, before_);
    state.read = true;
    appendStep(walk.path, Table::table.names[field_]);
    if (unknown() != nullptr) {
      state.place = place_;
      members_.enter(place_, walk);
    }
    return Table::table.targets[field_](out_);
  }
  void ended(Error err, Walk& walk) override {
    if (field_ != kNone) fields_[field_].err = std::move(err);
    leave(walk);
  }
  Error close() override {
    if (unknown() != nullptr) report();
    for (State& state : fields_) {
      if (state.err) return std::move(state.err);
    }
    return {};
  }

 private:
  struct State {
    KeyChoice choice;
    bool read = false;
    std::size_t place = 0;  // of the member read, while unknown keys are collected
    Error err;              // of the value that counts
  };

  std::size_t choose(const std::string& key) {
    for (std::size_t i = 0; i < Table::count; ++i) {
      if (key == Table::table.names[i]) {
        fields_[i].choice.takeExact();
        return i;
      }
    }
    for (std::size_t i = 0; i < Table::count; ++i) {
      if (equalFoldUnicode(key, Table::table.names[i])) return fields_[i].choice.takeFolded(key) ? i : kNone;
    }
    return kNone;
  }

  void report() {
    std::vector<bool> read;
    for (const State& state : fields_) {
      if (!state.read) continue;
      if (read.size() <= state.place) read.resize(state.place + 1);
      read[state.place] = true;
    }
    members_.report(read, *unknown());
  }

  R& out_;
  const R before_;
  std::array<State, Table::count> fields_{};
  std::size_t field_ = kNone;  // of the member whose value comes next
  std::size_t place_ = 0;      // of that member among members_
  MemberKeys members_;
};

template <class T>
std::unique_ptr<Frame> openFrame(T& out, bool isObject, Walk& walk, Error& wrongType) {
  if constexpr (IsOptional<T>::value) {
    if (!out) out.emplace();
    return openFrame(*out, isObject, walk, wrongType);
  } else {
    if constexpr (IsVector<T>::value) {
      if (!isObject) return std::make_unique<VectorFrame<T>>(out, walk);
    } else if constexpr (IsStringMap<T>::value) {
      if (isObject) return std::make_unique<MapFrame<T>>(out, walk);
    } else if constexpr (Record<T>) {
      if (isObject) return std::make_unique<RecordFrame<T>>(out, walk);
    }
    wrongType = fieldError(walk.path, std::string(expectation<T>()));
    return nullptr;
  }
}

template <class T>
Target targetFor(T& out) {
  return Target{&out,
                [](void* into, const Scalar& value, const std::string& path) {
                  return decodeScalar(*static_cast<T*>(into), value, path);
                },
                [](void* into, bool isObject, Walk& walk, Error& wrongType) {
                  return openFrame(*static_cast<T*>(into), isObject, walk, wrongType);
                }};
}

using Output = nlohmann::ordered_json;

std::string dump(const Output& value, bool indent);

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
  } else if constexpr (TextForm<T>) {
    return std::string(value.jsonText()).empty();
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
  } else if constexpr (TextForm<T>) {
    out = std::string(in.jsonText());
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
    static_assert(Record<T>,
                  "a JSON member must be a string, text form, bool, number, record, vector, map or optional");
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

}  // namespace detail

// Decodes text into out. On failure out may hold part of the document. Time grows about
// linearly with the size of the text, objects of very many keys included.
template <class T>
Error decode(std::string_view text, T& out) {
  return detail::decodeText(text, detail::targetFor(out), nullptr, TextEnd::Whole, nullptr);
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
  T out{};
  if (Error err = detail::decodeText(text, detail::targetFor(out), &ctx, end, nullptr)) return fail(std::move(err));
  return out;
}

// The same for a text read from `in` as the parser goes: a document too large to hold in memory
// beside what it decodes into. The stream must be able to go back to its start, as a file can: a
// text that may be cut is gone over twice, and a syntax error is placed by reading up to it
// again. A stream that fails before its end gives a ReadError.
template <class T>
Result<T> decode(const Context& ctx, std::istream& in, TextEnd end = TextEnd::Whole) {
  T out{};
  if (Error err = detail::decodeStream(in, detail::targetFor(out), ctx, end)) return fail(std::move(err));
  return out;
}

// The members of text that decoding into T would pass over, as paths such as "client.manifest_url"
// or "news[0].titel", in document order: a misspelt key is otherwise silently ignored. Empty when
// text does not parse.
template <class T>
std::vector<std::string> unknownKeys(std::string_view text) {
  T scratch{};
  std::vector<std::string> unknown;
  (void)detail::decodeText(text, detail::targetFor(scratch), nullptr, TextEnd::Whole, &unknown);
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
