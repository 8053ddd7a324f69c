// Feeds arbitrary input, line by line, to the agent server's message handling. Every answer
// must be one well-formed JSON object; nothing may crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/context.h"
#include "base/jsonscan.h"
#include "client/client.h"
#include "cmd/mcp.h"

namespace {

cmd::mcpServer& server() {
  // Signed out: every tool that would call the service fails before any request is made.
  static auto* c = [] {
    ::setenv("KIVO_NO_CACHE", "1", 1);
    config::File cfg;
    cfg.Server = "http://127.0.0.1:9";
    return new client::Client(std::move(cfg));
  }();
  static auto* s = new cmd::mcpServer(*c);
  return *s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const base::Context ctx;
  size_t start = 0;
  while (start <= input.size()) {
    size_t nl = input.find('\n', start);
    if (nl == std::string_view::npos) {
      nl = input.size();
    }
    if (auto reply = server().handle(ctx, input.substr(start, nl - start))) {
      if (!base::ScanObject(*reply) || !reply->starts_with(R"({"jsonrpc":"2.0","id":)")) {
        std::abort();
      }
    }
    start = nl + 1;
  }
  return 0;
}
