#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "cmd/call.h"

namespace kivo {

// "kivo completion bash|zsh|fish": prints the completion script of that shell.
base::Result<cmd::Reply> Completion(const cmd::Call& call);

// The completion script of shell ("bash", "zsh" or "fish"), or nullopt for another shell.
// The scripts ask "kivo __complete" for their candidates.
std::optional<std::string> CompletionScript(const std::string& shell);

// The candidates for the last of words (the words after "kivo" up to the cursor, the last one
// possibly empty): command words, sub-words, flags, and tag slugs from the local cache for the
// flags and operands that take a tag. Never asks the service.
std::vector<std::string> Complete(const std::vector<std::string>& words);

}  // namespace kivo
