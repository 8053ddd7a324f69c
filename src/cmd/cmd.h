#pragma once

#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"

// The commands, one per command word; each takes the words after its word.
namespace cmd {

// "kivo auth login | logout | whoami".
base::Status Auth(const base::Context& ctx, const std::vector<std::string>& words);

}  // namespace cmd
