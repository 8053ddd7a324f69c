#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/json_fwd.h"
#include "base/time.h"

namespace domain {

// One node of the user's tag tree.
struct Tag {
  int64_t id = 0;
  std::optional<int64_t> parent_tag_id;  // nullopt (null) for a top-level tag
  std::string name;
  std::string slug;                  // "parent/child" for a nested tag
  std::optional<std::string> color;  // a hexadecimal colour, or nullopt (null)
  std::string instructions;          // the tag's behavior; empty or blank means none
  base::Time created_at;

  // True when the tag has no parent.
  bool IsTopLevel() const { return !parent_tag_id.has_value(); }
  // True when the instructions hold more than white space.
  bool HasBehavior() const;
  base::Json ToJSON() const;
  static base::Result<Tag> FromJSON(const base::Json& v);

  template <class Self, class Visit>
  static void Fields(Self& self, Visit& v) {
    v("id", self.id);
    v("parent_tag_id", self.parent_tag_id);
    v("name", self.name);
    v("slug", self.slug);
    v("color", self.color);
    v("instructions", self.instructions);
    v("created_at", self.created_at);
  }

  friend bool operator==(const Tag&, const Tag&) = default;
};

// A tag as attached to an entry: the keys of Tag at the same level, then "source".
struct EntryTag : Tag {
  std::string source;  // how the tag came to the entry, as the service reports it

  base::Json ToJSON() const;
  static base::Result<EntryTag> FromJSON(const base::Json& v);

  template <class Self, class Visit>
  static void Fields(Self& self, Visit& v) {
    Tag::Fields(self, v);
    v("source", self.source);
  }

  friend bool operator==(const EntryTag&, const EntryTag&) = default;
};

}  // namespace domain
