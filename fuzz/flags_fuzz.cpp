// Command lines: arguments separated by NUL bytes, read by a flag set with one option of each
// kind, as the launcher's and tavuro-publish's are.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/flags.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.emplace_back();
    } else {
      args.back() += static_cast<char>(data[i]);
    }
  }
  base::FlagSet flags("fuzz");
  (void)flags.String("config", "", "configuração");
  (void)flags.Bool("ephemeral", false, "efêmero");
  (void)flags.Int("offset", 0, "deslocamento");
  (void)flags.Duration("timeout", std::chrono::seconds(90), "prazo");
  const base::ParseOutcome outcome = flags.Parse(args);
  FUZZ_CHECK(outcome.ok() || !outcome.text.empty());
  return 0;
}
