// The step sequence: the work of each step, in order, and the one place where its failures
// become the player's texts.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/files.h"
#include "base/redact.h"
#include "base/strings.h"
#include "filesync/client_files.h"
#include "filesync/required_files.h"
#include "filesync/selfupdate.h"
#include "filesync/transfer_faults.h"
#include "launcher/launcher.h"
#include "network/check.h"
#include "publication/manifest.h"
#include "publication/publication_trust.h"
#include "publication/tls_texts.h"
#include "sys/http.h"

namespace launcher {

namespace {

// Only the network and server steps depend on another step, and the prerequisite must be exactly
// StepOK. The configuration and file steps may run whatever else failed, so doFiles has to cope
// with a null configuration.
bool prerequisitesMet(Step step, const std::array<StepStatus, kStepCount>& steps) {
  const auto ok = [&](Step prerequisite) { return steps[stepIndex(prerequisite)].State == StepState::StepOK; };
  switch (step) {
    case Step::StepNetwork:
      return ok(Step::StepConfig);
    case Step::StepServer:
      return ok(Step::StepNetwork);
    default:
      return true;
  }
}

// The separator goes in only once something has been written, so leading empty parts leave no
// trace: {"", "a"} gives "a".
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

// What a step could not fetch, to lead the text of a failed secure connection.
std::string unfetchedLead(Step step, const base::Error& err) {
  // A downloadError anywhere in the chain names the exact file, which tells more than the step
  // does, so it is tried before the switch.
  if (const auto* download = base::errors::as<downloadError>(err)) return "Não consegui baixar " + download->path;
  switch (step) {
    case Step::StepConfig:
      return "Não consegui obter a configuração do servidor";
    case Step::StepNetwork:
      return "Não consegui baixar o roteador";
    case Step::StepFiles:
      return "Não consegui baixar a lista de arquivos do jogo";
    default:
      return "Não consegui me conectar";
  }
}

// The record keeps the whole ServiceStatus of each service for describe to choose its words from;
// the text, such as "a: x; b: y", is for the log and Detail. The pieces are gathered before `down`
// is moved away.
base::Error newServerDownError(std::vector<ServiceStatus> down) {
  std::vector<std::string> pieces;
  for (const ServiceStatus& service : down) pieces.push_back(service.Name + ": " + service.Detail);
  return base::Error::withRecord(serverDownError{std::move(down)}, joined(pieces, "; "));
}

// The text is composed first because dir and miss are moved into the record on the next line.
base::Error newClientMissingError(std::string dir, std::vector<std::string> miss) {
  std::string text = base::Sprintf("faltando em %s: %s", dir, joined(miss, ", "));
  return base::Error::withRecord(clientMissingError{std::move(dir), std::move(miss)}, std::move(text));
}

// Uses the overload that reports through an error code, so a path that cannot be examined reads as
// absent instead of throwing.
bool fileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(base::fsPath(path), ec);
}

}  // namespace

// Needs mu_ held. Finished steps are not repeated when the sequence runs again, and once ctx_ is
// done no further step starts.
bool Launcher::stepRunsLocked(Step step) const {
  return !countsAsFinished(stepLocked(step).State) && prerequisitesMet(step, steps_) && !ctx_.isDone();
}

// Makes one pass over the working steps. A failure does not end the pass: later steps whose
// prerequisites hold still run, and the others keep the state they had. StepReady has no work of
// its own and is derived from the rest at the end.
base::Error Launcher::run() {
  std::string firstFailure;
  for (int i = static_cast<int>(Step::StepConfig); i <= static_cast<int>(Step::StepFiles); ++i) {
    const auto step = static_cast<Step>(i);
    {
      std::lock_guard lock(mu_);
      if (!stepRunsLocked(step)) continue;
      StepStatus& status = stepLocked(step);
      status.State = StepState::StepRunning;
      status.Message.clear();
      status.Detail.clear();
    }
    notify();

    // Runs with mu_ free, because the steps take it themselves and may spend a long time on the
    // network.
    const auto outcome = doStep(step);

    StepStatus result;
    {
      std::lock_guard lock(mu_);
      StepStatus& status = stepLocked(step);
      if (outcome) {
        status.State = StepState::StepOK;
        // A successful step may still have something to tell the player, such as the note that a
        // cached configuration is in use; an empty string means nothing to add.
        status.Message = *outcome;
      } else {
        status.State = StepState::StepFailed;
        std::tie(status.Message, status.Detail) = describe(step, outcome.error(), o_);
        // Later failures do not replace the first: if the configuration and the files both fail,
        // the caller gets the configuration's text.
        if (firstFailure.empty()) firstFailure = status.Message;
      }
      // Copied under the lock so that the log lines below read no shared state.
      result = status;
    }
    if (result.State == StepState::StepFailed) {
      logf("etapa %q falhou: %s (%s)", result.Label, result.Message, result.Detail);
    } else {
      logf("etapa %q ok", result.Label);
    }
    notify();
  }

  bool canceled = false;
  {
    std::lock_guard lock(mu_);
    // The flags, the progress and the final state change under one lock, so no other thread can
    // see an ended run that still looks busy.
    busy_ = false;
    repairing_ = false;
    clientProg_.reset();
    lastProgAt_ = 0;
    // Sampled once, so that a Quit arriving a moment later cannot send the code down both endings,
    // with a retry scheduled here and finish called below.
    canceled = ctx_.isDone();
    if (!canceled) {
      // The value of StepReady serves as the number of steps before it, so it has to stay behind
      // them in the enum.
      const bool allDone = std::all_of(steps_.begin(), steps_.begin() + static_cast<int>(Step::StepReady),
                                       [](const StepStatus& s) { return countsAsFinished(s.State); });
      StepStatus& ready = stepLocked(Step::StepReady);
      if (allDone) {
        ready.State = StepState::StepOK;
        state_ = State::StateReady;
      } else {
        // Ready goes back to pending, not failed: the failure is shown on the step that had it.
        ready.State = StepState::StepPending;
        state_ = State::StateFailed;
        scheduleRetryLocked();
      }
    }
  }
  if (canceled) {
    const base::Error err = ctx_.err();
    // A cancelled run ends through finish, called after mu_ is released, and schedules no retry.
    finish(err);
    return err;
  }
  notify();
  // The error carries only the player's text; the typed records have already been used by describe
  // and cannot be found in it.
  return firstFailure.empty() ? base::Error() : base::errors::New(firstFailure);
}

// On success the string is a note for the player, often empty. The switch has no default, so a
// compiler can warn when a new step is left out of it.
base::Result<std::string> Launcher::doStep(Step step) {
  switch (step) {
    case Step::StepConfig:
      return doConfig();
    case Step::StepNetwork:
      return doNetwork();
    case Step::StepServer:
      return doServer();
    case Step::StepFiles:
      return doFiles();
    case Step::StepReady:
      break;
  }
  return std::string();
}

// On failure cfg_ and services_ keep their earlier values, so a file step later in the same run
// can still work from the previous configuration.
base::Result<std::string> Launcher::doConfig() {
  auto loaded =
      loadConfig(ctx_, o_.ConfigSource, o_.StateDir, o_.Logf, kConfigFetchLimits, verifier_ ? &*verifier_ : nullptr);
  // A fetch cut short by Quit would otherwise pass as "unreachable, cache used".
  if (ctx_.isDone()) return base::fail(ctx_.err());
  if (!loaded) return base::fail(loaded.error());
  // Worked out before the configuration is moved into cfg_ below.
  auto services = servicesFor(loaded->config);
  {
    std::lock_guard lock(mu_);
    // Steps copy this pointer under mu_ and read through it without the lock. Storing a new
    // object, rather than altering the old one, keeps those readers valid.
    cfg_ = std::make_shared<const Config>(std::move(loaded->config));
    services_ = std::move(services);
  }
  if (loaded->fromCache) return std::string("Sem acesso à configuração publicada; usando a última que deu certo.");
  return std::string();
}

// Starts from nothing each time: the previous connection is taken out and closed before a new one
// is made, even if this attempt then fails.
base::Result<std::string> Launcher::doNetwork() {
  std::shared_ptr<Tailnet> oldTn;
  std::unique_ptr<forwarders> oldSiteFw;
  std::shared_ptr<const Config> cfg;
  {
    std::lock_guard lock(mu_);
    oldTn = std::move(tn_);
    oldSiteFw = std::move(siteFw_);
    cfg = cfg_;
  }
  // Closed outside the lock, the forwarders before the Tailnet.
  if (oldSiteFw) oldSiteFw->close();
  if (oldTn) oldTn->Close();
  if (!cfg) return base::fail(base::errors::New("configuração não carregada"));

  if (base::Error err = ensureRouter(cfg->Router)) return base::fail(err);
  if (!o_.Tailnet) return base::fail(base::errors::New("nenhuma forma de entrar na rede foi configurada"));
  auto made = o_.Tailnet(*cfg);
  if (!made) return base::fail(made.error());
  std::shared_ptr<Tailnet> tn = *made;
  {
    // Kept even when the join fails: the next network step or finish closes it.
    std::lock_guard lock(mu_);
    tn_ = tn;
  }

  // A child of ctx_, so both Quit and the time limit can end the join.
  auto [upCtx, cancelUp] = base::withTimeout(ctx_, o_.UpTimeout);
  auto node = tn->Up(upCtx);
  const bool upExpired = base::errors::is(upCtx.err(), base::ErrorKind::DeadlineExceeded);
  cancelUp();
  if (!node) {
    const base::Error& err = node.error();
    // Up may report an expired limit in words of its own, so the context is asked as well. A Quit
    // is not a deadline and passes on unchanged below.
    if (base::errors::is(err, base::ErrorKind::DeadlineExceeded) || upExpired) {
      // Keeps the message and hands over the original error, adding only the record by which
      // describe picks the timeout text.
      return base::fail(base::Error::withRecord(upTimeoutError{}, err.message(), err));
    }
    return base::fail(err);
  }
  logf("conectado na tailnet como %s", *node);
  return std::string();
}

// Checks a copy of the services without holding mu_ and writes each result back as it arrives, so
// the display can change one service at a time.
base::Result<std::string> Launcher::doServer() {
  std::shared_ptr<Tailnet> tn;
  std::vector<ServiceStatus> services;
  {
    std::lock_guard lock(mu_);
    tn = tn_;
    for (ServiceStatus& service : services_) {
      service.State = ServiceState::ServiceChecking;
      service.Message.clear();
      service.Detail.clear();
    }
    services = services_;
  }
  notify();
  if (!tn) return base::fail(base::errors::New("sem conexão com a rede do servidor"));

  // The lambda holds its own shared_ptr, so the Tailnet object lives as long as a dial may need
  // it, even if tn_ is replaced.
  const DialFunc dial = [tn](const base::Context& ctx, std::string_view network, std::string_view address) {
    return tn->Dial(ctx, network, address);
  };
  checkServices(ctx_, dial, services, o_.DialTimeout, [this](std::size_t index, const ServiceStatus& result) {
    {
      std::lock_guard lock(mu_);
      // The index belongs to the local copy; the test keeps it within services_ should that list
      // have become shorter.
      if (index < services_.size()) services_[index] = result;
    }
    if (result.State == ServiceState::ServiceUp) {
      logf("servidor %s (%s) respondeu", result.Name, result.Remote);
    } else {
      logf("servidor %s (%s) não respondeu: %s", result.Name, result.Remote, result.Detail);
    }
    notify();
  });
  // Checks cut short by Quit are not a server that is down.
  if (ctx_.isDone()) return base::fail(ctx_.err());

  std::vector<ServiceStatus> down;
  {
    std::lock_guard lock(mu_);
    // Judged from the results written back to services_. With no services configured nothing is
    // down and the step succeeds.
    for (const ServiceStatus& service : services_) {
      if (service.State != ServiceState::ServiceUp) down.push_back(service);
    }
  }
  if (down.empty()) return std::string();
  return base::fail(newServerDownError(std::move(down)));
}

// First updates the two programs, then the game files. Without a manifest source it can download
// no game files, and only checks that the expected ones are present.
base::Result<std::string> Launcher::doFiles() {
  std::shared_ptr<const Config> cfg;
  {
    std::lock_guard lock(mu_);
    cfg = cfg_;
  }
  // A named object, because the entries of `updates` hold references and need something to refer
  // to when there is no configuration.
  const std::optional<LauncherUpdate> none;
  const struct {
    const char* name;
    const std::string& exe;
    const std::optional<LauncherUpdate>& block;
  } updates[] = {{"launcher", o_.SelfExe, cfg ? cfg->Launcher : none},
                 {"tavuro-net", o_.RouterExe, cfg ? cfg->Router : none}};
  for (const auto& update : updates) {
    if (base::Error err = selfUpdate(ctx_, update.exe, update.block, o_.Logf)) {
      // A failed program update is only logged, since the installed version can go on working; a
      // Quit does end the step.
      if (ctx_.isDone()) return base::fail(ctx_.err());
      logf("%s: atualização falhou (%v); fica a versão atual", update.name, err);
    }
  }

  ClientFilesRequest request;
  {
    std::lock_guard lock(mu_);
    // An option given at start wins over the configuration; with neither, the source is empty and
    // the presence check below takes over. The base address follows the same order.
    request.manifestSource = !o_.ManifestSource.empty() ? o_.ManifestSource : cfg ? cfg->Client.ManifestURL : "";
    request.configuredBase = !o_.ClientBaseURL.empty() ? o_.ClientBaseURL : cfg ? cfg->Client.BaseURL : "";
    // The configuration vouches for the manifest it names, not for one given in its place.
    if (o_.ManifestSource.empty() && cfg) request.manifestSha256 = cfg->Client.ManifestSHA256;
    request.repair = repairing_;
  }
  request.clientDir = o_.ClientDir;
  request.stateDir = o_.StateDir;
  request.verifier = verifier_ ? &*verifier_ : nullptr;

  if (!request.manifestSource.empty()) {
    const auto written = updateClientFiles(ctx_, request, o_.Logf,
                                           [this](const ClientProgress* progress) { setClientProgress(progress); });
    if (!written) return base::fail(written.error());
    return clientFilesNote(request.repair, *written);
  }
  auto missing = missingClientFiles(o_.ClientDir, o_.ClientFiles);
  if (!missing.empty()) return base::fail(newClientMissingError(o_.ClientDir, std::move(missing)));
  return std::string();
}

// Cares only whether the program exists, not which version it is; doFiles brings an existing one
// up to date. An empty RouterExe means there is nothing to ensure.
base::Error Launcher::ensureRouter(const std::optional<LauncherUpdate>& routerBlock) {
  if (o_.RouterExe.empty() || fileExists(o_.RouterExe)) return {};
  // A block without a URL has nothing to download: say so rather than fail on a missing file.
  if (routerBlock && !routerBlock->URL.empty()) {
    if (base::Error err = selfUpdate(ctx_, o_.RouterExe, routerBlock, o_.Logf)) {
      // Wrapped with %w so that describe can still find a TlsError underneath.
      return base::Errorf("não consegui baixar o roteador: %w", err);
    }
    return {};
  }
  return base::errors::New(
      "o roteador (tavuro-net.exe) não está instalado e a configuração publicada não traz o download");
}

// A null pointer clears the display. Each record is stored, even when no notice goes out, so
// whoever reads clientProg_ next gets the latest figures.
void Launcher::setClientProgress(const ClientProgress* progress) {
  bool tell = false;
  {
    std::lock_guard lock(mu_);
    if (progress) {
      // Must come before the assignment below, which overwrites the record it compares with.
      tell = progressNeedsNotice(clientProg_, *progress, lastProgAt_);
      clientProg_ = *progress;
      // Moves only when a notice is sent, so small chunks add up until they are worth one.
      if (tell) lastProgAt_ = progress->BytesDone;
    } else {
      tell = clientProg_.has_value();
      clientProg_.reset();
      lastProgAt_ = 0;
    }
  }
  if (tell) notify();
}

bool progressNeedsNotice(const std::optional<ClientProgress>& previous, const ClientProgress& next,
                         std::int64_t lastNoticeAt) {
  // Half a percent of the total, but at least 4096 bytes: 1,000,000 gives 5000, while 200,000
  // would give 1000 and is raised to 4096. After a notice at 8000, the latter waits for 12,096.
  const std::int64_t stepBytes = std::max<std::int64_t>(next.BytesTotal / 200, 4096);
  // A change of phase, file or file count is told at once. The test for the end asks for a total
  // above zero, or an empty total would make every call a notice.
  return !previous || previous->Phase != next.Phase || previous->File != next.File ||
         previous->FilesDone != next.FilesDone || (next.BytesTotal > 0 && next.BytesDone >= next.BytesTotal) ||
         next.BytesDone - lastNoticeAt >= stepBytes;
}

// Gives the player's message and the detail. Cancellation is tested first, then certificate
// faults, then the records each step can produce.
std::pair<std::string, std::string> Launcher::describe(Step step, const base::Error& err, const Options& options) {
  // Redacted before anything else, as this text is both the detail and a part of many messages.
  std::string text = base::Redact(err.message());
  if (base::errors::is(err, base::ErrorKind::Canceled)) return {"Cancelado.", std::move(text)};
  // A certificate fault is the owner's to mend, whatever the step: it gets its own words.
  if (const auto* tls = base::errors::as<sys::TlsError>(err)) {
    return {secureFailureMessage(unfetchedLead(step, err), *tls), std::move(text)};
  }

  std::string message;
  switch (step) {
    case Step::StepConfig:
      // Tested ahead of configError, so an error carrying both records is told as a refused
      // signature.
      if (base::errors::as<signatureError>(err)) {
        message = "A configuração publicada foi recusada: não traz a assinatura válida do dono do servidor (" + text +
                  "). Avise o dono do servidor.";
      } else if (const auto* config = base::errors::as<configError>(err); config && config->invalid) {
        message = "A configuração publicada está com problema (" + text + "). Avise o dono do servidor.";
      } else {
        message = "Não consegui obter a configuração do servidor. Verifique a internet e toque em Tentar de novo.";
      }
      break;
    case Step::StepNetwork:
      if (base::errors::as<upTimeoutError>(err)) {
        // Whole seconds, cut off rather than rounded: 90,500 ms reads 90.
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(options.UpTimeout).count();
        message = base::Sprintf(
            "Não consegui entrar na rede do Tavuro em %d s. Verifique a internet e toque em Tentar de novo.",
            static_cast<long long>(seconds));
      } else if (isKeyRejected(err)) {
        message =
            "A chave de acesso da rede do Tavuro foi recusada (vencida ou revogada). Peça ao dono do servidor para "
            "publicar a configuração de novo.";
      } else {
        message =
            "Não consegui conectar na rede do Tavuro (Tailscale). Verifique a internet. Se persistir, mande o "
            "tavuro-net.log ao dono do servidor.";
      }
      break;
    case Step::StepServer:
      if (const auto* down = base::errors::as<serverDownError>(err)) {
        // A single service that is down explains itself with the message from its check; several
        // are summed up by number and name.
        if (down->down.size() == 1) {
          message = down->down.front().Message;
        } else {
          std::vector<std::string> names;
          for (const ServiceStatus& service : down->down) names.push_back(service.Name);
          message = base::Sprintf(
              "O servidor não respondeu em %d serviços (%s). Ele pode estar desligado; avise o dono do servidor e "
              "toque em Tentar de novo.",
              static_cast<int>(names.size()), joined(names, ", "));
        }
      }
      break;
    case Step::StepFiles:
      if (const auto* missing = base::errors::as<clientMissingError>(err)) {
        message = "Arquivos do jogo faltando: " + joined(missing->miss, ", ") +
                  ". Copie o cliente do Tavuro de novo para " + missing->dir + ".";
      } else if (base::errors::as<signatureError>(err)) {
        message =
            "A lista de arquivos do jogo publicada foi recusada: não traz a assinatura válida do dono do "
            "servidor (" +
            text + "). Avise o dono do servidor.";
      } else if (base::errors::as<manifestDigestError>(err)) {
        // Here the list differs from the digest the configuration names, which is told apart from
        // a missing valid signature above.
        message =
            "A lista de arquivos do jogo publicada foi recusada: não é a que a configuração do dono do servidor "
            "indica (" +
            text + "). Avise o dono do servidor.";
      } else if (base::errors::as<manifestFetchError>(err)) {
        message = "Não consegui baixar a lista de arquivos do jogo (" + text +
                  "). Verifique a internet e toque em Tentar de novo.";
      } else if (const auto* corrupt = base::errors::as<corruptFileError>(err)) {
        message = "O arquivo " + corrupt->path +
                  " veio corrompido após o download. Toque em Tentar de novo para baixar outra vez.";
      } else if (const auto* download = base::errors::as<downloadError>(err)) {
        // A file we could not create or write is the disk's fault, not the internet's.
        message = base::errors::as<diskError>(err)
                      ? "Não consegui gravar " + download->path + " no disco (" + text +
                            "). Verifique o espaço livre e se a pasta do jogo pode ser gravada, e toque em Tentar de "
                            "novo."
                      : "Não consegui baixar " + download->path + " (" + text +
                            "). Verifique a internet e toque em Tentar de novo.";
      }
      break;
    case Step::StepReady:
      break;
  }
  // Catches errors for which no branch above has words, such as a server step without a Tailnet.
  if (message.empty()) message = "Falhou: " + text;
  return {std::move(message), std::move(text)};
}

// Judges by the text alone, put in lower case first, so the pieces must be lower case too. "Key
// Revoked" matches through "revoked".
bool isKeyRejected(const base::Error& err) {
  const std::string text = base::toLowerAscii(err.message());
  static constexpr std::string_view kPieces[] = {"invalid key", "key expired",  "expired", "not valid",
                                                 "revoked",     "unauthorized", "authkey"};
  return std::any_of(std::begin(kPieces), std::end(kPieces),
                     [&](std::string_view piece) { return text.find(piece) != std::string::npos; });
}

}  // namespace launcher
