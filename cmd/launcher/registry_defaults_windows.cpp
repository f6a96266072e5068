// The settings the game's own installer writes, with its values. A player's own values are never
// replaced by these (see writeRegistry).
#include "registry.h"

namespace launchercmd {
namespace {

// Values of the game key itself. Install_Dir is left out on purpose of the order: writeRegistry
// writes it after the whole table. A value changed here reaches only a registry where that name is
// missing or is not a string, since writeDefaults keeps the strings it finds.
constexpr RegistryDefault kGame[] = {
    {L"Launcher Version", L"v5.01"},
    {L"Argument", L"not_used"},
    {L"Patcher", L"update.exe"},
    {L"Launcher", L"update.exe"},
    {L"Ver", L"JP.R7.983.00"},
    {L"PatchNum", L"419"},
    {L"IntegratedPak", L"Kelvaran800j+.pak"},
};

// Display, sound, game and chat-macro settings.
constexpr RegistryDefault kOption[] = {
    {L"vWindowMode", L"1"},
    {L"vFillMode", L"0"},
    {L"vWideMode", L"1"},
    {L"vOverall", L"-1"},
    {L"vScreenWidth", L"800"},
    {L"vScreenHeight", L"600"},
    {L"vScreenColor", L"32"},
    {L"vTnLMode", L"1"},
    {L"vEffectLevel", L"1"},
    {L"vProjectionShadow", L"1"},
    {L"vShadowmap", L"1"},
    {L"vReflection", L"0"},
    {L"vLod", L"0"},
    {L"vNpc", L"1"},
    {L"vCoordX", L"0"},
    {L"vCoordY", L"0"},
    {L"vGamma", L"1.3"},
    {L"viHdr", L"0"},
    {L"viHdrStarEffect", L"0"},
    {L"viDof", L"0"},
    {L"viRimLight", L"0"},
    {L"viAmbientControl", L"0"},
    {L"viFXAA", L"0"},
    {L"vfBright", L"3.00"},
    {L"viShaderOnOff", L"0"},
    {L"aMssOn", L"1"},
    {L"aOverall", L"0"},
    {L"aMssFreq", L"44100"},
    {L"aMssBits", L"16"},
    {L"aMssChannels", L"2"},
    {L"aMssEnableHwSound", L"1"},
    {L"aMssBalance", L"128"},
    {L"aMssSpeaker", L"0"},
    {L"aSfxVolume", L"0.10"},
    {L"aBGMVolume", L"0.10"},
    {L"gMouseSensitivity", L"1.00"},
    {L"gWhisper", L"1"},
    {L"gInvitation", L"1"},
    {L"gFriendConfirm", L"1"},
    {L"gTransChatWin", L"1"},
    {L"gUiEffect", L"1"},
    {L"gIdentity", L"1"},
    {L"gExtendChatLine", L"0"},
    {L"gUserSort", L"0"},
    {L"gPPL_Enable", L"1"},
    {L"gPPL_Size", L"0"},
    {L"gPowerGauge", L"1"},
    {L"gFullyProportionalPowerGaugeSize", L"1"},
    {L"gCenteredPowerGauge", L"1"},
    {L"gCaptureLogo", L"0"},
    {L"gRestore", L"0"},
    {L"gChatWnd", L"0"},
    {L"gUnderTabBtn", L"0"},
    {L"gAvatarNewbie", L"1"},
    {L"gCaptureHideGUI", L"0"},
    {L"gCaptureHidePI", L"0"},
    {L"gTerrainTooltip", L"1"},
    {L"gCutinDisplay", L"1"},
    {L"gBindMouseCursor", L"0"},
    {L"mMacro1", L"Tavuro!"},
    {L"mMacro2", L"Tavuro!"},
    {L"mMacro3", L"Tavuro!"},
    {L"mMacro4", L"Tavuro!"},
    {L"mMacro5", L"Tavuro!"},
    {L"mMacro6", L"Tavuro!"},
    {L"mMacro7", L"Tavuro!"},
    {L"mMacro8", L"Tavuro!"},
    {L"mSaveMacros", L"0"},
};

// These live in a key of their own below Option, so their names are looked up apart from those in
// kOption.
constexpr RegistryDefault kOptionMip[] = {
    {L"vDDSRes", L"0"},
    {L"vUseMipmap", L"0"},
    {L"vMaxMipLvl", L"1"},
    {L"vMipCreateFilter", L"2"},
};

// The rows are written from first to last, and the first failure ends the writing. subkeyPath puts
// the backslash between kGameKey and a row's path, so a path has none in front: Option\Mip becomes
// SOFTWARE\Morsil\Tavuro_JP\Option\Mip. Each span takes its length from its array, so a new value
// needs only a new line there, while a new array also needs a row here.
constexpr RegistrySubkey kDefaults[] = {
    {L"", kGame},
    {L"Option", kOption},
    {L"Option\\Mip", kOptionMip},
};

}  // namespace

// The span refers to a table with static storage, so callers may keep it for the whole run.
std::span<const RegistrySubkey> registryDefaults() { return kDefaults; }

}  // namespace launchercmd
