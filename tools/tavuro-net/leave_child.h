#pragma once

#include <string>

// The argument that makes this program only hold its standard output for a while, then exit.
inline constexpr char kHoldStdoutArg[] = "--hold-stdout";

// Starts a copy of this program that shares its standard output and keeps it open for `duration`
// (e.g. "20s"), as a real router's helper process might. False when it could not be started.
bool leaveChild(const std::string& duration);
