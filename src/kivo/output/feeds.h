#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/time.h"
#include "domain/feed.h"
#include "output/styled.h"

// Text forms of the news inbox, the saved articles and the subscriptions. Each returns the
// text, coloured with the functions of output.h; the caller writes it. Every text that came
// from a feed is made visible (Styled), so that an article cannot drive the terminal.
namespace output {

// The parts known of source title, publication time (local "9 Mar 07:05") and tags ("#a #b"),
// joined with "  ·  "; empty with no part. Unstyled and not yet made visible.
std::string feedMeta(const std::string& sourceTitle, const std::optional<base::Time>& published,
                     const std::optional<std::vector<std::string>>& tags);

// Per article: the star of a saved one and the bold title, the faint meta line, the faint
// summary on one line (at most 96 characters), the blue address and an empty line.
Styled FeedItems(const std::vector<domain::FeedItem>& items);

// Per saved article: the star, the faint "#id" of the saved record and the bold title, the
// faint meta line, the blue address and an empty line.
Styled FeedFavorites(const std::vector<domain::FeedFavorite>& saved);

// Per subscription: the faint "#id", the bold title and the cyan "#tag" list, then the
// feed's faint address.
Styled FeedSources(const std::vector<domain::FeedSource>& sources);

}  // namespace output
