#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json_fwd.h"
#include "base/time.h"
#include "domain/tag.h"

namespace domain {

// A page of the knowledge base that tag behaviors read.
struct KnowledgeDoc {
  int64_t id = 0;
  std::string title;
  std::string body;
  std::string source;                    // where the page came from, shown on its detail view
  std::optional<std::vector<Tag>> tags;  // tags whose behaviors may read it; nullopt is null
  base::Time created_at;
  base::Time updated_at;

  base::Json ToJSON() const;
  static base::Result<KnowledgeDoc> FromJSON(const base::Json& v);

  template <class Self, class Visit>
  static void Fields(Self& self, Visit& v) {
    v("id", self.id);
    v("title", self.title);
    v("body", self.body);
    v("source", self.source);
    v("tags", self.tags);
    v("created_at", self.created_at);
    v("updated_at", self.updated_at);
  }

  friend bool operator==(const KnowledgeDoc&, const KnowledgeDoc&) = default;
};

// One full-text match of a knowledge page.
struct KnowledgeHit {
  int64_t id = 0;
  std::string title;
  std::string excerpt;            // body words around the match, "…" where cut; else its lead
  std::vector<std::string> tags;  // slugs of the page's tags; always written

  base::Json ToJSON() const;
  static base::Result<KnowledgeHit> FromJSON(const base::Json& v);

  template <class Self, class Visit>
  static void Fields(Self& self, Visit& v) {
    v("id", self.id);
    v("title", self.title);
    v("excerpt", self.excerpt);
    v("tags", self.tags, base::kKeepEmpty);
  }

  friend bool operator==(const KnowledgeHit&, const KnowledgeHit&) = default;
};

}  // namespace domain
