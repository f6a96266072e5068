// The embedded fonts and the face that text uses when a Font names none.
#pragma once

#include <string>

namespace winui {

// The family name inside both embedded font files.
inline constexpr const char* EmbeddedFace = "Nunito Tavuro";
// What text falls back to when the embedded fonts cannot be registered.
inline constexpr const char* FallbackFace = "Tahoma";

// EmbeddedFace when both embedded fonts registered as private fonts of this process, else
// FallbackFace. The first call registers them; a window settles it before it is created.
const std::string& DefaultFace();

}  // namespace winui
