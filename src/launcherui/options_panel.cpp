/*
 * Holds the options panel's rules as plain functions over the bridge state and the draft: what a
 * click does to a setting, how each value reads on screen and which profiles get a row.
 * advancedRows and clickAdvancedRow are tied together only by row number, so a new or moved row
 * must change in both and in kAdvancedRowCount.
 */
#include "launcherui/options_panel.h"

#include <algorithm>

#include "base/format.h"
#include "base/strings.h"

namespace launcherui {

std::string nextOption(std::string_view current, std::span<const std::string_view> list) {
  // Also keeps the modulo and front() below from meeting an empty list.
  if (list.empty()) return std::string(current);
  const std::string_view trimmed = base::trimSpace(current);
  for (std::size_t i = 0; i < list.size(); ++i) {
    // With the DX wrappers, " DXVK " matches "dxvk" and gives "wined3d"; from there (1 + 1) % 2
    // leads back to "dxvk".
    if (base::equalFoldUnicode(trimmed, list[i])) return std::string(list[(i + 1) % list.size()]);
  }
  return std::string(list.front());
}

std::string driverLabel(std::string_view driver) {
  // The normalised key serves the comparison only; an unknown driver is returned with its own
  // spaces and letter case.
  const std::string key = base::toLowerAscii(base::trimSpace(driver));
  if (key == "turnip,virgl") return "turnip,virgl (Adreno)";
  if (key == "vortek,virgl") return "vortek,virgl (Mali)";
  if (key == "vortek,gladio") return "vortek,gladio (Compat.)";
  return std::string(driver);
}

std::string hudLabel(int mode) {
  switch (mode) {
    case 1:
      return "FPS (Simples)";
    case 2:
      return "FPS + Frametime (Completo)";
    default:
      return "Desligado";
  }
}

std::vector<AdvancedRow> advancedRows(const launcher::BridgeAdvanced& draft) {
  return {
      {"Resolução da tela", draft.ScreenSize},
      {"Driver gráfico", driverLabel(draft.GraphicsDriver)},
      {"DX Wrapper", base::toUpperAscii(draft.DXWrapper)},
      {"Box64 Preset", draft.Box64Preset},
      {"WINEESYNC", draft.WineEsync ? "Ligado (1)" : "Desligado (0)"},
      {"HUD (FPS / Frametime)", hudLabel(draft.HUDMode)},
  };
}

void clickAdvancedRow(launcher::BridgeAdvanced& draft, int row) {
  switch (row) {
    case 0:
      draft.ScreenSize = nextOption(draft.ScreenSize, kScreenSizes);
      break;
    case 1:
      draft.GraphicsDriver = nextOption(draft.GraphicsDriver, kGraphicsDrivers);
      break;
    case 2:
      draft.DXWrapper = nextOption(draft.DXWrapper, kDXWrappers);
      break;
    case 3:
      draft.Box64Preset = nextOption(draft.Box64Preset, kBox64Presets);
      break;
    case 4:
      draft.WineEsync = !draft.WineEsync;
      break;
    case 5: {
      // The host app may send any number; one outside 0..2 shows as "Desligado", so it moves on
      // as 0 does.
      const int current = draft.HUDMode >= 0 && draft.HUDMode <= 2 ? draft.HUDMode : 0;
      // A mode of 7 counts as 0 and becomes 1, while 2 wraps to 0.
      draft.HUDMode = (current + 1) % 3;
      break;
    }
    // A row number outside 0 to 5 leaves the draft as it was.
    default:
      break;
  }
}

std::vector<ProfileRow> profileRows(const launcher::BridgeState& state) {
  std::vector<ProfileRow> rows;
  const std::size_t shown = std::min(state.Profiles.size(), kVisibleProfiles);
  for (std::size_t i = 0; i < shown; ++i) {
    // Rows are 66 high at steps of 76, so the fifth ends at y 500, just above the fixed buttons at
    // 502.
    rows.push_back(
        {.rect = {56, 130 + 76 * static_cast<int>(i), 688, 66}, .active = state.Profiles[i].ID == state.ActiveProfile});
  }
  return rows;
}

std::string hiddenProfilesNote(std::size_t profiles) {
  if (profiles <= kVisibleProfiles) return "";
  const std::size_t hidden = profiles - kVisibleProfiles;
  // Six profiles leave one hidden and take the singular text; eight give "+3 perfis não
  // mostrados".
  return hidden == 1 ? "+1 perfil não mostrado" : base::Sprintf("+%d perfis não mostrados", hidden);
}

}  // namespace launcherui
