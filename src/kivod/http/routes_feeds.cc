/*
 * Handles the caller's feed sources, the item stream, favourites, read marks and article
 * enrichment. Each handler first resolves the caller with BeginRecordCall, or leaves that to
 * RecordRoute or DeleteRoute. It then either runs a store function through StoreReply, RunStore or
 * those helpers, or hands network work to the Api's jobs and shapes the result as JSON. Creating a
 * source happens in stages: check the limits and the address, ask the store whether the source is
 * already known, fetch the feed outside the store, then store the source together with that first
 * fetch. A Busy error from the jobs is returned unchanged; other fetch failures become 400-style
 * refusals when creating a source and 502 when enriching an article.
 */
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apitypes/feed.h"
#include "apitypes/limits.h"
#include "base/json.h"
#include "base/strings.h"
#include "domain/codec.h"
#include "kivod/app/feed_refresh.h"
#include "kivod/feeds/url.h"
#include "kivod/http/records.h"
#include "kivod/http/routes.h"
#include "kivod/store/feeds.h"

namespace kivod {
namespace {

constexpr const char* kSourceNotFound = "feed source not found";
constexpr const char* kFavoriteNotFound = "favorite not found";
constexpr const char* kReadNotFound = "read mark not found";
constexpr const char* kNotWebAddress = "url must be an http or https address";

// The item stream defaults to 30 rows per page, and QueryLimit caps the "limit" parameter at 200.
constexpr int64_t kDefaultStreamLimit = 30;
constexpr int64_t kMaxStreamLimit = 200;

using SourceCall = RecordCall<NoBody>;
using CreateCall = RecordCall<apitypes::CreateFeedSourceRequest>;
using ArticleCall = RecordCall<domain::FeedItem>;

// True for an absolute http or https URL (the scheme in any case).
bool isWebAddress(std::string_view url) {
  // Both checks must hold. The && short-circuits, so apitypes::IsURL only runs once
  // feeds::HasWebScheme has accepted the URL.
  return feeds::HasWebScheme(url) && apitypes::IsURL(url);
}

// The title of a new source: the one asked for, else the feed's own, else its address.
std::string sourceTitle(const apitypes::CreateFeedSourceRequest& req, const feeds::Feed& feed) {
  // The title the caller asked for is trimmed but not cut here. In CreateFeedSourceRoute,
  // CheckLimits has already run on the request before this function is called.
  if (std::string_view asked = base::TrimSpace(req.title); !asked.empty()) {
    return std::string(asked);
  }
  // A title made only of spaces, such as "  ", trims to empty and falls through. The feed's own
  // title is cut to kMaxFeedTitleLen.
  if (std::string_view own = base::TrimSpace(feed.title); !own.empty()) {
    return base::Truncate(own, apitypes::kMaxFeedTitleLen);
  }
  // The last fallback is the address exactly as it was sent, untrimmed.
  return req.url;
}

}  // namespace

base::Result<Reply> ListFeedSourcesRoute(Call& c) {
  KIVO_ASSIGN_OR_RETURN(auto rc, BeginRecordCall(c));
  return StoreReply(
      c, 200, [&](Database& db) { return ListFeedSources(db, rc.user_id); },
      [](const auto& sources) { return domain::ArrayJSON(sources); });
}

base::Result<Reply> CreateFeedSourceRoute(Call& c) {
  KIVO_ASSIGN_OR_RETURN(auto rc, BeginRecordCall<apitypes::CreateFeedSourceRequest>(c));
  const apitypes::CreateFeedSourceRequest& req = rc.body;
  // Checks the limits before the address, so a request that breaks both fails on its limits.
  KIVO_TRY(CheckLimits(req));
  if (!isWebAddress(req.url)) {
    return Refuse(Refusal::kInvalid, kNotWebAddress);
  }
  // This lookup is a store call of its own, separate from the insert below, so the network fetch
  // between them runs without holding the store.
  KIVO_ASSIGN_OR_RETURN(auto known, RunStore(c, [&](Database& db) {
                          return HasFeedSource(db, rc.user_id, req.url);
                        }));
  if (known) {
    return Refuse(Refusal::kConflict, "already subscribed to this feed");
  }
  // Fetched once now, outside the store's lock, so that a wrong address is told at once and
  // the feed's own title can stand in for a missing one.
  auto fetched = c.api.GetJobs().FetchFeed(rc.user_id, req.url);
  if (!fetched) {
    if (fetched.error().As<Busy>() != nullptr) {
      return fetched.error();  // the fetch never started
    }
    // Any fetch failure other than Busy is refused as invalid, with the fetcher's message added
    // after "cannot read the feed: ".
    return Refuse(Refusal::kInvalid, "cannot read the feed: " + fetched.error().Message());
  }
  NewFeedSource source{req.url, sourceTitle(req, fetched->feed), domain::OrEmpty(req.tags)};
  // The result of this one fetch is stored along with the new source, so creating it needs no
  // second fetch.
  FeedFetch first = ToFeedFetch(*fetched);
  return StoreReply(
      c, 201,
      [&](Database& db) {
        return CreateFeedSource(db, rc.user_id, source, first, c.api.GetAuth().Now());
      },
      [](const auto& created) { return created.ToJSON(); });
}

base::Result<Reply> DeleteFeedSourceRoute(Call& c) {
  return DeleteRoute(c, kSourceNotFound, [](Database& db, const SourceCall& rc) {
    return DeleteFeedSource(db, rc.user_id, rc.id);
  });
}

// Runs the refresh for all of the caller's sources through the jobs. Only a failure of the whole
// call fails the request.
base::Result<Reply> RefreshFeedsRoute(Call& c) {
  KIVO_ASSIGN_OR_RETURN(auto rc, BeginRecordCall(c));
  KIVO_ASSIGN_OR_RETURN(auto errors, c.api.GetJobs().RefreshFeeds(rc.user_id));
  base::Json body = base::Json::object();
  // Errors that come back inside the result still answer 200. They are listed under "errors", an
  // empty array when there are none.
  body["errors"] = domain::ArrayJSON(errors);
  return JSONReply(200, body);
}

base::Result<Reply> ListFeedItemsRoute(Call& c) {
  KIVO_ASSIGN_OR_RETURN(auto rc, BeginRecordCall(c));
  FeedQuery query;
  KIVO_ASSIGN_OR_RETURN(auto limit, QueryLimit(c.req, kDefaultStreamLimit, kMaxStreamLimit));
  query.limit = limit;
  // httplib gives an empty string for a missing parameter, so a request without "tag" passes "" to
  // the store.
  query.tag = c.req.get_param_value("tag");
  // A missing or empty cursor leaves query.cursor unset and starts from the first page. Any text
  // DecodeFeedCursor cannot read answers 400.
  if (std::string cursor = c.req.get_param_value("cursor"); !cursor.empty()) {
    query.cursor = DecodeFeedCursor(cursor);
    if (!query.cursor) {
      return Fail(400, "invalid cursor");
    }
  }
  return StoreReply(
      c, 200, [&](Database& db) { return ListFeedItems(db, rc.user_id, query); },
      [](const auto& stream) { return stream.ToJSON(); });
}

base::Result<Reply> ListFeedFavoritesRoute(Call& c) {
  KIVO_ASSIGN_OR_RETURN(auto rc, BeginRecordCall(c));
  // Like the stream, a missing "tag" reaches ListFeedFavorites as an empty string.
  std::string tag = c.req.get_param_value("tag");
  return StoreReply(
      c, 200, [&](Database& db) { return ListFeedFavorites(db, rc.user_id, tag); },
      [](const auto& favorites) { return domain::ArrayJSON(favorites); });
}

// The body decodes as a domain::FeedItem. There is no path id, so the not-found message is
// nullptr, and success answers 201.
base::Result<Reply> CreateFeedFavoriteRoute(Call& c) {
  return RecordRoute<domain::FeedItem>(c, nullptr, 201, [&](Database& db, const ArticleCall& rc) {
    return SaveFeedFavorite(db, rc.user_id, rc.body, c.api.GetAuth().Now());
  });
}

base::Result<Reply> DeleteFeedFavoriteRoute(Call& c) {
  // SourceCall is just RecordCall<NoBody>, so it also carries the user and path id for favourite
  // and read-mark deletes.
  return DeleteRoute(c, kFavoriteNotFound, [](Database& db, const SourceCall& rc) {
    return DeleteFeedFavorite(db, rc.user_id, rc.id);
  });
}

base::Result<Reply> CreateFeedReadRoute(Call& c) {
  return RecordRoute<domain::FeedItem>(c, nullptr, 201, [&](Database& db, const ArticleCall& rc) {
    return MarkFeedRead(db, rc.user_id, rc.body, c.api.GetAuth().Now());
  });
}

base::Result<Reply> DeleteFeedReadRoute(Call& c) {
  return DeleteRoute(c, kReadNotFound, [](Database& db, const SourceCall& rc) {
    return DeleteFeedRead(db, rc.user_id, rc.id);
  });
}

// The article address comes from the "url" query parameter and must pass the same check as a new
// source. Here a failed check answers with Fail(400) rather than a Refusal.
base::Result<Reply> EnrichArticleRoute(Call& c) {
  KIVO_ASSIGN_OR_RETURN(auto rc, BeginRecordCall(c));
  std::string url = c.req.get_param_value("url");
  if (!isWebAddress(url)) {
    return Fail(400, kNotWebAddress);
  }
  auto text = c.api.GetJobs().FetchArticle(rc.user_id, url);
  if (!text) {
    if (text.error().As<Busy>() != nullptr) {
      return text.error();  // the fetch never started
    }
    // Any fetch failure other than Busy answers 502 with the fetcher's message.
    return Fail(502, text.error().Message());
  }
  base::Json body = base::Json::object();
  body["content"] = text->content;
  body["summary"] = text->summary;
  return JSONReply(200, body);
}

}  // namespace kivod
