// kivo mcp from the outside: lines in on standard input, answers out on standard output.
#include <gtest/gtest.h>

#include "base/json.h"
#include "support/fake_server.h"
#include "support/proc.h"
#include "support/tempdir.h"

namespace {

using testsupport::FakeServer;
using testsupport::ProcOptions;
using testsupport::ProcResult;
using testsupport::Recorded;
using testsupport::Reply;

// Each call to mcp() starts a fresh kivo process. The fake server and temporary directory live for
// the whole test, so recorded requests add up across calls.
class MCP : public testing::Test {
 protected:
  // Runs kivo mcp over the given input against the fake service, signed in.
  ProcResult mcp(const std::string& input, std::vector<std::string> extra = {}) {
    // Rewrites the signed-in config on every call, pointing at this test's fake server.
    testsupport::WriteSignedInConfig(dir_.Join("config.json"), server_.URL(), "agent");
    ProcOptions opts;
    opts.args = {testsupport::KivoBinary(), "mcp"};
    opts.args.insert(opts.args.end(), extra.begin(), extra.end());
    opts.env = {{"HOME", dir_.Path()},
                {"KIVO_CONFIG", dir_.Join("config.json")},
                {"XDG_CACHE_HOME", dir_.Join("cache")}};
    opts.input = input;
    return testsupport::Run(opts);
  }

  // The tool result of one tools/call line.
  base::Json call(const std::string& name, const std::string& arguments) {
    // Wraps the arguments in one tools/call line with id 1. Only the result member is returned, or
    // null Json when the output does not decode.
    const ProcResult r = mcp(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")" +
                             name + R"(","arguments":)" + arguments + "}}\n");
    EXPECT_EQ(r.status, 0) << r.err;
    auto j = base::Decode(r.out);
    EXPECT_TRUE(j) << r.out;
    return j ? (*j)["result"] : base::Json();
  }

  testsupport::TempDir dir_;
  FakeServer server_;
};

TEST_F(MCP, AnswersLineByLineExactly) {
  struct Case {
    std::string in;
    std::string out;  // "" when no answer is due
  };
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":1,"method":"initialize"})",
       R"({"jsonrpc":"2.0","id":1,"result":{"capabilities":{"tools":{}},"protocolVersion":"2025-06-18","serverInfo":{"name":"kivocloud","version":"1"}}})"},
      {R"({"jsonrpc":"2.0","id":2,"method":"initialize","params":{"protocolVersion":"2024-11-05","capabilities":{}}})",
       R"({"jsonrpc":"2.0","id":2,"result":{"capabilities":{"tools":{}},"protocolVersion":"2024-11-05","serverInfo":{"name":"kivocloud","version":"1"}}})"},
      {R"({"jsonrpc":"2.0","id":"abc","method":"ping"})",
       R"({"jsonrpc":"2.0","id":"abc","result":{}})"},
      {R"({"jsonrpc":"2.0","id":null,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":null,"result":{}})"},
      {R"({"id": 12345678901234567890123 ,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":12345678901234567890123,"result":{}})"},  // echoed byte for byte
      {R"({"id":1.50,"method":"ping"})", R"({"jsonrpc":"2.0","id":1.50,"result":{}})"},
      {R"({"id":"\u00e9<","method":"ping"})",
       R"({"jsonrpc":"2.0","id":"\u00e9\u003c","result":{}})"},
      {R"({"jsonrpc":"2.0","method":"ping"})", ""},  // a notification is never answered
      {R"({"jsonrpc":"2.0","method":"nope"})", ""},
      {R"({"jsonrpc":"2.0","id":5,"method":"notifications/initialized"})",
       R"({"jsonrpc":"2.0","id":5})"},
      {R"({"jsonrpc":"2.0","id":6,"method":"resources/list"})",
       R"({"jsonrpc":"2.0","id":6,"error":{"code":-32601,"message":"unknown method: resources/list"}})"},
      {R"([{"jsonrpc":"2.0","id":7,"method":"ping"}])", ""},  // batches are not served
      {"not json", ""},
      {"", ""},
      {R"({"id":8,"method":3})", ""},
      {"{\"id\":9,\"method\":\"ping\"}\r", R"({"jsonrpc":"2.0","id":9,"result":{}})"},
  };
  // All cases go through a single process, so the answers must come out in the same order as the
  // lines, with silent lines leaving no gap.
  std::string input, want;
  for (const auto& c : cases) {
    input += c.in + "\n";
    if (!c.out.empty()) {
      want += c.out + "\n";
    }
  }
  // The last line may lack its line feed.
  input += R"({"id":"last","method":"ping"})";
  want += R"({"jsonrpc":"2.0","id":"last","result":{}})"
          "\n";
  const ProcResult r = mcp(input);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, want);
  EXPECT_EQ(r.err, "");
  // None of these methods reaches the service.
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(MCP, ToolsListHasSevenToolsInOrderWithSortedKeys) {
  const ProcResult r = mcp(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"
                           "\n");
  ASSERT_EQ(r.status, 0);
  auto j = base::Decode(r.out);
  ASSERT_TRUE(j);
  const auto& tools = (*j)["result"]["tools"];
  std::vector<std::string> names;
  for (const auto& t : tools) {
    names.push_back(t["name"]);
  }
  EXPECT_EQ(names,
            (std::vector<std::string>{"search_entries", "read_entry", "recent_entries", "list_tags",
                                      "search_knowledge", "read_knowledge", "capture"}));
  // The exact substring shows that object keys are written in sorted order: description,
  // inputSchema, name.
  EXPECT_NE(r.out.find(R"({"description":"The user's tags with slugs and hierarchy. Tags carrying )"
                       R"(instructions define behaviors that run on new captures.","inputSchema":)"
                       R"({"properties":{},"type":"object"},"name":"list_tags"})"),
            std::string::npos);
  EXPECT_NE(
      r.out.find(R"("inputSchema":{"properties":{"kind":{"description":"Optional filter: )"
                 R"(note, todo, word or grammar.","type":"string"},"limit":{"description":)"
                 R"("Max results, 1-20. Default 8.","type":"integer"},"query":{"description":)"
                 R"("Words to look for; two or three match more than a sentence.","type":)"
                 R"("string"}},"required":["query"],"type":"object"},"name":"search_entries"})"),
      std::string::npos);
  // recent_entries and list_tags take no required argument.
  EXPECT_FALSE(tools[2]["inputSchema"].contains("required"));
  EXPECT_FALSE(tools[3]["inputSchema"].contains("required"));
}

TEST_F(MCP, ParameterErrorsAreRPCErrors) {
  struct Case {
    std::string params;
    std::string message;
  };
  // Decoding errors name the path of the offending field. An unknown tool is reported with the
  // same -32602 code, as the loop checks for every case.
  const Case cases[] = {
      {R"({"name":"search_entries","arguments":{"query":"x","limit":5.5}})",
       "invalid params: decode arguments.limit: expected an integer, got number"},
      {R"({"name":"search_entries","arguments":{"query":"x","limit":"5"}})",
       "invalid params: decode arguments.limit: expected an integer, got string"},
      {R"({"name":"read_entry","arguments":{"id":true}})",
       "invalid params: decode arguments.id: expected an integer, got boolean"},
      {R"("just a string")", "invalid params: decode params: expected an object, got string"},
      {R"({"name":"drop_tables"})", "unknown tool: drop_tables"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params);
    const ProcResult r =
        mcp(R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":)" + c.params + "}\n");
    auto j = base::Decode(r.out);
    ASSERT_TRUE(j) << r.out;
    EXPECT_EQ((*j)["error"]["code"], -32602);
    EXPECT_EQ((*j)["error"]["message"], c.message);
    EXPECT_FALSE(j->contains("result"));
  }
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(MCP, SearchEntriesLimitsFiltersAndJoinsExcerpts) {
  // The four hits cover snippets present, an empty occurrences list, occurrences null with an
  // empty lead, and occurrences missing.
  server_.Answer(
      "GET", "/v1/entries/search",
      {200,
       R"([{"id":1,"kind":"note","title":"A","lead":"lead a","occurrences":[{"snippet":"s1"},{"snippet":"s2"}]},)"
       R"({"id":2,"kind":"todo","title":"B","lead":"lead b","occurrences":[]},)"
       R"({"id":3,"kind":"todo","title":"C","lead":"","occurrences":null},)"
       R"({"id":4,"kind":"todo","title":"D","lead":"lead d"}])"});
  struct Case {
    std::string args;
    std::string query;  // what the service was asked
    std::string rows;
  };
  // The service is asked for three times the wanted count. The default 8 gives 24, 0 or negative
  // falls back to 24, 50 is capped at 20 and gives 60, and 2 gives 6. Rows are then filtered by
  // kind, compared case-sensitively, and cut to the limit. The excerpt joins snippets with " … ",
  // falls back to the lead, and is dropped when both are empty.
  const Case cases[] = {
      {R"({"query":"milk"})", "limit=24&q=milk",
       R"([{"id":1,"kind":"note","title":"A","excerpt":"s1 … s2"},{"id":2,"kind":"todo","title":"B","excerpt":"lead b"},)"
       R"({"id":3,"kind":"todo","title":"C"},{"id":4,"kind":"todo","title":"D","excerpt":"lead d"}])"},
      {R"({"query":" two words ","limit":0})", "limit=24&q=+two+words+", ""},
      {R"({"query":"x","limit":-3})", "limit=24&q=x", ""},
      {R"({"query":"x","limit":50})", "limit=60&q=x", ""},
      {R"({"query":"x","kind":"todo","limit":2})", "limit=6&q=x",
       R"([{"id":2,"kind":"todo","title":"B","excerpt":"lead b"},{"id":3,"kind":"todo","title":"C"}])"},
      {R"({"query":"x","kind":"Todo"})", "limit=24&q=x", "[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const base::Json result = call("search_entries", c.args);
    EXPECT_EQ(result["isError"], false) << result.dump();
    EXPECT_EQ(server_.Requests().back().path, "/v1/entries/search?" + c.query);
    // An empty rows value means only the request sent is checked.
    if (!c.rows.empty()) {
      EXPECT_EQ(result["content"][0]["text"], c.rows);
    }
  }
}

TEST_F(MCP, BlankQueriesAndServiceErrorsAreToolErrors) {
  for (const char* tool : {"search_entries", "search_knowledge"}) {
    SCOPED_TRACE(tool);
    // A query of only spaces is a tool error (isError true), not an RPC error, and no request is
    // sent.
    const base::Json result = call(tool, R"({"query":"   "})");
    EXPECT_EQ(result["isError"], true);
    EXPECT_EQ(result["content"][0]["text"], "query is required");
  }
  EXPECT_TRUE(server_.Requests().empty());

  server_.Answer("GET", "/v1/entries/9", {404, R"({"message":"entry not found"})"});
  const base::Json missing = call("read_entry", R"({"id":9})");
  EXPECT_EQ(missing["isError"], true);
  // The service's status and message field become the tool's text.
  EXPECT_EQ(missing["content"][0]["text"], "http 404: entry not found");
  EXPECT_EQ(base::EncodeCompact(missing),
            R"({"content":[{"text":"http 404: entry not found","type":"text"}],"isError":true})");
}

TEST_F(MCP, ReadToolsPassRecordsOn) {
  server_.Answer(
      "GET", "/v1/entries",
      {200,
       R"({"items":[{"id":5,"kind":"todo","title":"t","payload":{"text":"t"},)"
       R"("plain_text":"t","is_favorite":false,"is_done":false,)"
       R"("created_at":"2026-01-01T00:00:00Z","updated_at":"2026-01-01T00:00:00Z"}],"total":1})"});
  base::Json result = call("recent_entries", R"({"kind":"todo","limit":3})");
  EXPECT_EQ(server_.Requests().back().path, "/v1/entries?kind=todo&limit=3");
  // The text content is itself JSON that holds the records.
  auto items = base::Decode(result["content"][0]["text"].get<std::string>());
  ASSERT_TRUE(items);
  EXPECT_EQ((*items)[0]["id"], 5);
  // folder_id was absent from the reply but comes out as null.
  EXPECT_EQ((*items)[0]["folder_id"], nullptr);

  server_.Answer("GET", "/v1/knowledge",
                 {200, R"({"items":[{"zeta":1,"id":2,"title":"T<>"}],"total":1})"});
  result = call("search_knowledge", R"({"query":"style","limit":11})");
  // A limit of 11 is capped to 10, and 0 falls back to 5, as the next call shows.
  EXPECT_EQ(server_.Requests().back().path, "/v1/knowledge?limit=10&q=style");
  // Records keep unknown fields such as zeta. Keys are sorted and < and > are escaped.
  EXPECT_EQ(result["content"][0]["text"], R"([{"id":2,"title":"T\u003c\u003e","zeta":1}])");

  call("search_knowledge", R"({"query":"style","limit":0})");
  EXPECT_EQ(server_.Requests().back().path, "/v1/knowledge?limit=5&q=style");

  server_.Answer("GET", "/v1/tags", {200, "[]"});
  result = call("list_tags", "{}");
  EXPECT_EQ(result["content"][0]["text"], "[]");

  server_.Answer("GET", "/v1/knowledge/0", {404, R"({"message":"not found"})"});
  result = call("read_knowledge", "{}");  // no id asks for id 0
  EXPECT_EQ(result["content"][0]["text"], "http 404: not found");
}

TEST_F(MCP, CaptureSavesThroughThePipelineAndWritesOnlyTheAnswer) {
  // Echoes the kind and title kivo sent, so the answer shows what the capture decided.
  server_.Handle("POST", "/v1/entries", [](const Recorded& r) {
    auto req = *base::Decode(r.body);
    return Reply{201,
                 R"({"id":42,"kind":")" + req["kind"].get<std::string>() + R"(","title":")" +
                     req["title"].get<std::string>() +
                     R"(","payload":{},"plain_text":"","is_favorite":false,"is_done":false,)"
                     R"("created_at":"2026-01-01T00:00:00Z","updated_at":"2026-01-01T00:00:00Z"})"};
  });
  const ProcResult r = mcp(
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"capture","arguments":{"text":"buy stamps #todo"}}})"
      "\n");
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  auto j = base::Decode(r.out);
  ASSERT_TRUE(j) << r.out;
  // Exactly one line of output: nothing but the answer reaches standard output.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
  auto text = base::Decode((*j)["result"]["content"][0]["text"].get<std::string>());
  ASSERT_TRUE(text);
  EXPECT_EQ((*text)["Entry"]["kind"], "todo");
  EXPECT_EQ((*text)["Entry"]["id"], 42);
  EXPECT_TRUE((*text)["Behavior"].is_null());
}

TEST_F(MCP, HostileInputNeverCrashesOrWedges) {
  std::string input;
  // None of the first two lines is answered; the process must only survive them and go on.
  input += std::string(200000, '[') + "\n";  // deep nesting
  input += R"({"id":1,"method":"ping","params":)" + std::string(5000, '{') + "\n";
  input += "{\"id\":\"\xff\xfe\",\"method\":\"ping\"}\n";  // invalid UTF-8
  input +=
      R"({"id":2,"method":"tools/call","params":{"name":"read_entry","arguments":{"id":1e999}}})"
      "\n";
  input += R"({"id":3,"method":"ping"})"
           "\n";
  const ProcResult r = mcp(input);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(r.timed_out);
  // Each invalid byte in the id comes back as U+FFFD.
  EXPECT_NE(r.out.find("{\"jsonrpc\":\"2.0\",\"id\":\"\xef\xbf\xbd\xef\xbf\xbd\",\"result\":{}}\n"),
            std::string::npos);
  // An id of 1e999 does not fit an integer and is reported as invalid params.
  EXPECT_NE(r.out.find(R"({"jsonrpc":"2.0","id":2,"error":{"code":-32602,)"), std::string::npos);
  EXPECT_TRUE(r.out.ends_with(R"({"jsonrpc":"2.0","id":3,"result":{}})"
                              "\n"))
      << r.out;

  // A line over 8 MiB is skipped like any other bad line, even a request, and the server goes
  // on; so is one that the input ends in.
  const std::string padding(8 * 1024 * 1024, 'x');
  const ProcResult big =
      mcp(R"({"id":1,"method":"ping"})"
          "\n"
          R"({"id":2,"method":"ping","params":{"pad":")" +
          padding + "\"}}\n" + R"({"id":3,"method":"ping"})" + "\n" + padding + "y");
  EXPECT_EQ(big.status, 0) << big.err;
  EXPECT_EQ(big.out, R"({"jsonrpc":"2.0","id":1,"result":{}})"
                     "\n"
                     R"({"jsonrpc":"2.0","id":3,"result":{}})"
                     "\n");
  EXPECT_EQ(big.err, "");
}

TEST_F(MCP, HelpNeedsNoClient) {
  ProcOptions opts;
  // --help is honoured even after an extra word.
  opts.args = {testsupport::KivoBinary(), "mcp", "x", "--help"};
  opts.env = {{"KIVO_CONFIG", dir_.Path()}};  // a directory: loading it would fail
  const ProcResult r = testsupport::Run(opts);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.starts_with("kivo mcp — expose your kivocloud data to an AI agent\n\n"));
  // The help text is exactly 17 lines.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 17);
  EXPECT_TRUE(r.out.ends_with("       search_knowledge, read_knowledge, capture.\n"));

  // Without --help, the same unloadable config makes the command fail.
  opts.args = {testsupport::KivoBinary(), "mcp"};
  const ProcResult bad = testsupport::Run(opts);
  EXPECT_EQ(bad.status, 1);  // the configuration cannot be loaded
}

}  // namespace
