/*
 * Writes through the line logger into a temporary file and checks the bytes that arrive there.
 * Each logger test writes inside an inner scope, so the logger is gone before the test reads the
 * file back and closes it. The time formats are checked for their shape alone, not for their
 * values.
 */
#include "base/log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace base {
namespace {

std::string readAll(std::FILE* file) {
  std::rewind(file);
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  return text;
}

TEST(LineLogger, EveryLineHasTheTimePrefixAndNoLineIsTorn) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  {
    LineLogger logger(file, false);
    const LogFunc log = logger.func();
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
      // t is copied because the loop changes it while earlier threads run; log is shared by
      // reference, so it has to outlive the joins.
      writers.emplace_back([&, t] {
        for (int i = 0; i < 200; ++i) log("escritor " + std::to_string(t) + " linha " + std::to_string(i) + " ação");
      });
    }
    for (auto& w : writers) w.join();
    logger.write("já termina em quebra\n");
  }
  std::istringstream lines(readAll(file));
  std::fclose(file);
  const std::regex shape(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} (escritor \d linha \d+ ação|já termina em quebra))");
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) EXPECT_TRUE(std::regex_match(line, shape)) << line;
  // 4 threads with 200 lines each plus the final write make 801; a second break after the text
  // that already ends in one would add an empty line and give 802.
  EXPECT_EQ(count, 801);
}

// A text from outside cannot forge a line of its own, whatever line break it holds.
TEST(LineLogger, ALineBreakInsideATextStaysInItsLine) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  {
    LineLogger logger(file, false);
    logger.write("app Android: v1.0\n2026/01/01 00:00:00 botão Jogar\r\nfim\u2028x\n");
  }
  const std::string text = readAll(file);
  std::fclose(file);
  // In this raw string \\n matches a visible backslash and an n, while the single \n at the end
  // matches the real line break.
  const std::regex shape(
      R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} app Android: v1\.0\\n2026/01/01 00:00:00 botão Jogar\\r\\nfim\\u2028x\n)");
  EXPECT_TRUE(std::regex_match(text, shape)) << text;
}

TEST(TimeFormats, Shapes) {
  const auto now = std::chrono::system_clock::now();
  EXPECT_TRUE(std::regex_match(formatLogTime(now), std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2})")));
  EXPECT_TRUE(std::regex_match(formatRFC3339(now),
                               std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(Z|[+-]\d{2}:\d{2}))")));
}

}  // namespace
}  // namespace base
