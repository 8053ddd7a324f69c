#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace kivo {

// A command: takes the context and the words after the command word.
using CommandFunc =
    std::function<base::Status(const base::Context&, const std::vector<std::string>&)>;

// Takes --json, --plain, --no-color and --no-pager out of args wherever they stand, applying
// each; returns the other words in order.
std::vector<std::string> consumeGlobalFlags(const std::vector<std::string>& args);

// Whether the static output of the command named by words goes through the pager.
bool shouldPage(const std::vector<std::string>& words);

// "kivo VERSION (commit REV, built TIME, OS/ARCH, TOOLCHAIN)".
std::string versionString();

// The command for a command word, or null for an unknown word.
const CommandFunc* findCommand(const std::string& word);

// The whole program: returns the exit status.
int Main(int argc, char** argv);

}  // namespace kivo
