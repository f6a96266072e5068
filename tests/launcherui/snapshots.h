// Engine snapshots made by hand, for the tests of what the window shows.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "launcher/status.h"

namespace launcherui::testing {

// A snapshot in `state` whose steps carry their labels and, in order, the given states.
inline launcher::StatusSnapshot snapshotIn(launcher::State state, std::vector<launcher::StepState> steps = {}) {
  launcher::StatusSnapshot snapshot;
  snapshot.State = state;
  for (int i = 0; i < launcher::kStepCount; ++i) {
    auto& entry = snapshot.Steps[static_cast<std::size_t>(i)];
    entry.Step = static_cast<launcher::Step>(i);
    entry.Label = std::string(launcher::Label(entry.Step));
    if (static_cast<std::size_t>(i) < steps.size()) entry.State = steps[static_cast<std::size_t>(i)];
  }
  return snapshot;
}

}  // namespace launcherui::testing
