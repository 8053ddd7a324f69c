#include <fmt/format.h>

#include "base/codec.h"
#include "base/flags.h"
#include "base/json.h"
#include "cmd/cmd.h"
#include "cmd/entryops.h"
#include "cmd/helpers.h"
#include "output/output.h"
#include "output/render.h"
#include "tui/entries.h"

namespace cmd {

const base::FlagSetDecl kTodosFlags = {"todos",
                                       {{"done", false, "show done todos"},
                                        {"all", false, "show both open and done"},
                                        {"tag", std::string(""), "filter by tag id or slug"},
                                        {"limit", 100, "max rows"},
                                        {"offset", 0, "skip n rows"}}};

namespace {

base::Status listTodos(const base::Context& ctx, const std::vector<std::string>& words) {
  base::FlagSet fs(kTodosFlags);
  bool* done = fs.Var<bool>("done");
  bool* all = fs.Var<bool>("all");
  std::string* tag = fs.Var<std::string>("tag");
  int* limit = fs.Var<int>("limit");
  int* offset = fs.Var<int>("offset");
  KIVO_TRY(fs.Parse(words));
  KIVO_ASSIGN_OR_RETURN(auto c, newClient());

  client::EntryQuery q;
  q.kind = domain::kKindTodo;
  q.limit = *limit;
  q.offset = *offset;
  if (!*all) {
    q.done = *done;
  }
  // A tag id or slug is resolved to an id before the query runs; if it cannot be resolved, the
  // command ends with that error.
  if (!tag->empty()) {
    KIVO_ASSIGN_OR_RETURN(auto id, resolveTag(ctx, *c, *tag));
    q.tag_id = id;
  }

  // The browser receives the query's values, so it applies the same kind, tag, done, limit and
  // offset filters.
  if (output::Interactive()) {
    return browse(ctx, std::move(c),
                  [&](client::Client& cl) { return tui::NewTodoSource(cl, q.Values()); });
  }
  KIVO_ASSIGN_OR_RETURN(auto page, client::ListEntries(ctx, *c, q));
  if (output::JSONMode) {
    return output::JSONOut(base::EncodeFields(page));
  }
  if (page.items.empty()) {
    output::Out(output::Dim("(no todos)") + "\n");
    return base::Ok();
  }
  output::Out(output::Todos(page.items));
  // The note compares the rows shown with the total count.
  output::Out(moreRowsNote(page.items.size(), page.total, "--offset/--limit"));
  return base::Ok();
}

base::Status setDone(const base::Context& ctx, const std::vector<std::string>& words,
                     const std::string& verb, bool done) {
  // The id is checked before the configuration is read.
  KIVO_ASSIGN_OR_RETURN(auto id, parseEntryID(words, "kivo todos " + verb + " <id>"));
  KIVO_ASSIGN_OR_RETURN(auto c, newClient());
  base::Json body = base::Json::object();
  body["is_done"] = done;
  KIVO_ASSIGN_OR_RETURN(auto e, client::PatchEntry(ctx, *c, id.first, body));
  if (output::JSONMode) {
    return output::JSONOut(e.ToJSON());
  }
  output::Out(output::Todo(e));
  return base::Ok();
}

}  // namespace

base::Status Todos(const base::Context& ctx, const std::vector<std::string>& words) {
  if (!words.empty() && (words[0] == "done" || words[0] == "open")) {
    // The verb is dropped before parsing; "done" sets is_done to true and "open" sets it to false.
    return setDone(ctx, {words.begin() + 1, words.end()}, words[0], words[0] == "done");
  }
  return listTodos(ctx, words);
}

}  // namespace cmd
