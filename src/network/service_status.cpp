#include "network/service_status.h"

namespace launcher {

std::string_view String(ServiceState state) {
  switch (state) {
    case ServiceState::ServiceUnknown:
      return "desconhecido";
    case ServiceState::ServiceChecking:
      return "verificando";
    case ServiceState::ServiceUp:
      return "no ar";
    case ServiceState::ServiceDown:
      return "fora do ar";
  }
  return "?";
}

}  // namespace launcher
