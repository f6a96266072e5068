#include "network/check.h"

#include <thread>
#include <utility>

#include "base/format.h"
#include "base/redact.h"
#include "base/strings.h"
#include "network/forward.h"

namespace launcher {
namespace {

std::string failureMessage(const base::Context& outer, const base::Error& err, const ServiceStatus& status,
                           std::chrono::steady_clock::duration timeout) {
  // The engine stopped the check: whatever the dial said is a consequence of that.
  if (outer.isDone()) return base::Sprintf("%s: verificação cancelada.", status.Name);
  if (base::errors::is(err, base::ErrorKind::DeadlineExceeded) || isTimeout(err)) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout).count();
    return base::Sprintf(
        "%s não respondeu em %d s (porta %d). O servidor pode estar desligado ou sem internet; avise o dono do "
        "servidor e toque em Tentar de novo.",
        status.Name, seconds, status.Port);
  }
  if (base::toLowerAscii(err.message()).find("refused") != std::string::npos) {
    return base::Sprintf(
        "%s fora do ar: o servidor recusou a conexão na porta %d. Avise o dono do servidor e toque em Tentar de "
        "novo.",
        status.Name, status.Port);
  }
  return base::Sprintf("%s fora do ar (porta %d). Confira a internet e toque em Tentar de novo.", status.Name,
                       status.Port);
}

}  // namespace

std::string ServiceName(int port) {
  switch (port) {
    case 10303:
      return "Login";
    case 20203:
      return "Game";
    case 30303:
      return "Message";
    case 4774:
      return "Rank";
    case 80:
      return "Web";
    case 8080:
      return "Web 8080";
    default:
      return base::Sprintf("Porta %d", port);
  }
}

std::vector<ServiceStatus> servicesFor(const Config& config) {
  std::vector<ServiceStatus> services;
  for (std::string& target : Targets(config.Lintwax.UrlRewrites, config.Lintwax.PortRewrites)) {
    const int port = targetPort(target);
    services.push_back({.Name = ServiceName(port),
                        .Remote = std::move(target),
                        .Port = port,
                        .State = ServiceState::ServiceUnknown,
                        .Message = {},
                        .Detail = {}});
  }
  return services;
}

void checkService(const base::Context& ctx, const DialFunc& dial, ServiceStatus& status,
                  std::chrono::steady_clock::duration timeout) {
  auto [limited, cancel] = base::withTimeout(ctx, timeout);
  auto conn = dial(limited, "tcp", status.Remote);
  cancel();
  if (conn) {
    (*conn)->close();
    status.State = ServiceState::ServiceUp;
    status.Message.clear();
    status.Detail.clear();
    return;
  }
  status.State = ServiceState::ServiceDown;
  status.Message = failureMessage(ctx, conn.error(), status, timeout);
  status.Detail = base::Redact(conn.error().message());
}

void checkServices(const base::Context& ctx, const DialFunc& dial, const std::vector<ServiceStatus>& services,
                   std::chrono::steady_clock::duration timeout, const ServiceResultFunc& onResult) {
  std::vector<std::jthread> checks;  // joined when the vector goes, also if a start throws
  checks.reserve(services.size());
  for (std::size_t i = 0; i < services.size(); ++i) {
    checks.emplace_back([&, i, status = services[i]]() mutable {
      checkService(ctx, dial, status, timeout);
      onResult(i, status);
    });
  }
}

bool isTimeout(const base::Error& err) { return base::errors::is(err, base::ErrorKind::Timeout); }

}  // namespace launcher
