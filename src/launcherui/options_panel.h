// The Android options panel's state rules, apart from its window: the option lists and how a
// click moves through them, the texts the advanced rows show, and how a bridge action's outcome
// changes what the panel holds. The panel in the window drives these.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "network/bridge.h"
#include "winui/geometry.h"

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

// The profile rows that fit in the panel above its fixed buttons. The host app may offer any
// number of profiles; only these get a button.
inline constexpr std::size_t kVisibleProfiles = 5;

// One visible profile's button: where it goes and whether its profile is the active one.
struct ProfileRow {
  winui::Rect rect;
  bool active = false;
};

// The rows of the first kVisibleProfiles profiles of the state, in order.
std::vector<ProfileRow> profileRows(const launcher::BridgeState& state);

// The panel's note on the profiles left without a row ("+3 perfis não mostrados"), or "" when
// every profile has one.
std::string hiddenProfilesNote(std::size_t profiles);

}  // namespace launcherui
