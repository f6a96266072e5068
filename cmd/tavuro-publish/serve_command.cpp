/*
 * Parses the options, starts the folder server, announces its address and then blocks until the
 * context ends. The server is held by a local variable for the whole wait, and its log lines go to
 * the console's error stream.
 */
#include "serve_command.h"

#include "base/flags.h"
#include "base/format.h"
#include "base/url.h"
#include "file_server.h"
#include "parse_command.h"

namespace publish {

int serveFolder(const base::Context& ctx, std::span<const std::string> args, const Console& console,
                const std::function<void(std::uint16_t port)>& onListening) {
  base::FlagSet flags("tavuro-publish serve PASTA");
  const std::int64_t* port = flags.Int("port", 8080, "porta HTTP (0: qualquer livre)");
  const std::string* addr = flags.String("addr", "127.0.0.1", "endereço onde escutar (0.0.0.0 para a rede local)");
  const auto parsed = parseCommand(flags, args, 1);
  if (!parsed) {
    console.out(parsed.error().out);
    console.err(parsed.error().err);
    return parsed.error().status;
  }
  // Checked before the narrowing cast below, which would turn 65536 into 0, a request for any free
  // port.
  if (*port < 0 || *port > 65535) {
    console.err(base::Sprintf("porta inválida: %d\n", *port));
    return 2;
  }
  // The log callback keeps a reference to the console, which must therefore outlive the server.
  auto server = FileServer::start(parsed->front(), *addr, static_cast<std::uint16_t>(*port),
                                  [&console](std::string_view line) { console.err(std::string(line) + "\n"); });
  if (!server) {
    console.err(base::Sprintf("%v\n", server.error()));
    return 1;
  }
  // Asked of the server rather than taken from the option, because port 0 leaves the choice to the
  // system.
  const std::uint16_t listening = (*server)->port();
  console.out(base::Sprintf("servindo %s em http://%s/ (Ctrl-C encerra)\n", parsed->front(),
                            base::joinHostPort(*addr, std::to_string(listening))));
  if (onListening) onListening(listening);
  ctx.wait();
  return 0;
}

}  // namespace publish
