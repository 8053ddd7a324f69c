/*
 * Implements the feeds subcommands: the unread inbox and the saved articles, the list of sources,
 * and adding, removing and refreshing sources. Each handler gets the client from the Call, parses
 * its words, makes the service calls and returns a Reply whose closures print text or give JSON
 * records. The inbox and saved listings go through feedListing, which offers both a full-screen
 * browser and a fetch that reads a static page. The closures hold the client's shared pointer, so
 * it stays alive for as long as they do.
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

// The limit goes only into the static query; the browser is built from the saved flag and the tag
// alone.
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

// The inbox or the saved articles (saved): in the browser, or read and shown by fetch.
Reply feedListing(const Call& call, std::shared_ptr<client::Client> c, bool saved,
                  const std::string& tag, std::function<base::Result<Reply>()> fetch) {
  const base::Context& ctx = call.ctx;
  // Nothing is fetched here: both the browser and the static fetch are deferred closures.
  return Reply{.browse =
                   [&ctx, c, saved, tag] {
                     return browse(ctx, c, [saved, &tag](client::Client& cl) {
                       return tui::NewFeedSource(cl, saved, tag);
                     });
                   },
               .fetch = std::move(fetch)};
}

}  // namespace

base::Result<Reply> FeedsList(const Call& call) {
  KIVO_ASSIGN_OR_RETURN(std::shared_ptr<client::Client> c, call.Client());
  base::FlagSet fs(kFeedsFlags);
  const std::string* tag = fs.Var<std::string>("tag");
  const int* limit = fs.Var<int>("limit");
  const bool* fetchFirst = fs.Var<bool>("refresh");
  KIVO_TRY(fs.Parse(call.words));
  // The refresh runs before the listing is built, whether it is then browsed or fetched.
  if (*fetchFirst) {
    KIVO_TRY(client::RefreshFeeds(call.ctx, *c));
  }
  client::FeedQuery q;
  q.limit = *limit;
  q.tag = *tag;
  // q is copied into the closure, so the limit and tag are fixed once the words are parsed.
  return feedListing(call, c, false, *tag, [&ctx = call.ctx, c, q]() -> base::Result<Reply> {
    KIVO_ASSIGN_OR_RETURN(auto stream, client::ListFeedItems(ctx, *c, q));
    return Reply{
        .records = [stream] { return stream.ToJSON(); },
        .text =
            [stream] {
              // A missing items list and an empty one both print the refresh hint, while records
              // still give the stream's JSON as it came.
              if (!stream.items || stream.items->empty()) {
                output::Out(output::Dim("(nothing unread — try `kivo feeds --refresh`)") + "\n");
                return;
              }
              output::Out(output::FeedItems(*stream.items));
            }};
  });
}

base::Result<Reply> FeedsSaved(const Call& call) {
  KIVO_ASSIGN_OR_RETURN(std::shared_ptr<client::Client> c, call.Client());
  base::FlagSet fs(kFeedsSavedFlags);
  const std::string* tag = fs.Var<std::string>("tag");
  KIVO_TRY(fs.Parse(call.words));
  // The tag is copied into the closure because it lives in fs, which ends with this function; the
  // saved listing has no limit flag.
  return feedListing(call, c, true, *tag,
                     [&ctx = call.ctx, c, tag = *tag]() -> base::Result<Reply> {
                       KIVO_ASSIGN_OR_RETURN(auto saved, client::ListFeedFavorites(ctx, *c, tag));
                       return Reply{.records = [saved] { return base::FieldJSON(saved); },
                                    .text =
                                        [saved] {
                                          if (saved.empty()) {
                                            output::Out(output::Dim("(nothing saved)") + "\n");
                                            return;
                                          }
                                          output::Out(output::FeedFavorites(saved));
                                        }};
                     });
}

base::Result<Reply> FeedsSources(const Call& call) {
  KIVO_ASSIGN_OR_RETURN(auto c, call.Client());
  KIVO_ASSIGN_OR_RETURN(auto sources, client::ListFeedSources(call.ctx, *c));
  return Reply{
      .records = [sources] { return base::FieldJSON(sources); },
      .text =
          [sources] {
            if (sources.empty()) {
              output::Out(output::Dim("(no sources — add one with `kivo feeds add <url>`)") + "\n");
              return;
            }
            output::Out(output::FeedSources(sources));
          }};
}

base::Result<Reply> FeedsAdd(const Call& call) {
  KIVO_ASSIGN_OR_RETURN(auto c, call.Client());
  base::FlagSet fs(kFeedsAddFlags);
  const std::string* title = fs.Var<std::string>("title");
  const std::string* tags = fs.Var<std::string>("tag");
  // parseFlags lets the flags stand before or after the URL; only the first positional word is
  // used and the rest are ignored.
  KIVO_ASSIGN_OR_RETURN(auto positional, parseFlags(fs, call.words));
  if (positional.empty()) {
    return usage("feeds", "add <url> [--title T] [--tag a,b]");
  }
  apitypes::CreateFeedSourceRequest req;
  req.url = positional[0];
  req.title = *title;
  // E.g. --tag "news, tech," gives ["news", "tech"]; when no piece is non-blank, req.tags stays
  // unset rather than holding an empty list.
  for (std::string_view piece : base::Split(*tags, ",")) {
    if (const std::string_view t = base::TrimSpace(piece); !t.empty()) {
      if (!req.tags) {
        req.tags.emplace();
      }
      req.tags->emplace_back(t);
    }
  }
  KIVO_ASSIGN_OR_RETURN(auto added, client::CreateFeedSource(call.ctx, *c, req));
  return Reply{.records = [added] { return added.ToJSON(); },
               .text =
                   [added] {
                     output::Out(output::Format("{} {} {}\n", output::Green("Added"), added.title,
                                                output::Dim(fmt::format("(id {})", added.id))));
                   }};
}

base::Result<Reply> FeedsRemove(const Call& call) {
  KIVO_ASSIGN_OR_RETURN(auto c, call.Client());
  // A missing or non-numeric first word gives the usage error; words after the id are ignored.
  const std::optional<int64_t> id = call.words.empty() ? std::nullopt : parseInt64(call.words[0]);
  if (!id) {
    return usage("feeds", "rm <id>");
  }
  KIVO_TRY(client::DeleteFeedSource(call.ctx, *c, *id));
  // The same line under --json: an unsubscription has no record to show.
  return TextReply(
      [id = *id] { output::Out(output::Dim(fmt::format("removed source #{}", id)) + "\n"); });
}

base::Result<Reply> FeedsRefresh(const Call& call) {
  KIVO_ASSIGN_OR_RETURN(auto c, call.Client());
  KIVO_TRY(client::RefreshFeeds(call.ctx, *c));
  // An empty Reply, so a successful refresh prints nothing.
  return Reply{};
}

}  // namespace cmd
