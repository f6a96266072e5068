// A game service as the service checks report it and the window shows it.
#pragma once

#include <string>
#include <string_view>

namespace launcher {

enum class ServiceState : int {
  ServiceUnknown = 0,
  ServiceChecking = 1,
  ServiceUp = 2,
  ServiceDown = 3,
};
std::string_view String(ServiceState state);

// One server service as the window shows it.
struct ServiceStatus {
  std::string Name;
  std::string Remote;  // host:port inside the private network
  int Port = 0;
  launcher::ServiceState State = launcher::ServiceState::ServiceUnknown;
  std::string Message;  // user text when down
  std::string Detail;   // masked error text when down
};

}  // namespace launcher
