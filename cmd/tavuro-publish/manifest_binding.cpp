#include "manifest_binding.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "base/files.h"
#include "base/format.h"
#include "base/json.h"
#include "base/strings.h"
#include "publication/config.h"
#include "sys/files.h"

namespace publish {
namespace {

// One member of a JSON object, by its place in the text.
struct Member {
  std::string_view key;     // as written between its quotes
  std::string_view before;  // the blanks between the "{" or "," before it and its key
  std::size_t valueStart = 0;
  std::size_t valueEnd = 0;
};

// Finds the members of an object in a text that is known to be JSON (it decoded), so that one
// value can be replaced or a member added without writing the rest anew.
class ObjectScanner {
 public:
  explicit ObjectScanner(std::string_view text) : text_(text) {}

  // The members of the object whose "{" is at `open`; none where the text is not one there.
  std::optional<std::vector<Member>> members(std::size_t open) {
    if (open >= text_.size() || text_[open] != '{') return std::nullopt;
    at_ = open + 1;
    std::vector<Member> found;
    skipBlanks();
    if (peek() == '}') return found;
    for (;;) {
      Member member;
      const std::size_t beforeStart = found.empty() ? open + 1 : afterComma_;
      member.before = text_.substr(beforeStart, at_ - beforeStart);
      const std::size_t keyStart = at_;
      if (peek() != '"' || !skipString()) return std::nullopt;
      member.key = text_.substr(keyStart + 1, at_ - keyStart - 2);
      skipBlanks();
      if (peek() != ':') return std::nullopt;
      ++at_;
      skipBlanks();
      member.valueStart = at_;
      if (!skipValue()) return std::nullopt;
      member.valueEnd = at_;
      found.push_back(member);
      skipBlanks();
      if (peek() == '}') return found;
      if (peek() != ',') return std::nullopt;
      afterComma_ = ++at_;
      skipBlanks();
    }
  }

 private:
  char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
  static bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  void skipBlanks() {
    while (at_ < text_.size() && isBlank(text_[at_])) ++at_;
  }
  // From its opening quote to just past its closing one.
  bool skipString() {
    for (++at_; at_ < text_.size(); ++at_) {
      if (text_[at_] == '\\') {
        ++at_;
      } else if (text_[at_] == '"') {
        ++at_;
        return true;
      }
    }
    return false;
  }
  bool skipValue() {
    const char first = peek();
    if (first == '"') return skipString();
    if (first != '{' && first != '[') {
      const std::size_t start = at_;
      while (at_ < text_.size() && !isBlank(text_[at_]) && text_[at_] != ',' && text_[at_] != '}' &&
             text_[at_] != ']') {
        ++at_;
      }
      return at_ > start;
    }
    int depth = 0;
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == '"') {
        if (!skipString()) return false;
        continue;
      }
      ++at_;
      if (c == '{' || c == '[') ++depth;
      if ((c == '}' || c == ']') && --depth == 0) return true;
    }
    return false;
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t afterComma_ = 0;
};

// The member the decoder reads for `name`: the last written exactly so, else the last in another
// letter case. (Where the decoder would choose otherwise, the check of the result says so.)
const Member* memberNamed(const std::vector<Member>& members, std::string_view name) {
  const Member* folded = nullptr;
  const Member* exact = nullptr;
  for (const Member& member : members) {
    if (member.key == name) exact = &member;
    if (base::toLowerAscii(member.key) == base::toLowerAscii(name)) folded = &member;
  }
  return exact ? exact : folded;
}

}  // namespace

base::Result<std::string> withManifestDigest(std::string_view configText, const launcher::Sha256Hex& digest) {
  const auto before = base::json::decode<launcher::Config>(configText);
  if (!before) return base::fail(base::Errorf("a configuração não pôde ser lida: %v", before.error()));
  ObjectScanner scanner(configText);
  const auto top = scanner.members(std::min(configText.find_first_not_of(" \t\r\n"), configText.size()));
  const Member* client = top ? memberNamed(*top, "client") : nullptr;
  const auto inner = client ? scanner.members(client->valueStart) : std::nullopt;
  if (!inner) return base::fail(base::errors::New("a configuração não tem o bloco \"client\""));

  std::string edited(configText);
  const std::string value = "\"" + digest.text() + "\"";
  if (const Member* member = memberNamed(*inner, "manifestSha256")) {
    edited.replace(member->valueStart, member->valueEnd - member->valueStart, value);
  } else if (const Member* url = memberNamed(*inner, "manifestUrl")) {
    // Beside manifestUrl, on a line of its own where manifestUrl has one.
    const std::string_view layout = url->before.find('\n') != std::string_view::npos ? url->before : " ";
    edited.insert(url->valueEnd, "," + std::string(layout) + "\"manifestSha256\": " + value);
  } else {
    return base::fail(base::errors::New("o bloco \"client\" não tem \"manifestUrl\""));
  }

  launcher::Config wanted = *before;
  wanted.Client.ManifestSHA256 = digest;
  const auto after = base::json::decode<launcher::Config>(edited);
  if (!after || base::json::encode(*after) != base::json::encode(wanted) ||
      base::json::unknownKeys<launcher::Config>(edited) != base::json::unknownKeys<launcher::Config>(configText)) {
    return base::fail(
        base::Errorf("não consegui mudar só client.manifestSha256; escreva-o à mão: \"%s\"", digest.text()));
  }
  return edited;
}

base::Result<std::string> bindManifest(const std::string& configPath, const launcher::Sha256Hex& digest) {
  const auto text = base::readFile(configPath);
  if (!text) return base::fail(text.error());
  if (const auto config = base::json::decode<launcher::Config>(*text);
      config && config->Client.ManifestSHA256 == digest) {
    return base::Sprintf("client.manifestSha256 de %s já confere (%s)", configPath, digest.text());
  }
  const auto edited = withManifestDigest(*text, digest);
  if (!edited) return base::fail(base::Errorf("%s: %v", configPath, edited.error()));
  std::error_code code;
  auto perms = std::filesystem::status(base::fsPath(configPath), code).permissions();
  if (code) perms = base::kPublicFile;
  if (base::Error err = sys::replaceFile(configPath, *edited, perms)) return base::fail(err);
  return base::Sprintf("client.manifestSha256 de %s: %s", configPath, digest.text());
}

}  // namespace publish
