/*
 * Implements the "kivo tags" subcommands: list, create, rename, move, edit and rm. Each handler
 * builds the client, turns id-or-slug words into ids with resolveTag, and sends one create, update
 * or delete request. After every successful change it drops the client's tag cache, so later
 * lookups see the new state. rename, move and edit all go through patchTag, which shows the tag as
 * the service returns it; every handler returns a Reply with a JSON records form and a text form.
 */
#include <fmt/format.h>

#include "apitypes/tag.h"
#include "base/flags.h"
#include "base/json.h"
#include "client/service.h"
#include "cmd/cmd.h"
#include "cmd/entryops.h"
#include "cmd/helpers.h"
#include "output/output.h"
#include "output/review.h"

namespace cmd {

// Declares no flags, so any flag given to "tags list" is refused by Parse.
const base::FlagSetDecl kTagsListFlags = {"tags list", {}};

const base::FlagSetDecl kTagsCreateFlags = {
    "tags create",
    {{"parent", std::string(""), "parent tag (id, slug, or 'root' for top-level)"},
     {"color", std::string(""), "hex color, e.g. #FF5733"},
     {"instructions", std::string(""), "per-tag LLM instructions"}}};

const base::FlagSetDecl kTagsEditFlags = {
    "tags edit",
    {{"color", std::string(""), "hex color (use 'clear' to remove)"},
     {"instructions", std::string(""), "per-tag LLM instructions (use 'clear' to remove)"}}};

namespace {

constexpr const char* kCreateUsage =
    "usage: kivo tags create <name> [--parent X] [--color HEX] [--instructions TEXT]";
constexpr const char* kRenameUsage = "usage: kivo tags rename <id-or-slug> <new-name>";
constexpr const char* kMoveUsage =
    "usage: kivo tags move <id-or-slug> <parent-id-or-slug-or-'root'>";
constexpr const char* kEditUsage =
    "usage: kivo tags edit <id-or-slug> [--color HEX|clear] [--instructions TEXT|clear]";
constexpr const char* kRemoveUsage = "usage: kivo tags rm <id-or-slug>";

// The value of a --color or --instructions flag of "tags edit": empty leaves the field as it
// is, "clear" removes it (the service takes the empty string for that).
std::optional<std::string> editValue(const std::string& flag) {
  if (flag.empty()) {
    return std::nullopt;
  }
  return flag == "clear" ? std::string() : flag;
}

// Sends the change (members left null stay as they are), drops the cached tag list and
// shows the tag as it is now.
base::Result<Reply> patchTag(const base::Context& ctx, client::Client& c, int64_t id,
                             const apitypes::UpdateTagRequest& req) {
  KIVO_ASSIGN_OR_RETURN(auto tag, client::UpdateTag(ctx, c, id, req));
  // Dropped only after the update succeeds; a failed update returns first and keeps the cache.
  c.DropTagCache();
  return Reply{.records = [tag] { return tag.ToJSON(); },
               .text =
                   [tag] {
                     // Shows the parent as #id, or as root when the tag has no parent.
                     const std::string parent = tag.parent_tag_id
                                                    ? fmt::format("#{}", *tag.parent_tag_id)
                                                    : std::string("root");
                     output::Println(output::Format(
                         "#{} {}", tag.slug,
                         output::Dim(fmt::format("(id {}, parent {})", tag.id, parent))));
                   }};
}

}  // namespace

base::Result<Reply> TagsList(const Call& call) {
  KIVO_ASSIGN_OR_RETURN(auto c, call.Client());
  // No flags: one given is refused rather than ignored.
  base::FlagSet fs(kTagsListFlags);
  KIVO_TRY(fs.Parse(call.words));
  KIVO_ASSIGN_OR_RETURN(auto tags, client::ListTags(call.ctx, *c));
  return Reply{.records =
                   [tags] {
                     base::Json list = base::Json::array();
                     for (const auto& t : tags) {
                       list.push_back(t.ToJSON());
                     }
                     return list;
                   },
               .text =
                   [tags] {
                     if (tags.empty()) {
                       output::Println(output::Dim("(no tags)"));
                       return;
                     }
                     output::Out(output::TagTree(tags));
                   }};
}

// Only the first positional word becomes the name; later ones are ignored. An empty --parent or
// "root" leaves parent_tag_id unset, so the tag is created at top level, and an empty color or
// instructions is not sent.
base::Result<Reply> TagsCreate(const Call& call) {
  KIVO_ASSIGN_OR_RETURN(auto c, call.Client());
  base::FlagSet fs(kTagsCreateFlags);
  const std::string* parent = fs.Var<std::string>("parent");
  const std::string* color = fs.Var<std::string>("color");
  const std::string* instructions = fs.Var<std::string>("instructions");
  KIVO_ASSIGN_OR_RETURN(auto args, parseFlags(fs, call.words));
  if (args.empty()) {
    return base::Error(kCreateUsage);
  }
  apitypes::CreateTagRequest req;
  req.name = args[0];
  if (!parent->empty() && *parent != "root") {
    KIVO_ASSIGN_OR_RETURN(auto id, resolveTag(call.ctx, *c, *parent));
    req.parent_tag_id = id;
  }
  if (!color->empty()) {
    req.color = *color;
  }
  if (!instructions->empty()) {
    req.instructions = *instructions;
  }
  KIVO_ASSIGN_OR_RETURN(auto tag, client::CreateTag(call.ctx, *c, req));
  c->DropTagCache();
  return Reply{.records = [tag] { return tag.ToJSON(); },
               .text =
                   [tag] {
                     output::Println("created", "#" + tag.slug,
                                     output::Dim(fmt::format("(id {})", tag.id)));
                   }};
}

// Reads call.words directly, with no flag parsing, so the new name is the single word words[1] and
// anything after it is ignored.
base::Result<Reply> TagsRename(const Call& call) {
  KIVO_ASSIGN_OR_RETURN(auto c, call.Client());
  const auto& words = call.words;
  if (words.size() < 2) {
    return base::Error(kRenameUsage);
  }
  KIVO_ASSIGN_OR_RETURN(auto id, resolveTag(call.ctx, *c, words[0]));
  apitypes::UpdateTagRequest req;
  req.name = words[1];
  return patchTag(call.ctx, *c, id, req);
}

base::Result<Reply> TagsMove(const Call& call) {
  KIVO_ASSIGN_OR_RETURN(auto c, call.Client());
  const auto& words = call.words;
  if (words.size() < 2) {
    return base::Error(kMoveUsage);
  }
  KIVO_ASSIGN_OR_RETURN(auto id, resolveTag(call.ctx, *c, words[0]));
  apitypes::UpdateTagRequest req;
  // "root" is matched before resolveTag runs, so it clears the parent instead of being looked up
  // as a slug.
  if (words[1] == "root") {
    req.clear_parent = true;
    return patchTag(call.ctx, *c, id, req);
  }
  KIVO_ASSIGN_OR_RETURN(auto parent, resolveTag(call.ctx, *c, words[1]));
  // Only a tag made its own direct parent is refused here, before any request is sent.
  if (parent == id) {
    return base::Error("a tag cannot be its own parent");
  }
  req.parent_tag_id = parent;
  return patchTag(call.ctx, *c, id, req);
}

// With neither flag given, both members stay nullopt and the request is still sent, showing the
// tag unchanged.
base::Result<Reply> TagsEdit(const Call& call) {
  KIVO_ASSIGN_OR_RETURN(auto c, call.Client());
  base::FlagSet fs(kTagsEditFlags);
  const std::string* color = fs.Var<std::string>("color");
  const std::string* instructions = fs.Var<std::string>("instructions");
  KIVO_ASSIGN_OR_RETURN(auto args, parseFlags(fs, call.words));
  if (args.empty()) {
    return base::Error(kEditUsage);
  }
  KIVO_ASSIGN_OR_RETURN(auto id, resolveTag(call.ctx, *c, args[0]));
  apitypes::UpdateTagRequest req;
  req.color = editValue(*color);
  req.instructions = editValue(*instructions);
  return patchTag(call.ctx, *c, id, req);
}

// Only the first word is used. The cache is dropped after the delete succeeds, and the text shows
// the resolved id rather than the slug.
base::Result<Reply> TagsRemove(const Call& call) {
  KIVO_ASSIGN_OR_RETURN(auto c, call.Client());
  if (call.words.empty()) {
    return base::Error(kRemoveUsage);
  }
  KIVO_ASSIGN_OR_RETURN(auto id, resolveTag(call.ctx, *c, call.words[0]));
  KIVO_TRY(client::DeleteTag(call.ctx, *c, id));
  c->DropTagCache();
  return TextReply([id] { output::Println(output::Dim(fmt::format("deleted tag #{}", id))); });
}

}  // namespace cmd
