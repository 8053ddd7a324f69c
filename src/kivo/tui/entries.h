#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/quote.h"
#include "base/time.h"
#include "tui/source.h"

namespace client {
class Client;
}
namespace domain {
struct Entry;
}

// Browser sources over the service's entries of one kind (todos, words, grammar sentences),
// their row and detail formatters, and the age and hash texts other sources share.
namespace tui {

// Turns an entry into a browser row.
using RowFormatter = std::function<Item(const domain::Entry&)>;
// Turns an entry into its detail text.
using DetailFormatter = std::function<std::string(const domain::Entry&)>;

// A source over the entries that query (the command's list query) selects, of kind when not
// empty, named name. Its rows are cached for 7 days under "list-<kind>", followed by
// "-" and shortHash of the encoded query when that is not empty, for c's server and user.
// Offers Delete and Favorite. c must outlive the source.
std::unique_ptr<Source> NewEntrySource(client::Client& c, std::string name, std::string kind,
                                       base::QueryValues query, RowFormatter row,
                                       DetailFormatter detail);

// The entry source "Todos" over todos, with todoRow, todoDetail, and Toggle.
std::unique_ptr<Source> NewTodoSource(client::Client& c, base::QueryValues query);
// The entry source "Words" over words, with wordRow and wordDetail.
std::unique_ptr<Source> NewWordSource(client::Client& c, base::QueryValues query);
// The entry source "Grammar" over grammar sentences, with grammarRow and grammarDetail.
std::unique_ptr<Source> NewGrammarSource(client::Client& c, base::QueryValues query);

// Rows. Each has the entry's id as ID and "#id" as Ref, its title, its tags' slugs and its
// favourite flag; the service's text is shown through visible. Payloads that do not decode
// leave their parts empty.

// Sub: the first meaning's definition; Meta: its part of speech and the pronunciation, two
// spaces apart.
Item wordRow(const domain::Entry& e);
// Sub: the sentence, else the explanation.
Item grammarRow(const domain::Entry& e);
// Meta: the age of the entry; Done: its done state.
Item todoRow(const domain::Entry& e);

// Detail texts: parts ending in a line feed, empty parts left out, styled with the browser's
// styles; the service's text is shown through visible before it is styled.

// Pronunciation, meanings by part of speech, the example, collocations, synonyms, antonyms
// and the tag's answer.
std::string wordDetail(const domain::Entry& e);
// The sentence, the explanation, the examples and the tag's answer.
std::string grammarDetail(const domain::Entry& e);
// The todo's text, when it was created (local time), "done" when done, and the tag's answer.
std::string todoDetail(const domain::Entry& e);

// Appends a section to text: a blank line, label in the label style, then the items joined
// with ", " on one line indented two spaces. Nothing for no items.
void writeList(std::string& text, std::string_view label, const std::vector<std::string>& items);

// How long ago t was: "just now" under a minute (or when t lies ahead), then "5m", "3h",
// "12d", and from 30 days on the local date ("5 Mar").
std::string age(const base::Time& t);

// A short stable token for text: its 32-bit FNV-1a hash in base 36.
std::string shortHash(std::string_view text);

}  // namespace tui
