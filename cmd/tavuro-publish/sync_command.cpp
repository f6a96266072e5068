/*
 * Runs the sync subcommand: parses the options, lets updateClientFiles do the work and reports the
 * outcome. One printer receives both the log lines and the progress records, so that a line can
 * wipe the bar before it is written. Progress and failures go to standard error, the closing note
 * to standard output.
 */
#include "sync_command.h"

#include "base/flags.h"
#include "base/format.h"
#include "failure_text.h"
#include "filesync/client_files.h"
#include "parse_command.h"
#include "progress_printer.h"

namespace publish {
namespace {

constexpr std::string_view kUpToDateNote = "Cliente já em dia: nenhum arquivo a baixar.";

}  // namespace

int syncClient(const base::Context& ctx, std::span<const std::string> args, const Console& console) {
  base::FlagSet flags("tavuro-publish sync FONTE PASTA");
  const std::string* base = flags.String("base", "", "de onde baixar os arquivos (sem ela, a pasta do manifesto)");
  const std::string* state = flags.String("state", "", "pasta de estado (manifest-cache.json e client-synced.json)");
  const bool* repair = flags.Bool("repair", false, "lê todos os arquivos e baixa de novo os diferentes");
  const auto parsed = parseCommand(flags, args, 2);
  if (!parsed) {
    // A request for help also ends here, with status 0.
    console.out(parsed.error().out);
    console.err(parsed.error().err);
    return parsed.error().status;
  }

  ProgressPrinter printer(console);
  // parseCommand gave exactly two positionals, so both indexes exist: FONTE first, PASTA second.
  const launcher::ClientFilesRequest request{(*parsed)[0], *base, (*parsed)[1], *state, *repair};
  const auto written = launcher::updateClientFiles(
      ctx, request, [&printer](std::string_view line) { printer.log(line); },
      [&printer](const launcher::ClientProgress* progress) { printer.show(progress); });
  if (!written) {
    console.err(failureText(written.error()) + "\n");
    return 1;
  }
  // The launcher says nothing when there was nothing to do; someone who ran this wants to know.
  const std::string note = launcher::clientFilesNote(*repair, *written);
  console.out((note.empty() ? std::string(kUpToDateNote) : note) + "\n");
  return 0;
}

}  // namespace publish
