#pragma once

#include <string_view>

#include "base/error.h"
#include "kivod/feeds/feeds.h"

namespace kivod::feeds {

// The main text of an HTML page read from page_url: the <article>, else the <main>, else the
// element holding the most paragraph text, as simple HTML (paragraphs, headings, lists,
// quotes, links and images made absolute) with blank lines between blocks; scripts, styles,
// navigation, headers, footers, asides and forms are left out. The summary is the page's
// description (meta description or og:description) or else its first paragraph, as text.
// Fails only for a page nested too deeply to read.
base::Result<ArticleText> ExtractArticle(std::string_view html, std::string_view page_url);

}  // namespace kivod::feeds
