/*
 * Tests Review and TagTree rendering under a fixed colour setting and time zone. Each test first
 * creates a Setting guard, which switches the global ColorOn flag and the TZ variable and calls
 * tzset so the C library re-reads the zone; the guard restores both on destruction. The entry and
 * tag helpers build domain records in one line each. Table cases compare whole rendered strings,
 * so any change in spacing, padding or order shows up as a mismatch.
 */
#include "output/review.h"

#include <time.h>

#include <memory>

#include <gtest/gtest.h>

#include "output/output.h"
#include "support/env.h"

namespace output {
namespace {

// Colour on or off and the local time zone tz for the life of the guard.
class Setting {
 public:
  // The old flag is saved before it is overwritten. The EnvGuard is built in the initialiser, so
  // TZ is already set when tzset runs.
  Setting(bool color, const char* tz)
      : saved_(ColorOn), tz_(std::make_unique<testsupport::EnvGuard>("TZ", tz)) {
    ColorOn = color;
    ::tzset();
  }
  ~Setting() {
    ColorOn = saved_;
    // The guard is reset first so TZ is back to its old value before tzset re-reads it; the other
    // order would leave the test's zone in force.
    tz_.reset();
    ::tzset();
  }

 private:
  bool saved_;
  std::unique_ptr<testsupport::EnvGuard> tz_;
};

domain::Entry entry(int64_t id, const char* kind, const char* title, const char* at,
                    std::vector<std::string> slugs = {}) {
  domain::Entry e;
  e.id = id;
  e.kind = kind;
  e.title = title;
  // Parse's result is dereferenced without a check, so every timestamp passed in must parse.
  // Offsets such as +02:00 are accepted, as the Sunday cases show.
  e.created_at = *base::Time::Parse(at);
  // The slugs are taken by value so each one can be moved into its EntryTag.
  for (auto& s : slugs) {
    domain::EntryTag t;
    t.slug = std::move(s);
    e.tags.push_back(std::move(t));
  }
  return e;
}

// A nullopt parent marks a root. The cases show that a parent id with no matching tag also yields
// a root.
domain::Tag tag(int64_t id, std::optional<int64_t> parent, const char* name, const char* slug) {
  domain::Tag t;
  t.id = id;
  t.parent_tag_id = parent;
  t.name = name;
  t.slug = slug;
  return t;
}

// Berlin is UTC+2 in June, so 07:30Z shows as 09:30 on Monday. 22:10Z on Monday shows as 00:10 on
// Tuesday.
TEST(Review, GroupsByLocalDayWithoutColour) {
  Setting s(false, "Europe/Berlin");
  const std::vector<domain::Entry> entries = {
      entry(42, "note", "standup notes", "2024-06-03T07:30:00Z", {"work"}),
      entry(43, "grammar", "Ich bin müde", "2024-06-03T21:59:00Z", {"de", "de/verbs"}),
      // 22:10 UTC on Monday is already Tuesday in Berlin.
      entry(44, "todo", "call Anna", "2024-06-03T22:10:00Z"),
      entry(45, "word", "serendipity", "2024-06-09T10:00:00+02:00"),
      // An unknown kind is shown as it came, unpadded.
      entry(46, "Note", "odd", "2024-06-09T11:05:00+02:00"),
      // A later entry of an earlier day joins its day's group.
      entry(47, "note", "late", "2024-06-03T20:00:00Z"),
  };
  // Known kinds are padded to five columns, and grammar is shortened to gram. Within a day,
  // entries keep their input order rather than time order, so 22:00 follows 23:59. Days are
  // separated by one blank line, with none after the last.
  EXPECT_EQ(Review(entries),
            "2024-06-03 Mon\n"
            "  09:30  note   #42  standup notes  #work\n"
            "  23:59  gram   #43  Ich bin müde  #de #de/verbs\n"
            "  22:00  note   #47  late\n"
            "\n"
            "2024-06-04 Tue\n"
            "  00:10  todo   #44  call Anna\n"
            "\n"
            "2024-06-09 Sun\n"
            "  10:00  word   #45  serendipity\n"
            "  11:05  Note  #46  odd\n");
  // No entries renders as an empty string, not as a blank line.
  EXPECT_EQ(Review({}), "");
}

// Date, time, kind, id and each tag are wrapped separately in escape codes. The kind's padding
// sits inside the codes, while the separators and the title stay outside.
TEST(Review, ColourWrapsEachPiece) {
  Setting s(true, "UTC");
  EXPECT_EQ(Review({entry(42, "note", "standup notes", "2024-06-03T09:30:00Z", {"work"})}),
            "\x1b[1m2024-06-03 Mon\x1b[0m\n"
            "  \x1b[2m09:30\x1b[0m  \x1b[34mnote \x1b[0m  \x1b[2m#42\x1b[0m  standup notes"
            "  \x1b[2m#work\x1b[0m\n");
}

// Children are indented two spaces per level, and siblings are ordered by a byte comparison of
// their names.
TEST(TagTree, NestsAndOrdersByName) {
  Setting s(false, "UTC");
  struct Case {
    std::string name;
    std::vector<domain::Tag> tags;
    std::string want;
  };
  const Case cases[] = {
      {"parent and child",
       {tag(8, 3, "Meetings", "meetings"), tag(3, std::nullopt, "Work", "work")},
       "#Work  (3, work)\n"
       "  #Meetings  (8, meetings)\n"},
      {"byte order: upper case first, at every level",
       {tag(1, std::nullopt, "alpha", "alpha"), tag(2, std::nullopt, "Zeta", "zeta"),
        tag(3, 1, "b", "alpha/b"), tag(4, 1, "B", "alpha/B"), tag(5, 4, "deep", "alpha/B/deep"),
        tag(6, 1, "a", "alpha/a")},
       "#Zeta  (2, zeta)\n"
       "#alpha  (1, alpha)\n"
       "  #B  (4, alpha/B)\n"
       "    #deep  (5, alpha/B/deep)\n"
       "  #a  (6, alpha/a)\n"
       "  #b  (3, alpha/b)\n"},
      {"a missing parent makes a root",
       {tag(5, 99, "orphan", "gone/orphan"), tag(1, std::nullopt, "home", "home")},
       "#home  (1, home)\n"
       "#orphan  (5, gone/orphan)\n"},
      {"loops are not reachable, and a tag is no parent of itself",
       {tag(1, 2, "x", "x"), tag(2, 1, "y", "y"), tag(3, 3, "self", "self"),
        tag(4, std::nullopt, "top", "top")},
       "#top  (4, top)\n"},
      {"a later tag with the same id replaces the earlier",
       {tag(1, std::nullopt, "old", "old"), tag(2, std::nullopt, "p", "p"),
        tag(1, 2, "new", "p/new")},
       "#p  (2, p)\n"
       "  #new  (1, p/new)\n"},
      {"no tags", {}, ""},
  };
  // SCOPED_TRACE labels any failure with the case's name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TagTree(c.tags), c.want);
  }
}

// Only the "(id, slug)" part is wrapped; the # and the name stay plain.
TEST(TagTree, ColourDimsIDAndSlugOnly) {
  Setting s(true, "UTC");
  EXPECT_EQ(TagTree({tag(3, std::nullopt, "Work", "work")}), "#Work  \x1b[2m(3, work)\x1b[0m\n");
}

}  // namespace
}  // namespace output
