#pragma once

#include <string>
#include <vector>

#include "entry/commands.h"

namespace kivo {

// What the global flags ask of the output.
struct Shown {
  bool json = false;   // --json: the records as JSON
  bool plain = false;  // --plain: static output instead of the browser
};

// Takes --json, --plain, --no-color and --no-pager out of args wherever they stand, applying
// the last two; returns the other words in order. shown gets the first two.
std::vector<std::string> consumeGlobalFlags(const std::vector<std::string>& args, Shown& shown);

// Whether the full-screen browser may open: not for --json or --plain, nor with KIVO_PLAIN
// set, and only when both standard input and output are terminals.
bool browsable(const Shown& shown);

// "kivo VERSION (commit REV, built TIME, OS/ARCH, TOOLCHAIN)".
std::string versionString();

// The whole program: returns the exit status.
int Main(int argc, char** argv);

}  // namespace kivo
