#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/json_fwd.h"
#include "domain/feed.h"
#include "tui/source.h"

namespace client {
class Client;
}

// The browser's source over the news inbox or the saved articles, and the row, body and
// detail forms of one article.
namespace tui {

// A source over the feed stream ("Feed") or, when saved, the saved articles ("Saved
// articles"), narrowed to the source tag tag when it is not empty. Offers Favorite, Toggle
// (read marks, hint "space read") and URL. Its rows are cached for 7 days under "feed" or
// "feed-saved", followed by "-" and shortHash of the tag when there is one; the articles
// behind the rows are kept in memory only, so rows from the cache can be neither opened nor
// changed before the first page of the run has arrived. c must outlive the source.
std::unique_ptr<Source> NewFeedSource(client::Client& c, bool saved, std::string tag);

// The row id of an article: the 64-bit FNV-1a hash of its guid, or of its url and title when
// the guid is empty, with the top bit cleared.
int64_t feedID(const domain::FeedItem& a);

// An article as a row: Sub is the summary as plain text when that has at least 24
// characters; Meta the source title and the age of the publication time. Texts from the
// feed are shown through visible.
Item feedRow(const domain::FeedItem& a);

// A saved article as an article of the stream: a favourite whose favourite id is the saved
// record's id, without image, source id or read mark.
domain::FeedItem savedArticle(const domain::FeedFavorite& f);

// The body sent to save an article or to mark it read: its fields with keys in sorted order,
// published_at only when known and source_id only when not 0.
base::Json articleBody(const domain::FeedItem& a);

// The detail text of an article whose text (content, enriched content or summary) is text:
// the muted meta line (source title, author, "9 Mar 2024") when one of its parts exists, the
// faint address, an empty line, and text as plain text, or a faint note when text is empty.
std::string articleDetail(const domain::FeedItem& a, std::string_view text);

// HTML as plain text: markup dropped (nesting counted; a lone ">" dropped, text after a lone
// "<" dropped), a few entities decoded one after the other ("&amp;" second), both ends
// trimmed; invalid UTF-8 as U+FFFD. Paragraphs and line breaks add no line feeds.
std::string htmlToText(std::string_view html);

}  // namespace tui
