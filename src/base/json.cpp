#include "base/json.h"

#include <algorithm>
#include <charconv>

#include "base/format.h"
#include "base/strings.h"

namespace base::json::detail {
namespace {

// 1-based line and column of a byte offset, for syntax errors people can find in the file.
std::pair<std::size_t, std::size_t> lineAndColumn(std::string_view text, std::size_t offset) {
  const std::string_view before = text.substr(0, std::min(offset, text.size()));
  const std::size_t line = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')) + 1;
  const std::size_t lineStart = before.rfind('\n');
  const std::size_t column = lineStart == std::string_view::npos ? before.size() + 1 : before.size() - lineStart;
  return {line, column};
}

}  // namespace

Result<Document> parse(std::string_view text) {
  try {
    return Document::parse(text.begin(), text.end());
  } catch (const Document::parse_error& e) {
    // The parser counts the byte it stopped at from 1; past the end means the text was cut.
    if (e.byte > text.size()) return fail(errors::New("JSON inválido: o documento termina antes do fim"));
    const auto [line, column] = lineAndColumn(text, e.byte == 0 ? 0 : e.byte - 1);
    return fail(Errorf("JSON inválido: erro de sintaxe na linha %d, coluna %d", line, column));
  } catch (const Document::out_of_range&) {
    return fail(errors::New("JSON inválido: número grande demais"));
  } catch (const Document::exception& e) {
    return fail(Errorf("JSON inválido: %s", e.what()));
  }
}

std::string dump(const Output& value, bool indent) {
  // Invalid UTF-8 in a text becomes U+FFFD rather than an exception.
  return value.dump(indent ? 2 : -1, ' ', false, Output::error_handler_t::replace);
}

const Document* findMember(const Document& object, std::string_view name) {
  const Document* folded = nullptr;
  for (const auto& [key, value] : object.items()) {
    if (key == name) return &value;
    if (equalFoldUnicode(key, name)) folded = &value;
  }
  return folded;
}

Error typeError(const std::string& path, std::string_view expected) {
  if (path.empty()) return Errorf("JSON: %s", expected);
  return Errorf("campo %q: %s", path, expected);
}

Error rangeError(const std::string& path, const Document& value) {
  // The library prints long double through a double format, so floats are written here.
  std::string number;
  if (value.is_number_float()) {
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value.get<long double>());
    number.assign(buffer, written.ptr);
  } else {
    number = value.dump();
  }
  if (path.empty()) return Errorf("JSON: número %s fora do intervalo", number);
  return Errorf("campo %q: número %s fora do intervalo", path, number);
}

PathStep::PathStep(std::string& path, std::string_view step, bool isIndex) : path_(path), size_(path.size()) {
  if (isIndex) {
    path_ += '[';
    path_ += step;
    path_ += ']';
  } else {
    if (!path_.empty()) path_ += '.';
    path_ += step;
  }
}

}  // namespace base::json::detail
