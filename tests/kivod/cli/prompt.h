#pragma once

#include <string>
#include <vector>

#include "support/proc.h"

namespace kivodtest {

// Runs the kivod binary with args, its standard input and standard error a pseudo-terminal and
// its standard output a pipe, and types input only once prompt has shown on the terminal: a
// program that switches echo off with TCSAFLUSH would drop, and may echo, anything typed
// earlier, which testsupport::Run's stdin_tty does. Fills status, out and tty; a run that
// takes over 20 seconds is killed.
testsupport::ProcResult RunTypingAtPrompt(const std::vector<std::string>& args,
                                          const std::string& prompt, const std::string& input);

}  // namespace kivodtest
