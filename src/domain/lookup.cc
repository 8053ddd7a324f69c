/*
 * Converts the language-model answers (word lookups, grammar analyses and classifier tag choices)
 * to and from JSON objects. Every key is always written. Each optional list becomes null when
 * absent and an array when present, even an empty one, through ListJSON, and is read back with the
 * optional ReadList overload, so the answer's null or [] survives the round trip. FromJSON reads
 * all keys through one Reader and reports any failure from Finish.
 */
#include "domain/lookup.h"

#include "domain/codec.h"

namespace domain {

base::Json WordMeaning::ToJSON() const {
  base::Json j = base::Json::object();
  j["part_of_speech"] = part_of_speech;
  j["definition"] = definition;
  return j;
}

base::Result<WordMeaning> WordMeaning::FromJSON(const base::Json& v) {
  WordMeaning m;
  base::Reader r(v, "WordMeaning");
  r.String("part_of_speech", m.part_of_speech);
  r.String("definition", m.definition);
  KIVO_TRY(r.Finish());
  return m;
}

base::Json WordResult::ToJSON() const {
  base::Json j = base::Json::object();
  j["pronunciation"] = pronunciation;
  // ArrayJSON calls WordMeaning::ToJSON for each meaning, because a record is neither a string nor
  // arithmetic.
  j["meanings"] = ListJSON(meanings);
  j["example"] = example;
  j["collocations"] = ListJSON(collocations);
  j["synonyms"] = ListJSON(synonyms);
  j["antonyms"] = ListJSON(antonyms);
  return j;
}

base::Result<WordResult> WordResult::FromJSON(const base::Json& v) {
  WordResult w;
  base::Reader r(v, "WordResult");
  r.String("pronunciation", w.pronunciation);
  // With a record element type, ReadList goes through r.List, which builds each WordMeaning from
  // its object.
  ReadList(r, "meanings", w.meanings);
  r.String("example", w.example);
  ReadList(r, "collocations", w.collocations);
  ReadList(r, "synonyms", w.synonyms);
  ReadList(r, "antonyms", w.antonyms);
  KIVO_TRY(r.Finish());
  return w;
}

base::Json GrammarResult::ToJSON() const {
  base::Json j = base::Json::object();
  j["structure_name"] = structure_name;
  j["explanation"] = explanation;
  j["examples"] = ListJSON(examples);
  return j;
}

base::Result<GrammarResult> GrammarResult::FromJSON(const base::Json& v) {
  GrammarResult g;
  base::Reader r(v, "GrammarResult");
  r.String("structure_name", g.structure_name);
  r.String("explanation", g.explanation);
  ReadList(r, "examples", g.examples);
  KIVO_TRY(r.Finish());
  return g;
}

base::Json ClassifyResult::ToJSON() const {
  base::Json j = base::Json::object();
  // int64_t is arithmetic, so ArrayJSON pushes each id as a plain number.
  j["tag_ids"] = ListJSON(tag_ids);
  return j;
}

base::Result<ClassifyResult> ClassifyResult::FromJSON(const base::Json& v) {
  ClassifyResult c;
  base::Reader r(v, "ClassifyResult");
  // For int64_t, ReadList reads through r.Int64s; a null or missing key leaves tag_ids nullopt.
  ReadList(r, "tag_ids", c.tag_ids);
  KIVO_TRY(r.Finish());
  return c;
}

}  // namespace domain
