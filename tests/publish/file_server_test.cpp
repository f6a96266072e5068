#include "file_server.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "sys/net.h"

namespace publish {
namespace {

struct RawAnswer {
  int status = 0;
  std::string body;
};

// Sent by hand: an HTTP client would tidy "/../" away before the server could refuse it.
RawAnswer rawGet(std::uint16_t port, const std::string& target, const std::string& range) {
  auto conn = sys::dialTcp(base::Context::background(), "127.0.0.1:" + std::to_string(port));
  if (!conn) return {};
  std::string request = "GET " + target + " HTTP/1.1\r\nHost: x\r\n";
  if (!range.empty()) request += "Range: " + range + "\r\n";
  if ((*conn)->writeAll(request + "\r\n")) return {};
  std::string answer;
  char buffer[4096];
  for (auto got = (*conn)->read(buffer); got && *got > 0; got = (*conn)->read(buffer)) answer.append(buffer, *got);
  const auto bodyAt = answer.find("\r\n\r\n");
  if (!answer.starts_with("HTTP/1.1 ") || bodyAt == std::string::npos) return {};
  return {std::stoi(answer.substr(9, 3)), answer.substr(bodyAt + 4)};
}

TEST(FileServer, ServesRangesAndNeverLeavesTheFolder) {
  support::TempDir dir;
  dir.write("pub/a b.txt", "0123456789");
  dir.write("secret.txt", "no");
  auto server = FileServer::start(dir.file("pub"), "127.0.0.1", 0, [](std::string_view) {});
  ASSERT_TRUE(server) << server.error().message();

  struct Case {
    std::string target;
    std::string range;
    int status;
    std::string body;
  } cases[] = {
      {"/a%20b.txt", "", 200, "0123456789"},
      {"/a%20b.txt", "bytes=4-", 206, "456789"},
      {"/a%20b.txt", "bytes=10-", 416, ""},
      {"/a%20b.txt", "bytes=2-5", 200, "0123456789"},
      {"/./x/../a%20b.txt", "", 400, ""},
      {"/../secret.txt", "", 400, ""},
      {"/%2e%2e/secret.txt", "", 400, ""},
      {"/..%2fsecret.txt", "", 400, ""},
      {"/..%5csecret.txt", "", 400, ""},
      {"/", "", 400, ""},
      {"/missing.txt", "", 404, ""},
  };
  for (const auto& c : cases) {
    const RawAnswer answer = rawGet((*server)->port(), c.target, c.range);
    EXPECT_EQ(answer.status, c.status) << c.target << " " << c.range;
    EXPECT_EQ(answer.body, c.body) << c.target << " " << c.range;
  }
}

}  // namespace
}  // namespace publish
