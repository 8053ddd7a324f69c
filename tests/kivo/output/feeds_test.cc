/*
 * Tests the feed renderers (feedMeta, FeedItems, FeedFavorites, FeedSources) by comparing whole
 * rendered strings. A Setting guard fixes colour and the local time zone for one test and restores
 * both afterwards, so expected text, ANSI sequences and local clock times included, is exact. The
 * last test passes control bytes through every field of every renderer and checks that they come
 * out as visible characters.
 */
#include "output/feeds.h"

#include <time.h>

#include <gtest/gtest.h>

#include "output/output.h"
#include "support/env.h"

namespace output {
namespace {

// Colour on or off, and local time in Europe/Berlin, for the life of the guard.
class Setting {
 public:
  // Members are set in declaration order before this body runs, so saved_ holds the old colour
  // flag and tz_ has already set TZ when tzset rereads it.
  explicit Setting(bool color) : saved_(ColorOn) {
    ColorOn = color;
    ::tzset();
  }
  // tz_ is reset here, not left to member destruction, because that would run after this body and
  // tzset would still see the Berlin zone.
  ~Setting() {
    ColorOn = saved_;
    tz_.reset();
    ::tzset();
  }

 private:
  bool saved_;
  std::unique_ptr<testsupport::EnvGuard> tz_ =
      std::make_unique<testsupport::EnvGuard>("TZ", "Europe/Berlin");
};

// A failed parse fails the test but returns a default Time, so the remaining cases still run.
base::Time at(const char* text) {
  auto t = base::Time::Parse(text);
  EXPECT_TRUE(t) << text;
  return t ? *t : base::Time();
}

using Tags = std::optional<std::vector<std::string>>;

TEST(FeedRender, FeedMeta) {
  Setting s(false);
  struct Case {
    std::string source;
    std::optional<base::Time> published;
    Tags tags;
    std::string want;
  };
  // Present parts are joined with "  ·  " and missing or empty ones are skipped; times are Berlin
  // local, so 06:05Z prints as 07:05, and 23:59Z on the year's last day rolls over to 00:59 on the
  // first.
  const Case cases[] = {
      {"Src", at("2024-03-09T06:05:00Z"), Tags{{"a", "b"}}, "Src  ·  9 Mar 07:05  ·  #a #b"},
      {"", at("2024-12-31T23:59:00Z"), std::nullopt, "1 Jan 00:59"},  // local time
      {"Src", std::nullopt, Tags{std::vector<std::string>{}}, "Src"},
      {"", std::nullopt, Tags{{"x"}}, "#x"},
      {"", std::nullopt, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(feedMeta(c.source, c.published, c.tags), c.want);
  }
}

TEST(FeedRender, FeedItemsCutsLongSummaries) {
  Setting s(false);
  const std::string s95(95, 's');
  struct Case {
    const char* name;
    std::string summary, line;
  };
  // The limit counts characters, not bytes: 96 characters stay whole although "é" takes two bytes,
  // while 97 are cut to 95 plus "…"; markup is stripped and whitespace runs collapsed to one
  // space, and a summary left empty prints no line at all.
  const Case cases[] = {
      {"96 characters whole", s95 + "é", "     " + s95 + "é\n"},
      {"97 cut to 95 and an ellipsis", s95 + "éé", "     " + s95 + "…\n"},
      {"on one line without markup", "<p>a\n\n b</p>", "     a b\n"},
      {"empty: no line", "<img src=x>", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    domain::FeedItem a;
    a.title = "T";
    a.url = "u";
    a.summary = c.summary;
    // Each item is a title line, a meta line (empty here), the summary line if any, the URL and a
    // blank line.
    EXPECT_EQ(FeedItems({a}), "   T\n     \n" + c.line + "     u\n\n");
  }
}

TEST(FeedRender, FeedItemsColoured) {
  Setting s(true);
  domain::FeedItem saved;
  saved.title = " <b>Big</b>\n news ";
  saved.url = "https://x/1";
  saved.source_title = "Src";
  saved.is_favorite = true;
  saved.summary = "Sum";
  domain::FeedItem plain;
  plain.title = "Plain";
  // The title loses its markup, newline and outer spaces to become "Big news"; a favourite gets a
  // yellow star, and an item with no source or URL still prints styled empty lines for them.
  EXPECT_EQ(FeedItems({saved, plain}),
            "\x1b[33m★\x1b[0m  \x1b[1mBig news\x1b[0m\n"
            "     \x1b[2mSrc\x1b[0m\n"
            "     \x1b[2mSum\x1b[0m\n"
            "     \x1b[34mhttps://x/1\x1b[0m\n\n"
            "   \x1b[1mPlain\x1b[0m\n"
            "     \x1b[2m\x1b[0m\n"
            "     \x1b[34m\x1b[0m\n\n");
}

TEST(FeedRender, FeedFavoritesShowTheSavedRecordsID) {
  Setting s(true);
  domain::FeedFavorite f;
  f.id = 31;
  f.source_id = 9;
  f.title = "Kept";
  f.url = "u";
  f.tags = std::vector<std::string>{"t"};
  f.published_at = at("2024-03-09T06:05:00Z");
  // The id shown is the favourite record's own (31), not its source_id (9).
  EXPECT_EQ(FeedFavorites({f}),
            "\x1b[33m★\x1b[0m  \x1b[2m#31\x1b[0m  \x1b[1mKept\x1b[0m\n"
            "     \x1b[2m9 Mar 07:05  ·  #t\x1b[0m\n"
            "     \x1b[34mu\x1b[0m\n\n");
}

TEST(FeedRender, FeedSources) {
  Setting s(true);
  domain::FeedSource tagged;
  tagged.id = 4;
  tagged.title = "Some Feed";
  tagged.url = "https://x/feed";
  tagged.tags = std::vector<std::string>{"a", "b"};
  domain::FeedSource bare;
  bare.id = 5;
  bare.title = "Bare";
  bare.url = "u";
  bare.tags = std::vector<std::string>{};
  // A source with an empty tag list prints no tag part on its title line.
  EXPECT_EQ(FeedSources({tagged, bare}),
            "\x1b[2m#4\x1b[0m  \x1b[1mSome Feed\x1b[0m  \x1b[36m#a #b\x1b[0m\n"
            "     \x1b[2mhttps://x/feed\x1b[0m\n"
            "\x1b[2m#5\x1b[0m  \x1b[1mBare\x1b[0m\n"
            "     \x1b[2mu\x1b[0m\n");
}

TEST(FeedRender, FeedTextCannotDriveTheTerminal) {
  Setting s(false);
  const std::string hostile =
      "\x1b[2J\x1b]52;c;cm0gLXJmIH4=\x07\x9b"
      "31m";
  // Escape bytes show as "^[", BEL as "^G", and the lone 0x9b byte, which is not valid UTF-8, as
  // U+FFFD.
  const std::string shown = "^[[2J^[]52;c;cm0gLXJmIH4=^G\uFFFD31m";
  domain::FeedItem a;
  a.title = hostile;
  a.summary = hostile;
  a.source_title = hostile;
  a.tags = std::vector<std::string>{hostile};
  a.url = "javascript:" + hostile;
  domain::FeedFavorite f;
  f.title = hostile;
  f.source_title = hostile;
  f.url = hostile;
  domain::FeedSource src;
  src.title = hostile;
  src.url = hostile;
  src.tags = std::vector<std::string>{hostile};
  // Every field of all three renderers gets the same text, so each of them must neutralise control
  // bytes in every field it prints.
  for (const Styled& styled : {FeedItems({a}), FeedFavorites({f}), FeedSources({src})}) {
    const std::string& text = styled.Bytes();
    SCOPED_TRACE(text);
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
    EXPECT_EQ(text.find('\x07'), std::string::npos);
    EXPECT_EQ(text.find('\x9b'), std::string::npos);
    EXPECT_NE(text.find(shown), std::string::npos);
  }
}

}  // namespace
}  // namespace output
