#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "apitypes/feed.h"
#include "apitypes/requests.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json_fwd.h"
#include "base/quote.h"
#include "base/time.h"
#include "client/client.h"
#include "domain/feed.h"
#include "domain/records.h"

// The service's calls, one function each: the only place that knows their methods and paths.
// Every call but Login carries the access token, so each fails with ErrNotLoggedIn before any
// request when nobody is signed in, and otherwise with the client's error (an HTTPError for a
// failing answer) or with the decoding error of the answer.
namespace client {

// The filters of an entry list; members left unset are not sent.
struct EntryQuery {
  std::string kind;  // one of domain::kEntryKinds; empty for every kind
  std::optional<int64_t> limit;
  std::optional<int64_t> offset;
  bool favorite = false;          // favourites only ("favorite=1")
  std::optional<int64_t> tag_id;  // entries carrying that tag
  std::optional<bool> done;       // done ("1") or open ("0") todos
  std::optional<base::Time> created_after;
  std::optional<base::Time> created_before;
  std::string order_by;     // e.g. "created_at"
  base::QueryValues extra;  // further keys; a key named above wins over the same key here

  // The query parameters, one value per key.
  base::QueryValues Values() const;
};

// A page of the feed stream: how many articles, of which source tag, from where.
struct FeedQuery {
  int64_t limit = 0;   // always sent
  std::string tag;     // a source tag; sent when not empty
  std::string cursor;  // the next_cursor of the page before; sent when not empty
};

// The text the service fetched from an article's own page; either part may be empty.
struct ArticleText {
  std::string content;
  std::string summary;
};

using domain::BehaviorResult;
using domain::EntryHit;
using domain::Page;

using apitypes::ExplainRequest;

// Signs in without a token; the answer holds the new tokens and the user.
base::Result<AuthTokens> Login(const base::Context& ctx, Client& c, const std::string& username,
                               const std::string& password);
// The signed-in user as the service knows it.
base::Result<domain::User> Me(const base::Context& ctx, Client& c);

// One page of entries. A null or non-object answer fails with "decode entry list: ...".
base::Result<Page<domain::Entry>> ListEntries(const base::Context& ctx, Client& c,
                                              const EntryQuery& q);
base::Result<domain::Entry> GetEntry(const base::Context& ctx, Client& c, int64_t id);
base::Result<domain::Entry> CreateEntry(const base::Context& ctx, Client& c,
                                        const apitypes::CreateEntryRequest& req);
// The entry as it is after the change.
base::Result<domain::Entry> PatchEntry(const base::Context& ctx, Client& c, int64_t id,
                                       const apitypes::UpdateEntryRequest& req);
// The same with a body of the caller's own shape, such as {"is_done": true}.
base::Result<domain::Entry> PatchEntry(const base::Context& ctx, Client& c, int64_t id,
                                       const base::Json& body);
// The answer body is not read.
base::Status DeleteEntry(const base::Context& ctx, Client& c, int64_t id);
// Replaces the entry's tags with tagIDs, in order, as set by hand; returns the entry's tags.
base::Result<std::vector<domain::EntryTag>> SetEntryTags(const base::Context& ctx, Client& c,
                                                         int64_t id,
                                                         const std::vector<int64_t>& tagIDs);
// Up to limit hits for the words of query, in the service's order. Fails with
// "decode search hits: expected a list" when the answer is not a list.
base::Result<std::vector<EntryHit>> SearchEntries(const base::Context& ctx, Client& c,
                                                  const std::string& query, int64_t limit);

// The user's whole tag list, asked afresh (Client::Tags is the cached one).
base::Result<std::vector<domain::Tag>> ListTags(const base::Context& ctx, Client& c);
base::Result<domain::Tag> CreateTag(const base::Context& ctx, Client& c,
                                    const apitypes::CreateTagRequest& req);
base::Result<domain::Tag> UpdateTag(const base::Context& ctx, Client& c, int64_t id,
                                    const apitypes::UpdateTagRequest& req);
base::Status DeleteTag(const base::Context& ctx, Client& c, int64_t id);

// One page of knowledge pages; limit and offset are sent when set. A null or non-object
// answer fails with "decode knowledge list: ...".
base::Result<Page<domain::KnowledgeDoc>> ListKnowledge(const base::Context& ctx, Client& c,
                                                       std::optional<int64_t> limit,
                                                       std::optional<int64_t> offset);
// The "items" of a knowledge search exactly as the service sent them (null when it sent
// none), for callers that pass them on without knowing their fields; limit is sent when set.
// Fails with "decode knowledge list: ..." when the answer or its items have the wrong shape.
base::Result<base::Json> SearchKnowledge(const base::Context& ctx, Client& c,
                                         const std::string& query, std::optional<int64_t> limit);
base::Result<domain::KnowledgeDoc> GetKnowledge(const base::Context& ctx, Client& c, int64_t id);
base::Result<domain::KnowledgeDoc> CreateKnowledge(const base::Context& ctx, Client& c,
                                                   const apitypes::CreateKnowledgeRequest& req);
base::Result<domain::KnowledgeDoc> UpdateKnowledge(const base::Context& ctx, Client& c, int64_t id,
                                                   const apitypes::UpdateKnowledgeRequest& req);
base::Status DeleteKnowledge(const base::Context& ctx, Client& c, int64_t id);

// The tags the service chooses for a note, answered when ready.
base::Result<domain::ClassifyResult> Classify(const base::Context& ctx, Client& c,
                                              const std::string& text);
// The word lookup, answered when ready.
base::Result<domain::WordResult> LookupWord(const base::Context& ctx, Client& c,
                                            const std::string& word);
// The grammar analysis of a sentence, answered when ready.
base::Result<domain::GrammarResult> LookupGrammar(const base::Context& ctx, Client& c,
                                                  const std::string& sentence);
// Runs the behaviors of the request's tags on its input.
base::Result<BehaviorResult> Explain(const base::Context& ctx, Client& c,
                                     const ExplainRequest& req);

// The feeds subscribed to. A list of the wrong shape fails with "decode feed sources: ...".
base::Result<std::vector<domain::FeedSource>> ListFeedSources(const base::Context& ctx, Client& c);
base::Result<domain::FeedSource> CreateFeedSource(const base::Context& ctx, Client& c,
                                                  const apitypes::CreateFeedSourceRequest& req);
base::Status DeleteFeedSource(const base::Context& ctx, Client& c, int64_t id);
// Has the service fetch every source now; the answer body is not read.
base::Status RefreshFeeds(const base::Context& ctx, Client& c);
// One page of the unread stream; an empty answer is an empty page.
base::Result<domain::FeedStream> ListFeedItems(const base::Context& ctx, Client& c,
                                               const FeedQuery& q);
// The saved articles, all at once, narrowed to the source tag tag when it is not empty. A
// list of the wrong shape fails with "decode saved articles: ...".
base::Result<std::vector<domain::FeedFavorite>> ListFeedFavorites(const base::Context& ctx,
                                                                  Client& c,
                                                                  const std::string& tag);
// Saves an article, sent as its fields in the body article; an empty answer fails to decode.
base::Result<domain::FeedFavorite> CreateFeedFavorite(const base::Context& ctx, Client& c,
                                                      const base::Json& article);
base::Status DeleteFeedFavorite(const base::Context& ctx, Client& c, int64_t id);
// Marks an article read, sent as its fields in the body article; an empty answer fails to
// decode.
base::Result<domain::FeedRead> CreateFeedRead(const base::Context& ctx, Client& c,
                                              const base::Json& article);
base::Status DeleteFeedRead(const base::Context& ctx, Client& c, int64_t id);
// The text of the page at url as the service reads it. An answer that is not an object, or
// a member that is not a string, gives empty text.
base::Result<ArticleText> EnrichFeedArticle(const base::Context& ctx, Client& c,
                                            const std::string& url);

}  // namespace client
