/*
 * Pins down the launcher's text interface in both directions: a view becomes screen text, and
 * typed bytes or lines become key codes. One sample view feeds the drawing tests, which either
 * compare the whole screen or look for the part they changed. The change printer is stateful, so
 * the calls on it form one sequence in which each expected text depends on what was printed before
 * and when. The key tests are plain tables without shared state.
 */
#include "launcherui/console_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace launcherui {
namespace {

// Returned by value, so a test can alter its own copy without affecting the others. It mixes
// enabled and disabled buttons, good and bad services, and news rows with and without a date, so
// one screen covers both forms of each.
View readyView() {
  View view;
  view.Headline = "Pronto para jogar";
  view.HeadTone = Tone::ToneGood;
  // The line break splits the message into two screen lines, each indented on its own.
  view.Message = "usando a cópia em cache\nTudo certo. Toque em Jogar ou aperte ENTER.";
  view.NewsTitle = "Torneio (2024-03-05)";
  // An empty third field leaves out the parentheses altogether; "05/03" is printed as " (05/03)"
  // after the title.
  view.NewsRows = {{"APK", "App Android 2.0 disponível", "", Tone::ToneActive},
                   {"AVISO", "Torneio", "05/03", Tone::ToneNeutral}};
  view.ServerPill = "servidor online";
  view.ServerTone = Tone::ToneGood;
  view.Steps = {{"Configuração", "ok", Tone::ToneGood},
                {"Rede do Tavuro", "ok", Tone::ToneGood},
                {"Servidor", "ok", Tone::ToneGood},
                {"Arquivos do jogo", "ok", Tone::ToneGood}};
  view.Services = {{"login", "no ar", Tone::ToneGood}, {"jogo", "fora do ar", Tone::ToneBad}};
  view.StepBar = {"Etapa atual: concluída", 1, false, Tone::ToneGood};
  // The bar is 40 cells wide, so 0.6 fills 24 with # and leaves 16 as dashes.
  view.TotalBar = {"Progresso geral: 60%", 0.6, false, Tone::ToneGood};
  // An enabled button is drawn in square brackets with its hint in capitals, "enter" as ENTER. A
  // disabled one gets round brackets and keeps its hint as written, as in "só Android".
  view.Primary = {"Jogar", "enter", true, Action::ActionPlay};
  view.Repair = {"Reparar", "R", false, Action::ActionRepair};
  view.Options = {"Opções", "só Android", false, Action::ActionNone};
  view.Site = {"Site", "S", true, Action::ActionSite};
  view.Ranking = {"Ranking", "K", true, Action::ActionRanking};
  view.UpdateAPK = {"Atualizar APK", "em dia", false, Action::ActionNone};
  view.Quit = {"Sair", "ESC", true, Action::ActionQuit};
  return view;
}

TEST(RenderView, PlainScreen) {
  // Status words start 20 characters after the indent, counted in characters and not in UTF-8
  // bytes: "Configuração" is 12 characters but 14 bytes, and gets 8 blanks. Counting bytes would
  // shift the rows with accents.
  const std::string want =
      "Tavuro · servidor online\n"
      "\n"
      "Pronto para jogar\n"
      "  usando a cópia em cache\n"
      "  Tudo certo. Toque em Jogar ou aperte ENTER.\n"
      "\n"
      "Etapas\n"
      "  Configuração        ok\n"
      "  Rede do Tavuro      ok\n"
      "  Servidor            ok\n"
      "  Arquivos do jogo    ok\n"
      "Serviços\n"
      "  login               no ar\n"
      "  jogo                fora do ar\n"
      "Torneio (2024-03-05)\n"
      "  [APK] App Android 2.0 disponível\n"
      "  [AVISO] Torneio (05/03)\n"
      "\n"
      "Etapa atual: concluída\n"
      "  [########################################]\n"
      "Progresso geral: 60%\n"
      "  [########################----------------]\n"
      "\n"
      "[Jogar ENTER] (Reparar R) (Opções só Android) [Site S] [Ranking K] (Atualizar APK em dia) [Sair ESC]\n";
  EXPECT_EQ(renderView(readyView(), "Tavuro", {}), want);
}

TEST(RenderView, NotesAndBodyWithoutRows) {
  View view = readyView();
  view.Services.clear();
  // With no service rows, the note takes their place under the same heading; the news body does
  // likewise for news rows.
  view.ServicesNote = "Aparece depois de ler a configuração.";
  view.NewsRows.clear();
  view.NewsTitle = "Avisos";
  view.NewsBody = "Carregando avisos do servidor...";
  const std::string screen = renderView(view, "Tavuro", {});
  EXPECT_NE(
      screen.find("Serviços\n  Aparece depois de ler a configuração.\nAvisos\n  Carregando avisos do servidor...\n"),
      std::string::npos)
      << screen;
}

TEST(RenderView, RunningBars) {
  View view = readyView();
  view.StepBar = {"Etapa atual: Servidor", 0, true, Tone::ToneActive};
  // Cuts out the line after the step label, which is the bar itself. It reads the view by
  // reference, so each call differs only in the style.
  const auto barLine = [&](const ScreenStyle& style) {
    const std::string screen = renderView(view, "Tavuro", style);
    const auto start = screen.find("Etapa atual: Servidor\n") + std::string("Etapa atual: Servidor\n").size();
    return screen.substr(start, screen.find('\n', start) - start);
  };
  // Printed once per change, a running bar must not look different each time.
  EXPECT_EQ(barLine({}), "  [~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~]");
  // An unset sweep and a sweep of zero are different: the first gives the still pattern, the
  // second an animation frame with the highlight still outside. The frames fit a 10-cell highlight
  // whose right end is at trunc(50 × sweep), clipped to the 40 cells: 0.5 ends at 25 and covers
  // cells 15 to 24, 0.99 ends at 49 and leaves one cell.
  EXPECT_EQ(barLine({.sweep = 0.0}), "  [----------------------------------------]");
  EXPECT_EQ(barLine({.sweep = 0.5}), "  [---------------==========---------------]");
  EXPECT_EQ(barLine({.sweep = 0.1}), "  [=====-----------------------------------]");
  EXPECT_EQ(barLine({.sweep = 0.99}), "  [---------------------------------------=]");
}

TEST(RenderView, AnsiColoursAndGreyedButtons) {
  const std::string screen = renderView(readyView(), "Tavuro", {.ansi = true});
  EXPECT_NE(screen.find("\x1b[1m\x1b[32mPronto para jogar\x1b[0m"), std::string::npos);
  EXPECT_NE(screen.find("\x1b[2m(Reparar R)\x1b[0m"), std::string::npos);
  EXPECT_NE(screen.find("\x1b[1m[Jogar ENTER]\x1b[0m"), std::string::npos);
  EXPECT_NE(screen.find("\x1b[31mfora do ar\x1b[0m"), std::string::npos);
  // Colours never break the column of the status words.
  EXPECT_NE(screen.find("  Arquivos do jogo    \x1b[32mok"), std::string::npos);
}

// Off a terminal: the first view whole, then only what changed; the running download at most
// every 3 s unless something else changes with it.
TEST(ChangePrinter, PrintsChangesAndThrottlesProgress) {
  using namespace std::chrono_literals;
  ChangePrinter printer(3s);
  // Time is passed in, so the test steps through seconds without sleeping.
  const auto t0 = std::chrono::steady_clock::time_point{} + 1h;
  View view = readyView();
  view.Headline = "Conferindo os arquivos do jogo";
  view.Message = "Baixando arquivo 1 de 2 (1 MB de 10 MB).";
  view.Steps[3].Status = "em andamento";
  view.StepBar.Label = "Baixando: a.pak (10%)";
  // The change format has no blank lines or drawn bars, and each step or service line names its
  // kind, so it makes sense when printed alone later.
  EXPECT_EQ(printer.next(view, "Tavuro", t0),
            "Tavuro · servidor online\n"
            "Conferindo os arquivos do jogo\n"
            "  Baixando arquivo 1 de 2 (1 MB de 10 MB).\n"
            "Etapa Configuração: ok\n"
            "Etapa Rede do Tavuro: ok\n"
            "Etapa Servidor: ok\n"
            "Etapa Arquivos do jogo: em andamento\n"
            "Serviço login: no ar\n"
            "Serviço jogo: fora do ar\n"
            "Torneio (2024-03-05)\n"
            "  [APK] App Android 2.0 disponível\n"
            "  [AVISO] Torneio (05/03)\n"
            "Baixando: a.pak (10%)\n"
            "Progresso geral: 60%\n"
            "[Jogar ENTER] (Reparar R) (Opções só Android) [Site S] [Ranking K] (Atualizar APK em dia) [Sair ESC]\n");
  // Elapsed time alone prints nothing; the view must differ too.
  EXPECT_EQ(printer.next(view, "Tavuro", t0 + 10s), "");

  view.Message = "Baixando arquivo 1 de 2 (2 MB de 10 MB).";
  view.StepBar.Label = "Baixando: a.pak (20%)";
  EXPECT_EQ(printer.next(view, "Tavuro", t0 + 11s),
            "  Baixando arquivo 1 de 2 (2 MB de 10 MB).\nBaixando: a.pak (20%)\n");
  view.StepBar.Label = "Baixando: a.pak (30%)";
  // Two seconds after the print at 11 s the new label is held back. It isn't lost: the same view
  // prints it at 14 s, so exactly 3 s is already enough.
  EXPECT_EQ(printer.next(view, "Tavuro", t0 + 13s), "");
  EXPECT_EQ(printer.next(view, "Tavuro", t0 + 14s), "Baixando: a.pak (30%)\n");

  // A service changing takes the progress that was held back along.
  view.StepBar.Label = "Baixando: b.pak (5%)";
  view.Services[1].Status = "no ar";
  // One second after the last print, yet the label isn't held back, because the service line is
  // printed anyway.
  EXPECT_EQ(printer.next(view, "Tavuro", t0 + 15s), "Serviço jogo: no ar\nBaixando: b.pak (5%)\n");

  // A new headline brings its message, even an unchanged one.
  view.Headline = "Pronto para jogar";
  EXPECT_EQ(printer.next(view, "Tavuro", t0 + 15s), "Pronto para jogar\n  Baixando arquivo 1 de 2 (2 MB de 10 MB).\n");
  view.ServicesNote = "Aparece depois de ler a configuração.";
  // The note gets a line of its own even though service rows are present, unlike in the test
  // above, where it replaces them.
  EXPECT_EQ(printer.next(view, "Tavuro", t0 + 15s), "Serviços: Aparece depois de ler a configuração.\n");
}

// Letters come out as capitals, except q, which means Esc. An escape byte alone is Esc, but one
// that opens an arrow or function key sequence is swallowed with the whole sequence, so "A", "C"
// and "P" don't count as letters. Before any other byte, as in escape then x, it is Esc and the
// letter follows as its own key. Digits, tabs and the bytes of "ç" give nothing.
TEST(TerminalKeys, Bytes) {
  struct Case {
    std::string bytes;
    std::vector<int> want;
  } cases[] = {
      {"\r", {KeyEnter}},
      {"\n", {KeyEnter}},
      {" ", {KeySpace}},
      {"\x1b", {KeyEsc}},
      {"q", {KeyEsc}},
      {"Q", {KeyEsc}},
      {"rRoskuU", {'R', 'R', 'O', 'S', 'K', 'U', 'U'}},
      {"\x03", {KeyClose}},
      {"\x1b[A\x1b[1;5C\x1bOPs", {'S'}},  // arrows and F1 skipped
      {"\x1bx", {KeyEsc, 'X'}},
      {"1\t\x7f", {}},
      {"\xc3\xa7", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(terminalKeys(c.bytes), c.want) << testing::PrintToString(c.bytes);
}

// A line stands for one key at most, after trimming and in any letter case; a blank line is Enter.
// It is stricter than the byte reader: "x" gives no key here though the terminal passes X on, and
// "rr" is refused instead of read as two presses.
TEST(LineKey, ScriptedLines) {
  struct Case {
    std::string line;
    std::optional<int> want;
  } cases[] = {
      {"", KeyEnter},
      {"  \t", KeyEnter},
      {"enter", KeyEnter},
      {" ENTER ", KeyEnter},
      {"space", KeySpace},
      {"esc", KeyEsc},
      {"Q", KeyEsc},
      {"r", 'R'},
      {"o", 'O'},
      {"s", 'S'},
      {"k", 'K'},
      {"U", 'U'},
      {"x", std::nullopt},
      {"rr", std::nullopt},
      {"jogar", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(lineKey(c.line), c.want) << c.line;
}

}  // namespace
}  // namespace launcherui
