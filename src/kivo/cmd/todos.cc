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

base::Result<Reply> TodosList(const Call& call) {
  base::FlagSet fs(kTodosFlags);
  const bool* done = fs.Var<bool>("done");
  const bool* all = fs.Var<bool>("all");
  const std::string* tag = fs.Var<std::string>("tag");
  const int* limit = fs.Var<int>("limit");
  const int* offset = fs.Var<int>("offset");
  KIVO_TRY(fs.Parse(call.words));
  KIVO_ASSIGN_OR_RETURN(std::shared_ptr<client::Client> c, call.Client());

  client::EntryQuery q;
  q.kind = domain::kKindTodo;
  q.limit = *limit;
  q.offset = *offset;
  // With --all the done field stays unset, so both states match and --done is ignored; otherwise
  // done is true with --done and false without it.
  if (!*all) {
    q.done = *done;
  }
  if (!tag->empty()) {
    // A tag given by id or slug is resolved to its id before the query is used; a failed lookup
    // ends the command with that error.
    KIVO_ASSIGN_OR_RETURN(auto id, resolveTag(call.ctx, *c, *tag));
    q.tag_id = id;
  }

  const base::Context& ctx = call.ctx;
  // ctx is captured by reference while c and q are copied, so the Context behind call must outlive
  // the returned Reply and its closures.
  return Reply{.browse =
                   [&ctx, c, q] {
                     return browse(ctx, c, [&q](client::Client& cl) {
                       return tui::NewTodoSource(cl, q.Values());
                     });
                   },
               .fetch = [&ctx, c, q]() -> base::Result<Reply> {
                 // The list request runs only when fetch is called, not when the Reply is built.
                 KIVO_ASSIGN_OR_RETURN(auto page, client::ListEntries(ctx, *c, q));
                 return Reply{.records = [page] { return base::EncodeFields(page); },
                              .text =
                                  [page] {
                                    if (page.items.empty()) {
                                      output::Out(output::Dim("(no todos)") + "\n");
                                      return;
                                    }
                                    output::Out(output::Todos(page.items));
                                    // The note gets the number of rows shown, the server's total
                                    // and the flags that page further.
                                    output::Out(moreRowsNote(page.items.size(), page.total,
                                                             "--offset/--limit"));
                                  }};
               }};
}

base::Result<Reply> TodosSetDone(const Call& call) {
  // The id is checked before the configuration is read.
  KIVO_ASSIGN_OR_RETURN(auto id, parseEntryID(call.words, "kivo todos " + call.word + " <id>"));
  KIVO_ASSIGN_OR_RETURN(auto c, call.Client());
  base::Json body = base::Json::object();
  // The sub-word sets the value: "done" gives is_done true, and any other word, such as "open",
  // gives false.
  body["is_done"] = call.word == "done";
  KIVO_ASSIGN_OR_RETURN(auto e, client::PatchEntry(call.ctx, *c, id.first, body));
  return Reply{.records = [e] { return e.ToJSON(); },
               .text = [e] { output::Out(output::Todo(e)); }};
}

}  // namespace cmd
