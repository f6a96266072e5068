// The Android options panel's state rules, apart from its window: the option lists and how a
// click moves through them, the texts the advanced rows show, and how a bridge action's outcome
// changes what the panel holds. The panel in the window drives these.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/bridge.h"

namespace launcherui {

inline constexpr std::string_view kScreenSizes[] = {"800x600", "1024x768", "1280x720"};
inline constexpr std::string_view kGraphicsDrivers[] = {"vortek,virgl", "turnip,virgl", "vortek,gladio"};
inline constexpr std::string_view kDXWrappers[] = {"dxvk", "wined3d"};
inline constexpr std::string_view kBox64Presets[] = {"PERFORMANCE", "INTERMEDIATE", "STABILITY", "CONSERVATIVE"};

// The entry after the one equal to `current` (trimmed, any letter case), wrapping round; the
// first entry when none is equal.
std::string nextOption(std::string_view current, std::span<const std::string_view> list);

// "turnip,virgl (Adreno)", "vortek,virgl (Mali)", "vortek,gladio (Compat.)"; others unchanged.
std::string driverLabel(std::string_view driver);
// 1 "FPS (Simples)", 2 "FPS + Frametime (Completo)", anything else "Desligado".
std::string hudLabel(int mode);

struct AdvancedRow {
  std::string label;
  std::string value;  // as shown
};

inline constexpr int kAdvancedRowCount = 6;

// The six rows of the advanced settings, in order.
std::vector<AdvancedRow> advancedRows(const launcher::BridgeAdvanced& draft);
// What a click on row `row` does to the draft.
void clickAdvancedRow(launcher::BridgeAdvanced& draft, int row);

}  // namespace launcherui
