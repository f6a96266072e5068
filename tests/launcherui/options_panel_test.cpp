#include "launcherui/options_panel.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace launcherui {
namespace {

TEST(OptionsPanel, NextOption) {
  struct Case {
    std::string current;
    std::span<const std::string_view> list;
    std::string want;
  };
  const Case cases[] = {
      {"800x600", kScreenSizes, "1024x768"},
      {"1280x720", kScreenSizes, "800x600"},  // wraps round
      {"640x480", kScreenSizes, "800x600"},   // not in the list: the first
      {"", kScreenSizes, "800x600"},
      {"TURNIP,VIRGL ", kGraphicsDrivers, "vortek,gladio"},  // trimmed, any letter case
      {"wined3d", kDXWrappers, "dxvk"},
      {"stability", kBox64Presets, "CONSERVATIVE"},
  };
  for (const Case& c : cases) EXPECT_EQ(nextOption(c.current, c.list), c.want) << c.current;
}

TEST(OptionsPanel, Labels) {
  const std::pair<std::string, std::string> drivers[] = {
      {"turnip,virgl", "turnip,virgl (Adreno)"},
      {"TURNIP,VIRGL ", "turnip,virgl (Adreno)"},
      {"vortek,virgl", "vortek,virgl (Mali)"},
      {"vortek,gladio", "vortek,gladio (Compat.)"},
      {"panfrost", "panfrost"},
  };
  for (const auto& [driver, want] : drivers) EXPECT_EQ(driverLabel(driver), want) << driver;
  const std::pair<int, std::string> huds[] = {
      {0, "Desligado"}, {1, "FPS (Simples)"}, {2, "FPS + Frametime (Completo)"}, {3, "Desligado"}, {-1, "Desligado"}};
  for (const auto& [mode, want] : huds) EXPECT_EQ(hudLabel(mode), want) << mode;
}

// Each row shows its value and a click moves only its own setting.
TEST(OptionsPanel, AdvancedRowsAndClicks) {
  launcher::BridgeAdvanced draft;
  draft.ScreenSize = "1280x720";
  draft.GraphicsDriver = "TURNIP,VIRGL ";
  draft.DXWrapper = "dxvk";
  draft.Box64Preset = "STABILITY";
  draft.WineEsync = true;
  draft.HUDMode = 2;

  const std::vector<AdvancedRow> rows = advancedRows(draft);
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kAdvancedRowCount));
  const std::pair<std::string, std::string> shown[] = {
      {"Resolução da tela", "1280x720"},
      {"Driver gráfico", "turnip,virgl (Adreno)"},
      {"DX Wrapper", "DXVK"},
      {"Box64 Preset", "STABILITY"},
      {"WINEESYNC", "Ligado (1)"},
      {"HUD (FPS / Frametime)", "FPS + Frametime (Completo)"},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].label, shown[i].first);
    EXPECT_EQ(rows[i].value, shown[i].second);
  }

  const std::pair<int, std::string> clicks[] = {
      {0, "800x600"},      {1, "vortek,gladio (Compat.)"}, {2, "WINED3D"},
      {3, "CONSERVATIVE"}, {4, "Desligado (0)"},           {5, "Desligado"},
  };
  for (const auto& [row, want] : clicks) {
    launcher::BridgeAdvanced changed = draft;
    clickAdvancedRow(changed, row);
    const std::vector<AdvancedRow> after = advancedRows(changed);
    for (int i = 0; i < kAdvancedRowCount; ++i) {
      const std::string& expected = i == row ? want : rows[static_cast<std::size_t>(i)].value;
      EXPECT_EQ(after[static_cast<std::size_t>(i)].value, expected) << "click on row " << row << ", row " << i;
    }
  }
}

// However many profiles the host app offers, only those above the fixed buttons get a row, and
// the panel says how many are left out.
TEST(OptionsPanel, ProfileRowsOnlyForTheProfilesThatCanBeSeen) {
  const auto stateWith = [](std::size_t count) {
    launcher::BridgeState state;
    for (std::size_t i = 0; i < count; ++i) state.Profiles.push_back({"p" + std::to_string(i), "Perfil", ""});
    state.ActiveProfile = "p1";
    return state;
  };
  struct Case {
    std::size_t profiles;
    std::size_t rows;
    std::string note;
  };
  const Case cases[] = {
      {0, 0, ""}, {2, 2, ""}, {5, 5, ""}, {6, 5, "+1 perfil não mostrado"}, {3000, 5, "+2995 perfis não mostrados"},
  };
  for (const Case& c : cases) {
    const std::vector<ProfileRow> rows = profileRows(stateWith(c.profiles));
    EXPECT_EQ(rows.size(), c.rows) << c.profiles;
    EXPECT_EQ(hiddenProfilesNote(c.profiles), c.note) << c.profiles;
  }

  // The fifth row ends above the fixed buttons (y 502); the active profile's row is marked.
  const std::vector<ProfileRow> rows = profileRows(stateWith(3000));
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].rect, (winui::Rect{56, 130, 688, 66}));
  EXPECT_EQ(rows[4].rect, (winui::Rect{56, 434, 688, 66}));
  EXPECT_TRUE(rows[1].active);
  EXPECT_FALSE(rows[0].active);
}

// The bridge's number goes round 0, 1, 2; any other value, shown as "Desligado", moves on as 0
// does, without overflowing at the ends of int.
TEST(OptionsPanel, HUDModeClicks) {
  const std::pair<int, int> clicks[] = {{0, 1}, {1, 2}, {2, 0}, {3, 1}, {-1, 1}, {INT_MAX, 1}, {INT_MIN, 1}};
  for (const auto& [mode, want] : clicks) {
    launcher::BridgeAdvanced draft;
    draft.HUDMode = mode;
    clickAdvancedRow(draft, 5);
    EXPECT_EQ(draft.HUDMode, want) << mode;
  }
}

}  // namespace
}  // namespace launcherui
