/*
 * Checks the cache form of Item and how sources expose optional capabilities. ToJSON writes every
 * key and FromJSON reads an item back equal to the original. ItemsFromJSON decodes a whole list or
 * fails as a whole. capability<T> gives a non-null pointer only for sources that also derive from
 * T, and toggleHint falls back to a default when a source gives no hint of its own.
 */
#include "tui/source.h"

#include <gtest/gtest.h>

#include "base/json.h"

namespace tui {
namespace {

TEST(Item, CacheFormSpellsEveryKeyAndWritesNoTagsAsNull) {
  const Item full{7, "#7", "milk", "two litres", "3d", {"home", "shop/food"}, true, true};
  EXPECT_EQ(base::EncodeCompact(full.ToJSON()),
            R"({"ID":7,"Ref":"#7","Title":"milk","Sub":"two litres","Meta":"3d",)"
            R"("Tags":["home","shop/food"],"Done":true,"Fav":true})");
  // Empty Tags are written as null rather than as [], while empty strings stay empty strings.
  const Item bare{1, "", "t", "", "", {}, false, false};
  EXPECT_EQ(base::EncodeCompact(bare.ToJSON()),
            R"({"ID":1,"Ref":"","Title":"t","Sub":"","Meta":"","Tags":null,"Done":false,)"
            R"("Fav":false})");

  // Both forms must round-trip, so a null Tags must read back as an empty vector that compares
  // equal to {}.
  for (const Item& item : {full, bare}) {
    auto back = Item::FromJSON(item.ToJSON());
    ASSERT_TRUE(back) << back.error().Message();
    EXPECT_EQ(*back, item);
  }
}

TEST(Item, CachedListsDecodeOrFailWhole) {
  struct Case {
    const char* json;
    bool ok;
    size_t rows;
  };
  // One bad element, a wrong type in a field, or a top level that is not an array fails the entire
  // list. Absent keys and null values read as empty.
  const Case cases[] = {
      {R"([])", true, 0},
      {R"([{"ID":3,"Title":"a","Tags":[]},{"ID":4}])", true, 2},  // missing keys stay empty
      {R"([{"ID":3,"Tags":null,"Done":null}])", true, 1},
      {R"([{"ID":"3"}])", false, 0},
      {R"([{"ID":3,"Tags":[1]}])", false, 0},
      {R"([{"ID":3},7])", false, 0},
      {R"({"ID":3})", false, 0},
      {R"(null)", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // Every case text is valid JSON, so the result of Decode is dereferenced unchecked; only
    // ItemsFromJSON is under test.
    auto items = ItemsFromJSON(*base::Decode(c.json));
    ASSERT_EQ(bool(items), c.ok);
    if (c.ok) {
      EXPECT_EQ(items->size(), c.rows);
    }
  }
}

class Plain : public Source {
 public:
  std::vector<Item> Cached() override { return {}; }
  base::Result<std::string> Detail(const base::Context&, int64_t) override { return std::string(); }
  base::Result<Page> Fetch(const base::Context&, int, int) override { return Page{}; }
  std::string Name() const override { return "Plain"; }
  void Save(const std::vector<Item>&) override {}
};

// Toggling adds Toggler beside Source, and Reading adds ToggleHinter and Opener on top of that, so
// each class has one more capability than the last.
class Toggling : public Plain, public Toggler {
 public:
  base::Result<Item> Toggle(const base::Context&, const Item& item) override { return item; }
};

class Reading : public Toggling, public ToggleHinter, public Opener {
 public:
  std::string ToggleHint() const override { return "space read"; }
  std::string URL(const Item&) const override { return ""; }
};

TEST(Source, CapabilitiesAreFoundOnlyWhereImplemented) {
  Plain plain;
  Toggling toggling;
  Reading reading;
  EXPECT_EQ(capability<Toggler>(plain), nullptr);
  EXPECT_EQ(capability<Deleter>(plain), nullptr);
  EXPECT_EQ(capability<Favoriter>(plain), nullptr);
  EXPECT_EQ(capability<Opener>(plain), nullptr);
  EXPECT_NE(capability<Toggler>(toggling), nullptr);
  EXPECT_EQ(capability<Opener>(toggling), nullptr);
  // The lookup goes through a Source reference, so capability must find Opener from the base type
  // and not only from the static type Reading.
  EXPECT_NE(capability<Opener>(static_cast<Source&>(reading)), nullptr);

  // Without ToggleHinter, toggleHint gives the default "space done"; Reading's own hint replaces
  // it.
  EXPECT_EQ(toggleHint(toggling), "space done");
  EXPECT_EQ(toggleHint(reading), "space read");
}

}  // namespace
}  // namespace tui
