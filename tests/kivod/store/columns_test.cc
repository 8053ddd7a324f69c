#include "kivod/store/columns.h"

#include <string>

#include <gtest/gtest.h>

#include "domain/entry.h"
#include "domain/knowledge.h"
#include "domain/tag.h"
#include "domain/user.h"
#include "kivod/store/database.h"
#include "support/tempdir.h"

namespace kivod {
namespace {

TEST(ColumnListTest, NamesTheStoredFieldsInTheirOrder) {
  struct Case {
    std::string got;
    std::string want;
  } cases[] = {
      // Lists of tags and blocks are no columns.
      {ColumnList<domain::Entry>("e"),
       "e.id, e.folder_id, e.kind, e.title, e.payload, e.plain_text, e.is_favorite, e.is_done, "
       "e.created_at, e.updated_at"},
      {ColumnList<domain::KnowledgeDoc>("k"),
       "k.id, k.title, k.body, k.source, k.created_at, k.updated_at"},
      {ColumnList<domain::Tag>("t", {{"parent_tag_id", "parent_id"}}),
       "t.id, t.parent_id, t.name, t.slug, t.color, t.instructions, t.created_at"},
      {ColumnList<domain::User>("u"), "u.id, u.username, u.email, u.created_at, u.updated_at"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.got, c.want);
  }
}

TEST(ReadRowTest, ReadsValuesAndNullsFromTheFirstColumnOn) {
  testsupport::TempDir dir;
  auto db = Database::Open(dir.Join("t.db"));
  ASSERT_TRUE(db) << db.error().Message();
  // Two leading columns that are not the entry's, and one after it.
  auto stmt = db->Query(
      "SELECT 'x', 'y', 7, NULL, 'note', 'T', NULL, 'text', 1, 0, 1797406167500, 0, 'after' "
      "UNION ALL SELECT 'x', 'y', 8, 3, 'todo', '', '{\"a\":1}', '', 0, 1, 0, -1, 'after'");
  ASSERT_TRUE(stmt) << stmt.error().Message();
  auto first = stmt->First([](Statement& s) {
    domain::Entry e;
    e.tags.emplace_back();  // not a column: left as it was
    int next = ReadRow(s, 2, e);
    EXPECT_EQ(s.Text(next), "after");
    return e;
  });
  ASSERT_TRUE(first && *first);
  const domain::Entry& a = **first;
  EXPECT_EQ(a.id, 7);
  EXPECT_EQ(a.folder_id, std::nullopt);
  EXPECT_EQ(a.kind, "note");
  EXPECT_EQ(a.title, "T");
  EXPECT_TRUE(a.payload.Empty());
  EXPECT_EQ(a.plain_text, "text");
  EXPECT_TRUE(a.is_favorite);
  EXPECT_FALSE(a.is_done);
  EXPECT_EQ(a.created_at.Format(), "2026-12-16T07:29:27.5Z");
  EXPECT_EQ(a.updated_at.Format(), "1970-01-01T00:00:00Z");
  EXPECT_EQ(a.tags.size(), 1u);

  auto second = stmt->First([](Statement& s) {
    domain::Entry e;
    ReadRow(s, 2, e);
    return e;
  });
  ASSERT_TRUE(second && *second);
  EXPECT_EQ((*second)->folder_id, 3);
  EXPECT_EQ((*second)->payload.text, R"({"a":1})");
  EXPECT_TRUE((*second)->is_done);
  EXPECT_EQ((*second)->updated_at.Format(), "1969-12-31T23:59:59.999Z");
}

}  // namespace
}  // namespace kivod
