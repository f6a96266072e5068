/*
 * Splits URL text into decoded and raw fields and writes them back as text. parseUrl() cuts the
 * fragment off and hands the rest to parse(), which takes off scheme, query and authority in that
 * order and leaves the path; parseRequestUri() uses the same parser under stricter rules.
 * shouldEscape() decides for each part of a URL which bytes need "%XX", and both directions
 * consult it. The path is stored decoded, with its written form beside it when escaping alone
 * would not restore it. Splitting and joining "host:port" addresses works on plain text, apart
 * from Url.
 */
#include "base/url.h"

#include "base/format.h"
#include "base/strings.h"

namespace base {
namespace {

// Where a text sits in a URL decides which bytes it may hold unescaped.
enum class Part { Path, PathSegment, Host, Zone, UserInfo, Fragment };

bool isAlphanumeric(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The caller must have checked c with isHexDigit(): anything that is not a digit or a-f is taken
// for A-F.
unsigned hexValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  return static_cast<unsigned>(c - 'A' + 10);
}

// Works on single bytes, so each byte of a non-ASCII character falls through to the end and is
// escaped.
bool shouldEscape(unsigned char c, Part part) {
  if (isAlphanumeric(c)) return false;
  if (part == Part::Host || part == Part::Zone) {
    // Sub-delimiters, the port colon, IPv6 brackets and the few characters that some resolvers
    // accept in names stay as they are.
    if (std::string_view("!$&'()*+,;=:[]<>\"").find(static_cast<char>(c)) != std::string_view::npos) return false;
  }
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '~':
      return false;
    case '$':
    case '&':
    case '+':
    case ',':
    case '/':
    case ':':
    case ';':
    case '=':
    case '?':
    case '@':
      switch (part) {
        case Part::Path:
          // "/" stays as it is because a path holds many segments, while a bare "?" would start
          // the query.
          return c == '?';
        case Part::PathSegment:
          return c == '/' || c == ';' || c == ',' || c == '?';
        case Part::UserInfo:
          return c == '@' || c == '/' || c == '?' || c == ':';
        case Part::Fragment:
          return false;
        case Part::Host:
        case Part::Zone:
          // Only "/", "?" and "@" get this far for a host, since the check at the top let the
          // others through; they end the host or the user information, so they are escaped.
          break;
      }
      break;
    default:
      break;
  }
  if (part == Part::Fragment && (c == '!' || c == '(' || c == ')' || c == '*')) return false;
  return true;
}

std::string escape(std::string_view text, Part part) {
  static constexpr char kUpperHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (shouldEscape(byte, part)) {
      out += '%';
      // The high four bits come first: "?" is 0x3F and becomes "%3F".
      out += kUpperHex[byte >> 4];
      out += kUpperHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

Result<std::string> unescape(std::string_view text, Part part) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c != '%') {
      // Bytes from 0x80 up pass unescaped, so a host may be written in plain UTF-8; a space or "/"
      // is refused.
      if ((part == Part::Host || part == Part::Zone) && static_cast<unsigned char>(c) < 0x80 &&
          shouldEscape(static_cast<unsigned char>(c), part)) {
        return fail(Errorf("caractere %q inválido no nome do host", text.substr(i, 1)));
      }
      out += c;
      ++i;
      continue;
    }
    // Two characters must follow the "%". For "%4" at the end of the text, i + 2 equals the size
    // and the escape is refused before text[i + 2] is read.
    if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) {
      return fail(Errorf("escape inválido %q", text.substr(i, 3)));
    }
    const std::string_view escaped = text.substr(i, 3);
    const auto byte = static_cast<unsigned char>(hexValue(text[i + 1]) << 4 | hexValue(text[i + 2]));
    // A host may escape only non-ASCII bytes, and "%25" that starts an IPv6 zone; a zone may
    // escape what a host could not hold unescaped.
    if (part == Part::Host && hexValue(text[i + 1]) < 8 && escaped != "%25") {
      return fail(Errorf("escape inválido %q", escaped));
    }
    // Besides "%25" and "%20", a zone takes only escapes of bytes that a host may hold as they
    // are: "%41" gives "A", while "%2F" fails.
    if (part == Part::Zone && escaped != "%25" && byte != ' ' && shouldEscape(byte, Part::Host)) {
      return fail(Errorf("escape inválido %q", escaped));
    }
    out += static_cast<char>(byte);
    i += 3;
  }
  return out;
}

bool hasControlByte(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// ":digits" or nothing.
bool isOptionalPort(std::string_view text) {
  if (text.empty()) return true;
  if (text[0] != ':') return false;
  // A lone ":" passes as well, as an empty port.
  for (const char c : text.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// "@" is allowed because parseAuthority() splits at the last one, so earlier ones end up here. "%"
// is let through without a look at its digits, which unescape() checks afterwards.
bool isValidUserInfo(std::string_view text) {
  for (const char c : text) {
    if (!isAlphanumeric(static_cast<unsigned char>(c)) &&
        std::string_view("-._:~!$&'()*+,;=%@").find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// Splits "scheme:rest"; no scheme when the text does not start with one.
struct SchemeSplit {
  std::string_view scheme;
  std::string_view rest;
};

// The scan ends at the first character that no scheme can hold, so in "a/b:c" the "/" stops it and
// the colon stays in the path. A leading colon is an error, not an empty scheme. The returned
// views point into text.
Result<SchemeSplit> splitScheme(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      // A scheme starts with a letter: "1a:b" has none, and the whole text becomes the rest.
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return fail(errors::New("falta o esquema"));
      return SchemeSplit{text.substr(0, i), text.substr(i + 1)};
    }
    break;
  }
  return SchemeSplit{{}, text};
}

Result<std::string> parseHost(std::string_view host) {
  if (!host.empty() && host[0] == '[') {
    const std::size_t close = host.rfind(']');
    if (close == std::string_view::npos) return fail(errors::New("falta \"]\" no host"));
    const std::string_view colonPort = host.substr(close + 1);
    if (!isOptionalPort(colonPort)) return fail(Errorf("porta inválida %q depois do host", colonPort));
    // "%25" starts an IPv6 zone, whose escapes follow rules of their own.
    if (const std::size_t zone = host.substr(0, close).find("%25"); zone != std::string_view::npos) {
      // The three pieces of "[fe80::1%25eth0]:80" are "[fe80::1", "%25eth0" and "]:80". The zone
      // piece keeps its "%25", which decodes to a single "%", so the stored host is
      // "[fe80::1%eth0]:80".
      auto address = unescape(host.substr(0, zone), Part::Host);
      if (!address) return address;
      auto zoneName = unescape(host.substr(zone, close - zone), Part::Zone);
      if (!zoneName) return zoneName;
      auto tail = unescape(host.substr(close), Part::Host);
      if (!tail) return tail;
      return *address + *zoneName + *tail;
    }
  } else if (const std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    // Only what follows the last colon has to be digits: "h:80" passes and "h:8a" fails.
    if (!isOptionalPort(host.substr(colon))) {
      return fail(Errorf("porta inválida %q depois do host", host.substr(colon)));
    }
  }
  return unescape(host, Part::Host);
}

Error parseAuthority(std::string_view authority, Url& url) {
  // The last "@" separates user and host: "a@b@h" has the user "a@b" and the host "h".
  const std::size_t at = authority.rfind('@');
  auto host = parseHost(at == std::string_view::npos ? authority : authority.substr(at + 1));
  if (!host) return host.error();
  url.host = std::move(*host);
  if (at == std::string_view::npos) return {};
  const std::string_view user = authority.substr(0, at);
  if (!isValidUserInfo(user)) return errors::New("informação de usuário inválida");
  const std::size_t colon = user.find(':');
  for (const std::string_view piece : {user.substr(0, colon), colon == user.npos ? "" : user.substr(colon + 1)}) {
    // Decoding serves as a check here and its result is dropped; url.user keeps the written form,
    // which toString() puts back without escaping it again.
    if (auto decoded = unescape(piece, Part::UserInfo); !decoded) return decoded.error();
  }
  url.user = std::string(user);
  return {};
}

Error setPath(Url& url, std::string_view written) {
  auto path = unescape(written, Part::Path);
  if (!path) return path.error();
  url.path = std::move(*path);
  // "/a%20b" decodes to "/a b" and escapes back to the same text, so rawPath stays empty. "/a%2Fb"
  // decodes to "/a/b", which would come back with a real slash, so the written form is kept.
  url.rawPath = escape(url.path, Part::Path) == written ? "" : std::string(written);
  return {};
}

Result<Url> parse(std::string_view text, bool requestUri) {
  if (hasControlByte(text)) return fail(errors::New("caractere de controle na URL"));
  if (text.empty() && requestUri) return fail(errors::New("URL vazia"));
  Url url;
  if (text == "*") {
    url.path = "*";
    return url;
  }
  auto split = splitScheme(text);
  if (!split) return fail(split.error());
  url.scheme = toLowerAscii(split->scheme);
  std::string_view rest = split->rest;
  // The query is cut before the authority and path are looked for, so a "/" or ":" inside it
  // cannot be mistaken for theirs. It is stored undecoded.
  if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
    url.rawQuery = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }

  if (!rest.starts_with('/')) {
    if (!url.scheme.empty()) {
      url.opaque = std::string(rest);  // a rootless path, as in "mailto:x@y"
      return url;
    }
    if (requestUri) return fail(errors::New("URI inválida para uma requisição"));
    // "a:b/c" without a scheme would read back as one; RFC 3986 forbids it.
    if (rest.substr(0, rest.find('/')).find(':') != std::string_view::npos) {
      return fail(errors::New("o primeiro segmento do caminho não pode conter \":\""));
    }
  }

  // After a scheme, "//" always introduces an authority. Without one it does so only for
  // parseUrl(), and not when a third slash follows; a request URI "//h/x" is all path.
  if ((!url.scheme.empty() || (!requestUri && !rest.starts_with("///"))) && rest.starts_with("//")) {
    std::string_view authority = rest.substr(2);
    rest = {};
    if (const std::size_t slash = authority.find('/'); slash != std::string_view::npos) {
      rest = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
    if (Error err = parseAuthority(authority, url)) return fail(err);
  }
  if (Error err = setPath(url, rest)) return fail(err);
  return url;
}

Error urlError(std::string_view text, const Error& cause) { return Errorf("URL %q: %w", text, cause); }

}  // namespace

Result<Url> parseUrl(std::string_view text) {
  // The fragment goes first, so that "?", "/" and ":" after the "#" are never read as parts of the
  // URL.
  const std::size_t hash = text.find('#');
  auto url = parse(text.substr(0, hash), false);
  if (!url) return fail(urlError(text.substr(0, hash), url.error()));
  if (hash != std::string_view::npos) {
    auto fragment = unescape(text.substr(hash + 1), Part::Fragment);
    if (!fragment) return fail(urlError(text, fragment.error()));
    url->fragment = std::move(*fragment);
  }
  return url;
}

Result<Url> parseRequestUri(std::string_view text) {
  // "#" does not separate anything here: "/a#b" gives the path "/a#b".
  auto url = parse(text, true);
  if (!url) return fail(urlError(text, url.error()));
  return url;
}

std::string Url::escapedPath() const {
  if (!rawPath.empty()) {
    bool valid = true;
    for (const char c : rawPath) {
      // RFC 3986 path characters, plus brackets, which browsers leave alone too.
      if (std::string_view("!$&'()*+,;=:@[]%").find(c) == std::string_view::npos &&
          shouldEscape(static_cast<unsigned char>(c), Part::Path)) {
        valid = false;
        break;
      }
    }
    if (valid) {
      // rawPath counts only while it still decodes to path. If path was changed after parsing, the
      // old written form is ignored and path is escaped afresh.
      if (const auto decoded = unescape(rawPath, Part::Path); decoded && *decoded == path) return rawPath;
    }
  }
  // escape() would turn this into "%2A".
  if (path == "*") return "*";
  return escape(path, Part::Path);
}

std::string Url::toString() const {
  std::string out;
  if (!scheme.empty()) out += scheme + ":";
  if (!opaque.empty()) {
    out += opaque;
  } else {
    if (!scheme.empty() || !host.empty() || !user.empty()) {
      if (!host.empty() || !path.empty() || !user.empty()) out += "//";
      if (!user.empty()) out += user + "@";
      out += escape(host, Part::Host);
    }
    const std::string escaped = escapedPath();
    // Without this slash the host "h" and the path "x" would run together as "hx".
    if (!escaped.empty() && escaped[0] != '/' && !host.empty()) out += '/';
    // A relative path whose first segment holds ":" would read back as a scheme.
    if (out.empty() && escaped.substr(0, escaped.find('/')).find(':') != std::string::npos) out += "./";
    out += escaped;
  }
  if (!rawQuery.empty()) out += "?" + rawQuery;
  if (!fragment.empty()) out += "#" + escape(fragment, Part::Fragment);
  return out;
}

namespace {

// Host and port of a URL's host field: a port that is not all digits stays part of the host.
std::pair<std::string_view, std::string_view> splitUrlHost(std::string_view host) {
  std::string_view port;
  // In "[::1]" the last colon is followed by "1]", which is no port, so the address stays whole
  // and just loses its brackets below. "[::1]:80" gives "::1" and "80".
  if (const std::size_t colon = host.rfind(':'); colon != std::string_view::npos && isOptionalPort(host.substr(colon))) {
    port = host.substr(colon + 1);
    host = host.substr(0, colon);
  }
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return {host, port};
}

}  // namespace

std::string Url::hostname() const { return std::string(splitUrlHost(host).first); }

std::string Url::port() const { return std::string(splitUrlHost(host).second); }

Result<std::pair<std::string, std::string>> splitHostPort(std::string_view text) {
  const auto problem = [&](std::string_view why) { return fail(Errorf("endereço %s: %s", text, why)); };
  constexpr std::string_view kMissingPort = "falta a porta";
  constexpr std::string_view kTooManyColons = "dois-pontos demais";
  const std::size_t lastColon = text.rfind(':');
  if (lastColon == std::string_view::npos) return problem(kMissingPort);
  std::string_view host;
  std::size_t noOpenFrom = 0;   // no "[" may appear from here on
  std::size_t noCloseFrom = 0;  // no "]" may appear from here on
  // Reading the first character is fine: a colon was found, so the text is not empty.
  if (text[0] == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return problem("falta \"]\"");
    if (close + 1 == text.size()) return problem(kMissingPort);
    // The port's colon must come right after the bracket and be the last one: "[::1]:80" passes,
    // "[::1]:80:1" has too many colons, and "[::1]x" has no port.
    if (close + 1 != lastColon) return problem(text[close + 1] == ':' ? kTooManyColons : kMissingPort);
    host = text.substr(1, close - 1);
    // The searches below skip the opening bracket and everything up to the closing one, so only
    // stray brackets are reported.
    noOpenFrom = 1;
    noCloseFrom = close + 1;
  } else {
    host = text.substr(0, lastColon);
    if (host.find(':') != std::string_view::npos) return problem(kTooManyColons);
  }
  if (text.find('[', noOpenFrom) != std::string_view::npos) return problem("\"[\" inesperado");
  if (text.find(']', noCloseFrom) != std::string_view::npos) return problem("\"]\" inesperado");
  // Either half may be empty, as in ":80" or "h:", and the port need not be a number.
  return std::pair{std::string(host), std::string(text.substr(lastColon + 1))};
}

std::string joinHostPort(std::string_view host, std::string_view port) {
  // A colon in the host marks an IPv6 address, which needs brackets for splitHostPort() to find
  // the port again. The host must come without brackets, or it gets a second pair.
  if (host.find(':') != std::string_view::npos) return "[" + std::string(host) + "]:" + std::string(port);
  return std::string(host) + ":" + std::string(port);
}

// Unlike in a whole path, "/" is escaped here, so "a/b" becomes "a%2Fb" and remains one segment.
std::string escapePathSegment(std::string_view text) { return escape(text, Part::PathSegment); }

}  // namespace base
