#include "domain/knowledge.h"

#include "domain/codec.h"

namespace domain {

base::Json KnowledgeDoc::ToJSON() const {
  base::Json j = base::Json::object();
  j["id"] = id;
  j["title"] = title;
  j["body"] = body;
  j["source"] = source;
  j["tags"] = ListJSON(tags);
  j["created_at"] = TimeJSON(created_at);
  j["updated_at"] = TimeJSON(updated_at);
  return j;
}

base::Result<KnowledgeDoc> KnowledgeDoc::FromJSON(const base::Json& v) {
  KnowledgeDoc d;
  base::Reader r(v, "KnowledgeDoc");
  r.Int64("id", d.id);
  r.String("title", d.title);
  r.String("body", d.body);
  r.String("source", d.source);
  ReadList(r, "tags", d.tags);
  r.Time("created_at", d.created_at);
  r.Time("updated_at", d.updated_at);
  KIVO_TRY(r.Finish());
  return d;
}

}  // namespace domain
