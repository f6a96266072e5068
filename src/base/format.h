// printf-style formatting for the program's own texts, which are written with these verbs:
//   %s %d %x %X %f %.Nf %%   as in printf
//   %v   a value's plain text; an error's message, "<nil>" for an empty error
//   %q   a text in double quotes with backslash escapes (see Quote)
//   %w   like %v, and Errorf's result wraps that error so its kind and records stay findable
// Arguments are type-checked at compile time by the overload set of FormatArg; a type of ours can
// take part by providing `std::string formatValue(const T&)` found by argument-dependent lookup.
#pragma once

#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/errors.h"

namespace base {

// Double-quoted text: quote and backslash escaped, control and non-printable characters as
// \a \b \f \n \r \t \v, \xNN or \uNNNN, bytes that are not valid UTF-8 as \xNN; printable
// non-ASCII letters (such as "ç") are kept as they are.
std::string Quote(std::string_view text);

// The text with Quote's escapes for what is not printable, but neither quoted nor with its
// quotes and backslashes escaped: a text from outside made fit for one log line, which no line
// break, carriage return or line separator inside it can end or follow with a line of its own.
std::string OneLine(std::string_view text);

// "%v" of an error: its message, or "<nil>" when there is none.
std::string errorText(const Error& err);

template <class T>
concept HasFormatValue = requires(const T& value) {
  { formatValue(value) } -> std::convertible_to<std::string>;
};

// One formatting argument, erased to what the verbs need.
class FormatArg {
 public:
  enum class Type { Text, Signed, Unsigned, Floating, Boolean, Err };

  FormatArg(std::string_view text) : type_(Type::Text), text_(text) {}
  FormatArg(const std::string& text) : type_(Type::Text), text_(text) {}
  FormatArg(const char* text) : type_(Type::Text), text_(text ? text : "") {}
  FormatArg(bool value) : type_(Type::Boolean), unsigned_(value ? 1 : 0) {}
  template <std::signed_integral T>
  FormatArg(T value) : type_(Type::Signed), signed_(value) {}
  template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>)
  FormatArg(T value) : type_(Type::Unsigned), unsigned_(value) {}
  template <std::floating_point T>
  FormatArg(T value) : type_(Type::Floating), floating_(static_cast<double>(value)) {}
  FormatArg(const Error& err) : type_(Type::Err), error_(&err) {}
  template <HasFormatValue T>
  FormatArg(const T& value) : type_(Type::Text), owned_(formatValue(value)), text_(owned_) {}

  FormatArg(const FormatArg&) = delete;
  FormatArg& operator=(const FormatArg&) = delete;

  Type type() const noexcept { return type_; }
  std::string_view text() const noexcept { return text_; }
  std::int64_t asSigned() const noexcept { return signed_; }
  std::uint64_t asUnsigned() const noexcept { return unsigned_; }
  double asFloating() const noexcept { return floating_; }
  const Error& error() const noexcept { return *error_; }

 private:
  Type type_;
  std::string owned_;
  std::string_view text_;
  std::int64_t signed_ = 0;
  std::uint64_t unsigned_ = 0;
  double floating_ = 0;
  const Error* error_ = nullptr;
};

namespace detail {
struct Formatted {
  std::string text;
  Error wrapped;  // the argument of %w, if any
};
Formatted vformat(std::string_view format, std::span<const FormatArg* const> args);

template <class... Args>
Formatted format(std::string_view format, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return vformat(format, {});
  } else {
    const FormatArg erased[] = {FormatArg(args)...};
    const FormatArg* pointers[sizeof...(Args)];
    for (std::size_t i = 0; i < sizeof...(Args); ++i) pointers[i] = &erased[i];
    return vformat(format, pointers);
  }
}
}  // namespace detail

template <class... Args>
std::string Sprintf(std::string_view format, const Args&... args) {
  return detail::format(format, args...).text;
}

// A new error with the formatted text; when the format holds %w, it wraps that argument.
template <class... Args>
Error Errorf(std::string_view format, const Args&... args) {
  auto formatted = detail::format(format, args...);
  return Error(std::move(formatted.text), std::move(formatted.wrapped));
}

}  // namespace base
