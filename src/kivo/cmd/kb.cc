/*
 * Implements the kb subcommands over knowledge pages: listing (browser or static page), search,
 * show, add, edit and remove. Each handler reads the Call's words and answers with a Reply whose
 * records and text closures print the result. Add and edit share readBody, which takes page text
 * from a flag, a file or piped input, and resolveTagList for comma-separated tag references. Both
 * read the text before resolving tags, so a tag error comes after the input is consumed. Show and
 * edit end in pageReply.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include <fmt/format.h>

#include "base/codec.h"
#include "base/files.h"
#include "base/flags.h"
#include "base/json.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "client/service.h"
#include "cmd/cmd.h"
#include "cmd/entryops.h"
#include "cmd/helpers.h"
#include "output/knowledge.h"
#include "output/output.h"
#include "tui/knowledge.h"

namespace cmd {

// Only the static listing reads these; the browser is built without them.
const base::FlagSetDecl kKbListFlags = {"kb list",
                                        {{"limit", 50, "max rows"}, {"offset", 0, "skip n rows"}}};

const base::FlagSetDecl kKbAddFlags = {
    "kb add",
    {{"body", std::string(""), "page text (or use --file, or pipe stdin)"},
     {"file", std::string(""), "read the page text from a file ('-' for stdin)"},
     {"tag", std::string(""),
      "attach to tags (comma-separated slugs); attached pages go into those tags' behaviors"}}};

const base::FlagSetDecl kKbEditFlags = {
    "kb edit",
    {{"title", std::string(""), "new title"},
     {"body", std::string(""), "replace the page text"},
     {"file", std::string(""), "replace the page text from a file ('-' for stdin)"},
     {"tag", std::string(""), "replace attachments (comma-separated slugs, or 'none')"}}};

namespace {

using TagIDs = std::optional<std::vector<int64_t>>;

// The page id in words[0]; further words are ignored. Fails with "usage: USAGE".
base::Result<int64_t> kbID(const std::vector<std::string>& words, const std::string& usage) {
  if (words.empty()) {
    return base::Error("usage: " + usage);
  }
  auto id = parseInt64(words[0]);
  if (!id) {
    // A malformed id gives the same usage error as a missing one, unlike parseEntryID's "invalid
    // id".
    return base::Error("usage: " + usage);
  }
  return *id;
}

// Whether standard input is a pipe or a redirected file worth reading: false for a terminal
// (any character device) and when its status cannot be read.
bool stdinHasText() {
  struct stat st {};
  if (::fstat(STDIN_FILENO, &st) != 0) {
    return false;
  }
  // /dev/null is a character device too, so input redirected from it counts as no text.
  return !S_ISCHR(st.st_mode);
}

// The page text: --body as given, else --file ("-" for standard input), else standard input
// when it is not a terminal, else empty.
base::Result<std::string> readBody(const base::Context& ctx, const std::string& body,
                                   const std::string& file) {
  // The sources are tried in order, so --body wins over --file when both are given: --body x
  // --file y gives "x".
  if (!body.empty()) {
    return body;
  }
  // readInput waits for the end of input, so "-" on a terminal reads until end-of-file is typed.
  if (file == "-") {
    return readInput(ctx);
  }
  if (!file.empty()) {
    return base::ReadFile(file);
  }
  // Without this check, an add with no body on a terminal would wait for typed input; here it gets
  // "" and KnowledgeAdd reports an empty page.
  if (!stdinHasText()) {
    return std::string();
  }
  return readInput(ctx);
}

// The tag ids of a comma-separated list of tag ids, slugs or names, in order; null when the
// list names none. Fails with the first reference that resolves to no tag.
base::Result<TagIDs> resolveTagList(const base::Context& ctx, client::Client& c,
                                    const std::string& list) {
  // An empty or all-space list gives null rather than an empty list; KnowledgeEdit relies on this
  // difference to leave attachments unchanged.
  if (base::TrimSpace(list).empty()) {
    return TagIDs();
  }
  std::vector<int64_t> ids;
  for (std::string_view piece : base::Split(list, ",")) {
    // "#a, #b" names a and b: the hash sign may follow the space after a comma.
    piece = base::TrimSpace(piece);
    if (piece.starts_with('#')) {
      piece.remove_prefix(1);
    }
    // Trimmed a second time so "# a" also names a; only one leading hash is removed, so "##a"
    // looks up "#a".
    piece = base::TrimSpace(piece);
    if (piece.empty()) {
      continue;
    }
    KIVO_ASSIGN_OR_RETURN(auto id, resolveTag(ctx, c, std::string(piece)));
    ids.push_back(id);
  }
  // A list such as " , # " names nothing and also gives null.
  if (ids.empty()) {
    return TagIDs();
  }
  return TagIDs(std::move(ids));
}

// "(N chars)" of the saved body's bytes, with the number of tags the page now has when any
// tag was asked for.
std::string kbSizeNote(const domain::KnowledgeDoc& page, bool tagsSent) {
  // E.g. a 1200-byte body on a page with two tags gives "(1200 chars, attached to 2 tag(s))"; a
  // page with no tag list counts 0.
  std::string note = fmt::format("({} chars", page.body.size());
  if (tagsSent) {
    note += fmt::format(", attached to {} tag(s)", page.tags ? page.tags->size() : 0);
  }
  return note + ")";
}

// The page in full, or its record.
Reply pageReply(const domain::KnowledgeDoc& page) {
  return Reply{
      .records = [page] { return page.ToJSON(); },
      .text = [page] { output::Out(output::KnowledgeShow(page, output::TerminalWidth())); }};
}

}  // namespace

base::Result<Reply> KnowledgeList(const Call& call) {
  KIVO_ASSIGN_OR_RETURN(std::shared_ptr<client::Client> c, call.Client());
  base::FlagSet fs(kKbListFlags);
  const int* limit = fs.Var<int>("limit");
  const int* offset = fs.Var<int>("offset");
  KIVO_TRY(fs.Parse(call.words));
  const base::Context& ctx = call.ctx;
  // The browser is built without limit and offset; only the fetch reads them, copied by value
  // since fs ends with this call.
  return Reply{
      .browse =
          [&ctx, c] {
            return browse(ctx, c, [](client::Client& cl) { return tui::NewKnowledgeSource(cl); });
          },
      .fetch = [&ctx, c, limit = *limit, offset = *offset]() -> base::Result<Reply> {
        KIVO_ASSIGN_OR_RETURN(auto page, client::ListKnowledge(ctx, *c, limit, offset));
        return Reply{.records = [page] { return base::EncodeFields(page); },
                     .text =
                         [page] {
                           if (page.items.empty()) {
                             output::Out(output::Dim("(no knowledge pages — add one with `kivo kb "
                                                     "add \"Title\" --file notes.md`)") +
                                         "\n");
                             return;
                           }
                           output::Out(output::KnowledgeList(page.items));
                           // E.g. 50 items of 73 adds "showing 50 of 73"; unlike moreRowsNote, no
                           // paging hint is given.
                           if (static_cast<int64_t>(page.items.size()) < page.total) {
                             output::Out(output::Dim(fmt::format("\nshowing {} of {}",
                                                                 page.items.size(), page.total)) +
                                         "\n");
                           }
                         }};
      }};
}

base::Result<Reply> KnowledgeSearch(const Call& call) {
  KIVO_ASSIGN_OR_RETURN(auto c, call.Client());
  // All words form the query, so no quoting is needed: kb search rust traits searches "rust
  // traits".
  const std::string query(base::TrimSpace(base::Join(call.words, " ")));
  if (query.empty()) {
    return base::Error("usage: kivo kb search <query>");
  }
  KIVO_ASSIGN_OR_RETURN(auto items, client::SearchKnowledge(call.ctx, *c, query, std::nullopt));
  std::vector<domain::KnowledgeHit> hits;
  // A null items value is left undecoded and gives no hits, as an empty list does.
  if (!items.is_null()) {
    auto decoded = base::DecodeList<domain::KnowledgeHit>(items);
    if (!decoded) {
      return base::Error::Wrap("decode knowledge list: " + decoded.error().Message(),
                               decoded.error());
    }
    hits = std::move(*decoded);
  }
  const bool none = items.is_null();
  return Reply{.records =
                   [hits, none] {
                     base::Json answer = base::Json::object();
                     // The JSON answer keeps that null apart from an empty list, while the text
                     // shows "(nothing matched)" for both.
                     answer["items"] = none ? base::Json(nullptr) : base::FieldJSON(hits);
                     return answer;
                   },
               .text =
                   [hits] {
                     if (hits.empty()) {
                       output::Out(output::Dim("(nothing matched)") + "\n");
                       return;
                     }
                     output::Out(output::KnowledgeMatches(hits, output::TerminalWidth()));
                   }};
}

base::Result<Reply> KnowledgeShow(const Call& call) {
  KIVO_ASSIGN_OR_RETURN(auto c, call.Client());
  KIVO_ASSIGN_OR_RETURN(auto id, kbID(call.words, "kivo kb show <id>"));
  KIVO_ASSIGN_OR_RETURN(auto page, client::GetKnowledge(call.ctx, *c, id));
  return pageReply(page);
}

base::Result<Reply> KnowledgeAdd(const Call& call) {
  KIVO_ASSIGN_OR_RETURN(auto c, call.Client());
  base::FlagSet fs(kKbAddFlags);
  const std::string* body = fs.Var<std::string>("body");
  const std::string* file = fs.Var<std::string>("file");
  const std::string* tag = fs.Var<std::string>("tag");
  KIVO_ASSIGN_OR_RETURN(auto rest, parseFlags(fs, call.words));
  apitypes::CreateKnowledgeRequest req;
  // The title is every positional word joined by spaces, so flags may stand anywhere among its
  // words.
  req.title = std::string(base::TrimSpace(base::Join(rest, " ")));
  if (req.title.empty()) {
    return base::Error(
        "usage: kivo kb add \"Title\" [--file page.md|--body TEXT] [--tag slug,...]");
  }
  KIVO_ASSIGN_OR_RETURN(auto text, readBody(call.ctx, *body, *file));
  // A body of only whitespace is refused, but an accepted body is sent untrimmed.
  if (base::TrimSpace(text).empty()) {
    return base::Error("kb add: the page is empty (pass --body, --file, or pipe text in)");
  }
  req.body = std::move(text);
  // Tags are resolved after the body is read, so a bad tag fails after standard input was consumed
  // and before anything is created.
  KIVO_ASSIGN_OR_RETURN(auto tagIDs, resolveTagList(call.ctx, *c, *tag));
  req.tag_ids = std::move(tagIDs);
  KIVO_ASSIGN_OR_RETURN(auto page, client::CreateKnowledge(call.ctx, *c, req));
  // True only when at least one tag id was sent; the note then counts the tags the saved page
  // reports.
  const bool tagsSent = req.tag_ids && !req.tag_ids->empty();
  return Reply{
      .records = [page] { return page.ToJSON(); },
      .text =
          [page, tagsSent] {
            output::Out(output::Format("{} knowledge #{}: {} {}\n", output::Green("Saved"), page.id,
                                       page.title, output::Dim(kbSizeNote(page, tagsSent))));
          }};
}

base::Result<Reply> KnowledgeEdit(const Call& call) {
  KIVO_ASSIGN_OR_RETURN(auto c, call.Client());
  base::FlagSet fs(kKbEditFlags);
  const std::string* title = fs.Var<std::string>("title");
  const std::string* body = fs.Var<std::string>("body");
  const std::string* file = fs.Var<std::string>("file");
  const std::string* tag = fs.Var<std::string>("tag");
  KIVO_ASSIGN_OR_RETURN(auto rest, parseFlags(fs, call.words));
  // The id is the first positional word; any others are ignored.
  KIVO_ASSIGN_OR_RETURN(
      auto id, kbID(rest, "kivo kb edit <id> [--title T] [--body TEXT|--file F] [--tag slug,...]"));
  apitypes::UpdateKnowledgeRequest req;
  // An empty --title leaves the title unchanged, so a title cannot be set to empty.
  if (!title->empty()) {
    req.title = *title;
  }
  // Standard input is read only when asked for: an edit without new text keeps the body.
  if (!body->empty() || !file->empty()) {
    // Since --body or --file is set, readBody reads standard input here only when --file is "-";
    // an empty file sets an empty body.
    KIVO_ASSIGN_OR_RETURN(auto text, readBody(call.ctx, *body, *file));
    req.body = std::move(text);
  }
  // "none" sends an empty list, replacing the attachments with none; a list that names nothing
  // leaves tag_ids unset and the attachments unchanged.
  if (*tag == "none") {
    req.tag_ids = std::vector<int64_t>();
  } else if (!tag->empty()) {
    KIVO_ASSIGN_OR_RETURN(auto tagIDs, resolveTagList(call.ctx, *c, *tag));
    req.tag_ids = std::move(tagIDs);
  }
  // Checked before the update, so an edit with only an id fails without calling the service.
  if (!req.title && !req.body && !req.tag_ids) {
    return base::Error("kb edit: nothing to change");
  }
  KIVO_ASSIGN_OR_RETURN(auto page, client::UpdateKnowledge(call.ctx, *c, id, req));
  return pageReply(page);
}

base::Result<Reply> KnowledgeRemove(const Call& call) {
  KIVO_ASSIGN_OR_RETURN(auto c, call.Client());
  // Words after the id are ignored.
  KIVO_ASSIGN_OR_RETURN(auto id, kbID(call.words, "kivo kb rm <id>"));
  KIVO_TRY(client::DeleteKnowledge(call.ctx, *c, id));
  // The same line under --json: a deletion has no record to show.
  return TextReply(
      [id] { output::Out(output::Dim(fmt::format("deleted knowledge #{}", id)) + "\n"); });
}

}  // namespace cmd
