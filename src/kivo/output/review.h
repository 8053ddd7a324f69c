#pragma once

#include <string>
#include <vector>

#include "domain/entry.h"
#include "domain/tag.h"
#include "output/styled.h"

// The static outputs of "kivo review" and "kivo tags". Each returns the text, styled with the
// colour functions of output.h; the caller writes it.
namespace output {

// The entries grouped by local creation day ("2024-06-03 Mon" in bold), groups in the order
// of their first entries, one line per entry: time of day, kind badge, "#id", title, tags.
// An empty line stands between two groups.
Styled Review(const std::vector<domain::Entry>& entries);

// The tags as a tree, one line per tag ("#Name  (id, slug)"), indented two spaces per level,
// siblings ordered by name in byte order. A tag whose parent is not in the list is a root;
// tags whose parent links form a loop are left out.
Styled TagTree(const std::vector<domain::Tag>& tags);

}  // namespace output
