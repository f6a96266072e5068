// The decoding rules of base/json written the plain way, as the fuzz target's reference: the whole
// document is parsed into a tree first (a repeated key keeps its first place and takes its last
// value), then each field looks up its member (the exact key, else the last one equal but for
// case) and decodes it, stopping at the first failure in declaration order. Slow and memory-hungry
// on large texts, which is why the library decodes as it parses; on the fuzzer's small texts it
// must give the same values, the same error texts and the same unknown keys.
#pragma once

#include <array>
#include <charconv>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/format.h"
#include "base/json.h"
#include "base/strings.h"

namespace reference {

using Tree = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool, std::int64_t, std::uint64_t,
                                  long double>;
using namespace base::json::detail;

// The tree of text, or none when it is not JSON.
inline std::optional<Tree> parse(std::string_view text) {
  // With exceptions turned off, a syntax error comes back as a discarded value and becomes none
  // here. The text "null" is a valid tree, not a discarded one.
  Tree tree = Tree::parse(text.begin(), text.end(), nullptr, false);
  if (tree.is_discarded()) return std::nullopt;
  return tree;
}

// An exact match returns at once, while a match by case folding is overwritten by each later one.
// For "name", {"NAME":1,"Name":2} gives 2, and adding "name":0 anywhere gives 0. The result points
// into object, and unknownKeys compares these addresses, so the tree must outlive it and stay
// unchanged.
inline const Tree* findMember(const Tree& object, std::string_view name) {
  const Tree* folded = nullptr;
  for (const auto& [key, value] : object.items()) {
    if (key == name) return &value;
    if (base::equalFoldUnicode(key, name)) folded = &value;
  }
  return folded;
}

// The first step takes no dot and an index takes brackets, so "many", index 0 and "port" build
// many[0].port.
inline void addStep(std::string& path, std::string_view step, bool isIndex) {
  if (isIndex) {
    path += '[';
    path += step;
    path += ']';
  } else {
    if (!path.empty()) path += '.';
    path += step;
  }
}

// An empty path means the document itself, which has no field name to quote.
inline std::string problem(const std::string& path, std::string_view what) {
  return path.empty() ? "JSON: " + std::string(what) : base::Sprintf("campo %q: %s", path, what);
}

inline std::string outOfRange(const std::string& path, const Tree& value) {
  std::string number;
  if (value.is_number_float()) {
    char buffer[64];
    // Without a format, to_chars picks the shorter of plain and scientific notation, so even a
    // huge value fits the buffer.
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value.get<long double>());
    number.assign(buffer, written.ptr);
  } else {
    number = value.dump();
  }
  return problem(path, base::Sprintf("número %s fora do intervalo", number));
}

// Empty on success, else the error's text.
template <class T>
std::string decode(const Tree& in, T& out, std::string path) {
  // Null succeeds for every type and empties only an optional; anything else keeps what it held.
  // List items and map values start out fresh, so [null,3] read as a list of int gives 0 and 3.
  if (in.is_null()) {
    if constexpr (IsOptional<T>::value) out.reset();
    return {};
  }
  if constexpr (std::same_as<T, bool>) {
    if (!in.is_boolean()) return problem(path, "esperava booleano");
    out = in.get<bool>();
  } else if constexpr (Integer<T>) {
    // The parser stores non-negative integers as unsigned, and is_number_integer holds for both
    // kinds, so unsigned is tested first. For a 16-bit unsigned field, 70000 fails here and -1
    // fails in the signed branch. A number such as 2.0 is a float and is refused as not an
    // integer.
    if (in.is_number_unsigned()) {
      const auto value = in.get<std::uint64_t>();
      if (!std::in_range<T>(value)) return outOfRange(path, in);
      out = static_cast<T>(value);
    } else if (in.is_number_integer()) {
      const auto value = in.get<std::int64_t>();
      if (!std::in_range<T>(value)) return outOfRange(path, in);
      out = static_cast<T>(value);
    } else {
      return problem(path, "esperava número inteiro");
    }
  } else if constexpr (std::same_as<T, double>) {
    if (!in.is_number()) return problem(path, "esperava número");
    const auto value = in.get<long double>();
    // Compared as long double before the cast, because converting a value beyond double's range is
    // undefined.
    if (value > static_cast<long double>(std::numeric_limits<double>::max()) ||
        value < static_cast<long double>(std::numeric_limits<double>::lowest())) {
      return outOfRange(path, in);
    }
    out = static_cast<double>(value);
  } else if constexpr (std::same_as<T, std::string>) {
    if (!in.is_string()) return problem(path, "esperava texto");
    out = in.get_ref<const std::string&>();
  } else if constexpr (IsOptional<T>::value) {
    // A value already present is decoded into, not replaced: {"port":5} over an Inner named "um"
    // keeps that name.
    if (!out) out.emplace();
    return decode(in, *out, path);
  } else if constexpr (IsVector<T>::value) {
    if (!in.is_array()) return problem(path, "esperava lista");
    // Built apart from out, so old items never show through and a failure in any item leaves the
    // old list whole.
    T items(in.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      std::string step = path;
      addStep(step, std::to_string(i), true);
      if (std::string err = decode(in[i], items[i], step); !err.empty()) return err;
    }
    out = std::move(items);
  } else if constexpr (IsStringMap<T>::value) {
    if (!in.is_object()) return problem(path, "esperava objeto");
    for (const auto& [key, value] : in.items()) {
      // Each value starts empty, so a key already in out is replaced outright, unlike an
      // optional's value. Keys the text doesn't name stay, and entries stored before a failure
      // remain.
      typename T::mapped_type item{};
      std::string step = path;
      addStep(step, key, false);
      if (std::string err = decode(value, item, step); !err.empty()) return err;
      out.insert_or_assign(key, std::move(item));
    }
  } else {
    if (!in.is_object()) return problem(path, "esperava objeto");
    std::string err;
    // Returns true only on failure, which is what stops the fold below; an absent member returns
    // false and leaves the field as it was. The path uses the declared name, even when the text
    // spells it in another case.
    const auto field = [&](const auto& f) {
      const Tree* value = findMember(in, f.name);
      if (value == nullptr) return false;
      std::string step = path;
      addStep(step, f.name, false);
      err = decode(*value, out.*f.member, step);
      return !err.empty();
    };
    std::apply([&](const auto&... fields) { (field(fields) || ...); }, T::fields());
    return err;
  }
  return {};
}

// Follows the same type structure as decode. Scalars match no branch, and a value of the wrong
// kind is passed over, since decode is what reports it.
template <class T>
void unknownKeys(const Tree& in, std::string path, std::vector<std::string>& unknown) {
  if constexpr (IsOptional<T>::value) {
    unknownKeys<typename T::value_type>(in, path, unknown);
  } else if constexpr (IsVector<T>::value) {
    if (!in.is_array()) return;
    for (std::size_t i = 0; i < in.size(); ++i) {
      std::string step = path;
      addStep(step, std::to_string(i), true);
      unknownKeys<typename T::value_type>(in[i], step, unknown);
    }
  } else if constexpr (IsStringMap<T>::value) {
    if (!in.is_object()) return;
    for (const auto& [key, value] : in.items()) {
      std::string step = path;
      addStep(step, key, false);
      unknownKeys<typename T::mapped_type>(value, step, unknown);
    }
  } else if constexpr (base::json::Record<T>) {
    if (!in.is_object()) return;
    // For each field, in declaration order, the member that decode would read, or null when there
    // is none.
    const auto read =
        std::apply([&](const auto&... fields) { return std::array{findMember(in, fields.name)...}; }, T::fields());
    for (const auto& [key, value] : in.items()) {
      std::string step = path;
      addStep(step, key, false);
      std::size_t field = 0;
      const auto visit = [&](const auto& candidate) {
        // Compares addresses, not names: a key is known only if it is the very member a field
        // reads. In {"NAME":1,"name":2} the field reads the second, so NAME is reported. The
        // counter must advance once per candidate to stay in step with the fields.
        if (read[field++] != &value) return false;
        using Member = std::remove_cvref_t<decltype(std::declval<T&>().*candidate.member)>;
        unknownKeys<Member>(value, step, unknown);
        return true;
      };
      if (!std::apply([&](const auto&... fields) { return (visit(fields) || ...); }, T::fields())) {
        // An unknown key is reported once, spelled as in the text, and nothing below it is
        // visited.
        unknown.push_back(step);
      }
    }
  }
}

}  // namespace reference
