#include "base/json.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "base/format.h"

namespace base::json::detail {
namespace {

// Only its parser is used, with numbers read as long double.
using Parser = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool, std::int64_t, std::uint64_t,
                                    long double>;

constexpr std::size_t kEventsPerCheck = 4096;

// 1-based line and column of a byte offset, for syntax errors people can find in the file.
std::pair<std::size_t, std::size_t> lineAndColumn(std::string_view text, std::size_t offset) {
  const std::string_view before = text.substr(0, std::min(offset, text.size()));
  const std::size_t line = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')) + 1;
  const std::size_t lineStart = before.rfind('\n');
  const std::size_t column = lineStart == std::string_view::npos ? before.size() + 1 : before.size() - lineStart;
  return {line, column};
}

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

  // Why the parser stopped early.
  Error error(std::string_view text) const {
    if (canceled_) return ctx_->err();
    if (!failure_ || failure_->numberTooLarge) return syntaxError("número grande demais");
    // The parser counts the byte it stopped at from 1; past the end means the text was cut.
    if (failure_->byte > text.size()) return syntaxError("o documento termina antes do fim");
    const auto [line, column] = lineAndColumn(text, failure_->byte == 0 ? 0 : failure_->byte - 1);
    return syntaxError(Sprintf("erro de sintaxe na linha %d, coluna %d", line, column));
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

Error runParser(std::string_view text, Decoder& decoder) {
  try {
    if (Parser::sax_parse(text.begin(), text.end(), &decoder)) return {};
  } catch (const Parser::exception& e) {
    return syntaxError(e.what());
  }
  return decoder.watch.error(text);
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

Error decodeText(std::string_view text, Target root, const Context* ctx, TextEnd end,
                 std::vector<std::string>* unknown) {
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
