#include "base/json.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <unordered_map>
#include <vector>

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

namespace {

constexpr std::size_t kEventsPerCheck = 4096;

// What both passes over a text keep besides their own work: the cancellation checks and how the
// parse ended.
class Watch {
 public:
  explicit Watch(const Context* ctx) : ctx_(ctx) {}

  // Called for every event; asks ctx now and then.
  bool tick() { return ++events_ % kEventsPerCheck != 0 || stillWanted(); }
  bool stillWanted() {
    if (ctx_ == nullptr || !ctx_->err()) return true;
    canceled_ = true;
    return false;
  }
  template <class Exception>
  bool parseError(const Exception& error) {
    if constexpr (std::is_base_of_v<Document::parse_error, Exception>) {
      failure_ = Failure{error.byte, false};
    } else {
      failure_ = Failure{0, true};
    }
    return false;
  }

  // Why the parser stopped early.
  Error error(std::string_view text) const {
    if (canceled_) return ctx_->err();
    if (!failure_ || failure_->numberTooLarge) return errors::New("JSON inválido: número grande demais");
    // The parser counts the byte it stopped at from 1; past the end means the text was cut.
    if (failure_->byte > text.size()) return errors::New("JSON inválido: o documento termina antes do fim");
    const auto [line, column] = lineAndColumn(text, failure_->byte == 0 ? 0 : failure_->byte - 1);
    return Errorf("JSON inválido: erro de sintaxe na linha %d, coluna %d", line, column);
  }

 private:
  struct Failure {
    std::size_t byte;     // 1-based, of the syntax error
    bool numberTooLarge;  // no syntax error but a number past what can be held
  };
  const Context* ctx_;
  std::size_t events_ = 0;
  std::optional<Failure> failure_;
  bool canceled_ = false;
};

// Follows the parser's events and keeps nothing: a text that may be cut is gone over with it
// before anything is built.
class SyntaxCheck {
 public:
  explicit SyntaxCheck(const Context* ctx) : watch(ctx) {}

  bool null() { return watch.tick(); }
  bool boolean(bool) { return watch.tick(); }
  bool number_integer(std::int64_t) { return watch.tick(); }
  bool number_unsigned(std::uint64_t) { return watch.tick(); }
  bool number_float(long double, const std::string&) { return watch.tick(); }
  bool string(std::string&) { return watch.tick(); }
  bool binary(Document::binary_t&) { return watch.tick(); }
  bool start_object(std::size_t) { return watch.tick(); }
  bool key(std::string&) { return true; }
  bool end_object() { return true; }
  bool start_array(std::size_t) { return watch.tick(); }
  bool end_array() { return true; }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& error) {
    return watch.parseError(error);
  }

  Watch watch;
};

// Builds the document from the parser's events. Members are appended in document order with an
// index by key for large objects, where the library's ordered map would scan every earlier key
// on each insert and take time in the square of their number. A repeated key keeps its first
// place and takes the last value, as the library's own builder does.
class Builder {
 public:
  explicit Builder(const Context* ctx) : watch(ctx) {}

  bool null() { return put(Document(nullptr)); }
  bool boolean(bool value) { return put(Document(value)); }
  bool number_integer(std::int64_t value) { return put(Document(value)); }
  bool number_unsigned(std::uint64_t value) { return put(Document(value)); }
  bool number_float(long double value, const std::string&) { return put(Document(value)); }
  bool string(std::string& value) { return put(Document(std::move(value))); }
  bool binary(Document::binary_t& value) { return put(Document::binary(std::move(value))); }
  bool start_object(std::size_t) {
    open_.push_back({Document::object(), {}, {}});
    return watch.stillWanted();
  }
  bool key(std::string& key) {
    open_.back().key = std::move(key);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) {
    open_.push_back({Document::array(), {}, {}});
    return watch.stillWanted();
  }
  bool end_array() { return close(); }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& error) {
    return watch.parseError(error);
  }

  Document take() { return std::move(root_); }

  Watch watch;

 private:
  static constexpr std::size_t kIndexFrom = 32;  // smaller objects are searched in place

  struct Open {
    Document value;
    std::string key;                                      // of the member whose value comes next
    std::unordered_map<std::string, std::size_t> places;  // key -> member position, once large
  };

  bool put(Document value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return true;
    }
    Open& open = open_.back();
    if (open.value.is_array()) {
      open.value.get_ref<Document::array_t&>().push_back(std::move(value));
    } else {
      addMember(open, std::move(value));
    }
    return watch.tick();
  }

  static void addMember(Open& open, Document value) {
    auto& members = static_cast<std::vector<std::pair<const std::string, Document>>&>(
        open.value.get_ref<Document::object_t&>());
    std::optional<std::size_t> place;
    if (!open.places.empty()) {
      if (const auto found = open.places.find(open.key); found != open.places.end()) place = found->second;
    } else {
      for (std::size_t i = 0; i < members.size() && !place; ++i) {
        if (members[i].first == open.key) place = i;
      }
    }
    if (place) {
      members[*place].second = std::move(value);
      return;
    }
    members.emplace_back(open.key, std::move(value));
    if (!open.places.empty()) {
      open.places.emplace(std::move(open.key), members.size() - 1);
    } else if (members.size() == kIndexFrom) {
      for (std::size_t i = 0; i < members.size(); ++i) open.places.emplace(members[i].first, i);
    }
  }

  bool close() {
    Document done = std::move(open_.back().value);
    open_.pop_back();
    return put(std::move(done));
  }

  std::vector<Open> open_;
  Document root_;
};

template <class Handler>
Error runParser(std::string_view text, Handler& handler) {
  try {
    if (Document::sax_parse(text.begin(), text.end(), &handler)) return {};
  } catch (const Document::exception& e) {
    return Errorf("JSON inválido: %s", e.what());
  }
  return handler.watch.error(text);
}

}  // namespace

Result<Document> parse(std::string_view text, const Context* ctx, TextEnd end) {
  if (end == TextEnd::MayBeCut) {
    SyntaxCheck check(ctx);
    if (Error err = runParser(text, check)) return fail(std::move(err));
  }
  Builder builder(ctx);
  if (Error err = runParser(text, builder)) return fail(std::move(err));
  return builder.take();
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
