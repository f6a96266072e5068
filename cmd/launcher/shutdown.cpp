/*
 * Bounds the wait for the engine, so that main can leave while tasks still run.
 */
#include "shutdown.h"

namespace launchercmd {

bool quitAndWait(launcher::Launcher& engine, const base::LogFunc& log) {
  engine.Quit();
  if (engine.Done().waitFor(kQuitLimit)) return true;
  log("launcher não encerrou em 10 s; saindo assim mesmo");
  return false;
}

}  // namespace launchercmd
