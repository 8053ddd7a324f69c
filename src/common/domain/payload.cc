/*
 * Builds entry payloads as base::Json objects and turns them into RawJSON with base::FromJson.
 * Each builder takes only the caller's text or lookup answer and adds nothing else.
 */
#include "domain/payload.h"

#include <string>

#include "base/codec.h"
#include "base/strings.h"

namespace domain {

base::RawJSON TodoPayload(std::string_view text) {
  base::Json j = base::Json::object();
  j["text"] = std::string(text);
  return base::FromJson(j);
}

base::Json NoteDocument(std::string_view text) {
  base::Json paragraphs = base::Json::array();
  // Empty lines are skipped, so "a\n\nb" gives two paragraphs, and empty text gives a doc whose
  // content is an empty array; a line holding only "\r" is kept.
  for (std::string_view line : base::Split(text, "\n")) {
    if (line.empty()) {
      continue;
    }
    base::Json node = base::Json::object();
    node["text"] = std::string(line);
    node["type"] = "text";
    base::Json paragraph = base::Json::object();
    paragraph["content"] = base::Json::array({std::move(node)});
    paragraph["type"] = "paragraph";
    paragraphs.push_back(std::move(paragraph));
  }
  base::Json doc = base::Json::object();
  doc["content"] = std::move(paragraphs);
  doc["type"] = "doc";
  return doc;
}

base::RawJSON NotePayload(std::string_view text) {
  return base::FromJson(NoteDocument(text));
}

base::RawJSON WordPayload(const WordResult& word) {
  // Goes through WordResult::ToJSON, so a meaning's synonyms are left out when absent, while
  // top-level lists are null.
  return base::FromJson(word.ToJSON());
}

base::RawJSON GrammarPayload(std::string_view sentence, const GrammarResult& analysis) {
  base::Json j = base::Json::object();
  j["examples"] = base::FieldJSON(analysis.examples);
  j["explanation"] = analysis.explanation;
  // The sentence comes from the caller; the analysis does not carry it.
  j["sentence"] = std::string(sentence);
  j["structure_name"] = analysis.structure_name;
  return base::FromJson(j);
}

}  // namespace domain
