// The game folder's vocabulary, shared by everything that writes the client's files or names
// them: the permissions of its folders and files, where a manifest path lands in it, and the URL
// a manifest path is downloaded from.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace launcher {

constexpr auto kGameFolderPerms = std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                  std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                  std::filesystem::perms::others_exec;
constexpr auto kClientFilePerms = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                  std::filesystem::perms::group_read | std::filesystem::perms::others_read;

// The manifest path under `folder`, with the platform's separator.
std::string manifestTarget(const std::string& folder, const std::string& manifestPath);

// base + "/" + every segment of the path escaped for a URL.
std::string buildFileURL(std::string_view base, std::string_view manifestPath);

}  // namespace launcher
