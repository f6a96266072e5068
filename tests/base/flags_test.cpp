/*
 * Runs command lines through FlagSet and checks the values, the leftover arguments, the outcome
 * and the usage text. Defining an option returns a pointer to its value, which holds the default
 * until Parse overwrites it. Parse reports success, a request for help or a mistake through one
 * outcome object, and the last two carry the text to print. Tests build a fresh set for each
 * command line so that values from an earlier Parse do not leak into the next.
 */
#include "base/flags.h"

#include <gtest/gtest.h>

namespace base {
namespace {

using namespace std::chrono_literals;

// The launcher's own options, with their Portuguese help texts.
struct LauncherFlags {
  // Has to stay the first member: the initialisers below call it, and members are initialised in
  // declaration order.
  FlagSet set{"launcher"};
  const std::string* config = set.String("config", "", "URL da configuração da rede");
  const std::string* name = set.String("name", "Jogador", "nome do jogador");
  const bool* ephemeral = set.Bool("ephemeral", true, "nó efêmero na rede");
  const bool* verbose = set.Bool("v", false, "registra detalhes");
  const std::int64_t* port = set.Int("port", 0, "porta local");
  const std::chrono::nanoseconds* timeout = set.Duration("timeout", 30s, "tempo máximo de espera");
};

TEST(FlagSet, DefaultsStandWhenNothingIsGiven) {
  LauncherFlags flags;
  const auto outcome = flags.set.Parse(std::vector<std::string>{});
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(*flags.config, "");
  EXPECT_EQ(*flags.name, "Jogador");
  EXPECT_TRUE(*flags.ephemeral);
  EXPECT_EQ(*flags.timeout, 30s);
  EXPECT_TRUE(flags.set.Args().empty());
}

TEST(FlagSet, ReadsEveryWayOfGivingAValue) {
  LauncherFlags flags;
  // Covers one and two dashes, values after an equals sign or as the next argument, and a bare
  // switch. The port is hexadecimal: 0x1F is 16 + 15 = 31.
  const auto outcome = flags.set.Parse(std::vector<std::string>{
      "-timeout=2m", "--config", "https://x/c.json", "-v", "-ephemeral=false", "--port=0x1F", "-name", "Zé"});
  ASSERT_TRUE(outcome.ok()) << outcome.text;
  EXPECT_EQ(*flags.timeout, 120s);
  EXPECT_EQ(*flags.config, "https://x/c.json");
  EXPECT_TRUE(*flags.verbose);
  EXPECT_FALSE(*flags.ephemeral);
  EXPECT_EQ(*flags.port, 31);
  EXPECT_EQ(*flags.name, "Zé");
}

TEST(FlagSet, OptionsEndAtDoubleDashOrFirstPositional) {
  struct Case {
    std::vector<std::string> args;
    bool verbose;
    std::vector<std::string> positional;
  } cases[] = {
      {{"-v", "jogo", "-name", "x"}, true, {"jogo", "-name", "x"}},
      {{"--", "-v"}, false, {"-v"}},
      {{"-v", "--", "--", "a"}, true, {"--", "a"}},
      {{"-", "-v"}, false, {"-", "-v"}},  // a lone dash is an argument
      {{"-v=true", "a", "b"}, true, {"a", "b"}},
  };
  // Each row has at least one argument, so args[0] can label a failure.
  for (const auto& c : cases) {
    LauncherFlags flags;
    ASSERT_TRUE(flags.set.Parse(c.args).ok());
    EXPECT_EQ(*flags.verbose, c.verbose) << c.args[0];
    EXPECT_EQ(flags.set.Args(), c.positional) << c.args[0];
    // The first row holds "-name x" after "jogo", yet the name keeps its default because reading
    // stopped at "jogo".
    EXPECT_EQ(*flags.name, "Jogador") << "options after the first positional are not read";
  }
}

TEST(FlagSet, BoolTakesAValueOnlyAfterEquals) {
  LauncherFlags flags;
  // The bare switch sets true, and "false" then counts as the first positional argument. Taking
  // the next argument as a value would make "-v jogo" ambiguous.
  ASSERT_TRUE(flags.set.Parse(std::vector<std::string>{"-ephemeral", "false"}).ok());
  EXPECT_TRUE(*flags.ephemeral);
  EXPECT_EQ(flags.set.Args(), std::vector<std::string>{"false"});

  for (const std::string value : {"0", "f", "F", "false", "FALSE", "False"}) {
    LauncherFlags again;
    ASSERT_TRUE(again.set.Parse(std::vector<std::string>{"-ephemeral=" + value}).ok()) << value;
    EXPECT_FALSE(*again.ephemeral) << value;
  }
}

// The problem names the option with a single dash even when two were given, as the "--config" row
// shows. 9223372036854775808 is one more than INT64_MAX, so it fails as out of range and not for
// its digits.
TEST(FlagSet, MistakesFailWithStatusTwoAndTheUsage) {
  struct Case {
    std::vector<std::string> args;
    std::string problem;
  } cases[] = {
      {{"-nope"}, "opção desconhecida: -nope"},
      {{"--config"}, "a opção -config precisa de um valor"},
      {{"-timeout", "90"}, "valor inválido \"90\" para a opção -timeout"},
      {{"-timeout=1x"}, "valor inválido \"1x\" para a opção -timeout"},
      {{"-port", "12a"}, "valor inválido \"12a\" para a opção -port"},
      {{"-port", "9223372036854775808"}, "valor inválido \"9223372036854775808\" para a opção -port"},
      {{"-ephemeral=talvez"}, "valor booleano inválido \"talvez\" para -ephemeral"},
      {{"---v"}, "opção malformada: ---v"},
      {{"-=x"}, "opção malformada: -=x"},
  };
  for (const auto& c : cases) {
    LauncherFlags flags;
    const auto outcome = flags.set.Parse(c.args);
    EXPECT_EQ(outcome.status, ParseStatus::ParseStatusFailed) << c.args[0];
    EXPECT_EQ(outcome.exitStatus(), 2);
    EXPECT_EQ(outcome.problem, c.problem);
    // The printed text is the problem on a line of its own, followed by the same usage that help
    // prints.
    EXPECT_EQ(outcome.text, c.problem + "\n" + flags.set.Usage());
  }
}

TEST(FlagSet, HelpAsksForTheUsageWithStatusZero) {
  for (const std::string arg : {"-h", "-help", "--h", "--help"}) {
    LauncherFlags flags;
    // The unknown -nope after the help option must not turn the outcome into a failure, so the
    // request for help ends the reading.
    const auto outcome = flags.set.Parse(std::vector<std::string>{"-v", arg, "-nope"});
    EXPECT_EQ(outcome.status, ParseStatus::ParseStatusHelp) << arg;
    EXPECT_EQ(outcome.exitStatus(), 0);
    EXPECT_EQ(outcome.text, flags.set.Usage());
  }
}

TEST(FlagSet, ProgramsMayDefineTheirOwnHelpOption) {
  FlagSet set("tool");
  const bool* help = set.Bool("help", false, "ajuda");
  ASSERT_TRUE(set.Parse(std::vector<std::string>{"-help"}).ok());
  EXPECT_TRUE(*help);
  // Defining "help" replaces only that name; -h keeps its built-in meaning.
  EXPECT_EQ(set.Parse(std::vector<std::string>{"-h"}).status, ParseStatus::ParseStatusHelp);
}

TEST(FlagSet, IntegersReadLikeGo) {
  struct Case {
    std::string text;
    std::int64_t want;
  } cases[] = {
      {"42", 42},   {"-7", -7},     {"+7", 7},          {"0x_1F", 31},
      {"0b101", 5}, {"0o17", 15},   {"017", 15},        {"1_000", 1000},
      {"0", 0},     {"-9223372036854775808", INT64_MIN},
  };
  // The prefix picks the base: 017 and 0o17 are both 8 + 7 = 15, and 0b101 is 4 + 1 = 5. An
  // underscore may follow a prefix or separate digits. The default is 1, so the row for 0 proves
  // that a value was stored.
  for (const auto& c : cases) {
    FlagSet set("t");
    const std::int64_t* n = set.Int("n", 1, "");
    ASSERT_TRUE(set.Parse(std::vector<std::string>{"-n=" + c.text}).ok()) << c.text;
    EXPECT_EQ(*n, c.want) << c.text;
  }
  // "08" fails because the leading zero selects octal, which has no digit 8. Underscores may not
  // lead, trail or double up.
  for (const std::string bad : {"", "1__0", "_1", "1_", "0x", "08", "1.5", "--1", " 1"}) {
    FlagSet set("t");
    set.Int("n", 1, "");
    EXPECT_FALSE(set.Parse(std::vector<std::string>{"-n=" + bad}).ok()) << bad;
  }
}

TEST(FlagSet, UsageListsOptionsInDefinitionOrder) {
  LauncherFlags flags;
  // Defaults that are empty, false or zero are left out, which is why config, v and port show
  // none. The one-letter switch has its help on the same line after a tab, while the others put it
  // on an indented line below.
  EXPECT_EQ(flags.set.Usage(),
            "Uso de launcher:\n"
            "  -config texto\n"
            "    \tURL da configuração da rede\n"
            "  -name texto\n"
            "    \tnome do jogador (padrão \"Jogador\")\n"
            "  -ephemeral\n"
            "    \tnó efêmero na rede (padrão true)\n"
            "  -v\tregistra detalhes\n"
            "  -port inteiro\n"
            "    \tporta local\n"
            "  -timeout duração\n"
            "    \ttempo máximo de espera (padrão 30s)\n");
}

TEST(FlagSet, UsageIndentsHelpOfSeveralLines) {
  FlagSet set("");
  // Each line of the help gets the indent, and the default follows the last one. It is written as
  // formatDuration writes it, so 90s appears as 1m30s.
  set.Duration("wait", 90s, "espera\nantes de tentar");
  EXPECT_EQ(set.Usage(), "Uso:\n  -wait duração\n    \tespera\n    \tantes de tentar (padrão 1m30s)\n");
}

}  // namespace
}  // namespace base
