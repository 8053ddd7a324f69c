#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/flags.h"
#include "client/client.h"
#include "client/service.h"
#include "domain/entry.h"
#include "output/styled.h"
#include "tui/source.h"

// Argument readers and entry calls shared by the entry commands (todos, words, grammar,
// review, tags).
namespace cmd {

// The entry id in words[0] and the words after it. Fails with "usage: USAGE" without words
// and with "invalid id \"W\"" when the first word is not a decimal 64-bit integer.
base::Result<std::pair<int64_t, std::vector<std::string>>> parseEntryID(
    const std::vector<std::string>& words, const std::string& usage);

// A decimal 64-bit integer with an optional sign, or nothing.
std::optional<int64_t> parseInt64(const std::string& word);

// The id of a tag reference: a number is taken as it is, without asking the service;
// otherwise the first tag of a fresh tag list whose slug or name equals ref exactly. Fails
// with "tag \"REF\" not found".
base::Result<int64_t> resolveTag(const base::Context& ctx, client::Client& c,
                                 const std::string& ref);

// Replaces the entry's tags with the trimmed, non-blank references in order; nothing is sent
// when one of them names no tag.
base::Result<std::vector<domain::EntryTag>> setEntryTags(const base::Context& ctx,
                                                         client::Client& c, int64_t id,
                                                         const std::vector<std::string>& refs);

// The list query of a words or grammar list: parses words (stopping at the first non-flag
// word) with fs, a flag set built from kWordsFlags or kGrammarFlags.
base::Result<client::EntryQuery> entryListQuery(const base::Context& ctx, client::Client& c,
                                                base::FlagSet& fs,
                                                const std::vector<std::string>& words,
                                                const std::string& kind);

// Runs the full-screen browser over the source that make builds on c. The client is kept
// alive as long as the source, which background calls still running when the user quits may
// hold a little longer.
base::Status browse(const base::Context& ctx, std::shared_ptr<client::Client> c,
                    const std::function<std::unique_ptr<tui::Source>(client::Client&)>& make);

// The dim note printed under a page that holds fewer rows than total, or "" when it holds
// them all; hint names the paging flags ("--offset/--limit").
output::Styled moreRowsNote(size_t shown, int64_t total, const std::string& hint);

}  // namespace cmd
