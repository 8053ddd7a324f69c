#pragma once

#include <string>
#include <vector>

#include "kivo/commands.h"

namespace kivo {

// Takes --json, --plain, --no-color and --no-pager out of args wherever they stand, applying
// each; returns the other words in order.
std::vector<std::string> consumeGlobalFlags(const std::vector<std::string>& args);

// "kivo VERSION (commit REV, built TIME, OS/ARCH, TOOLCHAIN)".
std::string versionString();

// The whole program: returns the exit status.
int Main(int argc, char** argv);

}  // namespace kivo
