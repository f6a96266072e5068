// The required-files test of a client folder that has no manifest: the files the game cannot start
// without, named by patterns.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace launcher {

// A file the client folder must hold when no manifest is known.
struct ClientFile {
  std::string Pattern;  // relative to the client folder, with * and ? wildcards
  std::string Label;    // the name shown when it is missing
};

// Kelvaran.exe, ijl15.dll and the Kelvaran*.pak files.
std::vector<ClientFile> defaultClientFiles();

// The labels of the required files that the folder lacks, in list order. A file counts when one
// match of its pattern is a regular file after following links.
std::vector<std::string> missingClientFiles(std::string_view folder, const std::vector<ClientFile>& files);

}  // namespace launcher
