#pragma once

#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"

// The commands, one per command word; each takes the words after its word.
namespace cmd {

// "kivo auth login | logout | whoami".
base::Status Auth(const base::Context& ctx, const std::vector<std::string>& words);

// "kivo capture [TEXT...]": saves one entry from the words or from standard input.
base::Status Capture(const base::Context& ctx, const std::vector<std::string>& words);

// The one-line preview of a capture text: kind, hashtag paths, and the body cut to 60
// characters on one line.
std::string previewLine(const std::string& text);

// "kivo review": the entries of one calendar week or month, grouped by day.
base::Status Review(const base::Context& ctx, const std::vector<std::string>& words);

// "kivo tags [list|create|rename|move|edit|rm]": the tag tree and its changes.
base::Status Tags(const base::Context& ctx, const std::vector<std::string>& words);

// "kivo mcp": a Model Context Protocol server on standard input and output.
base::Status MCP(const base::Context& ctx, const std::vector<std::string>& words);

}  // namespace cmd
