#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "base/files.h"
#include "make_manifest.h"
#include "serve_command.h"
#include "support/http_server.h"
#include "support/temp_dir.h"
#include "sync_command.h"

namespace publish {
namespace {

// What a command printed. serve prints from its connections' threads, so the collectors take turns;
// the texts are read once the command has returned.
struct Captured {
  std::mutex mu;
  std::string out;
  std::string err;
  Console console(bool terminal = false) {
    const auto into = [this](std::string& text) {
      return [this, &text](std::string_view t) {
        std::lock_guard lock(mu);
        text += t;
      };
    };
    return {into(out), into(err), terminal};
  }
  void clear() {
    out.clear();
    err.clear();
  }
};

// A published folder with its manifest beside it, and a game folder to bring up to date.
class SyncCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("pub/Kelvaran.exe", std::string(200000, 'k'));
    dir.write("pub/data/um pak.pak", "um");
    const CommandResult made =
        makeManifest(std::vector<std::string>{dir.file("pub"), "-o", dir.file("pub/manifest.json")});
    ASSERT_EQ(made.status, 0) << made.err;
  }
  int sync(const std::string& source, std::vector<std::string> extra = {}, bool terminal = false) {
    std::vector<std::string> args = {source, dir.file("jogo"), "--state", dir.file("state")};
    args.insert(args.end(), extra.begin(), extra.end());
    captured.clear();
    const Console console = captured.console(terminal);
    return syncClient(base::Context::background(), args, console);
  }

  support::TempDir dir;
  Captured captured;
};

TEST_F(SyncCommand, AgainstTheTestServer) {
  auto server = support::HttpServer::start();
  ASSERT_TRUE(server);
  for (const std::string name : {"manifest.json", "Kelvaran.exe", "data/um pak.pak"}) {
    const std::string path = "/pub/" + std::string(name == "data/um pak.pak" ? "data/um%20pak.pak" : name);
    (*server)->serveFile(path, base::fsPath(dir.file("pub/" + name)));
  }
  ASSERT_EQ(sync((*server)->url("/pub/manifest.json")), 0) << captured.err;
  EXPECT_EQ(captured.out, "Baixado(s) 2 arquivo(s) do cliente.\n");
  // Both files travel at once, so which starts and which finishes first is open; each is logged
  // once.
  const std::string checked =
      "manifesto lido (2 arquivo(s))\n"
      "verificando (1/2) Kelvaran.exe\n"
      "verificando (2/2) data/um pak.pak\n"
      "baixando (1/2) ";
  EXPECT_TRUE(captured.err.starts_with(checked + "Kelvaran.exe\n") ||
              captured.err.starts_with(checked + "data/um pak.pak\n"))
      << captured.err;
  const bool kelvaranFirst = captured.err.find("arquivo baixado (1/2): Kelvaran.exe\n") != std::string::npos;
  const std::string second = kelvaranFirst ? "data/um pak.pak" : "Kelvaran.exe";
  EXPECT_NE(captured.err.find("arquivo baixado (2/2): " + second + "\n"), std::string::npos) << captured.err;
  EXPECT_EQ(captured.err.find("(3/2)"), std::string::npos) << captured.err;
  EXPECT_EQ(base::readFile(dir.file("jogo/data/um pak.pak")).value_or(""), "um");

  // Up to date, said so. Repair: reads all, finds them whole.
  ASSERT_EQ(sync((*server)->url("/pub/manifest.json")), 0);
  EXPECT_EQ(captured.out, "Cliente já em dia: nenhum arquivo a baixar.\n");
  ASSERT_EQ(sync((*server)->url("/pub/manifest.json"), {"--repair"}), 0);
  EXPECT_EQ(captured.out, "Reparo concluído: todos os arquivos estão íntegros.\n");

  // On a terminal the progress is one redrawn line, wiped before the next log line.
  ASSERT_EQ(sync((*server)->url("/pub/manifest.json"), {"--repair"}, true), 0);
  EXPECT_NE(captured.err.find("\rverificando ["), std::string::npos) << captured.err;
  EXPECT_EQ(captured.err.find("verificando (1/2)"), std::string::npos);
}

TEST_F(SyncCommand, FailuresExitOne) {
  EXPECT_EQ(sync(dir.file("missing.json")), 1);
  EXPECT_TRUE(captured.err.ends_with("\n"));
  EXPECT_NE(captured.err.find("open "), std::string::npos) << captured.err;
  EXPECT_EQ(sync(dir.file("pub/manifest.json"), {"--base", dir.file("elsewhere")}), 1);
  // Both files fail; whichever failed first is the error.
  EXPECT_TRUE(captured.err.find("Kelvaran.exe: open ") != std::string::npos ||
              captured.err.find("data/um pak.pak: open ") != std::string::npos)
      << captured.err;
  EXPECT_EQ(sync(""), 1);
  captured.clear();
  const Console console = captured.console();
  EXPECT_EQ(syncClient(base::Context::background(), std::vector<std::string>{"only-one"}, console), 2);
}

TEST_F(SyncCommand, AgainstServe) {
  auto [ctx, cancel] = base::withCancel(base::Context::background());
  Captured served;
  std::promise<std::uint16_t> listening;
  const Console serveConsole = served.console();
  std::thread serving([&] {
    const int status = serveFolder(ctx, std::vector<std::string>{dir.file("pub"), "--port", "0"}, serveConsole,
                                   [&](std::uint16_t port) { listening.set_value(port); });
    EXPECT_EQ(status, 0);
  });
  const std::uint16_t port = listening.get_future().get();
  const std::string base = "http://127.0.0.1:" + std::to_string(port);

  // A cut download left behind resumes from the server's range answer.
  dir.write("jogo/Kelvaran.exe.part", std::string(1000, 'k'));
  const int status = sync(base + "/manifest.json");
  cancel();
  serving.join();
  ASSERT_EQ(status, 0) << captured.err;
  EXPECT_EQ(captured.out, "Baixado(s) 2 arquivo(s) do cliente.\n");
  EXPECT_EQ(base::readFile(dir.file("jogo/Kelvaran.exe")).value_or(""), std::string(200000, 'k'));
  EXPECT_NE(served.err.find("\"GET /Kelvaran.exe HTTP/1.1\" 206\n"), std::string::npos) << served.err;
  EXPECT_NE(served.err.find("\"GET /data/um%20pak.pak HTTP/1.1\" 200\n"), std::string::npos) << served.err;
  EXPECT_TRUE(served.out.starts_with("servindo ")) << served.out;
}

}  // namespace
}  // namespace publish
