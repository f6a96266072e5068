/*
 * Checks how BuildView turns an engine snapshot and a few window facts into the headline, message,
 * bars, buttons, steps, services and news the window shows, and how KeyAction turns a key into a
 * button's action. Each test makes a snapshot with snapshotIn, sets the fields its cases need,
 * passes it through build and compares fields of the resulting View. Buttons and bars are first
 * flattened into strings by describe, so one comparison covers several of their fields at once. No
 * window or engine runs here, and the tests share no state, so they can run in any order.
 */
#include "launcherui/view.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "snapshots.h"

namespace launcherui {
namespace {

using launcher::ServiceState;
using launcher::State;
using launcher::Step;
using launcher::StepState;
using testing::snapshotIn;

// Gives a reference into the snapshot, so assigning through it changes the caller's snapshot in
// place. The enum value serves as the index, which holds because snapshotIn fills Steps in that
// same order.
launcher::StepStatus& step(launcher::StatusSnapshot& snapshot, Step which) {
  return snapshot.Steps[static_cast<std::size_t>(which)];
}

// The window's facts besides the snapshot.
struct Outcome {
  // Every member has a default, so a case names just the facts that differ, as in {.android =
  // true}. Designated initialisers must keep this declaration order, so moving a member means
  // reordering them in the cases.
  std::string playErr{};
  bool android = false;
  // Zero means the app's version has not been read yet: no update is offered then, even when the
  // published code is 12.
  int bridgeVerCode = 0;
  std::string statusMsg{};
  // Marks playErr as a failed link instead of a failed start of the game: a ready window then says
  // "Não consegui abrir o link" instead of "Não consegui abrir o jogo". With an empty playErr it
  // changes nothing.
  bool statusIsError = false;
};

// Leaving the outcome out means no error, no Android app and no status message, which is enough
// for tests that look at the snapshot alone.
View build(const launcher::StatusSnapshot& snapshot, const Outcome& outcome = {}) {
  return BuildView(snapshot, outcome.playErr, outcome.android, outcome.bridgeVerCode, outcome.statusMsg,
                   outcome.statusIsError);
}

// Gives label, hint, on or off, and action, as in "Jogar|ENTER|on|1". The action is written as its
// enum number, so renumbering Action breaks the expected strings.
std::string describe(const Button& b) {
  return b.Label + "|" + b.Hint + "|" + (b.Enabled ? "on" : "off") + "|" + std::to_string(static_cast<int>(b.Action));
}

// std::to_string writes six decimals, so 0.6 becomes "0.600000" and smaller rounding differences
// cannot fail a test. The tone is its enum number: in the cases below the step bar has 1 while
// work runs, 2 when ready and 3 after a failure.
std::string describe(const Bar& b) {
  return b.Label + "|" + std::to_string(b.Frac) + "|" + (b.Sweep ? "sweep" : "still") + "|" +
         std::to_string(static_cast<int>(b.Tone));
}

// The first button changes with the state: it is Jogar with action 1, but after a failure it
// becomes Tentar de novo with action 2. Its hint names the key only when pressing it would work;
// otherwise it reads "aguarde", or is empty once finished.
TEST(BuildView, ButtonsOfEachState) {
  auto ready = snapshotIn(State::StateReady);
  // SiteAvailable governs two buttons, Site and Ranking, while CanPlay and CanRepair govern one
  // each.
  ready.CanPlay = ready.CanRepair = ready.SiteAvailable = true;
  auto failed = snapshotIn(State::StateFailed);
  // Only the retry flag is set, so this case also shows that a failure alone does not enable
  // Reparar.
  failed.CanRetry = true;
  auto finished = snapshotIn(State::StateFinished);
  finished.SiteAvailable = true;  // the view disables it whatever the snapshot says

  struct Case {
    std::string name;
    launcher::StatusSnapshot snapshot;
    Outcome outcome;
    std::vector<std::string> want;  // Primary, Repair, Options, Site, Ranking, UpdateAPK, Quit
  } cases[] = {
      {"checking",
       snapshotIn(State::StateChecking),
       {},
       {"Jogar|aguarde|off|1", "Reparar|R|off|3", "Opções|só Android|off|0", "Site|S|off|5", "Ranking|K|off|6",
        "Atualizar APK|em dia|off|0", "Sair|ESC|on|8"}},
      {"ready",
       ready,
       {},
       {"Jogar|ENTER|on|1", "Reparar|R|on|3", "Opções|só Android|off|0", "Site|S|on|5", "Ranking|K|on|6",
        "Atualizar APK|em dia|off|0", "Sair|ESC|on|8"}},
      {"ready on android",
       ready,
       {.android = true},
       {"Jogar|ENTER|on|1", "Reparar|R|on|3", "Opções|O|on|4", "Site|S|on|5", "Ranking|K|on|6",
        "Atualizar APK|em dia|off|0", "Sair|ESC|on|8"}},
      {"failed",
       failed,
       {},
       {"Tentar de novo|ENTER|on|2", "Reparar|R|off|3", "Opções|só Android|off|0", "Site|S|off|5", "Ranking|K|off|6",
        "Atualizar APK|em dia|off|0", "Sair|ESC|on|8"}},
      {"playing",
       snapshotIn(State::StatePlaying),
       {},
       {"Jogar|aguarde|off|1", "Reparar|R|off|3", "Opções|só Android|off|0", "Site|S|off|5", "Ranking|K|off|6",
        "Atualizar APK|em dia|off|0", "Sair|ESC|on|8"}},
      {"finished, quit included",
       finished,
       {.android = true},
       {"Jogar||off|1", "Reparar|R|off|3", "Opções|O|off|4", "Site|S|off|5", "Ranking|K|off|6",
        "Atualizar APK|em dia|off|0", "Sair|ESC|off|8"}},
  };
  for (const Case& c : cases) {
    const View view = build(c.snapshot, c.outcome);
    // This order must stay the one noted beside `want`, because the vectors are compared element
    // by element.
    const std::vector<std::string> got = {describe(view.Primary), describe(view.Repair),  describe(view.Options),
                                          describe(view.Site),    describe(view.Ranking), describe(view.UpdateAPK),
                                          describe(view.Quit)};
    EXPECT_EQ(got, c.want) << c.name;
  }
}

// An update is offered when the window runs in the Android app, that app's version is known, the
// snapshot has an Android block and its code is higher than the installed one. So 12 over 11
// offers it and 12 over 12 does not; the later cases each take away one of the other conditions.
TEST(BuildView, AndroidUpdateOnlyForANewerPublishedApp) {
  auto withoutApp = snapshotIn(State::StateReady);
  // One ordinary news item gives the cases without an update a first row to check, tagged AVISO.
  withoutApp.News = {{"", "Torneio", ""}};
  // Works on a copy of withoutApp, so the cases differ in the Android block alone and the base
  // stays usable for the case that has none.
  const auto withApp = [&](std::int64_t code, std::string name) {
    auto snapshot = withoutApp;
    snapshot.Android = launcher::AndroidUpdate{code, std::move(name), "https://x/app.apk", ""};
    return snapshot;
  };
  struct Case {
    std::string name;
    launcher::StatusSnapshot snapshot;
    Outcome outcome;
    std::string wantBanner;  // empty: no update offered
    // The label carries the published name with the spaces around it removed, Unicode ones
    // included. A name made of spaces falls back to "v" and the code, so code 12 gives "APK v12".
    std::string wantButton;
  } cases[] = {
      {"newer, named",
       withApp(12, " 1.2.0 "),
       {.android = true, .bridgeVerCode = 11},
       "Novo APK 1.2.0",
       "APK 1.2.0|U|on|7"},
      {"newer, named between a no-break space and a wide space",
       withApp(12, "\u00A01.2.0\u2003"),
       {.android = true, .bridgeVerCode = 11},
       "Novo APK 1.2.0",
       "APK 1.2.0|U|on|7"},
      {"newer, blank name",
       withApp(12, "  "),
       {.android = true, .bridgeVerCode = 11},
       "Novo APK v12",
       "APK v12|U|on|7"},
      {"same version", withApp(12, "1.2.0"), {.android = true, .bridgeVerCode = 12}, "", "Atualizar APK|em dia|off|0"},
      {"version not read yet",
       withApp(12, "1.2.0"),
       {.android = true, .bridgeVerCode = 0},
       "",
       "Atualizar APK|em dia|off|0"},
      {"no bridge", withApp(12, "1.2.0"), {.android = false, .bridgeVerCode = 11}, "", "Atualizar APK|em dia|off|0"},
      {"no android block", withoutApp, {.android = true, .bridgeVerCode = 11}, "", "Atualizar APK|em dia|off|0"},
  };
  for (const Case& c : cases) {
    const View view = build(c.snapshot, c.outcome);
    EXPECT_EQ(view.UpdateBanner, c.wantBanner) << c.name;
    EXPECT_EQ(view.ApkUpdateAvailable, !c.wantBanner.empty()) << c.name;
    EXPECT_EQ(describe(view.UpdateAPK), c.wantButton) << c.name;
    // Stops the test here if there are no rows, since the checks below read NewsRows[0].
    ASSERT_FALSE(view.NewsRows.empty()) << c.name;
    if (c.wantBanner.empty()) {
      EXPECT_EQ(view.NewsRows[0].Tag, "AVISO") << c.name;
    } else {
      EXPECT_EQ(view.NewsRows[0].Tag, "APK") << c.name;
      // substr(9) drops "Novo APK ", which is nine bytes, and leaves the version: "Novo APK 1.2.0"
      // gives "App Android 1.2.0 disponível". Changing the banner's prefix means changing this
      // number too.
      EXPECT_EQ(view.NewsRows[0].Title, "App Android " + c.wantBanner.substr(9) + " disponível") << c.name;
      EXPECT_EQ(view.NewsRows[0].Tone, Tone::ToneActive) << c.name;
    }
  }
}

// The block shows the first news item only. When there is none, the title is "Avisos" and the
// state of the configuration step picks the body.
TEST(BuildView, NewsBlock) {
  struct Case {
    std::string name;
    std::vector<launcher::NewsItem> news;
    // Matters when the news list is empty: a step that is OK says the server is online, a failed
    // one says news is unavailable, and a running one says it is still loading.
    StepState config;
    // Here the date follows the title in parentheses just as written, unlike the shortened dates
    // of the news rows. A blank title becomes "Avisos", and a blank body becomes the hint about
    // the Site button.
    std::string wantTitle, wantBody;
    // True once there is an item, even if the configuration step failed, and also when the
    // configuration was read and holds no news.
    bool wantLoaded;
  } cases[] = {
      {"first item only, date as written",
       {{" 2024-03-05 ", " Torneio ", " Sábado "}, {"", "Outro", "x"}},
       StepState::StepOK,
       "Torneio (2024-03-05)",
       "Sábado",
       true},
      {"Unicode spaces around every text",
       {{"\u20032024-03-05\u00A0", "\u00A0Torneio\u2003", "\u3000Sábado\u00A0"}},
       StepState::StepOK,
       "Torneio (2024-03-05)",
       "Sábado",
       true},
      {"blank title and body",
       {{"", " \u00A0\u2003", ""}},
       StepState::StepFailed,
       "Avisos",
       "Use o botão Site para mais informações.",
       true},
      {"no news, configuration read",
       {},
       StepState::StepOK,
       "Avisos",
       "Servidor online. Use o botão Site para acessar conta, ranking e gacha.",
       true},
      {"no news, configuration failed",
       {},
       StepState::StepFailed,
       "Avisos",
       "Avisos indisponíveis sem a configuração do servidor.",
       false},
      {"no news yet", {}, StepState::StepRunning, "Avisos", "Carregando avisos do servidor...", false},
  };
  for (const Case& c : cases) {
    // The single state given goes to the configuration step, the first one; the others keep their
    // default.
    auto snapshot = snapshotIn(State::StateChecking, {c.config});
    snapshot.News = c.news;
    const View view = build(snapshot);
    EXPECT_EQ(view.NewsTitle, c.wantTitle) << c.name;
    EXPECT_EQ(view.NewsBody, c.wantBody) << c.name;
    EXPECT_EQ(view.NewsLoaded, c.wantLoaded) << c.name;
  }
}

// Rows with a blank title are dropped before the limit of four is applied. Of the six items here
// the second is dropped, Um, Dois, Três and Quatro fill the places, and Cinco is left out.
TEST(BuildView, NewsRowsKeepFourAndShortenDates) {
  auto snapshot = snapshotIn(State::StateReady);
  snapshot.News = {{" 2024-03-05 ", " Um ", ""},
                   {"", "  \u00A0 ", ""},
                   {"2024-3-5", "Dois", ""},
                   {"05/03/2024", "Três", ""},
                   {"\u00A02024-12-31\u2003", "\u2003Quatro\u00A0", ""},
                   {"", "Cinco", ""}};
  // Only a date of the form 2024-03-05 is shortened, to day and month: "05/03". "2024-3-5" and
  // "05/03/2024" do not fit that form and stay as they are.
  const std::vector<NewsRow> want = {{"AVISO", "Um", "05/03", Tone::ToneNeutral},
                                     {"AVISO", "Dois", "2024-3-5", Tone::ToneNeutral},
                                     {"AVISO", "Três", "05/03/2024", Tone::ToneNeutral},
                                     {"AVISO", "Quatro", "31/12", Tone::ToneNeutral}};
  const View view = build(snapshot);
  // Must hold before the loop, which indexes the view's rows by the size of `want`.
  ASSERT_EQ(view.NewsRows.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(view.NewsRows[i].Tag, want[i].Tag) << i;
    EXPECT_EQ(view.NewsRows[i].Title, want[i].Title) << i;
    EXPECT_EQ(view.NewsRows[i].Date, want[i].Date) << i;
    EXPECT_EQ(view.NewsRows[i].Tone, want[i].Tone) << i;
  }

  // The update row takes one of the four places.
  snapshot.Android = launcher::AndroidUpdate{9, "2.0", "https://x/a.apk", ""};
  // The published code 9 is above the installed 8, so the update row appears.
  const View withUpdate = build(snapshot, {.android = true, .bridgeVerCode = 8});
  ASSERT_EQ(withUpdate.NewsRows.size(), 4u);
  EXPECT_EQ(withUpdate.NewsRows[0].Tag, "APK");
  // The update row, Um, Dois and Três now fill the four places, which pushes Quatro out.
  EXPECT_EQ(withUpdate.NewsRows[3].Title, "Três");
}

// Gives the steps and services one of each state, to fix the word and tone that go with it. The
// failed third step is the server, and it alone turns the pill to "servidor fora do ar".
TEST(BuildView, ServerStepsAndServices) {
  auto snapshot = snapshotIn(State::StateChecking, {StepState::StepOK, StepState::StepRunning, StepState::StepFailed,
                                                    StepState::StepSkipped, StepState::StepPending});
  // The last service carries a value outside the four states above it: its row must still appear,
  // with an empty status and a neutral tone. The extra texts of "chat" must not replace its status
  // wording.
  snapshot.Services = {{"login", "100.64.0.1:10201", 10201, ServiceState::ServiceUnknown, "", ""},
                       {"jogo", "", 0, ServiceState::ServiceChecking, "", ""},
                       {"loja", "", 0, ServiceState::ServiceUp, "", ""},
                       {"chat", "", 0, ServiceState::ServiceDown, "caiu", "x"},
                       {"estranho", "", 0, static_cast<ServiceState>(9), "", ""}};
  const View view = build(snapshot);
  EXPECT_EQ(view.ServerPill, "servidor fora do ar");
  EXPECT_EQ(view.ServerTone, Tone::ToneBad);

  // Four rows are expected although five states were given: the list ends with the game files, so
  // the fifth step has no row.
  const std::vector<std::tuple<std::string, std::string, Tone>> wantSteps = {
      {"Configuração", "ok", Tone::ToneGood},
      {"Rede do Tavuro", "testando", Tone::ToneActive},
      {"Servidor", "falhou", Tone::ToneBad},
      {"Arquivos do jogo", "pulada", Tone::ToneNeutral}};
  ASSERT_EQ(view.Steps.size(), wantSteps.size());
  for (std::size_t i = 0; i < wantSteps.size(); ++i) {
    // std::tie makes a tuple of references, so name, status and tone are compared together without
    // copying; the index printed on failure tells which row differs.
    EXPECT_EQ(std::tie(view.Steps[i].Name, view.Steps[i].Status, view.Steps[i].Tone), wantSteps[i]) << i;
  }

  const std::vector<std::tuple<std::string, std::string, Tone>> wantServices = {{"login", "na fila", Tone::ToneNeutral},
                                                                                {"jogo", "testando", Tone::ToneActive},
                                                                                {"loja", "no ar", Tone::ToneGood},
                                                                                {"chat", "fora do ar", Tone::ToneBad},
                                                                                {"estranho", "", Tone::ToneNeutral}};
  ASSERT_EQ(view.Services.size(), wantServices.size());
  for (std::size_t i = 0; i < wantServices.size(); ++i) {
    EXPECT_EQ(std::tie(view.Services[i].Name, view.Services[i].Status, view.Services[i].Tone), wantServices[i]) << i;
  }
  // The note stands in for an empty service list, so it must be blank while there are services.
  // The cases below have none and therefore get a note.
  EXPECT_EQ(view.ServicesNote, "");

  struct PillCase {
    // Decides the pill by itself: OK gives "servidor online", while pending and running both give
    // "verificando servidor".
    StepState server;
    // Decides the note by itself: a failed configuration says there is no way to know which
    // services to test, while OK and running both say the list comes later.
    StepState config;
    std::string wantPill;
    Tone wantTone;
    std::string wantNote;
  } pills[] = {
      {StepState::StepOK, StepState::StepOK, "servidor online", Tone::ToneGood,
       "Aparece depois de ler a configuração."},
      {StepState::StepPending, StepState::StepFailed, "verificando servidor", Tone::ToneActive,
       "Sem a configuração, não sei quais serviços testar."},
      {StepState::StepRunning, StepState::StepRunning, "verificando servidor", Tone::ToneActive,
       "Aparece depois de ler a configuração."},
  };
  for (const PillCase& c : pills) {
    // snapshotIn takes the states in step order, configuration, network, server, so the server's
    // state goes third although the table lists it first.
    const View pill = build(snapshotIn(State::StateChecking, {c.config, StepState::StepOK, c.server}));
    EXPECT_EQ(pill.ServerPill, c.wantPill);
    EXPECT_EQ(pill.ServerTone, c.wantTone);
    EXPECT_EQ(pill.ServicesNote, c.wantNote);
  }
}

// Follows the headline, message and both bars through the states, along with the errors and status
// messages that may override or join them.
TEST(BuildView, HeadlineMessageAndBarsByState) {
  struct Case {
    std::string name;
    // A function instead of a ready snapshot, so cases can share a setup and still get their own
    // state; it runs on a fresh snapshot made in the loop.
    std::function<void(launcher::StatusSnapshot&)> setup;
    State state;
    Outcome outcome;
    // While idle or checking the headline is the snapshot's Summary, empty if none was set. The
    // other known states have fixed sentences, so the Summary "resumo" of a failure ends up in the
    // message instead.
    std::string wantHeadline;
    Tone wantHeadTone;
    // Parts are joined by line breaks. While checking or ready, the status message comes first. An
    // error goes last after a failure, behind "Aviso: ", but when ready it replaces the notes and
    // the ready sentence. Playing shows no status message, and finished shows no error.
    std::string wantMessage;
    // A sweeping bar means work of unknown length and keeps the fraction at 0. Ready and failed
    // both fill the bar to 1 and differ in label and tone.
    std::string wantStepBar;
    // Comes from Percent alone, so 60 gives "60%" and 0.600000. Its tone is 3 after a failure and
    // 2 in the other cases, even for an unknown state.
    std::string wantTotalBar;
    // In these cases it is true exactly where the step bar sweeps.
    bool wantAnimate;
  };
  const auto none = [](launcher::StatusSnapshot&) {};
  // The inner lambda captures `which` by value because it is called long after running has
  // returned; a reference would dangle by then.
  const auto running = [](Step which) {
    return [which](launcher::StatusSnapshot& s) { step(s, which).State = StepState::StepRunning; };
  };
  // The expected message has the server's line and then the files' line. The server's text appears
  // once although Summary repeats it, since Summary is used only when no failed step has a
  // message.
  const auto failedServer = [](launcher::StatusSnapshot& s) {
    s.Summary = "O servidor não respondeu.";
    s.Percent = 60;
    s.CanRetry = true;
    step(s, Step::StepServer).State = StepState::StepFailed;
    step(s, Step::StepServer).Message = "O servidor não respondeu.";
    step(s, Step::StepFiles).State = StepState::StepFailed;
    step(s, Step::StepFiles).Message = "Faltam arquivos.";
    step(s, Step::StepNetwork).State = StepState::StepFailed;  // without a message: left out
  };
  // Messages of steps that succeeded are shown as notes, one per line in step order, above the
  // ready sentence. An error takes their place, which is why the cases with a failed start or link
  // use this setup too.
  const auto readyWithNotes = [](launcher::StatusSnapshot& s) {
    s.Percent = 100;
    s.CanPlay = true;
    for (auto& entry : s.Steps) entry.State = StepState::StepOK;
    step(s, Step::StepConfig).Message = "usando a cópia em cache";
    step(s, Step::StepFiles).Message = "3 arquivos baixados";
  };
  const auto ready = [](launcher::StatusSnapshot& s) {
    s.Percent = 100;
    s.CanPlay = true;
  };
  const std::string readySentence = "Tudo certo. Toque em Jogar ou aperte ENTER.";
  // The step bar while no step is running: its label names no step. Once one runs, the name
  // follows, as in "Etapa atual: Servidor".
  const std::string running0 = "Etapa atual|0.000000|sweep|1";

  const Case cases[] = {
      {"idle",
       [](launcher::StatusSnapshot& s) { s.Summary = "Preparando…"; },
       State::StateIdle,
       {},
       "Preparando…",
       Tone::ToneActive,
       "Aguarde um momento.",
       running0,
       "Progresso geral: 0%|0.000000|still|2",
       true},
      {"checking, no step running",
       [](launcher::StatusSnapshot& s) { s.Summary = "Verificando…"; },
       State::StateChecking,
       {},
       "Verificando…",
       Tone::ToneActive,
       "Aguarde um momento.",
       running0,
       "Progresso geral: 0%|0.000000|still|2",
       true},
      {"checking the network",
       running(Step::StepNetwork),
       State::StateChecking,
       {},
       "",
       Tone::ToneActive,
       "Conectando à rede privada do servidor. Na primeira vez pode levar até 1 minuto.",
       "Etapa atual: Rede do Tavuro|0.000000|sweep|1",
       "Progresso geral: 0%|0.000000|still|2",
       true},
      {"checking files without progress",
       running(Step::StepFiles),
       State::StateChecking,
       {},
       "",
       Tone::ToneActive,
       "Conferindo os arquivos do jogo nesta pasta.",
       "Etapa atual: Arquivos do jogo|0.000000|sweep|1",
       "Progresso geral: 0%|0.000000|still|2",
       true},
      {"checking, site opened",
       running(Step::StepServer),
       State::StateChecking,
       {.statusMsg = "Site aberto no navegador."},
       "",
       Tone::ToneActive,
       "Site aberto no navegador.\nTestando cada serviço do servidor. Pode levar até 15 segundos.",
       "Etapa atual: Servidor|0.000000|sweep|1",
       "Progresso geral: 0%|0.000000|still|2",
       true},
      {"failed",
       failedServer,
       State::StateFailed,
       {},
       "Não deu para continuar",
       Tone::ToneBad,
       "O servidor não respondeu.\nFaltam arquivos.",
       "Etapa atual: falhou|1.000000|still|3",
       "Progresso geral: 60%|0.600000|still|3",
       false},
      {"failed without messages",
       [](launcher::StatusSnapshot& s) { s.Summary = "resumo"; },
       State::StateFailed,
       {},
       "Não deu para continuar",
       Tone::ToneBad,
       "resumo",
       "Etapa atual: falhou|1.000000|still|3",
       "Progresso geral: 0%|0.000000|still|3",
       false},
      {"failed, link error",
       failedServer,
       State::StateFailed,
       {.playErr = "Não consegui abrir o site (x).", .statusIsError = true},
       "Não deu para continuar",
       Tone::ToneBad,
       "O servidor não respondeu.\nFaltam arquivos.\nAviso: Não consegui abrir o site (x).",
       "Etapa atual: falhou|1.000000|still|3",
       "Progresso geral: 60%|0.600000|still|3",
       false},
      {"ready with notes",
       readyWithNotes,
       State::StateReady,
       {},
       "Pronto para jogar",
       Tone::ToneGood,
       "usando a cópia em cache\n3 arquivos baixados\n" + readySentence,
       "Etapa atual: concluída|1.000000|still|2",
       "Progresso geral: 100%|1.000000|still|2",
       false},
      {"ready",
       ready,
       State::StateReady,
       {},
       "Pronto para jogar",
       Tone::ToneGood,
       readySentence,
       "Etapa atual: concluída|1.000000|still|2",
       "Progresso geral: 100%|1.000000|still|2",
       false},
      {"ready, play failed",
       readyWithNotes,
       State::StateReady,
       {.playErr = "encaminhador: porta ocupada"},
       "Não consegui abrir o jogo",
       Tone::ToneBad,
       "encaminhador: porta ocupada\nToque em Jogar para tentar de novo. Se persistir, mande o tavuro-net.log ao "
       "dono do servidor.",
       "Etapa atual: concluída|1.000000|still|2",
       "Progresso geral: 100%|1.000000|still|2",
       false},
      {"ready, link failed",
       readyWithNotes,
       State::StateReady,
       {.playErr = "Não consegui abrir o ranking (y).", .statusMsg = "ignorado", .statusIsError = true},
       "Não consegui abrir o link",
       Tone::ToneBad,
       "Não consegui abrir o ranking (y).",
       "Etapa atual: concluída|1.000000|still|2",
       "Progresso geral: 100%|1.000000|still|2",
       false},
      {"ready, error flag without error",
       ready,
       State::StateReady,
       {.statusMsg = "Abrindo site no navegador…", .statusIsError = true},
       "Pronto para jogar",
       Tone::ToneGood,
       "Abrindo site no navegador…\n" + readySentence,
       "Etapa atual: concluída|1.000000|still|2",
       "Progresso geral: 100%|1.000000|still|2",
       false},
      {"playing",
       none,
       State::StatePlaying,
       {.statusMsg = "not shown"},
       "Abrindo o jogo…",
       Tone::ToneActive,
       "Preparando a conexão e iniciando o Tavuro.",
       "Etapa atual: abrindo o jogo|0.000000|sweep|1",
       "Progresso geral: 0%|0.000000|still|2",
       true},
      {"finished",
       none,
       State::StateFinished,
       {.playErr = "not shown", .statusIsError = true},
       "Encerrado",
       Tone::ToneNeutral,
       "Até a próxima!",
       "Etapa atual|0.000000|still|0",
       "Progresso geral: 0%|0.000000|still|2",
       false},
      {"unknown state",
       none,
       static_cast<State>(42),
       {},
       "",
       Tone::ToneNeutral,
       "",
       "|0.000000|still|0",
       "Progresso geral: 0%|0.000000|still|2",
       false},
  };
  for (const Case& c : cases) {
    // Made anew for each case, so nothing a setup changes carries over to the next one.
    auto snapshot = snapshotIn(c.state);
    c.setup(snapshot);
    const View view = build(snapshot, c.outcome);
    EXPECT_EQ(view.Headline, c.wantHeadline) << c.name;
    EXPECT_EQ(view.HeadTone, c.wantHeadTone) << c.name;
    EXPECT_EQ(view.Message, c.wantMessage) << c.name;
    EXPECT_EQ(describe(view.StepBar), c.wantStepBar) << c.name;
    EXPECT_EQ(describe(view.TotalBar), c.wantTotalBar) << c.name;
    EXPECT_EQ(view.Animate, c.wantAnimate) << c.name;
  }
}

// While the files step runs, the client's progress replaces the general step label and the
// sentence about checking files with exact counts and sizes.
TEST(BuildView, ClientProgressWhileFilesRun) {
  struct Case {
    std::string name;
    // The values are phase, file name, files done, files in all, bytes done and bytes in all. The
    // file number shown is one more than those done, so 1 of 4 reads "arquivo 2 de 4", but
    // verifying with 3 of 3 done stays at 3.
    launcher::ClientProgress progress;
    // A download's share comes from bytes when their total is known: 524288 of 1048575 gives 50%.
    // Without it the files count, so 1 of 4 gives 25%, and with neither it is 0. More bytes than
    // announced stop at 100%.
    std::string wantBar;
    // Sizes are whole kilobytes below one mebibyte and megabytes with one decimal from there on: a
    // total of 1048575 bytes is cut to 1023 KB, while 1048576 reads 1.0 MB. An unknown total shows
    // as 1 KB, not 0.
    std::string wantMessage;
  } cases[] = {
      {"verifying, no totals",
       {"verificando", "a.pak", 0, 0, 0, 0},
       "Verificando (SHA-256): 1/0|0.000000|still|1",
       "Conferindo a.pak (1 de 0)."},
      {"verifying the last file",
       {"verificando", "c.pak", 3, 3, 0, 0},
       "Verificando (SHA-256): 3/3|1.000000|still|1",
       "Conferindo c.pak (3 de 3)."},
      {"downloading, nothing known",
       {"baixando", "a.pak", 0, 0, 0, 0},
       "Baixando: a.pak (0%)|0.000000|still|1",
       "Baixando arquivo 1 de 0 (0 / 1 KB)."},
      {"downloading, kilobytes",
       {"baixando", "b.pak", 1, 4, 524288, 1048575},
       "Baixando: b.pak (50%)|0.500000|still|1",
       "Baixando arquivo 2 de 4 (512 / 1023 KB)."},
      {"downloading, one mebibyte",
       {"baixando", "b.pak", 1, 4, 1048576, 1048576},
       "Baixando: b.pak (100%)|1.000000|still|1",
       "Baixando arquivo 2 de 4 (1.0 / 1.0 MB)."},
      {"downloading, share by files",
       {"baixando", "c.pak", 1, 4, 0, 0},
       "Baixando: c.pak (25%)|0.250000|still|1",
       "Baixando arquivo 2 de 4 (0 / 1 KB)."},
      {"more bytes than announced",
       {"baixando", "d.pak", 0, 1, 3 * 1048576 + 1, 2 * 1048576},
       "Baixando: d.pak (100%)|1.000000|still|1",
       "Baixando arquivo 1 de 1 (3.0 / 2.0 MB)."},
  };
  for (const Case& c : cases) {
    // The files step is the fourth, and it must be the running one for the progress to be shown.
    auto snapshot = snapshotIn(State::StateChecking,
                               {StepState::StepOK, StepState::StepOK, StepState::StepOK, StepState::StepRunning});
    snapshot.Progress = c.progress;
    // The status message must stay as the first line above the progress, not be replaced by it.
    const View view = build(snapshot, {.statusMsg = "Site aberto no navegador."});
    EXPECT_EQ(describe(view.StepBar), c.wantBar) << c.name;
    EXPECT_EQ(view.Message, "Site aberto no navegador.\n" + c.wantMessage) << c.name;
    // A known share draws a still bar, so there is nothing to animate, even at 0%.
    EXPECT_FALSE(view.Animate) << c.name;
  }

  // Progress of another step's leftovers is not shown.
  auto other = snapshotIn(State::StateChecking, {StepState::StepRunning});
  other.Progress = launcher::ClientProgress{"baixando", "a.pak", 0, 1, 0, 1};
  // If the leftover were used, the label would read "Baixando: a.pak (0%)".
  EXPECT_EQ(build(other).StepBar.Label, "Etapa atual: Configuração");
}

// KeyAction sees only the view, so a key works exactly when its button is enabled there. The same
// key can therefore give different actions: Enter plays when ready, retries after a failure and
// does nothing while checking.
TEST(KeyAction, MapsKeysToEnabledButtons) {
  auto readySnapshot = snapshotIn(State::StateReady);
  // CanRepair is left unset on purpose for the case "R without a manifest", which expects no
  // action.
  readySnapshot.CanPlay = readySnapshot.SiteAvailable = true;
  const View ready = build(readySnapshot);
  auto failedSnapshot = snapshotIn(State::StateFailed);
  failedSnapshot.CanRetry = true;
  const View failed = build(failedSnapshot);
  const View checking = build(snapshotIn(State::StateChecking));
  const View finished = build(snapshotIn(State::StateFinished));
  // A copy, so the Android block added next does not reach the snapshot behind `ready`, which must
  // stay without an update.
  auto updateSnapshot = readySnapshot;
  updateSnapshot.Android = launcher::AndroidUpdate{5, "5", "https://x/a.apk", ""};
  // Being in the Android app enables Opções, and the published 5 over the installed 4 enables the
  // update button, so this one view serves both the O and the U cases.
  const View update = build(updateSnapshot, {.android = true, .bridgeVerCode = 4});

  struct Case {
    std::string name;
    // A reference to one of the views above, which several cases share; those locals must outlive
    // the table.
    const View& view;
    // Letters are key codes, which on Windows equal the upper-case characters. The code of 's' is
    // 0x73, which is F4 there, so it must not act as S.
    int key;
    // ActionNone covers two situations: the key's button is disabled, or the key belongs to no
    // button, like P.
    Action want;
  } cases[] = {
      {"enter plays when ready", ready, KeyEnter, Action::ActionPlay},
      {"space plays when ready", ready, KeySpace, Action::ActionPlay},
      {"enter retries after a failure", failed, KeyEnter, Action::ActionRetry},
      {"enter while checking", checking, KeyEnter, Action::ActionNone},
      {"esc quits", checking, KeyEsc, Action::ActionQuit},
      {"esc once finished", finished, KeyEsc, Action::ActionNone},
      {"R without a manifest", ready, 'R', Action::ActionNone},
      {"S with a site", ready, 'S', Action::ActionSite},
      {"K with a site", ready, 'K', Action::ActionRanking},
      {"S without a site", checking, 'S', Action::ActionNone},
      {"O without a bridge", ready, 'O', Action::ActionNone},
      {"O with a bridge", update, 'O', Action::ActionOptions},
      {"U with an update", update, 'U', Action::ActionUpdateAPK},
      {"U without one", ready, 'U', Action::ActionNone},
      {"lower-case letter", ready, 's', Action::ActionNone},
      {"other key", ready, 'P', Action::ActionNone},
  };
  for (const Case& c : cases) EXPECT_EQ(KeyAction(c.view, c.key), c.want) << c.name;
}

}  // namespace
}  // namespace launcherui
