// The stand-in host app bridge (tools/tavuro-bridge) as a child process of a test.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/errors.h"
#include "sys/process.h"

namespace support {

class BridgeStandIn {
 public:
  // Starts `exe` with `args`, the token and a record file at `recordPath`, and reads the address
  // it prints first. The child is killed when the object goes.
  static base::Result<std::unique_ptr<BridgeStandIn>> start(const std::string& exe, std::vector<std::string> args,
                                                            const std::string& token, const std::string& recordPath);

  // "http://127.0.0.1:PORT".
  const std::string& url() const { return url_; }
  // The lines recorded so far: what the launcher asked the host app to change or do.
  std::vector<std::string> recorded() const;

 private:
  BridgeStandIn() = default;

  std::unique_ptr<sys::Process> process_;
  std::string url_;
  std::string recordPath_;
};

}  // namespace support
