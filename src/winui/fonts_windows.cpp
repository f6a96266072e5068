#include "winui/fonts.h"

#include "winui/fonts_resource.h"
#include "winui/win32.h"

namespace winui {

namespace {

// Registered fonts stay for the life of the process: they are private to it and Windows drops
// them when it ends.
bool registerEmbedded(int id) {
  HRSRC resource = FindResourceW(nullptr, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(10));  // RT_RCDATA
  if (resource == nullptr) return false;
  HGLOBAL loaded = LoadResource(nullptr, resource);
  const DWORD size = SizeofResource(nullptr, resource);
  void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (data == nullptr || size == 0) return false;
  DWORD count = 0;
  return AddFontMemResourceEx(data, size, nullptr, &count) != nullptr;
}

std::string settleDefaultFace() {
  const bool regular = registerEmbedded(TAVURO_FONT_REGULAR);
  const bool bold = registerEmbedded(TAVURO_FONT_BOLD);
  return regular && bold ? EmbeddedFace : FallbackFace;
}

}  // namespace

const std::string& DefaultFace() {
  static const std::string face = settleDefaultFace();
  return face;
}

}  // namespace winui
