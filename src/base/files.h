// Whole-file reads and writes with UTF-8 path texts, so that folder names such as "Ação" work on
// Windows as well (std::filesystem::path built from a plain std::string would use the ANSI code
// page there).
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"

namespace base {

std::filesystem::path fsPath(std::string_view utf8);
std::string pathText(const std::filesystem::path& path);
// dir and name joined with the platform's separator.
std::string joinPath(std::string_view dir, std::string_view name);

// The whole file. Errors read "open PATH: reason".
Result<std::string> readFile(std::string_view path);
// The file opened for reading in binary mode. Errors read "open PATH: reason".
Result<std::ifstream> openForReading(std::string_view path);

// Creates or replaces the file with `data`. The permissions are set while the file is still
// empty, so an owner-only file never shows its content to others. Where the platform has no
// such bits, only what it supports is applied.
Error writeFile(std::string_view path, std::string_view data, std::filesystem::perms perms);

// Whole-file replacements (sys::replaceFile) write "TARGET.tmp-" and a unique suffix of letters,
// digits and dashes beside the target first. A run killed before the rename leaves that file.
inline constexpr std::string_view kReplaceTempInfix = ".tmp-";
// Whether the file name (no folder) is such a temporary file; of the target named `targetName`
// when that is not empty.
bool isReplaceTempName(std::string_view name, std::string_view targetName = {});
// The temporary files beside `target` that earlier replacements of it left behind.
std::vector<std::string> replaceTempsOf(std::string_view target);

// Creates the folder and its missing parents, each created one with `perms`.
Error makeDirs(std::string_view path, std::filesystem::perms perms);

constexpr auto kOwnerOnlyFile = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
constexpr auto kOwnerOnlyDir = std::filesystem::perms::owner_all;
constexpr auto kPublicFile = kOwnerOnlyFile | std::filesystem::perms::group_read | std::filesystem::perms::others_read;

}  // namespace base
