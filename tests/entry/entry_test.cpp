// The entry's modules in-process: command line, paths, engine options, configuration source,
// node name, log files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "base/files.h"
#include "base/format.h"
#include "config_source.h"
#include "elevation.h"
#include "engine_setup.h"
#include "hostname.h"
#include "install.h"
#include "logs.h"
#include "options.h"
#include "paths.h"
#include "registry.h"
#include "support/temp_dir.h"

namespace launchercmd {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace fs = std::filesystem;

// Whether permission bits can be checked here, told by the path separator. As a plain constant
// instead of an #ifdef, it keeps the guarded checks compiling on Windows too.
const bool kHasModes = fs::path::preferred_separator == '/';

// A path written with "/" in the platform's own form.
std::string native(std::string path) {
  for (char& c : path) {
    // preferred_separator is a wchar_t on Windows, hence the cast.
    if (c == '/') c = static_cast<char>(fs::path::preferred_separator);
  }
  return path;
}

// gtest's own regular expressions are too simple on Windows.
bool isFreshName(const std::string& name) { return std::regex_match(name, std::regex("tavuro-android-[0-9a-f]{6}")); }

// The mask drops nothing but non-permission bits, so setuid, setgid and sticky would show up as a
// difference in the comparisons below.
fs::perms modeOf(const std::string& path) { return fs::status(base::fsPath(path)).permissions() & fs::perms::mask; }

// Covers both ways of giving a value, one or two dashes, switches that take no value, and the
// point where parsing stops.
TEST(CommandLine, DefaultsAndValues) {
  const auto defaults = parseCommandLine({});
  ASSERT_TRUE(defaults.outcome.ok());
  EXPECT_EQ(defaults.options.timeout, 90s);
  EXPECT_EQ(defaults.options.offset, 0);
  EXPECT_FALSE(defaults.options.ephemeral || defaults.options.noInstall);
  // Nine strings joined and compared once: the result is empty only if each of them is.
  EXPECT_EQ(defaults.options.config + defaults.options.client + defaults.options.lintwax + defaults.options.run +
                defaults.options.router + defaults.options.hostname + defaults.options.installTo +
                defaults.options.installFor + defaults.options.setRegistry,
            "");

  // "-ephemeral" is followed directly by another option, so a switch must not swallow the next
  // argument as its value. The second "-offset" comes after "resto", a word that is no option;
  // were it read, the offset would be 7.
  const std::vector<std::string> args = {"--config=https://x/t.json",
                                         "-timeout",
                                         "2m",
                                         "-offset",
                                         "1000",
                                         "-ephemeral",
                                         "-no-install",
                                         "-hostname",
                                         "pc",
                                         "resto",
                                         "-offset",
                                         "7"};
  const auto given = parseCommandLine(args);
  ASSERT_TRUE(given.outcome.ok()) << given.outcome.text;
  EXPECT_EQ(given.options.config, "https://x/t.json");
  EXPECT_EQ(given.options.timeout, 120s);
  EXPECT_EQ(given.options.offset, 1000);  // parsing stopped at "resto"
  EXPECT_TRUE(given.options.ephemeral && given.options.noInstall);
  EXPECT_EQ(given.options.hostname, "pc");

  // The elevated copy's switches.
  const auto elevated = parseCommandLine(
      std::vector<std::string>{"-install-to", "C:\\Program Files\\Tavuro", "-install-for", "S-1-5-21-1-2-3-1001"});
  // The folder has a space and backslashes and must come through unchanged: each argument arrives
  // already split, so the parser has no quoting to undo.
  ASSERT_TRUE(elevated.outcome.ok()) << elevated.outcome.text;
  EXPECT_EQ(elevated.options.installTo, "C:\\Program Files\\Tavuro");
  EXPECT_EQ(elevated.options.installFor, "S-1-5-21-1-2-3-1001");
}

// Help and mistakes both come back as an outcome that is not ok(), so the caller stops for either,
// and the exit status tells them apart: 0 for help, 2 for a mistake.
TEST(CommandLine, HelpAndMistakes) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string first;  // the start of the text for standard error
  };
  // A duration needs its unit, so "90" is refused where "2m" is read. 3000000000 is past
  // 2147483647, the largest signed 32-bit value, and must be refused instead of wrapping to a
  // negative offset.
  const std::vector<Case> cases = {
      {{"-help"}, 0, "Uso de launcher:"},
      {{"-h"}, 0, "Uso de launcher:"},
      {{"-nada"}, 2, "opção desconhecida: -nada\n"},
      {{"-timeout", "90"}, 2, "valor inválido \"90\" para a opção -timeout\n"},
      {{"-offset", "3000000000"}, 2, "valor inválido \"3000000000\" para a opção -offset\n"},
      {{"-config"}, 2, "a opção -config precisa de um valor\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const auto parsed = parseCommandLine(c.args);
    EXPECT_FALSE(parsed.outcome.ok());
    EXPECT_EQ(parsed.outcome.exitStatus(), c.status);
    EXPECT_THAT(parsed.outcome.text, StartsWith(c.first));
    // The usage text follows in each case, after the line that names the mistake if there is one.
    EXPECT_THAT(parsed.outcome.text, HasSubstr("  -no-install\n    \tnão oferece a instalação"));
  }
}

// The installer's switches and the install offer exist only in the Windows build; elsewhere the
// help says so beside each of them.
TEST(CommandLine, HelpMarksTheInstallerOptions) {
  const std::string help = parseCommandLine(std::vector<std::string>{"-help"}).outcome.text;
  // The line break belongs to the mark, so the mark has to close the option's description and not
  // merely appear somewhere in it.
  const std::string mark = " (só no launcher do Windows)\n";
  const bool windows = fs::path::preferred_separator == '\\';
  for (const char* ending :
       {"chama com administrador", "grava na pasta", "chamado com administrador", "já copia o launcher)"}) {
    EXPECT_EQ(help.find(ending + mark) != std::string::npos, !windows) << ending;
    // Guards the check above: on Windows that one expects not to find the marked text, and would
    // also pass if the description had been reworded and the ending were gone.
    EXPECT_THAT(help, HasSubstr(ending));
  }
}

// The paths follow from the executable's path alone; the folder named here does not need to exist.
// native() is applied to both sides, since the results use the platform's separator.
TEST(Paths, EverythingLivesBesideTheExecutable) {
  const Paths paths = pathsFor(native("/jogos/Tavuro/launcher.exe"));
  EXPECT_EQ(paths.programDir, native("/jogos/Tavuro"));
  EXPECT_EQ(paths.routerDir, native("/jogos/Tavuro/tavuro-net"));
  EXPECT_EQ(paths.stateDir, native("/jogos/Tavuro/tavuro-net/tailscale"));
  EXPECT_EQ(paths.mainLog, native("/jogos/Tavuro/launcher.log"));
  EXPECT_EQ(paths.crashLog, native("/jogos/Tavuro/launcher-crash.log"));
  EXPECT_EQ(paths.noUpdateMark, native("/jogos/Tavuro/tavuro-net/sem-atualizacao"));
}

// With no options given, what the engine gets comes from the executable's place, the address and
// the node name handed in. The last argument says whether the no-update marker is present.
TEST(EngineSetup, DefaultsOfAnInstalledCopy) {
  const std::string exe = native("/jogos/Tavuro/launcher.exe");
  const Paths paths = pathsFor(exe);
  const auto setup =
      engineSetup(parseCommandLine({}).options, paths, exe, "https://x/t.json", "tavuro-android-abc123", false);
  const launcher::Options& o = setup.engine;
  EXPECT_EQ(o.ConfigSource, "https://x/t.json");
  // Joined so that one comparison shows all three to be empty.
  EXPECT_EQ(o.ManifestSource + o.ClientBaseURL + o.GameExe, "");
  EXPECT_EQ(o.StateDir, native("/jogos/Tavuro/tavuro-net/tailscale"));
  EXPECT_EQ(o.ClientDir, native("/jogos/Tavuro"));
  EXPECT_EQ(o.LintwaxPath, native("/jogos/Tavuro/lintwax.json"));
  EXPECT_EQ(o.SelfExe, exe);
  EXPECT_EQ(o.RouterExe, native("/jogos/Tavuro/tavuro-net/tavuro-net.exe"));
  EXPECT_EQ(o.PortOffset, 0);
  EXPECT_EQ(o.UpTimeout, 90s);
  // Left to the engine's defaults.
  EXPECT_EQ(o.DialTimeout, 0s);
  // Zero, an empty list and unset callbacks mean "not chosen here"; the setup must not fill them
  // in itself.
  EXPECT_EQ(o.RetryInterval, 0s);
  EXPECT_TRUE(o.ClientFiles.empty());
  EXPECT_FALSE(o.StartGame || o.OnChange);

  // The same path as the engine's RouterExe, so the router that gets started is the file the
  // engine looks after. The state folder is shared in the same way.
  EXPECT_EQ(setup.router.Exe, native("/jogos/Tavuro/tavuro-net/tavuro-net.exe"));
  EXPECT_EQ(setup.router.Dir, o.StateDir);
  EXPECT_EQ(setup.router.Hostname, "tavuro-android-abc123");
  EXPECT_FALSE(setup.router.Ephemeral);
}

// The marker is present and -router is given as well, so the test shows which of the two decides
// each field.
TEST(EngineSetup, OptionsAndTheNoUpdateMarker) {
  const std::string exe = native("/jogos/Tavuro/launcher.exe");
  const std::vector<std::string> args = {"-client",   native("/cliente"),
                                         "-run",      native("/cliente/Jogo.exe"),
                                         "-router",   native("/r/net.exe"),
                                         "-timeout",  "2m",
                                         "-offset",   "1000",
                                         "-ephemeral"};
  const auto setup = engineSetup(parseCommandLine(args).options, pathsFor(exe), exe, "c.json", "pc", true);
  EXPECT_EQ(setup.engine.ClientDir, native("/cliente"));
  // Without -lintwax the file is looked for in the client folder, so -client moves it along from
  // /jogos/Tavuro to /cliente.
  EXPECT_EQ(setup.engine.LintwaxPath, native("/cliente/lintwax.json"));
  EXPECT_EQ(setup.engine.GameExe, native("/cliente/Jogo.exe"));
  EXPECT_EQ(setup.engine.UpTimeout, 120s);
  EXPECT_EQ(setup.engine.PortOffset, 1000);
  // The marker stops both updates and the router's download, not the router itself.
  EXPECT_EQ(setup.engine.SelfExe, "");
  EXPECT_EQ(setup.engine.RouterExe, "");
  // The engine's RouterExe is empty while the router keeps its path: emptying both would leave
  // nothing to start.
  EXPECT_EQ(setup.router.Exe, native("/r/net.exe"));
  EXPECT_TRUE(setup.router.Ephemeral);

  // An explicit -lintwax wins over the place derived from the client folder.
  const auto lintwax = parseCommandLine(std::vector<std::string>{"-lintwax", native("/p/lw.json")});
  EXPECT_EQ(engineSetup(lintwax.options, pathsFor(exe), exe, "c", "pc", false).engine.LintwaxPath,
            native("/p/lw.json"));
}

// The state folder holds the node's keys and the caches: this user's alone, or not used at all.
TEST(Paths, StateFolderIsThisUsersAlone) {
  // Each case arranges what stands at the folder's path before makeStateFolder runs, in a
  // temporary folder of its own so that no case sees another's leftovers.
  struct Case {
    std::string name;
    std::function<void(const std::string& folder)> arrange;
    std::string error;  // the start of the expected error; empty: made owner-only
  } cases[] = {
      {"missing", [](const std::string&) {}, ""},
      {"a file where it goes",
       [](const std::string& folder) {
         // The parent is made first so that the file can be written; the temporary stream closes
         // at the end of its statement, before the folder is attempted.
         fs::create_directories(base::fsPath(folder).parent_path());
         std::ofstream(base::fsPath(folder)) << "x";
       },
       "não consegui criar "},
#ifndef _WIN32
      {"ours, open to everyone",
       [](const std::string& folder) {
         // The mode is set in a second step because the umask trims what create_directories gives.
         // The folder belongs to this user, so it is narrowed to 0700 instead of refused.
         fs::create_directories(base::fsPath(folder));
         fs::permissions(base::fsPath(folder), fs::perms::all);
       },
       ""},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::TempDir dir;
    // Neither level exists yet in the "missing" case, so tavuro-net has to be created along with
    // the folder inside it.
    const std::string folder = native(dir.path() + "/tavuro-net/tailscale");
    c.arrange(folder);
    const base::Error err = makeStateFolder(folder);
    if (c.error.empty()) {
      EXPECT_FALSE(err) << err.message();
      if (kHasModes) {
        EXPECT_EQ(modeOf(folder), fs::perms::owner_all);
      }
    } else {
      // The message has to name the folder after the fixed text; what follows the colon is the
      // system's own reason, which differs by platform and is not compared.
      EXPECT_THAT(err.message(), StartsWith(c.error + folder + ": "));
    }
  }
}

#ifndef _WIN32
// Only root can give the folder away.
TEST(Paths, AnotherUsersOpenStateFolderIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  support::TempDir dir;
  const std::string folder = dir.path() + "/tavuro-net/tailscale";
  fs::create_directories(base::fsPath(folder));
  fs::permissions(base::fsPath(folder), fs::perms::all);
  // Must succeed for the test to mean anything: a folder still owned by this user would be
  // narrowed and accepted, as in the test above.
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  EXPECT_EQ(makeStateFolder(folder).message(),
            "a pasta " + folder +
                " é de outro usuário e está aberta a outros; o launcher não a usa (apague-a ou corrija o dono e as "
                "permissões)");
  // Root could have changed the mode, so finding it still open shows that a refused folder is left
  // as it was.
  EXPECT_EQ(modeOf(folder), fs::perms::all);
}
#endif

// The built-in address comes first, then the configUrl member of the file. A missing file has its
// own error with the reason it could not be opened; a file that gives no usable address, even one
// that is not JSON, ends in the same "sem configUrl".
TEST(ConfigSource, BuiltInThenTavuroNetJson) {
  support::TempDir dir;
  struct Case {
    std::string name;
    std::optional<std::string> file;  // tavuro-net.json, none: missing
    std::string builtIn;
    std::string url;    // expected, or
    std::string error;  // the start of the expected error
  };
  // The first case pairs the built-in address with a file holding just "{", which does not parse,
  // so success shows that its content had no say.
  const std::vector<Case> cases = {
      {"built-in wins without reading", "{", "https://embutida/t.json", "https://embutida/t.json", ""},
      {"from the file", R"({"configUrl": "https://dono/t.json", "outra": 1})", "", "https://dono/t.json", ""},
      {"key in any case", R"({"ConfigURL": "c.json"})", "", "c.json", ""},
      {"missing file", std::nullopt, "", "", "sem -config e sem tavuro-net/tavuro-net.json: open "},
      {"empty value", R"({"configUrl": ""})", "", "", "tavuro-net.json sem configUrl"},
      {"no key", R"({"url": "x"})", "", "", "tavuro-net.json sem configUrl"},
      {"not a text", R"({"configUrl": 3})", "", "", "tavuro-net.json sem configUrl"},
      {"not JSON", "configUrl=x", "", "", "tavuro-net.json sem configUrl"},
      {"beside a key that is no text", R"({"configUrl": "c.json", "publicKey": 123})", "", "c.json", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    // The cases share one folder, so the previous file has to go before a "missing" case runs.
    // Passing an error code keeps the removal from throwing.
    fs::remove(base::fsPath(dir.file("tavuro-net.json")), ignored);
    if (c.file) dir.write("tavuro-net.json", *c.file);
    const auto url = defaultConfigURL(c.builtIn, dir.path());
    if (c.error.empty()) {
      // value_or turns a failure into a visible "<erro>" in the report instead of reading a value
      // that is not there.
      EXPECT_EQ(url.value_or("<erro>"), c.url);
    } else {
      ASSERT_FALSE(url);
      EXPECT_THAT(url.error().message(), StartsWith(c.error));
    }
  }
}

// Each member of tavuro-net.json is read on its own: a key that cannot be read is named, whatever
// the address beside it, and an address that cannot be read never hides the key.
TEST(ConfigSource, OwnerKeyFromTheCommandLineOrTavuroNetJson) {
  support::TempDir dir;
  // Produced by the launcher's own formatter, so the cases follow the key format without spelling
  // it out.
  const std::string line = launcher::publicKeyLine(launcher::PublicKey{.id = {1, 2, 3, 4, 5, 6, 7, 8}});
  struct Case {
    std::string name;
    std::string commandLine;
    std::optional<std::string> file;  // tavuro-net.json, none: missing
    // Having no key is a success with an empty result, apart from an error. Both must be told
    // apart from a key that was found.
    bool wantKey;
    std::string error;  // the start of the expected error
  };
  // A file that is not JSON counts as having no key, but a publicKey that is present and cannot be
  // read is an error, so a typing mistake is not taken for "no key wanted". In the case with both
  // sources, the file's 123 would fail by itself; success shows that the command line's key
  // settles the matter.
  const std::vector<Case> cases = {
      {"none anywhere", "", std::nullopt, false, ""},
      {"no key in the file", "", R"({"configUrl": "c.json"})", false, ""},
      {"the file's", "", base::Sprintf(R"({"configUrl": "c.json", "publicKey": "%s"})", line), true, ""},
      {"beside an address that is no text", "", base::Sprintf(R"({"configUrl": 3, "publicKey": "%s"})", line), true,
       ""},
      {"a file that is not JSON", "", "publicKey=x", false, ""},
      {"a key that is no text", "", R"({"configUrl": "c.json", "publicKey": 123})", false,
       "chave pública inválida em tavuro-net.json (publicKey): esperava texto"},
      {"a key that does not read", "", R"({"configUrl": "c.json", "publicKey": "RWQ"})", false,
       "chave pública inválida em tavuro-net.json (publicKey): chave pública ilegível"},
      {"the command line's, over the file's", line, R"({"publicKey": 123})", true, ""},
      {"a command line's that does not read", "RWQ", std::nullopt, false, "chave pública inválida em -public-key: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    fs::remove(base::fsPath(dir.file("tavuro-net.json")), ignored);
    if (c.file) dir.write("tavuro-net.json", *c.file);
    const auto key = ownerPublicKey(c.commandLine, "", "", dir.path());
    if (c.error.empty()) {
      ASSERT_TRUE(key) << key.error().message();
      // The outer result says whether reading worked, the inner one whether there is a key. Only
      // its presence is compared, not its content.
      EXPECT_EQ(key->has_value(), c.wantKey);
    } else {
      ASSERT_FALSE(key);
      EXPECT_THAT(key.error().message(), StartsWith(c.error));
    }
  }
}

// persistedHostname returns the saved name without the blanks around it, and makes and saves a new
// one if nothing but blanks is there.
TEST(Hostname, KeptInTheStateFolder) {
  support::TempDir dir;
  const std::string file = dir.file("hostname.txt");
  for (const std::string saved : {" \t tavuro-pc-da-sala \r\n", "tavuro-pc-da-sala"}) {
    dir.write("hostname.txt", saved);
    EXPECT_EQ(persistedHostname(dir.path()).value_or(""), "tavuro-pc-da-sala");
    EXPECT_EQ(base::readFile(file).value_or(""), saved);  // a saved name is left as it is
  }

  // An empty file and one with only blanks both count as no name.
  for (const char* blank : {"", " \n"}) {
    dir.write("hostname.txt", blank);
    const std::string fresh = persistedHostname(dir.path()).value_or("");
    EXPECT_TRUE(isFreshName(fresh)) << fresh;
    EXPECT_EQ(base::readFile(file).value_or(""), fresh);
    // The second call has to return the first call's name. The six hex digits allow 16777216
    // names, so a name made anew would hardly match by chance.
    EXPECT_EQ(persistedHostname(dir.path()).value_or(""), fresh);
    if (kHasModes) {
      // The file existed before with the mode dir.write gave it, so 0600 must hold for a rewritten
      // file too.
      EXPECT_EQ(modeOf(file), fs::perms::owner_read | fs::perms::owner_write);
    }
  }

  // Nowhere to save it: the name still comes, for this run only.
  EXPECT_TRUE(isFreshName(persistedHostname(dir.file("sem-pasta")).value_or("")));
}

// Three subfolders, so that one case's marks do not count for another. The game's file is empty:
// its presence is enough.
TEST(Install, AFolderWithTheRouterFolderOrTheGameIsAnInstallation) {
  support::TempDir dir;
  EXPECT_FALSE(isInstalled(dir.path()));
  dir.write("a/Kelvaran.exe", "");
  EXPECT_TRUE(isInstalled(dir.file("a")));
  fs::create_directories(base::fsPath(dir.file("b/tavuro-net")));
  EXPECT_TRUE(isInstalled(dir.file("b")));
  // The router's program lying loose in the folder is no sign of an installation; the mark is the
  // folder named tavuro-net.
  dir.write("c/tavuro-net.exe", "");
  EXPECT_FALSE(isInstalled(dir.file("c")));
}

TEST(Install, CopyFile) {
  support::TempDir dir;
  std::string big(200 * 1024, '\0');
  // Since 7 is odd, i * 7 runs through all 256 byte values before repeating, zero and line ends
  // among them, so a copy that treats the data as text would show.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  const std::string source = dir.write("tavuro.exe", big);
  // A longer file at the destination is emptied first.
  const std::string destination = dir.write("Tavuro/launcher.exe", std::string(300 * 1024, 'x'));
  // The old file is 100 KiB longer than the new one; without emptying, that much of its 'x' tail
  // would remain and the comparison would fail.
  ASSERT_FALSE(copyFile(source, destination));
  EXPECT_EQ(base::readFile(destination).value_or(""), big);
  if (kHasModes) {
    // 0755, so the copied launcher can be run by others but changed only by its owner, whatever
    // mode the replaced file had.
    EXPECT_EQ(modeOf(destination), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
  }

  // The first word of the error tells the side that failed: "open" for the source, "create" for
  // the destination.
  EXPECT_THAT(copyFile(dir.file("sumiu.exe"), destination).message(), StartsWith("open " + dir.file("sumiu.exe")));
  const std::string nowhere = dir.file("sem-pasta/launcher.exe");
  // copyFile does not make missing folders; the caller has to create the destination's folder
  // first.
  EXPECT_THAT(copyFile(source, nowhere).message(), StartsWith("create " + nowhere));
}

// The elevated copy reads its folder back with the command-line rules, where a backslash before a
// quote escapes it.
TEST(Elevation, ParametersNameTheFolderInQuotes) {
  struct Case {
    std::string folder;
    std::string parameters;
  };
  // Only the backslashes just before the closing quote are doubled: one at the end of "C:\"
  // becomes two, two at the end of the last folder become four, and those inside a path stay
  // single. Undoubled, the one in "C:\" would turn the closing quote into part of the folder's
  // name.
  const std::vector<Case> cases = {
      {"C:\\Program Files\\Tavuro", "-install-to \"C:\\Program Files\\Tavuro\""},
      {"C:\\", "-install-to \"C:\\\\\""},
      {"D:\\Jogos\\\\", "-install-to \"D:\\Jogos\\\\\\\\\""},
  };
  for (const Case& c : cases) EXPECT_EQ(elevatedParameters("-install-to", c.folder), c.parameters) << c.folder;
}

// The comparison works on the text of the paths: these folders exist on no test machine, and the
// Windows forms must compare alike on other platforms.
TEST(Registry, SameDir) {
  struct Case {
    std::string a, b;
    bool same;
  };
  // Outer blanks, a closing separator, slash direction, letter case (accented letters included)
  // and "." or ".." steps make no difference. A name that merely begins like the other does, and
  // an empty path is not taken for a root.
  const std::vector<Case> cases = {
      {"C:\\Games\\Tavuro\\ ", "c:\\games\\tavuro", true},
      {" C:/Jogos/./Ação/", "c:\\JOGOS\\AÇÃO", true},
      {"C:\\Jogos\\x\\..\\Tavuro", "C:\\Jogos\\Tavuro", true},
      {"\\\\servidor\\jogos\\Tavuro", "\\\\SERVIDOR\\Jogos\\tavuro\\", true},
      {"C:\\Jogos\\Tavuro", "D:\\Jogos\\Tavuro", false},
      {"C:\\Jogos\\Tavuro", "C:\\Jogos\\Tavuro2", false},
      {"C:\\Jogos\\Tavuro", "C:\\Jogos\\Tavuro 2", false},
      {"", "C:\\", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sameDir(c.a, c.b), c.same) << c.a << " | " << c.b;
    // Asked both ways round, as the answer must not depend on which path comes first.
    EXPECT_EQ(sameDir(c.b, c.a), c.same) << c.b << " | " << c.a;
  }
}

// The two files are treated differently at opening: launcher.log starts empty for each run, while
// launcher-crash.log keeps its old reports and gains a start line.
TEST(Logs, FilesBesideTheExecutable) {
  support::TempDir dir;
  const std::string mainLog = dir.write("launcher.log", "linha da execução anterior\n");
  const std::string crashLog = dir.write("launcher-crash.log", "relato antigo\n");
  {
    // The inner scope destroys the Logs object before the files are read back, so what is read is
    // what a finished run leaves.
    Logs logs;
    EXPECT_TRUE(logs.toStandardError());
    logs.open(mainLog, crashLog);
    EXPECT_FALSE(logs.toStandardError());
    // Both sinks get the same key-like text, so the only difference in the file is the masking.
    logs.plainSink()("simples tskey-auth-abc123");
    logs.maskingSink()("mascarada tskey-auth-abc123");
  }
  const std::string text = base::readFile(mainLog).value_or("");
  // Matches a stamp such as "2024/01/31 08:05:09 ", with its closing space. regex_match has to
  // cover the whole file, so a leftover line from the earlier run would make it fail.
  const std::string stamp = "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";
  // Emptied at start; the plain sink trusts its callers to have masked.
  EXPECT_TRUE(
      std::regex_match(text, std::regex(stamp + "simples tskey-auth-abc123\n" + stamp + "mascarada tskey-\\*\\*\\*\n")))
      << text;
  // The start line is there although nothing crashed, and it carries the zone as Z or as an offset
  // such as -03:00.
  const std::string crash = base::readFile(crashLog).value_or("");
  EXPECT_TRUE(std::regex_match(
      crash, std::regex("relato antigo\n=== início "
                        "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(Z|[+-][0-9]{2}:[0-9]{2}) ===\n")))
      << crash;
  if (kHasModes) {
    // Both files existed before opening, so their modes must be narrowed to 0600 and not just
    // chosen at creation.
    EXPECT_EQ(modeOf(mainLog), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(modeOf(crashLog), fs::perms::owner_read | fs::perms::owner_write);
  }
}

// Failing to open the logs must not stop the launcher: open returns normally, and messages keep
// going to standard error.
TEST(Logs, AFolderThatCannotHoldThemLeavesStandardError) {
  support::TempDir dir;
  Logs logs;
  logs.open(dir.file("sem-pasta/launcher.log"), dir.file("sem-pasta/launcher-crash.log"));
  EXPECT_TRUE(logs.toStandardError());
  logs.write("para a saída de erro");
  // The missing folder stays missing, as opening the logs must not create it.
  EXPECT_FALSE(fs::exists(base::fsPath(dir.file("sem-pasta"))));
}

}  // namespace
}  // namespace launchercmd
