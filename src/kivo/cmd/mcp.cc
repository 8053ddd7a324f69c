/*
 * Runs the Model Context Protocol server behind "kivo mcp". MCP blocks SIGPIPE and calls serve,
 * which reads standard input in chunks, cuts it into lines and hands each line to handle. handle
 * scans one JSON-RPC message without building its values, and dispatch routes it by method. For
 * tool calls, callTool decodes the call, runs one client query or a capture, and wraps the JSON
 * result as text content. Answers are assembled as JSON text so the id is echoed as sent. Only
 * messages carrying an id are answered; a failed service call becomes a tool result with isError
 * true, while bad params and unknown names become JSON-RPC errors.
 */
#include "cmd/mcp.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/json.h"
#include "base/jsonscan.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "capture/submit.h"
#include "client/service.h"
#include "cmd/cmd.h"
#include "cmd/helpers.h"
#include "domain/codec.h"
#include "output/output.h"

namespace cmd {
namespace {

// A line of this many bytes or more, not counting its line feed, gets no answer. An unterminated
// remainder that reaches this size in the buffer puts serve into skipping mode.
constexpr size_t kMaxLine = 8 * 1024 * 1024;
// Bytes asked for per read; the chunk buffer of this size sits on serve's stack.
constexpr size_t kReadChunk = 64 * 1024;
// Sent back from initialize when the client's params give no protocolVersion or an empty one.
constexpr const char* kDefaultProtocolVersion = "2025-06-18";

// Printed for -h or --help, before any client is built.
constexpr const char* kHelp =
    "kivo mcp — expose your kivocloud data to an AI agent\n"
    "\n"
    "Runs a Model Context Protocol server on stdin/stdout. Point an MCP client at\n"
    "it and the agent can search and read your notes, todos, saved words, tags and\n"
    "knowledge base, and capture new entries — as you, using the credentials from\n"
    "'kivo auth login'.\n"
    "\n"
    "Register it with Claude Code:\n"
    "\n"
    "  claude mcp add kivocloud -- kivo mcp\n"
    "\n"
    "Or add it to a client's config file by hand:\n"
    "\n"
    "  {\"mcpServers\": {\"kivocloud\": {\"command\": \"kivo\", \"args\": [\"mcp\"]}}}\n"
    "\n"
    "Tools: search_entries, read_entry, recent_entries, list_tags,\n"
    "       search_knowledge, read_knowledge, capture.\n";

// Object keys written in sorted order, as the protocol's clients are shown them.
using SortedJson = nlohmann::json;

// One argument's schema in a tool's inputSchema.
SortedJson property(const char* type, const char* description) {
  return {{"type", type}, {"description", description}};
}

// Null properties become an empty object, and required, when given, becomes a one-element array,
// so each tool can require at most one argument.
SortedJson tool(const char* name, const char* description, SortedJson properties,
                const char* required) {
  SortedJson schema = {{"type", "object"},
                       {"properties", properties.is_null() ? SortedJson::object() : properties}};
  if (required != nullptr) {
    schema["required"] = SortedJson::array({required});
  }
  return {{"name", name}, {"description", description}, {"inputSchema", schema}};
}

// The arguments every tool shares; each reads only its own.
struct toolArgs {
  std::string query, kind, text;
  int64_t limit = 0;
  int64_t id = 0;
};

struct toolCall {
  std::string name;
  toolArgs args;
};

// raw is the unparsed text of the params member, so it is empty when params was absent; that case
// is refused before decoding. An absent or null arguments member leaves every argument at its
// default: empty strings and zero numbers.
base::Result<toolCall> decodeToolCall(std::string_view raw) {
  if (raw.empty()) {
    return base::Error("unexpected end of JSON input");
  }
  KIVO_ASSIGN_OR_RETURN(auto j, base::Decode(raw));
  toolCall call;
  base::Reader r(j, "params");
  r.String("name", call.name);
  // Checked before arguments is read, so a bad name fails the call without looking at the
  // arguments.
  KIVO_TRY(r.Finish());
  if (const base::Json* a = r.Member("arguments"); a != nullptr && !a->is_null()) {
    base::Reader ar(*a, "arguments");
    ar.String("query", call.args.query);
    ar.String("kind", call.args.kind);
    ar.String("text", call.args.text);
    ar.Int64("limit", call.args.limit);
    ar.Int64("id", call.args.id);
    KIVO_TRY(ar.Finish());
  }
  return call;
}

// The records' JSON, as a list.
template <typename T>
base::Json listJSON(const std::vector<T>& records) {
  base::Json out = base::Json::array();
  for (const auto& r : records) {
    out.push_back(r.ToJSON());
  }
  return out;
}

// A tool result as JSON text: its members in sorted order, text encoded once.
std::string mcpText(const std::string& text, bool isError) {
  // The result JSON is first encoded to text by the caller and then encoded again here as a JSON
  // string. Example: text abc gives {"content":[{"text":"abc","type":"text"}],"isError":false}.
  return R"({"content":[{"text":)" + base::EncodeCompact(base::Json(text)) +
         R"(,"type":"text"}],"isError":)" + (isError ? "true}" : "false}");
}

// A decoded JSON string, or nullopt when raw is not one (null counts as empty).
std::optional<std::string> rawString(std::string_view raw) {
  // Used for method and jsonrpc. A number or object in either member makes handle drop the whole
  // line.
  auto j = base::Decode(raw);
  if (!j || !(j->is_string() || j->is_null())) {
    return std::nullopt;
  }
  return j->is_null() ? "" : j->get<std::string>();
}

base::Result<base::Json> searchEntries(const base::Context& ctx, client::Client& c,
                                       const toolArgs& a, int64_t limit) {
  if (base::TrimSpace(a.query).empty()) {
    return base::Error("query is required");
  }
  // Three times the limit, so that enough hits are left after the kind filter.
  KIVO_ASSIGN_OR_RETURN(auto hits, client::SearchEntries(ctx, c, a.query, limit * 3));
  base::Json rows = base::Json::array();
  for (const auto& hit : hits) {
    // The check comes before the kind filter, so the loop stops as soon as limit rows are kept.
    if (static_cast<int64_t>(rows.size()) >= limit) {
      break;
    }
    if (!a.kind.empty() && hit.kind != a.kind) {
      continue;
    }
    std::string excerpt;
    const auto& occurrences = domain::OrEmpty(hit.occurrences);
    for (const auto& o : occurrences) {
      // Snippets are joined with " … ". The entry's lead is used only when there are no
      // occurrences, and the row leaves out excerpt when the result is empty.
      excerpt += (excerpt.empty() ? "" : " … ") + o.snippet;
    }
    if (occurrences.empty()) {
      excerpt = hit.lead;
    }
    base::Json row = base::Json::object();
    row["id"] = hit.id;
    row["kind"] = hit.kind;
    row["title"] = hit.title;
    if (!excerpt.empty()) {
      row["excerpt"] = excerpt;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// Returns only the first page that ListEntries gives for the kind and limit; its total is not
// passed on.
base::Result<base::Json> recentEntries(const base::Context& ctx, client::Client& c,
                                       const toolArgs& a, int64_t limit) {
  client::EntryQuery q;
  q.kind = a.kind;
  q.limit = limit;
  KIVO_ASSIGN_OR_RETURN(auto page, client::ListEntries(ctx, c, q));
  return listJSON(page.items);
}

base::Result<base::Json> searchKnowledge(const base::Context& ctx, client::Client& c,
                                         const toolArgs& a, int64_t limit) {
  if (base::TrimSpace(a.query).empty()) {
    return base::Error("query is required");
  }
  KIVO_ASSIGN_OR_RETURN(auto items, client::SearchKnowledge(ctx, c, a.query, limit));
  // A null result is passed on and encodes to the text null inside the tool result.
  if (items.is_null()) {
    return base::Json(nullptr);
  }
  // Hits are passed on without knowing their fields; objects come out with sorted keys.
  return base::Json(SortedJson(items));
}

// The record's JSON, or the call's error.
template <typename T>
base::Result<base::Json> recordJSON(const base::Result<T>& record) {
  if (!record) {
    return record.error();
  }
  return record->ToJSON();
}

// The records' JSON list, or the call's error.
template <typename T>
base::Result<base::Json> recordJSON(const base::Result<std::vector<T>>& records) {
  if (!records) {
    return records.error();
  }
  return listJSON(*records);
}

// The seven tools with their descriptions and input schemas, keys sorted.
base::Json mcpTools() {
  // Built once, on the first call, as a function-local static.
  static const base::Json tools = [] {
    const char* kindDesc = "Optional filter: note, todo, word or grammar.";
    const char* limitDesc = "Max results, 1-20. Default 8.";
    SortedJson list = SortedJson::array({
        tool("search_entries",
             "Full-text search across the user's captured notes, todos, saved words and grammar "
             "entries. Returns matches with excerpts.",
             {{"query",
               property("string", "Words to look for; two or three match more than a sentence.")},
              {"kind", property("string", kindDesc)},
              {"limit", property("integer", limitDesc)}},
             "query"),
        tool("read_entry", "Read one entry in full by id, including its body text and tags.",
             {{"id", property("integer", "Entry id.")}}, "id"),
        tool("recent_entries",
             "The user's most recent entries, newest first. Use for 'what have I been working on' "
             "or to list open todos.",
             {{"kind", property("string", kindDesc)}, {"limit", property("integer", limitDesc)}},
             nullptr),
        tool("list_tags",
             "The user's tags with slugs and hierarchy. Tags carrying instructions define "
             "behaviors that run on new captures.",
             nullptr, nullptr),
        tool("search_knowledge",
             "Search the user's knowledge base: reference pages they wrote for models to draw on "
             "(project background, conventions, glossaries).",
             {{"query", property("string", "Words to look for.")},
              {"limit", property("integer", "Max results, 1-10. Default 5.")}},
             "query"),
        tool("read_knowledge", "Read one knowledge-base page in full by id.",
             {{"id", property("integer", "Knowledge page id.")}}, "id"),
        tool("capture",
             "Save something to kivocloud, exactly as `kivo capture` would: #hashtags choose tags, "
             "#todo/#note/#word/#grammar choose the kind, and a tag with instructions runs its "
             "behavior on the text.",
             {{"text", property("string", "The text to capture, hashtags included.")}}, "text"),
    });
    return base::Json(list);
  }();
  return tools;
}

// The answer to tools/list, encoded once: it never changes.
const std::string& toolsListAnswer() {
  static const std::string answer = [] {
    base::Json result = base::Json::object();
    result["tools"] = mcpTools();
    return base::EncodeCompact(result);
  }();
  return answer;
}

// def when requested is below 1, max when above max, else requested.
int64_t mcpLimit(int64_t requested, int64_t def, int64_t max) {
  // Examples with def 8 and max 20: requested 0 or -3 gives 8, 12 gives 12, 50 gives 20.
  if (requested < 1) {
    return def;
  }
  return requested > max ? max : requested;
}

// The answer to one message: a result (as JSON text), an error, or neither for a
// notification.
struct outcome {
  // When both are empty but the message has an id, handle still answers, with only jsonrpc and id.
  std::optional<std::string> result;
  std::optional<rpcError> error;
};

// Undecodable params and unknown tool names are JSON-RPC errors with code -32602. Failures of the
// call itself come back as a normal result with isError true, so the agent can read the message.
outcome callTool(const base::Context& ctx, client::Client& c, std::string_view rawParams) {
  auto call = decodeToolCall(rawParams);
  if (!call) {
    return {std::nullopt, rpcError{-32602, "invalid params: " + call.error().Message()}};
  }
  const toolArgs& a = call->args;
  const std::string& name = call->name;
  // Each named branch below overwrites this; the fall-through branch returns before it is read.
  base::Result<base::Json> value = base::Json(nullptr);
  if (name == "search_entries") {
    value = searchEntries(ctx, c, a, mcpLimit(a.limit, 8, 20));
  } else if (name == "read_entry") {
    value = recordJSON(client::GetEntry(ctx, c, a.id));
  } else if (name == "recent_entries") {
    value = recentEntries(ctx, c, a, mcpLimit(a.limit, 8, 20));
  } else if (name == "list_tags") {
    value = recordJSON(client::ListTags(ctx, c));
  } else if (name == "search_knowledge") {
    value = searchKnowledge(ctx, c, a, mcpLimit(a.limit, 5, 10));
  } else if (name == "read_knowledge") {
    value = recordJSON(client::GetKnowledge(ctx, c, a.id));
  } else if (name == "capture") {
    value = recordJSON(capture::Submit(ctx, c, a.text, nullptr));
  } else {
    return {std::nullopt, rpcError{-32602, "unknown tool: " + name}};
  }
  if (!value) {
    return {mcpText(value.error().Message(), true), std::nullopt};
  }
  // Encoding may throw a JSON exception. It is turned into an error result so it cannot escape the
  // serve loop.
  try {
    return {mcpText(base::EncodeCompact(*value), false), std::nullopt};
  } catch (const base::Json::exception& e) {
    return {mcpText(std::string("could not encode result: ") + e.what(), true), std::nullopt};
  }
}

// A missing method reaches here as the empty string and gets the unknown-method error, code
// -32601.
outcome dispatch(const base::Context& ctx, client::Client& c, const std::string& method,
                 std::string_view rawParams) {
  if (method == "ping") {
    return {"{}", std::nullopt};
  }
  if (method == "initialize") {
    std::string version;
    // Params that are absent or not an object leave version empty, so the default version is sent
    // back.
    if (auto p = base::Decode(rawParams); p && p->is_object()) {
      base::Reader r(*p, "params");
      r.String("protocolVersion", version);
    }
    return {
        R"({"capabilities":{"tools":{}},"protocolVersion":)" +
            base::EncodeCompact(base::Json(version.empty() ? kDefaultProtocolVersion : version)) +
            R"(,"serverInfo":{"name":"kivocloud","version":"1"}})",
        std::nullopt};
  }
  if (method == "tools/list") {
    return {toolsListAnswer(), std::nullopt};
  }
  if (method == "tools/call") {
    return callTool(ctx, c, rawParams);
  }
  // Both notifications are accepted and get an empty outcome.
  if (method == "notifications/initialized" || method == "notifications/cancelled") {
    return {};
  }
  return {std::nullopt, rpcError{-32601, "unknown method: " + method}};
}

}  // namespace

// Any line that is not a JSON object, or whose method or jsonrpc is neither a string nor null, is
// dropped with no answer.
std::optional<std::string> mcpServer::handle(const base::Context& ctx, std::string_view line) {
  line = base::TrimSpace(line);
  if (line.empty()) {
    return std::nullopt;
  }
  // Decoded without building values, so that an id of any size or spelling can be echoed
  // exactly; invalid UTF-8 is replaced first so that the echo is valid JSON text.
  const std::string text = base::ToValidUTF8(line);
  auto members = base::ScanObject(text);
  if (!members) {
    return std::nullopt;
  }
  std::optional<std::string_view> rawID;
  std::string method;
  std::string_view rawParams;
  // When a key appears more than once, the later member replaces the earlier one.
  for (const auto& [key, raw] : *members) {
    if (key == "id") {
      rawID = raw;
    } else if (key == "method") {
      auto m = rawString(raw);
      if (!m) {
        return std::nullopt;
      }
      method = std::move(*m);
    } else if (key == "jsonrpc") {
      // Only the type of jsonrpc is checked; its value is never compared.
      if (!rawString(raw)) {
        return std::nullopt;
      }
    } else if (key == "params") {
      rawParams = raw;
    }
  }
  // Dispatch runs before the id check, so a tools/call without an id still acts, for example a
  // capture is saved, although nothing is sent back.
  outcome out = dispatch(ctx, client_, method, rawParams);
  if (!rawID) {
    return std::nullopt;
  }
  // The id's raw text is put back in compact form rather than re-encoded, so a large number such
  // as 12345678901234567890 is echoed digit for digit.
  std::string answer = R"({"jsonrpc":"2.0","id":)" + base::CompactRaw(*rawID);
  if (out.result) {
    answer += R"(,"result":)" + *out.result;
  }
  if (out.error) {
    base::Json err = base::Json::object();
    err["code"] = out.error->code;
    err["message"] = out.error->message;
    answer += R"(,"error":)" + base::EncodeCompact(err);
  }
  answer += "}";
  return answer;
}

// buf holds bytes of an unfinished line across reads, and scanned keeps find from rescanning them.
// Example: a read of "abc" leaves scanned at 3; the next read of "d\n" searches from offset 3.
base::Status mcpServer::serve(const base::Context& ctx, int in,
                              const std::function<base::Status(std::string_view)>& write) {
  std::string buf;
  size_t scanned = 0;  // bytes of buf known to hold no line feed
  auto answer = [&](std::string_view line) -> base::Status {
    // Strips the carriage return of a CRLF line ending, so such lines decode like LF lines.
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    if (auto reply = handle(ctx, line)) {
      reply->push_back('\n');
      return write(*reply);
    }
    return base::Ok();
  };
  // A line and its line feed must fit in 8 MiB. A longer one is skipped like any line that is
  // no request: its bytes are dropped as they come, up to its line feed.
  bool skipping = false;
  char chunk[kReadChunk];
  for (;;) {
    const ssize_t n = ::read(in, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return base::ErrnoError("read standard input", errno);
    }
    if (n == 0) {
      // At end of input, a last line with no line feed is still answered, unless it is being
      // skipped as too long.
      return buf.empty() || skipping ? base::Status() : answer(buf);
    }
    std::string_view got(chunk, static_cast<size_t>(n));
    // Discards everything up to the next line feed, then treats the rest of the chunk as fresh
    // input.
    if (skipping) {
      const size_t nl = got.find('\n');
      if (nl == std::string_view::npos) {
        continue;
      }
      skipping = false;
      got.remove_prefix(nl + 1);
    }
    buf.append(got);
    size_t start = 0;
    // Lines are answered in order. A failed write returns from serve at once, leaving any later
    // lines unanswered.
    for (size_t nl; (nl = buf.find('\n', scanned)) != std::string::npos; scanned = start) {
      // A line at or over the limit that arrives whole within the buffer is passed over without an
      // answer.
      if (nl - start < kMaxLine) {
        KIVO_TRY(answer(std::string_view(buf).substr(start, nl - start)));
      }
      start = nl + 1;
    }
    // What is left after the last line feed has no line feed, so scanned can start at its end.
    buf.erase(0, start);
    scanned = buf.size();
    // A partial line that already reaches the limit cannot be answered, so its bytes are dropped
    // and the rest of it is skipped.
    if (buf.size() >= kMaxLine) {
      buf.clear();
      scanned = 0;
      skipping = true;
    }
  }
}

// Any help word, wherever it appears, prints the help text and starts no server.
base::Result<Reply> MCP(const Call& call) {
  for (const auto& w : call.words) {
    if (w == "-h" || w == "--help") {
      return TextReply([] { output::Out(kHelp); });
    }
  }
  // Building the client comes before any input is read, so a failure here ends the command without
  // serving.
  KIVO_ASSIGN_OR_RETURN(auto c, call.Client());
  // A client that stops reading makes the write fail with EPIPE, which ends the loop,
  // instead of ending the process.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  // The mask applies to the calling thread; later writes to a closed pipe then fail with EPIPE.
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  mcpServer server(*c);
  KIVO_TRY(server.serve(call.ctx, STDIN_FILENO,
                        [](std::string_view s) { return base::WriteAll(STDOUT_FILENO, s); }));
  return Reply{};
}

}  // namespace cmd
