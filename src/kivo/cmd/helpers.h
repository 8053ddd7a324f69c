#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/flags.h"
#include "client/client.h"

namespace cmd {

// A client over the stored configuration, whose calls show their wait labels on standard
// error (output::Wait) when showWaits; a load error is returned unchanged.
base::Result<std::unique_ptr<client::Client>> newClient(bool showWaits);

// Writes label to standard error and reads one line from standard input, trimmed. Fails
// with base::ErrEOF when the input ends before a newline, and with base::ErrCanceled when
// ctx is cancelled while waiting.
base::Result<std::string> prompt(const base::Context& ctx, const std::string& label);

// Like prompt, but on a terminal reads with echo off and returns the line exactly as typed;
// from a pipe the line is trimmed.
base::Result<std::string> promptSecret(const base::Context& ctx, const std::string& label);

// The error "usage: kivo COMMAND FORMS".
base::Error usage(const std::string& command, const std::string& forms);

// Parses flags standing before, between and after positional words; returns the positional
// words in order, or the flag set's error.
base::Result<std::vector<std::string>> parseFlags(base::FlagSet& fs,
                                                  const std::vector<std::string>& words);

// Standard input to its end. Fails with base::ErrCanceled when ctx is cancelled while waiting
// (an interrupt while a terminal is read), or with the read error.
base::Result<std::string> readInput(const base::Context& ctx);

std::string itoa(int64_t n);

}  // namespace cmd
