/*
 * Routes the words after "feeds" to one of six handlers: the unread stream, saved articles, the
 * subscription list, adding, removing and refreshing. Feeds makes one client before it dispatches.
 * The two reading handlers receive the owning pointer, because on an interactive terminal they
 * give it up to browse with a feed source. Otherwise they fetch one list and print it as JSON or
 * as styled rows. The other handlers only borrow the client.
 */
#include "output/feeds.h"

#include <fmt/format.h>

#include "apitypes/feed.h"
#include "base/codec.h"
#include "base/flags.h"
#include "base/json.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "client/service.h"
#include "cmd/cmd.h"
#include "cmd/entryops.h"
#include "cmd/helpers.h"
#include "domain/feed.h"
#include "output/output.h"
#include "tui/feeds.h"

namespace cmd {

// "limit" reaches only the static listing; the interactive browser never reads it, while "tag" and
// "refresh" apply to both.
const base::FlagSetDecl kFeedsFlags = {"feeds",
                                       {{"tag", std::string(""), "only this source tag"},
                                        {"limit", 30, "max rows (static output only)"},
                                        {"refresh", false, "fetch the sources before reading"}}};

const base::FlagSetDecl kFeedsSavedFlags = {"feeds saved",
                                            {{"tag", std::string(""), "only this source tag"}}};

const base::FlagSetDecl kFeedsAddFlags = {
    "feeds add",
    {{"title", std::string(""), "override the feed's own title"},
     {"tag", std::string(""), "comma-separated tags for grouping"}}};

namespace {

using Owner = std::unique_ptr<client::Client>;
using Words = std::vector<std::string>;

// An empty list stays empty, so begin() + 1 is never taken past the end.
Words rest(const Words& words) {
  return words.empty() ? Words{} : Words(words.begin() + 1, words.end());
}

// feedStream passes saved as false and feedSaved passes true. The owner is moved into browse, so
// callers must not touch it afterwards.
base::Status browseFeed(const base::Context& ctx, Owner& owner, bool saved,
                        const std::string& tag) {
  return browse(ctx, std::move(owner),
                [saved, &tag](client::Client& c) { return tui::NewFeedSource(c, saved, tag); });
}

base::Status feedStream(const base::Context& ctx, Owner& owner, const Words& words) {
  base::FlagSet fs(kFeedsFlags);
  std::string* tag = fs.Var<std::string>("tag");
  int* limit = fs.Var<int>("limit");
  bool* fetchFirst = fs.Var<bool>("refresh");
  KIVO_TRY(fs.Parse(words));
  // The refresh runs before the interactive branch, so the browser sees the fetched items too. A
  // failed refresh ends the command before anything is read.
  if (*fetchFirst) {
    KIVO_TRY(client::RefreshFeeds(ctx, *owner));
  }
  if (output::Interactive()) {
    return browseFeed(ctx, owner, false, *tag);
  }
  // From here on the path is non-interactive, the only one where --limit has any effect.
  client::FeedQuery q;
  q.limit = *limit;
  q.tag = *tag;
  KIVO_ASSIGN_OR_RETURN(auto stream, client::ListFeedItems(ctx, *owner, q));
  if (output::JSONMode) {
    return output::JSONOut(stream.ToJSON());
  }
  // A missing items list and an empty one print the same hint.
  if (!stream.items || stream.items->empty()) {
    output::Out(output::Dim("(nothing unread — try `kivo feeds --refresh`)") + "\n");
    return base::Ok();
  }
  output::Out(output::FeedItems(*stream.items));
  return base::Ok();
}

// Works like feedStream but has no refresh and no limit; only --tag narrows the saved list.
base::Status feedSaved(const base::Context& ctx, Owner& owner, const Words& words) {
  base::FlagSet fs(kFeedsSavedFlags);
  std::string* tag = fs.Var<std::string>("tag");
  KIVO_TRY(fs.Parse(words));
  if (output::Interactive()) {
    return browseFeed(ctx, owner, true, *tag);
  }
  auto saved = client::ListFeedFavorites(ctx, *owner, *tag);
  if (!saved) {
    return saved.error();
  }
  if (output::JSONMode) {
    return output::JSONOut(base::FieldJSON(*saved));
  }
  if (saved->empty()) {
    output::Out(output::Dim("(nothing saved)") + "\n");
    return base::Ok();
  }
  output::Out(output::FeedFavorites(*saved));
  return base::Ok();
}

// Takes no words, so anything after "sources" is ignored.
base::Status feedSources(const base::Context& ctx, client::Client& c) {
  auto sources = client::ListFeedSources(ctx, c);
  if (!sources) {
    return sources.error();
  }
  if (output::JSONMode) {
    return output::JSONOut(base::FieldJSON(*sources));
  }
  if (sources->empty()) {
    output::Out(output::Dim("(no sources — add one with `kivo feeds add <url>`)") + "\n");
    return base::Ok();
  }
  output::Out(output::FeedSources(*sources));
  return base::Ok();
}

base::Status feedAdd(const base::Context& ctx, client::Client& c, const Words& words) {
  base::FlagSet fs(kFeedsAddFlags);
  std::string* title = fs.Var<std::string>("title");
  std::string* tags = fs.Var<std::string>("tag");
  // Only the first positional word is used, as the URL; any further positional words are dropped.
  KIVO_ASSIGN_OR_RETURN(auto positional, parseFlags(fs, words));
  if (positional.empty()) {
    return usage("feeds", "add <url> [--title T] [--tag a,b]");
  }
  apitypes::CreateFeedSourceRequest req;
  req.url = positional[0];
  req.title = *title;
  // Blank pieces are skipped, so --tag " news, ,tech " gives ["news", "tech"]. When every piece is
  // blank, tags stays nullopt and is sent as null rather than as an empty list.
  for (std::string_view piece : base::Split(*tags, ",")) {
    if (const std::string_view t = base::TrimSpace(piece); !t.empty()) {
      if (!req.tags) {
        req.tags.emplace();
      }
      req.tags->emplace_back(t);
    }
  }
  KIVO_ASSIGN_OR_RETURN(auto added, client::CreateFeedSource(ctx, c, req));
  if (output::JSONMode) {
    return output::JSONOut(added.ToJSON());
  }
  output::Out(output::Format("{} {} {}\n", output::Green("Added"), added.title,
                             output::Dim(fmt::format("(id {})", added.id))));
  return base::Ok();
}

base::Status feedRemove(const base::Context& ctx, client::Client& c, const Words& words) {
  // A missing id and a first word that parseInt64 rejects both end in the usage error; words after
  // the id are ignored.
  const std::optional<int64_t> id = words.empty() ? std::nullopt : parseInt64(words[0]);
  if (!id) {
    return usage("feeds", "rm <id>");
  }
  KIVO_TRY(client::DeleteFeedSource(ctx, c, *id));
  // The same line under --json: an unsubscription has no record to show.
  output::Out(output::Dim(fmt::format("removed source #{}", *id)) + "\n");
  return base::Ok();
}

}  // namespace

// The client is created before any dispatch, so a configuration error is reported even when the
// subcommand is unknown.
base::Status Feeds(const base::Context& ctx, const std::vector<std::string>& words) {
  KIVO_ASSIGN_OR_RETURN(auto c, newClient());
  // With no words, or a flag first, everything counts as flags for the stream, so "kivo feeds
  // --tag x" means the same as "kivo feeds list --tag x".
  if (words.empty() || words[0].starts_with("-")) {
    return feedStream(ctx, c, words);
  }
  const std::string& sub = words[0];
  // "list", "inbox" and "items" are three names for the same stream.
  if (sub == "list" || sub == "inbox" || sub == "items") {
    return feedStream(ctx, c, rest(words));
  }
  if (sub == "saved" || sub == "favorites") {
    return feedSaved(ctx, c, rest(words));
  }
  if (sub == "sources") {
    return feedSources(ctx, *c);
  }
  if (sub == "add") {
    return feedAdd(ctx, *c, rest(words));
  }
  if (sub == "rm") {
    return feedRemove(ctx, *c, rest(words));
  }
  if (sub == "refresh") {
    // On success the refresh prints nothing; only its status is returned.
    return client::RefreshFeeds(ctx, *c);
  }
  return base::Error("usage: kivo feeds [list|saved|sources|add <url>|rm <id>|refresh]");
}

}  // namespace cmd
