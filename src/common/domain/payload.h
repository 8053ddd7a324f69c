#pragma once

#include <string_view>

#include "base/json_fwd.h"
#include "domain/lookup.h"

// Entry payloads as the capture pipeline writes them. Keys of these objects come in
// alphabetical order, as maps are written.
namespace domain {

// A todo's payload: {"text": text}.
base::RawJSON TodoPayload(std::string_view text);

// A note's rich-text document: {"content": [paragraph...], "type": "doc"}, one paragraph
// {"content": [{"text": line, "type": "text"}], "type": "paragraph"} per non-empty line.
base::Json NoteDocument(std::string_view text);
// NoteDocument as a payload.
base::RawJSON NotePayload(std::string_view text);

// A word's payload: the lookup's answer with every key, lists it did not provide as null.
base::RawJSON WordPayload(const WordResult& word);

// A grammar sentence's payload: {"examples", "explanation", "sentence", "structure_name"},
// examples null when the analysis gave no list.
base::RawJSON GrammarPayload(std::string_view sentence, const GrammarResult& analysis);

}  // namespace domain
