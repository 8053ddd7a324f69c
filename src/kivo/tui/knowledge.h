#pragma once

#include <memory>

#include "tui/source.h"

namespace client {
class Client;
}
namespace domain {
struct KnowledgeDoc;
}

// The browser source over the user's knowledge pages.
namespace tui {

// The source "Knowledge": pages as rows, cached for 7 days under "list-knowledge" for c's
// server and user; a row's detail is the page's body, asked once per page for the life of
// the source. Offers Delete only. c must outlive the source.
std::unique_ptr<Source> NewKnowledgeSource(client::Client& c);

// A page as a row: the id as ID and "#id" as Ref, the title, the body's first line trimmed as
// Sub, "N chars" (N the body's size in bytes) as Meta with "  searchable only" appended when
// the page has no tag, the tags' slugs in order. The service's text is shown through visible.
Item knowledgeRow(const domain::KnowledgeDoc& page);

}  // namespace tui
