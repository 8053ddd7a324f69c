#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "client/client.h"

namespace cmd {

// A JSON-RPC error answer.
struct rpcError {
  int64_t code = 0;
  std::string message;
};

// The Model Context Protocol server: one JSON-RPC message per line in, one per line out.
class mcpServer {
 public:
  explicit mcpServer(client::Client& c) : client_(c) {}

  // The answer line (without its line feed) for one input line, or nullopt when none is due:
  // a blank or undecodable line, or a notification.
  std::optional<std::string> handle(const base::Context& ctx, std::string_view line);

  // Reads lines from the descriptor until its end, answering each through write. Fails on a
  // read error, a line over 8 MiB, or a failed write.
  base::Status serve(const base::Context& ctx, int in,
                     const std::function<base::Status(std::string_view)>& write);

 private:
  client::Client& client_;
};

}  // namespace cmd
