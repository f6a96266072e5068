#include "progress_printer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace publish {
namespace {

using Clock = ProgressPrinter::Clock;

// A terminal that keeps every write apart, and a clock the test moves.
struct Terminal {
  std::vector<std::string> writes;
  Clock::time_point now{};
  Console console() {
    return {[](std::string_view) {}, [this](std::string_view text) { writes.emplace_back(text); }, true};
  }
};

launcher::ClientProgress downloading(const std::string& file, int done, std::int64_t bytes) {
  return {.Phase = "baixando", .File = file, .FilesDone = done, .FilesTotal = 500, .BytesDone = bytes,
          .BytesTotal = 1'000'000};
}

TEST(ProgressPrinter, TerminalRedrawsAtItsOwnPaceHoweverOftenTheFileChanges) {
  Terminal terminal;
  const Console console = terminal.console();
  ProgressPrinter printer(console, [&] { return terminal.now; });
  const auto show = [&](const launcher::ClientProgress& progress) { printer.show(&progress); };

  show(downloading("dados/f001.pak", 0, 0));
  ASSERT_EQ(terminal.writes.size(), 1u) << "a new phase is drawn at once";
  // Twelve files travelling: the newest one and the count change with every record.
  for (int i = 2; i <= 40; ++i) show(downloading("dados/f0" + std::to_string(i) + ".pak", i / 3, i * 1000));
  EXPECT_EQ(terminal.writes.size(), 1u);

  terminal.now += std::chrono::milliseconds(100);
  show(downloading("dados/f041.pak", 13, 41'000));
  ASSERT_EQ(terminal.writes.size(), 2u);
  EXPECT_TRUE(terminal.writes.back().starts_with("\rbaixando [")) << terminal.writes.back();
  EXPECT_NE(terminal.writes.back().find("(14/500) dados/f041.pak"), std::string::npos) << terminal.writes.back();

  // A log line wipes the bar and is printed in the same write; the next record draws the bar
  // again only at its pace, and the end wipes it.
  printer.log("arquivo baixado (14/500): dados/f030.pak");
  ASSERT_EQ(terminal.writes.size(), 3u);
  EXPECT_TRUE(terminal.writes.back().starts_with("\r ")) << terminal.writes.back();
  EXPECT_TRUE(terminal.writes.back().ends_with("\rarquivo baixado (14/500): dados/f030.pak\n"));
  printer.log("arquivo baixado (15/500): dados/f031.pak");
  EXPECT_EQ(terminal.writes.back(), "arquivo baixado (15/500): dados/f031.pak\n") << "no bar to wipe";

  show(downloading("dados/f042.pak", 15, 1'000'000));
  ASSERT_EQ(terminal.writes.size(), 5u) << "the last bytes are drawn at once";
  printer.show(nullptr);
  ASSERT_EQ(terminal.writes.size(), 6u);
  EXPECT_TRUE(terminal.writes.back().starts_with("\r ")) << terminal.writes.back();
}

}  // namespace
}  // namespace publish
