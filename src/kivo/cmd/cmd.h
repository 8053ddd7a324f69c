#pragma once

#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/flags.h"
#include "base/json_fwd.h"
#include "client/client.h"
#include "cmd/call.h"
#include "domain/entry.h"
#include "domain/lookup.h"
#include "output/styled.h"

// The commands: a function for each form of each command word.
namespace cmd {

// The flags of every command that has a flag set, each declared once: the command builds its
// flag set from its declaration, and help, completion and manual pages read the same one.
extern const base::FlagSetDecl kAuthLoginFlags;
extern const base::FlagSetDecl kCaptureFlags;
extern const base::FlagSetDecl kTodosFlags;
extern const base::FlagSetDecl kReviewFlags;
extern const base::FlagSetDecl kFeedsFlags;
extern const base::FlagSetDecl kFeedsSavedFlags;
extern const base::FlagSetDecl kFeedsAddFlags;
extern const base::FlagSetDecl kWordsFlags;  // "words" and "words list"
extern const base::FlagSetDecl kGrammarFlags;
extern const base::FlagSetDecl kWordsBackfillFlags;
extern const base::FlagSetDecl kKbListFlags;
extern const base::FlagSetDecl kKbAddFlags;
extern const base::FlagSetDecl kKbEditFlags;
extern const base::FlagSetDecl kTagsListFlags;
extern const base::FlagSetDecl kTagsCreateFlags;
extern const base::FlagSetDecl kTagsEditFlags;

// The function of each form of each command, run by the entry with the words after the
// form's words.

// "kivo auth login | logout | whoami".
base::Result<Reply> AuthLogin(const Call& call);
base::Result<Reply> AuthLogout(const Call& call);
base::Result<Reply> AuthWhoami(const Call& call);

// "kivo capture [TEXT...]": saves one entry from the words or from standard input.
base::Result<Reply> Capture(const Call& call);

// The one-line preview of a capture text: kind, hashtag paths, and the body cut to 60
// characters on one line.
output::Styled previewLine(const std::string& text);

// "kivo todos [--done|--all] [--tag X]"; "kivo todos done|open <id>" (by the call's word).
base::Result<Reply> TodosList(const Call& call);
base::Result<Reply> TodosSetDone(const Call& call);

// The entries of "words" and "grammar" (by the call's command): "list", "show <id>",
// "fav|unfav <id>" (by the call's word), "rm <id>", "tag <id> <slug,...>".
base::Result<Reply> EntriesList(const Call& call);
base::Result<Reply> EntryShow(const Call& call);
base::Result<Reply> EntryFavorite(const Call& call);
base::Result<Reply> EntryRemove(const Call& call);
base::Result<Reply> EntryTag(const Call& call);

// "kivo words backfill": looks the words up again that lack meanings.
base::Result<Reply> WordsBackfill(const Call& call);

// Whether a word entry's payload lacks looked-up meanings: true when it is not a JSON object,
// its "meanings" is not a list, or that list is missing, null or empty.
bool needsBackfill(const base::RawJSON& payload);

// The payload with the lookup's six members set (lists it lacks as null) and "definition"
// removed; other members kept, all in byte order of their names. An unreadable payload
// starts from an empty object.
base::RawJSON mergeWordPayload(const base::RawJSON& payload, const domain::WordResult& word);

// Every word entry whose payload needsBackfill, in the order listed, scanned in pages of 200.
// Fails with the first failing page's error.
base::Result<std::vector<domain::Entry>> fetchStaleWords(const base::Context& ctx,
                                                         client::Client& c);

// "kivo review": the entries of one calendar week or month, grouped by day.
base::Result<Reply> Review(const Call& call);

// "kivo tags [list|create|rename|move|edit|rm]": the tag tree and its changes.
base::Result<Reply> TagsList(const Call& call);
base::Result<Reply> TagsCreate(const Call& call);
base::Result<Reply> TagsRename(const Call& call);
base::Result<Reply> TagsMove(const Call& call);
base::Result<Reply> TagsEdit(const Call& call);
base::Result<Reply> TagsRemove(const Call& call);

// "kivo kb [list|search|show|add|edit|rm] ...": the knowledge pages.
base::Result<Reply> KnowledgeList(const Call& call);
base::Result<Reply> KnowledgeSearch(const Call& call);
base::Result<Reply> KnowledgeShow(const Call& call);
base::Result<Reply> KnowledgeAdd(const Call& call);
base::Result<Reply> KnowledgeEdit(const Call& call);
base::Result<Reply> KnowledgeRemove(const Call& call);

// "kivo feeds [list|saved|sources|add|rm|refresh]": the news inbox, saved articles and
// subscriptions.
base::Result<Reply> FeedsList(const Call& call);
base::Result<Reply> FeedsSaved(const Call& call);
base::Result<Reply> FeedsSources(const Call& call);
base::Result<Reply> FeedsAdd(const Call& call);
base::Result<Reply> FeedsRemove(const Call& call);
base::Result<Reply> FeedsRefresh(const Call& call);

// "kivo mcp": a Model Context Protocol server on standard input and output.
base::Result<Reply> MCP(const Call& call);

}  // namespace cmd
