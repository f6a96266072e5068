/*
 * Checks the URL parser, its stricter form for request targets, the host and port helpers and the
 * escaping of one path segment. Parsed URLs keep decoded parts beside the text as written, which
 * is what lets toString() give back the original escapes. Failures come as error values whose
 * messages quote the input, and the tests compare those messages word for word.
 */
#include "base/url.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(ParseUrl, SplitsTheParts) {
  // One input exercises each part. The scheme is lowered and path and fragment are decoded, while
  // user and query keep their escapes. In the host, %25 before the zone name becomes a plain %,
  // and toString() has to write it as %25 again.
  const auto url = parseUrl("HTTPS://jogador:s%40nha@[fe80::1%25en0]:8443/a%20b/c%2Fd?x=1&y=%41#frag%21");
  ASSERT_TRUE(url.has_value()) << url.error().message();
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->user, "jogador:s%40nha");
  EXPECT_EQ(url->host, "[fe80::1%en0]:8443");
  // hostname() drops the brackets and the port that host still holds.
  EXPECT_EQ(url->hostname(), "fe80::1%en0");
  EXPECT_EQ(url->port(), "8443");
  EXPECT_EQ(url->path, "/a b/c/d");
  // The decoded path can no longer tell the %2F inside a segment from a real slash, so the written
  // form is kept beside it.
  EXPECT_EQ(url->rawPath, "/a%20b/c%2Fd");
  EXPECT_EQ(url->escapedPath(), "/a%20b/c%2Fd");
  EXPECT_EQ(url->rawQuery, "x=1&y=%41");
  EXPECT_EQ(url->fragment, "frag!");
  // The fragment does not come back as written: %21 was decoded, and "!" is printed without an
  // escape.
  EXPECT_EQ(url->toString(), "https://jogador:s%40nha@[fe80::1%25en0]:8443/a%20b/c%2Fd?x=1&y=%41#frag!");
}

TEST(ParseUrl, PrintsBackWhatItRead) {
  // The output equals the input except where a character may not stand in a URL: the space becomes
  // %20, and ç becomes %C3%A7, one escape for each UTF-8 byte.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"http://100.64.0.1:8080/x", "http://100.64.0.1:8080/x"},
      {"https://x.example/m.json?v=2#top", "https://x.example/m.json?v=2#top"},
      {"http://[::1]:80", "http://[::1]:80"},
      {"http://x/a b", "http://x/a%20b"},
      {"http://x/%7Efoo", "http://x/%7Efoo"},  // an unneeded escape is kept as written
      {"http://x/ação", "http://x/a%C3%A7%C3%A3o"},
      {"mailto:jogador@x.example", "mailto:jogador@x.example"},
      {"/relativo/caminho?q", "/relativo/caminho?q"},
      {"a/b", "a/b"},
      {"//host/p", "//host/p"},
      {"http://x", "http://x"},
      {"file:///C:/Jogos", "file:///C:/Jogos"},
      {"*", "*"},
      {"", ""},
  };
  for (const auto& c : cases) {
    const auto url = parseUrl(c.in);
    ASSERT_TRUE(url.has_value()) << c.in << ": " << url.error().message();
    EXPECT_EQ(url->toString(), c.out) << c.in;
  }
}

TEST(ParseUrl, HostnameAndPort) {
  // A colon with nothing after it is accepted and gives the same empty port as no colon at all.
  // Colons inside brackets belong to the address, so "[2001:db8::1]" has no port.
  struct Case {
    std::string in, hostname, port;
  } cases[] = {
      {"http://x.example", "x.example", ""},
      {"http://x.example:8080/", "x.example", "8080"},
      {"http://[2001:db8::1]:443", "2001:db8::1", "443"},
      {"http://[2001:db8::1]", "2001:db8::1", ""},
      {"http://x.example:/", "x.example", ""},
  };
  for (const auto& c : cases) {
    const auto url = parseUrl(c.in).value();
    EXPECT_EQ(url.hostname(), c.hostname) << c.in;
    EXPECT_EQ(url.port(), c.port) << c.in;
  }
}

TEST(ParseUrl, RefusesBadEscapesAndHosts) {
  // An empty want marks an input that must parse. "x%41" is refused although its hex digits are
  // valid, since the host does not take that escape. "1a:b" has no scheme because a scheme cannot
  // start with a digit, so it is read as a path whose first segment holds a colon.
  struct Case {
    std::string in, want;
  } cases[] = {
      {"http://x/%zz", "URL \"http://x/%zz\": escape inválido \"%zz\""},
      {"http://x/a%4", "URL \"http://x/a%4\": escape inválido \"%4\""},
      {"http://x/#%g0", "URL \"http://x/#%g0\": escape inválido \"%g0\""},
      {"http://[::1/x", "URL \"http://[::1/x\": falta \"]\" no host"},
      {"http://x:80a/", "URL \"http://x:80a/\": porta inválida \":80a\" depois do host"},
      {"http://[::1]x/", "URL \"http://[::1]x/\": porta inválida \"x\" depois do host"},
      {"http://a b/", "URL \"http://a b/\": caractere \" \" inválido no nome do host"},
      {"http://x%41/", "URL \"http://x%41/\": escape inválido \"%41\""},
      {"http://a\nb/", "URL \"http://a\\nb/\": caractere de controle na URL"},
      {"http://us{er@x/", "URL \"http://us{er@x/\": informação de usuário inválida"},
      {":foo", "URL \":foo\": falta o esquema"},
      {"a:b/c:d", ""},  // a scheme "a" with an opaque part
      {"1a:b", "URL \"1a:b\": o primeiro segmento do caminho não pode conter \":\""},
  };
  for (const auto& c : cases) {
    const auto url = parseUrl(c.in);
    if (c.want.empty()) {
      EXPECT_TRUE(url.has_value()) << c.in;
      continue;
    }
    // Stops here on an unexpected success, because the next line reads error().
    ASSERT_FALSE(url.has_value()) << c.in;
    EXPECT_EQ(url.error().message(), c.want);
  }
}

TEST(ParseRequestUri, AcceptsAbsoluteUrlsAndPathsOnly) {
  // host is compared only when the parse succeeds, so it stays empty in the rows that must fail.
  struct Case {
    std::string in;
    bool ok;
    std::string host;
  } cases[] = {
      {"http://100.64.0.1:8080/x", true, "100.64.0.1:8080"},
      {"https://x.example", true, "x.example"},
      {"https://", true, ""},  // parses, but has no host: callers that need one check it
      {"/a/b?c", true, ""},
      {"*", true, ""},
      {"http://x/a#b", true, "x"},  // no fragment: "#b" stays in the path
      {"", false, ""},
      {"a/b", false, ""},
      {"//x/p", true, ""},  // a path that starts with two slashes, not a host
      {"http://x/%zz", false, ""},
  };
  for (const auto& c : cases) {
    const auto url = parseRequestUri(c.in);
    EXPECT_EQ(url.has_value(), c.ok) << c.in;
    // The check above does not end the test, so a failed parse must not be dereferenced here.
    if (url) {
      EXPECT_EQ(url->host, c.host) << c.in;
    }
  }
  EXPECT_EQ(parseRequestUri("http://x/a#b")->path, "/a#b");
  // parseUrl takes the same start, "//host/p", as a host; here both slashes stay in the path.
  EXPECT_EQ(parseRequestUri("//x/p")->path, "//x/p");
}

TEST(SplitHostPort, LikeGoNet) {
  struct Case {
    std::string in, host, port;
  } cases[] = {
      {"localhost:80", "localhost", "80"},
      {"100.64.0.1:41641", "100.64.0.1", "41641"},
      {"[::1]:443", "::1", "443"},
      {"[fe80::1%en0]:22", "fe80::1%en0", "22"},
      {":80", "", "80"},
      {"x:", "x", ""},
      {"[]:5", "", "5"},
  };
  for (const auto& c : cases) {
    const auto got = splitHostPort(c.in);
    ASSERT_TRUE(got.has_value()) << c.in << ": " << got.error().message();
    EXPECT_EQ(got->first, c.host) << c.in;
    EXPECT_EQ(got->second, c.port) << c.in;
    // Joining the expected parts and splitting again must give the same pair, though not always
    // the same text: "[]:5" is joined as ":5", which still splits into an empty host and port 5.
    EXPECT_EQ(splitHostPort(joinHostPort(c.host, c.port)).value(), *got) << c.in;
  }
}

TEST(SplitHostPort, Mistakes) {
  // The message depends on where the scan stops. "::1" has colons but no brackets, so the port
  // cannot be told apart; in "[::1]x:80" the bracket is not followed directly by a colon, which
  // counts as a missing port.
  struct Case {
    std::string in, want;
  } cases[] = {
      {"localhost", "endereço localhost: falta a porta"},
      {"::1", "endereço ::1: dois-pontos demais"},
      {"[::1]", "endereço [::1]: falta a porta"},
      {"[::1]:80:90", "endereço [::1]:80:90: dois-pontos demais"},
      {"[::1]x:80", "endereço [::1]x:80: falta a porta"},
      {"[::1:80", "endereço [::1:80: falta \"]\""},
      {"a[b:80", "endereço a[b:80: \"[\" inesperado"},
      {"a]b:80", "endereço a]b:80: \"]\" inesperado"},
      {"[a[b]:80", "endereço [a[b]:80: \"[\" inesperado"},
  };
  for (const auto& c : cases) {
    const auto got = splitHostPort(c.in);
    ASSERT_FALSE(got.has_value()) << c.in;
    EXPECT_EQ(got.error().message(), c.want);
  }
}

// A colon in the host is what calls for brackets; without them "fd7a::1:80" could not be split
// again.
TEST(JoinHostPort, BracketsIPv6) {
  EXPECT_EQ(joinHostPort("100.64.0.1", "80"), "100.64.0.1:80");
  EXPECT_EQ(joinHostPort("fd7a::1", "80"), "[fd7a::1]:80");
  EXPECT_EQ(joinHostPort("", "80"), ":80");
}

TEST(EscapePathSegment, EscapesAllButUnreservedAndSubDelimiters) {
  // Of the punctuation, only the characters in the third row stay. The slash is escaped so that
  // the text remains one segment, and the percent sign so that it is not read as an escape. Other
  // characters are escaped byte by byte with capital hex digits: ã gives %C3%A3.
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {"abcXYZ019", "abcXYZ019"},
      {"-_.~$&+:=@", "-_.~$&+:=@"},
      {"a b", "a%20b"},
      {"a/b", "a%2Fb"},
      {";,?#%", "%3B%2C%3F%23%25"},
      {"!'()*[]", "%21%27%28%29%2A%5B%5D"},
      {"ação", "a%C3%A7%C3%A3o"},
      {"\x01\x7f", "%01%7F"},
  };
  for (const auto& c : cases) EXPECT_EQ(escapePathSegment(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace base
