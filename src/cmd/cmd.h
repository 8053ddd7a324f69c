#pragma once

#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/flags.h"
#include "base/json_fwd.h"
#include "client/client.h"
#include "domain/entry.h"
#include "domain/lookup.h"
#include "output/styled.h"

// The commands, one per command word; each takes the words after its word.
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
extern const base::FlagSetDecl kTagsCreateFlags;
extern const base::FlagSetDecl kTagsEditFlags;

// "kivo auth login | logout | whoami".
base::Status Auth(const base::Context& ctx, const std::vector<std::string>& words);

// "kivo capture [TEXT...]": saves one entry from the words or from standard input.
base::Status Capture(const base::Context& ctx, const std::vector<std::string>& words);

// The one-line preview of a capture text: kind, hashtag paths, and the body cut to 60
// characters on one line.
output::Styled previewLine(const std::string& text);

// "kivo todos [--done|--all] [--tag X]", "kivo todos done <id>", "kivo todos open <id>".
base::Status Todos(const base::Context& ctx, const std::vector<std::string>& words);

// "kivo words [list|show|fav|unfav|rm|tag|backfill] ...": the word entries.
base::Status Words(const base::Context& ctx, const std::vector<std::string>& words);

// "kivo grammar [list|show|fav|unfav|rm|tag] ...": the grammar entries.
base::Status Grammar(const base::Context& ctx, const std::vector<std::string>& words);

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
base::Status Review(const base::Context& ctx, const std::vector<std::string>& words);

// "kivo tags [list|create|rename|move|edit|rm]": the tag tree and its changes.
base::Status Tags(const base::Context& ctx, const std::vector<std::string>& words);

// "kivo kb [list|search|show|add|edit|rm] ...": the knowledge pages.
base::Status Knowledge(const base::Context& ctx, const std::vector<std::string>& words);

// "kivo feeds [list|saved|sources|add|rm|refresh]": the news inbox, saved articles and
// subscriptions.
base::Status Feeds(const base::Context& ctx, const std::vector<std::string>& words);

// "kivo mcp": a Model Context Protocol server on standard input and output.
base::Status MCP(const base::Context& ctx, const std::vector<std::string>& words);

}  // namespace cmd
