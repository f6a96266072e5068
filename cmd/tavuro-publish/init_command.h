#pragma once

#include <span>
#include <string>
#include <string_view>

#include "output.h"

namespace publish {

// The template's placeholders, which the owner replaces (and which fail validation until then).
inline constexpr std::string_view kPlaceholderIP = "TROQUE-PELO-IP";
inline constexpr std::string_view kPlaceholderKey = "TROQUE-PELA-CHAVE";
inline constexpr std::string_view kPlaceholderSHA256 = "TROQUE-PELO-SHA256";

// init [FOLDER]: writes FOLDER/tavuro.json, a commented template of the configuration, and the
// empty client folder FOLDER/cliente. Refuses to overwrite a tavuro.json. Status 0, 1 on failure,
// 2 wrong usage.
CommandResult initPublication(std::span<const std::string> args);

}  // namespace publish
