// Which front-end shows the engine: the window on Windows, the console elsewhere. On Windows the
// environment variable TAVURO_CONSOLE (any value but empty or "0") asks for the console instead,
// for diagnosis: in the console the launcher was started from, or a new one.
#pragma once

#include <memory>
#include <string>

#include "base/errors.h"
#include "base/log.h"
#include "launcher/launcher.h"

namespace launchercmd {

class FrontEnd {
 public:
  // With the window, the process's CPU log starts here and runs until this is destroyed: the
  // entry keeps it to the end, so that the log goes on while the game runs.
  explicit FrontEnd(base::LogFunc log);
  ~FrontEnd();
  FrontEnd(const FrontEnd&) = delete;
  FrontEnd& operator=(const FrontEnd&) = delete;

  // Runs the front-end until the game starts (true) or it closes first (false).
  base::Result<bool> run(launcher::Launcher& engine, const std::string& title);

 private:
  struct ProcessWork;  // what lasts beyond run, per system

  const base::LogFunc log_;
  std::unique_ptr<ProcessWork> work_;
};

}  // namespace launchercmd
