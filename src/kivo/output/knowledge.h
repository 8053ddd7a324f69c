#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "domain/knowledge.h"
#include "output/styled.h"

// Text forms of knowledge pages and search hits for the static output of "kivo kb". Each
// returns the text, styled with the colour functions of output.h; the service's titles,
// bodies, excerpts and slugs are made visible (Styled), never obeyed.
namespace output {

// A body's first line: trimmed, the text before its first line feed, trimmed again; cut to
// 76 code points followed by "…" when longer.
std::string bodyFirstLine(std::string_view body);

// Per page: dim "#id" and the bold title; an indented dim line with the body's size in bytes
// and its tags ("→ #a #b") or "unattached (searchable only)"; the indented dim first line of
// the body when it has one; an empty line.
Styled KnowledgeList(const std::vector<domain::KnowledgeDoc>& pages);

// Per hit: dim "#id", the bold title and the cyan "#a #b" of its tags; the excerpt wrapped
// to width − 6 and indented five spaces; an empty line. width is the terminal's.
Styled KnowledgeMatches(const std::vector<domain::KnowledgeHit>& hits, int width);

// One page in full: the bold title and dim "#id"; its tags in cyan, or a dim note that it is
// reachable through search only; an empty line; the body wrapped to width.
Styled KnowledgeShow(const domain::KnowledgeDoc& page, int width);

}  // namespace output
