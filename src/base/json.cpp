#include "base/json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <istream>
#include <optional>

#include "base/format.h"

namespace base::json::detail {
namespace {

// Only its parser is used, with numbers read as long double.
using Parser = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool, std::int64_t, std::uint64_t,
                                    long double>;

constexpr std::size_t kEventsPerCheck = 4096;

// 1-based line and column of the byte after those passed, for syntax errors people can find in
// the file.
struct LineColumn {
  std::size_t line = 1;
  std::size_t column = 1;
  void pass(std::string_view bytes) {
    for (const char c : bytes) {
      if (c == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
  }
};

Error syntaxError(std::string detail) {
  std::string text = "JSON inválido: " + detail;
  return Error::withRecord(SyntaxError{std::move(detail)}, std::move(text));
}

// The cancellation checks of a parse and how it ended.
class Watch {
 public:
  explicit Watch(const Context* ctx) : ctx_(ctx) {}

  // Called for every value; asks ctx now and then.
  bool tick() { return ++events_ % kEventsPerCheck != 0 || stillWanted(); }
  bool stillWanted() {
    if (ctx_ == nullptr || !ctx_->err()) return true;
    canceled_ = true;
    return false;
  }
  template <class Exception>
  bool parseError(const Exception& error) {
    if constexpr (std::is_base_of_v<Parser::parse_error, Exception>) {
      failure_ = Failure{error.byte, false};
    } else {
      failure_ = Failure{0, true};
    }
    return false;
  }

  // Why the parser stopped early, over a text of `size` bytes; locate(offset) gives the line and
  // column of a byte.
  template <class Locate>
  Error error(std::size_t size, const Locate& locate) const {
    if (canceled_) return ctx_->err();
    if (!failure_ || failure_->numberTooLarge) return syntaxError("número grande demais");
    // The parser counts the byte it stopped at from 1; past the end means the text was cut.
    if (failure_->byte > size) return syntaxError("o documento termina antes do fim");
    const LineColumn at = locate(failure_->byte == 0 ? 0 : failure_->byte - 1);
    return syntaxError(Sprintf("erro de sintaxe na linha %d, coluna %d", at.line, at.column));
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

// Takes the parser's events to the frames of the open objects and arrays. A value with nowhere to
// go, or of the wrong type, is passed over whole by counting the depth of what opens inside it.
class Decoder {
 public:
  Decoder(Target root, Walk& walk, const Context* ctx) : watch(ctx), root_(root), walk_(walk) {}

  bool null() { return scalar(nullptr); }
  bool boolean(bool value) { return scalar(value); }
  bool number_integer(std::int64_t value) { return scalar(value); }
  bool number_unsigned(std::uint64_t value) { return scalar(value); }
  bool number_float(long double value, const std::string&) { return scalar(value); }
  bool string(std::string& value) { return scalar(&value); }
  bool binary(Parser::binary_t&) { return true; }  // only binary formats have these
  bool start_object(std::size_t) { return open(true); }
  bool key(std::string& key) {
    if (skipDepth_ == 0) frames_.back()->key(key, walk_);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(false); }
  bool end_array() { return close(); }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& error) {
    return watch.parseError(error);
  }

  // The outcome of the document's value once the parse succeeded.
  Error result() { return std::move(result_); }

  Watch watch;

 private:
  Target next() { return frames_.empty() ? std::exchange(root_, Target{}) : frames_.back()->next(walk_); }

  void ended(Error err) {
    if (frames_.empty()) {
      result_ = std::move(err);
    } else {
      frames_.back()->ended(std::move(err), walk_);
    }
  }

  bool scalar(Scalar value) {
    if (skipDepth_ == 0) {
      const Target target = next();
      ended(target ? target.scalar(target.out, value, walk_.path) : Error());
    }
    return watch.tick();
  }

  bool open(bool isObject) {
    if (skipDepth_ > 0) {
      ++skipDepth_;
    } else {
      const Target target = next();
      std::unique_ptr<Frame> frame = target ? target.open(target.out, isObject, walk_, skipped_) : nullptr;
      if (frame) {
        frames_.push_back(std::move(frame));
      } else {
        skipDepth_ = 1;
      }
    }
    return watch.stillWanted();
  }

  bool close() {
    if (skipDepth_ > 0) {
      if (--skipDepth_ == 0) ended(std::exchange(skipped_, Error()));
    } else {
      const std::unique_ptr<Frame> frame = std::move(frames_.back());
      frames_.pop_back();
      ended(frame->close());
    }
    return watch.tick();
  }

  Target root_;
  Walk& walk_;
  std::vector<std::unique_ptr<Frame>> frames_;
  std::size_t skipDepth_ = 0;  // of the value being passed over; 0 when none is
  Error skipped_;              // why that value is passed over, if it is of the wrong type
  Error result_;
};

// A text in memory.
class MemoryText {
 public:
  explicit MemoryText(std::string_view text) : text_(text) {}
  bool parse(Decoder& decoder) { return Parser::sax_parse(text_.begin(), text_.end(), &decoder); }
  std::size_t size() const { return text_.size(); }
  LineColumn locate(std::size_t offset) const {
    LineColumn at;
    at.pass(text_.substr(0, std::min(offset, text_.size())));
    return at;
  }
  Error readError() const { return {}; }

 private:
  std::string_view text_;
};

// A text read from a stream as the parser goes; each parse starts it over from its beginning.
class StreamText {
 public:
  explicit StreamText(std::istream& in) : in_(in) {}
  bool parse(Decoder& decoder) {
    rewind();
    // The parser reads the stream's buffer directly, so a file's read error comes as the
    // buffer's exception rather than as the stream's state.
    try {
      return Parser::sax_parse(in_, &decoder);
    } catch (const std::ios_base::failure&) {
      in_.setstate(std::ios::badbit);
      return false;
    }
  }
  // Only asked once a parse has read up to the failure, so the whole text when it was cut.
  std::size_t size() {
    rewind();
    in_.seekg(0, std::ios::end);
    return static_cast<std::size_t>(in_.tellg());
  }
  LineColumn locate(std::size_t offset) {
    rewind();
    LineColumn at;
    std::array<char, 64 * 1024> buffer{};
    while (offset > 0 && in_.read(buffer.data(), static_cast<std::streamsize>(std::min(offset, buffer.size())))) {
      at.pass(std::string_view(buffer.data(), static_cast<std::size_t>(in_.gcount())));
      offset -= static_cast<std::size_t>(in_.gcount());
    }
    return at;
  }
  // A stream that failed would read as a text that ends there; this tells the two apart.
  Error readError() const {
    return in_.bad() ? Error::withRecord(ReadError{}, "JSON: erro de leitura do documento") : Error();
  }

 private:
  void rewind() {
    in_.clear(in_.rdstate() & std::ios::badbit);
    in_.seekg(0);
  }
  std::istream& in_;
};

template <class Text>
Error runParser(Text& text, Decoder& decoder) {
  try {
    if (text.parse(decoder)) return {};
  } catch (const Parser::exception& e) {
    return syntaxError(e.what());
  }
  if (Error failed = text.readError()) return failed;
  return decoder.watch.error(text.size(), [&text](std::size_t offset) { return text.locate(offset); });
}

Output treeOf(const Scalar& value) {
  return std::visit(
      [](const auto& scalar) -> Output {
        using S = std::decay_t<decltype(scalar)>;
        if constexpr (std::same_as<S, const std::string*>) {
          return *scalar;
        } else if constexpr (std::same_as<S, long double>) {
          return static_cast<double>(scalar);
        } else {
          return scalar;
        }
      },
      value);
}

Target treeTarget(Output& out);

// An object or array inside a Raw member, built as a tree: every value is taken, none fails.
class TreeFrame final : public Frame {
 public:
  TreeFrame(Output& out, bool isObject, const Walk& walk) : Frame(walk), out_(out) {
    out_ = isObject ? Output::object() : Output::array();
  }

  void key(const std::string& key, Walk&) override { key_ = key; }
  Target next(Walk&) override {
    item_ = nullptr;
    return treeTarget(item_);
  }
  void ended(Error, Walk& walk) override {
    if (out_.is_object()) {
      out_[key_] = std::move(item_);
    } else {
      out_.push_back(std::move(item_));
    }
    leave(walk);
  }
  Error close() override { return {}; }

 private:
  Output& out_;
  Output item_;
  std::string key_;
};

Target treeTarget(Output& out) {
  return Target{&out,
                [](void* into, const Scalar& value, const std::string&) {
                  *static_cast<Output*>(into) = treeOf(value);
                  return Error();
                },
                [](void* into, bool isObject, Walk& walk, Error&) -> std::unique_ptr<Frame> {
                  return std::make_unique<TreeFrame>(*static_cast<Output*>(into), isObject, walk);
                }};
}

// A Raw member's object or array: the tree, written out as text once it has ended.
class RawFrame final : public Frame {
 public:
  RawFrame(Raw& out, bool isObject, const Walk& walk) : Frame(walk), out_(out), tree_(value_, isObject, walk) {}

  void key(const std::string& key, Walk& walk) override { tree_.key(key, walk); }
  Target next(Walk& walk) override { return tree_.next(walk); }
  void ended(Error err, Walk& walk) override { tree_.ended(std::move(err), walk); }
  Error close() override {
    out_.text = dump(value_, false);
    return {};
  }

 private:
  Raw& out_;
  Output value_;
  TreeFrame tree_;
};

}  // namespace

Error decodeScalar(Raw& out, const Scalar& value, const std::string&) {
  out.text = std::holds_alternative<std::nullptr_t>(value) ? std::string() : dump(treeOf(value), false);
  return {};
}

std::unique_ptr<Frame> openFrame(Raw& out, bool isObject, Walk& walk, Error&) {
  return std::make_unique<RawFrame>(out, isObject, walk);
}

void appendStep(std::string& path, std::string_view name) {
  if (!path.empty()) path += '.';
  path += name;
}

void appendIndex(std::string& path, std::size_t index) {
  path += '[';
  path += std::to_string(index);
  path += ']';
}

void Frame::key(const std::string&, Walk&) {}

std::size_t MemberKeys::place(const std::string& key, const std::string& keyPath) {
  const auto [found, fresh] = places_.try_emplace(key, members_.size());
  if (fresh) {
    std::string path = keyPath;
    appendStep(path, key);
    members_.push_back({std::move(path), {}});
  }
  return found->second;
}

void MemberKeys::enter(std::size_t place, Walk& walk) {
  Member& member = members_[place];
  member.unknown.clear();
  walk.keyPath = member.path;
  walk.unknown = &member.unknown;
}

void MemberKeys::report(const std::vector<bool>& read, std::vector<std::string>& unknown) {
  for (std::size_t i = 0; i < members_.size(); ++i) {
    Member& member = members_[i];
    if (i < read.size() && read[i]) {
      std::ranges::move(member.unknown, std::back_inserter(unknown));
    } else {
      unknown.push_back(std::move(member.path));
    }
  }
}

bool KeyChoice::takeFolded(const std::string& key) {
  if (exact_) return false;
  if (!folded_.insert(key).second) return key == last_;
  last_ = key;
  return true;
}

namespace {

template <class Text>
Error decodeFrom(Text& text, Target root, const Context* ctx, TextEnd end, std::vector<std::string>* unknown) {
  if (end == TextEnd::MayBeCut) {
    Walk nothing;
    Decoder check(Target{}, nothing, ctx);
    if (Error err = runParser(text, check)) return err;
  }
  Walk walk;
  walk.unknown = unknown;
  Decoder decoder(root, walk, ctx);
  if (Error err = runParser(text, decoder)) {
    if (unknown != nullptr) unknown->clear();
    return err;
  }
  return decoder.result();
}

}  // namespace

Error decodeText(std::string_view text, Target root, const Context* ctx, TextEnd end,
                 std::vector<std::string>* unknown) {
  MemoryText memory(text);
  return decodeFrom(memory, root, ctx, end, unknown);
}

Error decodeStream(std::istream& in, Target root, const Context& ctx, TextEnd end) {
  StreamText stream(in);
  return decodeFrom(stream, root, &ctx, end, nullptr);
}

std::string dump(const Output& value, bool indent) {
  // Invalid UTF-8 in a text becomes U+FFFD rather than an exception.
  return value.dump(indent ? 2 : -1, ' ', false, Output::error_handler_t::replace);
}

Error fieldError(const std::string& path, std::string problem) {
  std::string text = path.empty() ? "JSON: " + problem : Sprintf("campo %q: %s", path, problem);
  return Error::withRecord(FieldError{path, std::move(problem)}, std::move(text));
}

Error rangeError(const std::string& path, const Scalar& value) {
  std::string number;
  if (const auto* floating = std::get_if<long double>(&value)) {
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, *floating);
    number.assign(buffer, written.ptr);
  } else if (const auto* integer = std::get_if<std::int64_t>(&value)) {
    number = std::to_string(*integer);
  } else if (const auto* natural = std::get_if<std::uint64_t>(&value)) {
    number = std::to_string(*natural);
  }
  return fieldError(path, Sprintf("número %s fora do intervalo", number));
}

}  // namespace base::json::detail
