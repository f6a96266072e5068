/*
 * Turns one engine snapshot into the complete View, and a key press into the action of one of its
 * buttons. BuildView starts from defaultView, fills in what does not depend on the overall state,
 * such as news, server pill, steps and services, and then lets the switch on State overwrite
 * headline, message, step bar and primary button. Within a state the order counts, because
 * applyClientProgress replaces the message and applyActionNotice adds to it. KeyAction reads the
 * finished View, so a disabled button disables its key as well.
 */
#include "launcherui/view.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "base/format.h"
#include "base/strings.h"

namespace launcherui {

namespace {

using launcher::ServiceState;
using launcher::State;
using launcher::Step;
using launcher::StepState;

// The window's own short label and description of each step.
struct StepText {
  std::string_view shortLabel;
  std::string_view description;
};

// Both texts are views of string literals, so they stay valid after the call. A value outside the
// enum gives two empty texts.
StepText stepText(Step step) {
  switch (step) {
    case Step::StepConfig:
      return {"Configuração", "Baixando a configuração publicada pelo dono do servidor."};
    case Step::StepNetwork:
      return {"Rede do Tavuro", "Conectando à rede privada do servidor. Na primeira vez pode levar até 1 minuto."};
    case Step::StepServer:
      return {"Servidor", "Testando cada serviço do servidor. Pode levar até 15 segundos."};
    case Step::StepFiles:
      return {"Arquivos do jogo", "Conferindo os arquivos do jogo nesta pasta."};
    case Step::StepReady:
      return {"Pronto", ""};
  }
  return {};
}

const launcher::StepStatus& entry(const launcher::StatusSnapshot& snapshot, Step step) {
  // Uses the enum value as the index, unchecked: Steps must hold its entries in the order of Step.
  return snapshot.Steps[static_cast<std::size_t>(step)];
}

// Owners write news in any editor; a no-break or wide space around a text counts as white space.
std::string trimmed(std::string_view text) { return std::string(base::trimUnicodeSpace(text)); }

// The Android app the host should update to: its version text, when a newer one is published.
std::optional<std::string> apkUpdate(const launcher::StatusSnapshot& snapshot, bool android, int bridgeVerCode) {
  // A host version code of 0, still unknown, never yields an update. With a host at 12, a
  // published 12 yields none and 13 yields one.
  if (!android || bridgeVerCode <= 0 || !snapshot.Android || snapshot.Android->VersionCode <= bridgeVerCode) {
    return std::nullopt;
  }
  std::string version = trimmed(snapshot.Android->VersionName);
  // A blank version name falls back to the code, so 13 is shown as "v13".
  if (version.empty()) version = base::Sprintf("v%d", snapshot.Android->VersionCode);
  return version;
}

struct News {
  std::string title;
  std::string body;
  bool loaded = false;
};

// Uses only the first news item, while newsRows goes through the list. The painted card shows this
// body only when there are no rows, for example when the sole item has a blank title and no APK
// update is due: newsRows skips it, and its body appears here.
News buildNews(const launcher::StatusSnapshot& snapshot) {
  if (!snapshot.News.empty()) {
    const launcher::NewsItem& first = snapshot.News.front();
    News news;
    news.title = trimmed(first.Title);
    if (news.title.empty()) news.title = "Avisos";
    if (const std::string date = trimmed(first.Date); !date.empty()) {
      news.title = base::Sprintf("%s (%s)", news.title, date);
    }
    news.body = trimmed(first.Body);
    if (news.body.empty()) news.body = "Use o botão Site para mais informações.";
    news.loaded = true;
    return news;
  }
  switch (entry(snapshot, Step::StepConfig).State) {
    case StepState::StepOK:
      return {"Avisos", "Servidor online. Use o botão Site para acessar conta, ranking e gacha.", true};
    case StepState::StepFailed:
      return {"Avisos", "Avisos indisponíveis sem a configuração do servidor.", false};
    // Covers a configuration step that is pending, running or skipped.
    default:
      return {"Avisos", "Carregando avisos do servidor...", false};
  }
}

// A year-month-day date becomes day/month; anything else stays as written.
std::string shortDate(std::string_view date) {
  const std::string text = trimmed(date);
  // Only the length and the two hyphens are checked, not the digits: "2031-04-09" becomes "09/04",
  // while "2031-4-9" is returned unchanged.
  if (text.size() == 10 && text[4] == '-' && text[7] == '-') return text.substr(8, 2) + "/" + text.substr(5, 2);
  return text;
}

std::vector<NewsRow> newsRows(const std::optional<std::string>& update, const launcher::StatusSnapshot& snapshot) {
  constexpr std::size_t kMaxRows = 4;
  std::vector<NewsRow> rows;
  // The update goes in first and takes one of the four places, which leaves three for news. Items
  // with a blank title are skipped without using a place.
  if (update) rows.push_back({"APK", "App Android " + *update + " disponível", "", Tone::ToneActive});
  for (const launcher::NewsItem& item : snapshot.News) {
    if (rows.size() >= kMaxRows) break;
    std::string title = trimmed(item.Title);
    if (title.empty()) continue;
    rows.push_back({"AVISO", std::move(title), shortDate(item.Date), Tone::ToneNeutral});
  }
  return rows;
}

Line stepLine(const launcher::StepStatus& step) {
  std::string name(stepText(step.Step).shortLabel);
  switch (step.State) {
    case StepState::StepPending:
      return {std::move(name), "na fila", Tone::ToneNeutral};
    case StepState::StepRunning:
      return {std::move(name), "testando", Tone::ToneActive};
    case StepState::StepOK:
      return {std::move(name), "ok", Tone::ToneGood};
    case StepState::StepFailed:
      return {std::move(name), "falhou", Tone::ToneBad};
    case StepState::StepSkipped:
      return {std::move(name), "pulada", Tone::ToneNeutral};
  }
  return {std::move(name), "", Tone::ToneNeutral};
}

Line serviceLine(const launcher::ServiceStatus& service) {
  switch (service.State) {
    case ServiceState::ServiceUnknown:
      return {service.Name, "na fila", Tone::ToneNeutral};
    case ServiceState::ServiceChecking:
      return {service.Name, "testando", Tone::ToneActive};
    case ServiceState::ServiceUp:
      return {service.Name, "no ar", Tone::ToneGood};
    case ServiceState::ServiceDown:
      return {service.Name, "fora do ar", Tone::ToneBad};
  }
  return {service.Name, "", Tone::ToneNeutral};
}

// If several steps are running, the first in the order of Steps is taken.
std::optional<Step> runningStep(const launcher::StatusSnapshot& snapshot) {
  for (const launcher::StepStatus& step : snapshot.Steps) {
    if (step.State == StepState::StepRunning) return step.Step;
  }
  return std::nullopt;
}

// The messages of the steps in `state`, one per line.
std::string stepMessages(const launcher::StatusSnapshot& snapshot, StepState state) {
  std::string joined;
  for (const launcher::StepStatus& step : snapshot.Steps) {
    if (step.State != state || step.Message.empty()) continue;
    // The line break goes in only between messages, so the result neither starts nor ends with an
    // added one.
    if (!joined.empty()) joined += "\n";
    joined += step.Message;
  }
  return joined;
}

// Falls back to the snapshot's summary when no failed step left a message.
std::string failures(const launcher::StatusSnapshot& snapshot) {
  std::string text = stepMessages(snapshot, StepState::StepFailed);
  return text.empty() ? snapshot.Summary : text;
}

std::string notes(const launcher::StatusSnapshot& snapshot) { return stepMessages(snapshot, StepState::StepOK); }

// Needs view.Message to be set already: an error is added below it, a success message is put above
// it. An error text without statusIsError comes from Play and is not shown here; BuildView handles
// it in the ready state.
void applyActionNotice(View& view, std::string_view playErr, std::string_view statusMsg, bool statusIsError) {
  if (statusIsError && !playErr.empty()) {
    view.Message += "\nAviso: ";
    view.Message += playErr;
  } else if (!statusMsg.empty()) {
    view.Message = std::string(statusMsg) + "\n" + view.Message;
  }
}

std::string formatBytePair(std::int64_t done, std::int64_t total) {
  constexpr std::int64_t kMiB = 1048576;
  // The total picks the unit for both numbers, so they can be compared. Whole kilobytes are
  // rounded down, but the total shows at least 1: 300 of 500 bytes reads "0 / 1 KB". From 1 MiB
  // on, 524288 of 1572864 reads "0.5 / 1.5 MB".
  if (total < kMiB) return base::Sprintf("%d / %d KB", done / 1024, std::max<std::int64_t>(total / 1024, 1));
  constexpr double kPerByte = 9.5367431640625e-7;  // 2^-20
  return base::Sprintf("%.1f / %.1f MB", static_cast<double>(done) * kPerByte, static_cast<double>(total) * kPerByte);
}

// Replaces the moving step bar with a real share, so it must run after BuildView has set the bar,
// the message and Animate for the checking state.
void applyClientProgress(View& view, const launcher::ClientProgress& progress) {
  double share = 0;
  // Bytes give the finer share; files count only while the byte total is unknown. With neither
  // total the share stays 0, and nothing is divided by zero.
  if (progress.BytesTotal >= 1) {
    share = static_cast<double>(progress.BytesDone) / static_cast<double>(progress.BytesTotal);
  } else if (progress.FilesTotal >= 1) {
    share = static_cast<double>(progress.FilesDone) / static_cast<double>(progress.FilesTotal);
  }
  // Keeps the bar within its range even if more is reported done than the total.
  share = std::clamp(share, 0.0, 1.0);
  view.StepBar = {"", share, false, Tone::ToneActive};
  view.Animate = false;

  // Counts the file being worked on: 3 of 10 done shows 4, and 10 of 10 stays at 10 instead of
  // showing 11.
  int current = progress.FilesDone + 1;
  if (progress.FilesTotal >= 1 && progress.FilesTotal < current) current = progress.FilesTotal;

  if (progress.Phase == "baixando") {
    // The cast cuts off the fraction, so a share of 0.999 shows 99%.
    view.StepBar.Label = base::Sprintf("Baixando: %s (%d%%)", progress.File, static_cast<int>(share * 100));
    view.Message = base::Sprintf("Baixando arquivo %d de %d (%s).", current, progress.FilesTotal,
                                 formatBytePair(progress.BytesDone, progress.BytesTotal));
  } else {
    view.StepBar.Label = base::Sprintf("Verificando (SHA-256): %d/%d", current, progress.FilesTotal);
    view.Message = base::Sprintf("Conferindo %s (%d de %d).", progress.File, current, progress.FilesTotal);
  }
}

View defaultView(const launcher::StatusSnapshot& snapshot) {
  View view;
  // Primary starts disabled; only the failed state with CanRetry or the ready state with CanPlay
  // enables it. The states that leave it alone therefore cannot start the game.
  view.Primary = {"Jogar", "ENTER", false, Action::ActionPlay};
  view.Repair = {"Reparar", "R", snapshot.CanRepair, Action::ActionRepair};
  view.Options = {"Opções", "só Android", false, Action::ActionNone};
  view.Site = {"Site", "S", snapshot.SiteAvailable, Action::ActionSite};
  view.Ranking = {"Ranking", "K", snapshot.SiteAvailable, Action::ActionRanking};
  view.UpdateAPK = {"Atualizar APK", "em dia", false, Action::ActionNone};
  view.Quit = {"Sair", "ESC", true, Action::ActionQuit};
  return view;
}

}  // namespace

View BuildView(const launcher::StatusSnapshot& snapshot, std::string_view playErr, bool android, int bridgeVerCode,
               std::string_view statusMsg, bool statusIsError) {
  View view = defaultView(snapshot);
  if (android) view.Options = {"Opções", "O", true, Action::ActionOptions};

  // Worked out once and used for the banner text, the button and the news row, so the three agree
  // on the version.
  const std::optional<std::string> update = apkUpdate(snapshot, android, bridgeVerCode);
  if (update) {
    view.UpdateBanner = base::Sprintf("Novo APK %s", *update);
    view.ApkUpdateAvailable = true;
    view.UpdateAPK = {base::Sprintf("APK %s", *update), "U", true, Action::ActionUpdateAPK};
  }

  News news = buildNews(snapshot);
  view.NewsTitle = std::move(news.title);
  view.NewsBody = std::move(news.body);
  view.NewsLoaded = news.loaded;
  view.NewsRows = newsRows(update, snapshot);

  switch (entry(snapshot, Step::StepServer).State) {
    case StepState::StepOK:
      view.ServerPill = "servidor online";
      view.ServerTone = Tone::ToneGood;
      break;
    case StepState::StepFailed:
      view.ServerPill = "servidor fora do ar";
      view.ServerTone = Tone::ToneBad;
      break;
    // A server step that is pending, running or skipped counts as still being checked.
    default:
      view.ServerPill = "verificando servidor";
      view.ServerTone = Tone::ToneActive;
  }

  // StepReady serves as the bound, so that step gets no line of its own. As in entry, Steps must
  // follow the enum's order.
  for (std::size_t i = 0; i < static_cast<std::size_t>(Step::StepReady); ++i) {
    view.Steps.push_back(stepLine(snapshot.Steps[i]));
  }
  for (const launcher::ServiceStatus& service : snapshot.Services) view.Services.push_back(serviceLine(service));
  if (view.Services.empty()) {
    view.ServicesNote = entry(snapshot, Step::StepConfig).State == StepState::StepFailed
                            ? "Sem a configuração, não sei quais serviços testar."
                            : "Aparece depois de ler a configuração.";
  }

  // Turns the whole percentage into a share: 45 gives 0.45. Nothing limits it here, so Percent has
  // to be within 0 to 100.
  view.TotalBar = {base::Sprintf("Progresso geral: %d%%", snapshot.Percent), snapshot.Percent / 100.0, false,
                   Tone::ToneGood};

  const std::optional<Step> running = runningStep(snapshot);
  switch (snapshot.State) {
    case State::StateIdle:
    case State::StateChecking:
      view.Headline = snapshot.Summary;
      view.HeadTone = Tone::ToneActive;
      view.Message = running ? std::string(stepText(*running).description) : "Aguarde um momento.";
      view.StepBar = {"Etapa atual", 0, true, Tone::ToneActive};
      if (running) view.StepBar.Label = "Etapa atual: " + std::string(stepText(*running).shortLabel);
      view.Primary.Hint = "aguarde";
      view.Animate = true;
      // Comparing the empty optional with a step is false, so no check for a running step is
      // needed. This comes before the notice because it overwrites Message, and a notice added
      // earlier would be lost.
      if (running == Step::StepFiles && snapshot.Progress) applyClientProgress(view, *snapshot.Progress);
      applyActionNotice(view, playErr, statusMsg, statusIsError);
      break;
    case State::StateFailed:
      view.Headline = "Não deu para continuar";
      view.HeadTone = Tone::ToneBad;
      view.Message = failures(snapshot);
      view.StepBar = {"Etapa atual: falhou", 1, false, Tone::ToneBad};
      view.TotalBar.Tone = Tone::ToneBad;
      // Replaces the whole button, action included, so the same click or Enter key now asks for a
      // retry.
      view.Primary = {"Tentar de novo", "ENTER", snapshot.CanRetry, Action::ActionRetry};
      applyActionNotice(view, playErr, statusMsg, statusIsError);
      break;
    case State::StateReady: {
      view.Headline = std::string(launcher::Label(Step::StepReady));
      view.HeadTone = Tone::ToneGood;
      const std::string readyNotes = notes(snapshot);
      constexpr std::string_view kReady = "Tudo certo. Toque em Jogar ou aperte ENTER.";
      view.Message = readyNotes.empty() ? std::string(kReady) : readyNotes + "\n" + std::string(kReady);
      view.StepBar = {"Etapa atual: concluída", 1, false, Tone::ToneGood};
      view.Primary.Enabled = snapshot.CanPlay;
      // An error without statusIsError means Play failed, with it a link action did. Either one
      // replaces the ready headline and message. The last branch is reached only with an empty
      // playErr, so the notice there can add only statusMsg.
      if (!playErr.empty() && !statusIsError) {
        view.Headline = "Não consegui abrir o jogo";
        view.HeadTone = Tone::ToneBad;
        view.Message =
            std::string(playErr) +
            "\nToque em Jogar para tentar de novo. Se persistir, mande o tavuro-net.log ao dono do servidor.";
      } else if (statusIsError && !playErr.empty()) {
        view.Headline = "Não consegui abrir o link";
        view.HeadTone = Tone::ToneBad;
        view.Message = std::string(playErr);
      } else {
        applyActionNotice(view, playErr, statusMsg, statusIsError);
      }
      break;
    }
    case State::StatePlaying:
      view.Headline = "Abrindo o jogo…";
      view.HeadTone = Tone::ToneActive;
      view.Message = "Preparando a conexão e iniciando o Tavuro.";
      view.StepBar = {"Etapa atual: abrindo o jogo", 0, true, Tone::ToneActive};
      // Primary is still disabled from defaultView, so Enter cannot start the game a second time.
      // Errors and notices passed in are not shown in this state.
      view.Primary.Hint = "aguarde";
      view.Animate = true;
      break;
    case State::StateFinished:
      view.Headline = "Encerrado";
      view.HeadTone = Tone::ToneNeutral;
      view.Message = "Até a próxima!";
      view.StepBar = {"Etapa atual", 0, false, Tone::ToneNeutral};
      view.Primary.Hint = "";
      // Quit is enabled by default, so it has to be switched off here too; Esc then gives
      // ActionNone.
      for (Button* button : {&view.Options, &view.Site, &view.Ranking, &view.UpdateAPK, &view.Quit}) {
        button->Enabled = false;
      }
      break;
  }
  return view;
}

Action KeyAction(const View& view, int key) {
  const Button* button = nullptr;
  // Letters match only as capitals, the form virtual-key codes have. A lower-case 'r' is 114 and
  // ends in the default case.
  switch (key) {
    case KeyEnter:
    case KeySpace:
      button = &view.Primary;
      break;
    case KeyEsc:
      button = &view.Quit;
      break;
    case 'R':
      button = &view.Repair;
      break;
    case 'O':
      button = &view.Options;
      break;
    case 'S':
      button = &view.Site;
      break;
    case 'K':
      button = &view.Ranking;
      break;
    case 'U':
      button = &view.UpdateAPK;
      break;
    default:
      return Action::ActionNone;
  }
  return button->Enabled ? button->Action : Action::ActionNone;
}

}  // namespace launcherui
