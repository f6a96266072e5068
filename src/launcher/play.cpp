// Play and the site: the game's forwarders, the patch file and the game process; a temporary
// forwarder that lets a browser open the server's web site inside the private network.
#include <algorithm>
#include <string>
#include <string_view>

#include "base/strings.h"
#include "base/url.h"
#include "launcher/launcher.h"

namespace launcher {

namespace {

constexpr const char* kLoopback = "127.0.0.1";
constexpr int kSitePortRewrite = 8081;

DialFunc dialThrough(std::shared_ptr<Tailnet> tn) {
  // The function holds its own reference, so the connection object lives as long as any forwarder
  // can still dial through it.
  return [tn = std::move(tn)](const base::Context& ctx, std::string_view network, std::string_view address) {
    return tn->Dial(ctx, network, address);
  };
}

// The local port that `fw` serves `remote` on; 0 when it serves no such target.
int localPortOf(const forwarders* fw, const std::string& remote) {
  if (!fw) return 0;
  const auto found = fw->local.find(remote);
  return found == fw->local.end() ? 0 : found->second;
}

const base::Error& engineEnded() {
  // Made once at the first call, so the reference handed out stays valid.
  static const base::Error err = base::errors::New("launcher já encerrado");
  return err;
}

// Quit came while play was being prepared.
base::Error endedBeforePlay() { return base::errors::New("o launcher foi encerrado antes de abrir o jogo"); }

}  // namespace

// Takes the launcher from ready to playing and returns once the game is open, not when it closes.
// Every failure after the change of state goes through undoPlay, so the player can try again.
base::Error Launcher::Play() {
  {
    std::lock_guard lock(mu_);
    if (state_ != State::StateReady) return base::Errorf("ainda não dá para jogar (%s)", String(state_));
    // Tested and set under one lock: a second call made meanwhile finds StatePlaying and is
    // refused.
    state_ = State::StatePlaying;
  }
  notify();

  if (base::Error err = forward()) {
    undoPlay(err);
    return err;
  }
  if (std::unique_lock lock(mu_); endedLocked()) {
    // undoPlay takes mu_ itself, and this lock would otherwise last to the end of the if.
    lock.unlock();
    const base::Error err = endedBeforePlay();
    undoPlay(err);
    return err;
  }
  auto wait = o_.StartGame(o_.GameExe);
  if (!wait) {
    base::Error err = base::Errorf("não consegui abrir %s: %v", o_.GameExe, wait.error());
    undoPlay(err);
    return err;
  }
  logf("jogo aberto (%s); aguardando ele fechar", o_.GameExe);
  notify();
  // Waiting happens in a task of its own; the game's exit, with an error or without, ends the
  // launcher through finish().
  tasks_.spawn([this, wait = std::move(*wait)] {
    base::Error exitErr = wait();
    logf("jogo fechou (%v); encerrando", exitErr);
    finish(std::move(exitErr));
  });
  return {};
}

void Launcher::undoPlay(const base::Error& err) {
  std::unique_ptr<forwarders> gameFw;
  {
    std::lock_guard lock(mu_);
    gameFw = std::move(fw_);
    // Only a state still at playing goes back, so one set by another thread in the meantime is
    // kept.
    if (state_ == State::StatePlaying) state_ = State::StateReady;
  }
  // The forwarders' tasks never take mu_, so closing them with it released changes nothing but
  // keeps every lock short.
  if (gameFw) gameFw->close();
  logf("jogar: %v", err);
  notify();
}

base::Error Launcher::forward() {
  // Held to the end, so PrepareSiteURL cannot open a new temporary forwarder while the game's
  // ports are being taken. siteMu_ is always locked before mu_ here and there; the reverse order
  // could deadlock.
  std::lock_guard siteLock(siteMu_);
  std::shared_ptr<const Config> cfg;
  std::shared_ptr<Tailnet> tn;
  std::unique_ptr<forwarders> siteFw;
  {
    std::lock_guard lock(mu_);  // after siteMu_
    cfg = cfg_;
    tn = tn_;
    siteFw = std::move(siteFw_);
  }
  if (siteFw) {
    logf("fechando encaminhador temporário do site antes de abrir as portas do jogo");
    siteFw->close();
  }
  // finish() takes the connection away: the engine ended while play was being prepared.
  if (!cfg || !tn) return endedBeforePlay();

  // A reference into the configuration, which the local `cfg` keeps alive after mu_ is released.
  const Lintwax& patch = cfg->Lintwax;
  auto opened = startForwarders(dialThrough(tn), patch.UrlRewrites, patch.PortRewrites, o_.PortOffset, o_.Logf);
  if (!opened) return base::Errorf("encaminhador: %v", opened.error());
  // Copied before the forwarders are handed over: from then on another thread may take fw_ and
  // close it, while the patch file still needs the ports.
  const std::map<std::string, int> local = (*opened)->local;
  {
    std::lock_guard lock(mu_);
    // The check and the hand-over share one hold of mu_, so the engine cannot end between them
    // unnoticed.
    if (!endedLocked()) fw_ = std::move(*opened);
  }
  // Still ours when the engine finished meanwhile; dropping it closes it.
  if (*opened) return endedBeforePlay();
  // On failure the forwarders are already in fw_; Play's call of undoPlay closes them.
  if (base::Error err = writeLocalLintwax(o_.LintwaxPath, patch.UrlRewrites, patch.PortRewrites, local)) {
    return base::Errorf("lintwax.json: %v", err);
  }
  logf("lintwax.json local gravado em %s", o_.LintwaxPath);
  return {};
}

base::Result<std::string> Launcher::PrepareSiteURL(const base::Context& ctx, std::string_view path) {
  if (base::Error err = ctx.err()) return base::fail(err);
  // Held for the whole call: a second request waits here, then finds the first one's forwarder and
  // reuses it.
  std::lock_guard siteLock(siteMu_);

  std::unique_ptr<forwarders> stale;
  std::shared_ptr<Tailnet> tn;
  std::string remote;
  std::string prefix;
  {
    std::lock_guard lock(mu_);  // after siteMu_
    if (endedLocked() || ctx_.isDone()) return base::fail(engineEnded());
    if (!cfg_) return base::fail(base::errors::New("configuração do servidor ainda não foi carregada"));
    // Being ready or playing is enough even if the network step is not marked OK; before that, the
    // step must be.
    if (!tn_ || (stepLocked(Step::StepNetwork).State != StepState::StepOK && state_ != State::StateReady &&
                 state_ != State::StatePlaying)) {
      return base::fail(base::errors::New("ainda não conectou na rede do servidor"));
    }
    auto target = siteRemoteAndPath(cfg_.get());
    if (!target) return base::fail(target.error());
    remote = std::move(target->remote);
    prefix = std::move(target->prefix);

    // The game's forwarders are asked first, then the temporary one, so a new port is opened only
    // when neither serves the target.
    if (const int port = localPortOf(fw_.get(), remote); port > 0) return formatSiteURL(port, prefix, path);
    if (siteFw_) {
      if (const int port = localPortOf(siteFw_.get(), remote); port > 0) return formatSiteURL(port, prefix, path);
      stale = std::move(siteFw_);  // the site's target has changed
    }
    tn = tn_;
  }
  // Closed outside mu_ but before the new listener opens, so its local port can be used again.
  if (stale) stale->close();

  auto opened = startSingleForwarder(dialThrough(tn), remote, o_.PortOffset, o_.Logf);
  if (!opened) return base::fail(opened.error());
  {
    std::lock_guard lock(mu_);
    // mu_ was free while the port was being opened, so the end of the launcher is checked again
    // before the forwarder is stored.
    if (!endedLocked() && !ctx_.isDone()) {
      siteFw_ = std::move(opened->fw);
      return formatSiteURL(opened->port, prefix, path);
    }
  }
  opened->fw->close();
  return base::fail(engineEnded());
}

// SiteURL wins when it yields a host and a port. An empty or unusable one is passed over without
// an error, and the first port rewrite from kSitePortRewrite with a valid target is taken, with no
// path prefix.
base::Result<SiteTarget> siteRemoteAndPath(const Config* config) {
  if (!config) return base::fail(base::errors::New("configuração não carregada"));
  if (const std::string site(base::trimSpace(config->SiteURL)); !site.empty()) {
    const auto parsed = base::parseUrl(site);
    if (parsed && !parsed->hostname().empty()) {
      if (auto remote = urlHostPort(site); remote && targetPort(*remote) > 0) {
        // Closing slashes go, as the path added later brings its own: "/loja/" becomes "/loja",
        // and "/" becomes empty.
        std::string prefix = parsed->path;
        while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
        return SiteTarget{std::move(*remote), std::move(prefix)};
      }
    }
  }
  for (const PortRewrite& rewrite : config->Lintwax.PortRewrites) {
    if (rewrite.FromPort == kSitePortRewrite && !rewrite.ToAddr.empty() && validPort(rewrite.ToPort)) {
      return SiteTarget{base::joinHostPort(rewrite.ToAddr, std::to_string(rewrite.ToPort)), ""};
    }
  }
  return base::fail(base::errors::New("site não configurado"));
}

// Prefix "loja" and path "conta" end in "/loja/conta". An empty part stays empty and adds no
// slash.
std::string formatSiteURL(int port, std::string_view prefix, std::string_view path) {
  const auto rooted = [](std::string_view part) {
    return part.empty() || part.front() == '/' ? std::string(part) : "/" + std::string(part);
  };
  return base::Sprintf("http://127.0.0.1:%d%s%s", port, rooted(prefix), rooted(path));
}

base::Result<SingleForwarder> startSingleForwarder(const DialFunc& dial, const std::string& remote, int offset,
                                                   const base::LogFunc& logf) {
  const auto split = base::splitHostPort(remote);
  if (!split) return base::fail(base::Errorf("destino do site inválido (%s): %w", remote, split.error()));
  const int remotePort = targetPort(remote);
  if (split->second.empty() || !validPort(remotePort)) {
    return base::fail(base::Errorf("porta do site inválida (%s)", remote));
  }

  // The range is checked before the cast to 16 bits, which would turn 70000 into 4464.
  const int wanted = LocalPort(offset, remotePort);
  auto listener = wanted >= 1 && wanted <= 65535
                      ? sys::TcpListener::listen(kLoopback, static_cast<std::uint16_t>(wanted))
                      : base::Result<std::unique_ptr<sys::TcpListener>>(
                            base::fail(base::Errorf("porta %d fora do intervalo", wanted)));
  if (!listener) {
    // Only a busy port leads to the fallback; a port out of range or any other failure is
    // returned.
    if (!isAddrInUse(listener.error())) {
      return base::fail(base::Errorf("não consegui abrir porta local %d para o site: %w", wanted, listener.error()));
    }
    // Port 0 lets the system pick a free one, so the real number must be asked of the listener.
    listener = sys::TcpListener::listen(kLoopback, 0);
    if (!listener) return base::fail(base::Errorf("porta %d ocupada e fallback falhou: %w", wanted, listener.error()));
    if (logf) logf(base::Sprintf("porta local do site ocupada; usando porta alternativa 127.0.0.1:%d", (*listener)->port()));
  }

  const int port = (*listener)->port();
  auto fw = std::make_unique<forwarders>();
  // localPortOf finds the forwarder by this entry; without it each request for the site would open
  // another.
  fw->local[remote] = port;
  if (logf) logf(base::Sprintf("encaminhando site 127.0.0.1:%d -> %s", port, remote));
  fw->start(dial, std::move(*listener), remote, logf);
  return SingleForwarder{std::move(fw), port};
}

// The message is searched as well, for errors that carry the text but not the kind.
bool isAddrInUse(const base::Error& err) {
  return base::errors::is(err, base::ErrorKind::AddressInUse) ||
         base::toLowerAscii(err.message()).find("address already in use") != std::string::npos;
}

}  // namespace launcher
