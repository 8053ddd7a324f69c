/*
 * Checks the feed parser end to end: ParseFeed turns RSS 2.0, RSS 1.0 and Atom bodies into a feed
 * whose items are compared field by field, and its failures are compared by exact message. The
 * bodies are read from fixture files or built inline. KeepNewest is tested alone on hand-made
 * articles, and then against ParseFeed's max-items argument, which must keep the same items in the
 * same order. ResolveURL, which makes links absolute against a base, is tested on its own table of
 * cases.
 */
#include <fstream>
#include <sstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kivod/feeds/feeds.h"
#include "kivod/feeds/url.h"

namespace kivod::feeds {
namespace {

// Reads a fixture whole and in binary mode, so the encoding tests get the bytes exactly as stored;
// the directory is the FEEDS_FIXTURES macro. A missing file yields an empty string, and the check
// below reports it by name so the test does not go on comparing against nothing.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(FEEDS_FIXTURES) + "/" + name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  EXPECT_FALSE(out.str().empty()) << name;
  return out.str();
}

// Prints a missing date as "(none)", which no formatted time can equal, so one EXPECT_EQ covers
// both dated and undated items.
std::string formatted(const std::optional<base::Time>& t) {
  return t ? t->Format() : "(none)";
}

TEST(FeedsParse, RSS2ReadsNamespacedFieldsCDATAAndRelativeLinks) {
  // The feed's own URL is the base against which relative item links are resolved.
  auto feed = ParseFeed(fixture("rss2.xml"), "https://example.org/feed.xml");
  ASSERT_TRUE(feed) << feed.error().Message();
  EXPECT_EQ(feed->title, "Harbour Notes");
  EXPECT_EQ(feed->site_url, "https://example.org/blog/");  // not the atom:link of the feed
  ASSERT_EQ(feed->items.size(), 4u);

  const Article& a = feed->items[0];
  EXPECT_EQ(a.guid, "harbour-1");
  // The title comes back with "&" decoded and "<b>" kept as literal text: markup in a title is not
  // stripped.
  EXPECT_EQ(a.title, "Tides & <b>currents</b>");
  EXPECT_EQ(a.url, "https://example.org/blog/tides");
  EXPECT_EQ(a.summary, "<p>The <em>spring</em> tide is high.</p>");
  EXPECT_EQ(a.content, "<p>Full text about tides.</p>");  // content:encoded under another prefix
  EXPECT_EQ(a.author, "Ann Berg");
  EXPECT_EQ(formatted(a.published_at), "2025-06-03T09:39:21Z");
  EXPECT_EQ(a.image_url, "https://example.org/img/tides.jpg");

  const Article& b = feed->items[1];
  EXPECT_EQ(b.guid, "");  // the store derives a key
  // This link is already absolute on another host, so it stays as given rather than being joined
  // to the base.
  EXPECT_EQ(b.url, "https://other.example/post");
  EXPECT_EQ(b.summary, "<p>Escaped &amp; markup</p>");
  EXPECT_EQ(b.content, "");
  EXPECT_EQ(b.author, "Cal Dane");
  // The date keeps its own +02:00 offset rather than being converted to UTC.
  EXPECT_EQ(formatted(b.published_at), "2025-06-04T10:00:00+02:00");
  EXPECT_EQ(b.image_url, "https://example.org/pics/boat.png");  // the image enclosure

  const Article& c = feed->items[2];
  EXPECT_EQ(c.guid, "https://example.org/blog/guid-link");
  EXPECT_EQ(c.url, "https://example.org/blog/guid-link");  // a permalink guid
  EXPECT_EQ(formatted(c.published_at), "2025-06-05T08:00:00Z");

  const Article& d = feed->items[3];
  EXPECT_EQ(d.url, "https://example.org/blog/atom-link");
  EXPECT_EQ(formatted(d.published_at), "(none)");  // an unreadable date
}

TEST(FeedsParse, KeepNewestKeepsTheNewestInTheFeedsOrder) {
  // Builds an optional time from an RFC 3339 string. The dereference assumes the parse succeeds,
  // which holds for these fixed strings.
  auto at = [](const char* t) { return std::optional<base::Time>(*base::Time::Parse(t)); };
  // Only the guid and the date are set; the empty strings fill the other article fields in
  // declaration order.
  std::vector<Article> items = {
      {"a", "", "", "", "", "", "", at("2026-01-02T00:00:00Z")},
      {"b", "", "", "", "", "", "", std::nullopt},
      {"c", "", "", "", "", "", "", at("2026-01-05T00:00:00+05:00")},
      {"d", "", "", "", "", "", "", at("2026-01-01T00:00:00Z")},
      {"e", "", "", "", "", "", "", at("2026-01-04T23:00:00Z")},
      {"f", "", "", "", "", "", "", std::nullopt},
  };
  // Joins the guids so that both the kept set and its order compare as one string, e.g. "ace".
  auto guids = [](const std::vector<Article>& v) {
    std::string out;
    for (const auto& a : v) {
      out += a.guid;
    }
    return out;
  };
  // Trace for 3: in UTC the dates are a 2 Jan, c 4 Jan 19:00, d 1 Jan and e 4 Jan 23:00, so the
  // three newest are e, c and a, returned in feed order as "ace". For 5, all four dated items are
  // kept and the last place goes to b, the first undated one. A max above the count keeps
  // everything, and 0 keeps nothing.
  for (const auto& [max, want] : {std::pair<size_t, std::string>{9, "abcdef"},
                                  {3, "ace"},    // c is 4 January 19:00 UTC
                                  {5, "abcde"},  // then the undated in the feed's order
                                  {1, "e"},
                                  {0, ""}}) {
    SCOPED_TRACE(max);
    // Each case works on its own copy because KeepNewest changes the vector in place.
    std::vector<Article> kept = items;
    KeepNewest(kept, max);
    EXPECT_EQ(guids(kept), want);
  }
}

TEST(FeedsParse, AFeedKeepsItsNewestMaxItemsAsKeepNewestWould) {
  // 25 items, some dated out of order, some undated, some at the same time.
  std::string rss = "<rss><channel><title>T</title>";
  // Every fourth item (i = 3, 7, 11, ...) has no date, six in all. The others fall on January day
  // 1 + (i*7 mod 11), so days repeat out of order: i = 0 and i = 22 both get 1 January. The day
  // name is always "Mon", whatever the weekday.
  for (int i = 0; i < 25; ++i) {
    rss += fmt::format("<item><guid>g{}</guid><title>i{}</title>", i, i);
    if (i % 4 != 3) {
      rss += fmt::format("<pubDate>Mon, {:02} Jan 2026 00:00:00 GMT</pubDate>", 1 + i * 7 % 11);
    }
    rss += "</item>";
  }
  rss += "</channel></rss>";
  // Parsed once without a limit to get all 25 items, which serve as the reference that KeepNewest
  // trims for each max.
  auto all = ParseFeed(rss, "https://x.example/");
  ASSERT_TRUE(all) << all.error().Message();
  ASSERT_EQ(all->items.size(), 25u);
  // The maxima run from 0 to past the item count of 25.
  for (size_t max : {0, 1, 3, 7, 10, 12, 13, 24, 25, 30}) {
    SCOPED_TRACE(max);
    std::vector<Article> want = all->items;
    KeepNewest(want, max);
    // Passing max to ParseFeed must give exactly what trimming the full list gives: the same
    // count, and the same guids in the same order.
    auto kept = ParseFeed(rss, "https://x.example/", max);
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->items.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(kept->items[i].guid, want[i].guid) << i;
    }
  }
}

TEST(FeedsParse, RSS1ReadsItemsBesideTheChannel) {
  // In this RSS 1.0 fixture the item elements stand beside the channel rather than inside it, and
  // they must still be found.
  auto feed = ParseFeed(fixture("rss1.rdf"), "https://rdf.example/index.rdf");
  ASSERT_TRUE(feed) << feed.error().Message();
  EXPECT_EQ(feed->title, "RDF Site");
  EXPECT_EQ(feed->site_url, "https://rdf.example/");
  ASSERT_EQ(feed->items.size(), 1u);
  const Article& a = feed->items[0];
  EXPECT_EQ(a.guid, "https://rdf.example/one");
  EXPECT_EQ(a.title, "First");
  EXPECT_EQ(a.url, "https://rdf.example/one");
  EXPECT_EQ(a.summary, "One of one.");
  EXPECT_EQ(a.content, "<p>All of it.</p>");
  EXPECT_EQ(a.author, "Rui");
  // Both the +01:00 offset and the leap day are kept as written.
  EXPECT_EQ(formatted(a.published_at), "2024-02-29T23:30:00+01:00");
}

TEST(FeedsParse, AtomResolvesXMLBaseAndKeepsHTMLAndXHTMLText) {
  auto feed = ParseFeed(fixture("atom.xml"), "https://atom.example/news/feed.atom");
  ASSERT_TRUE(feed) << feed.error().Message();
  EXPECT_EQ(feed->title, "Atom <i>News</i>");
  EXPECT_EQ(feed->site_url, "https://atom.example/news/");
  ASSERT_EQ(feed->items.size(), 2u);

  const Article& a = feed->items[0];
  EXPECT_EQ(a.guid, "tag:atom.example,2025:1");
  // An escaped "<" in a text title comes back as a plain character.
  EXPECT_EQ(a.title, "Less < more");
  EXPECT_EQ(a.url, "https://atom.example/news/2025/first.html");  // two xml:base levels
  EXPECT_EQ(a.summary, "<p>Short &amp; sweet</p>");
  // Content is returned as markup, with "&amp;" still escaped, unlike the decoded title.
  EXPECT_EQ(a.content, "<p>Body with <a href=\"x\">a link</a> &amp; more</p>");
  EXPECT_EQ(a.author, "Eve");
  EXPECT_EQ(formatted(a.published_at), "2025-01-01T10:00:00.25Z");  // published before updated
  EXPECT_EQ(a.image_url, "https://atom.example/news/2025/cover.jpg");

  const Article& b = feed->items[1];
  EXPECT_EQ(b.url, "https://atom.example/second");  // the alternate link, not the related one
  EXPECT_EQ(b.author, "Desk");                      // the feed's author
  EXPECT_EQ(formatted(b.published_at), "2025-01-03T10:00:00+05:30");
  EXPECT_EQ(b.image_url, "https://atom.example/news/thumbs/2.png");  // mrss without its slash
}

// &nbsp; and &eacute; are not defined in plain XML; the parser keeps them as literal text while
// still decoding &amp;.
TEST(FeedsParse, HTMLEntitiesThatXMLDoesNotKnowAreKept) {
  auto feed = ParseFeed("<rss><channel><title>A&nbsp;B &eacute; &amp;</title></channel></rss>",
                        "https://x.example/");
  ASSERT_TRUE(feed) << feed.error().Message();
  EXPECT_EQ(feed->title, "A&nbsp;B &eacute; &");
}

// The fixture declares Latin-1, and the parsed text must compare equal to the UTF-8 literals
// below.
TEST(FeedsParse, DeclaredLatin1IsConverted) {
  auto feed = ParseFeed(fixture("latin1.xml"), "https://cafe.example/rss");
  ASSERT_TRUE(feed) << feed.error().Message();
  EXPECT_EQ(feed->title, "Café Crème");
  ASSERT_EQ(feed->items.size(), 1u);
  EXPECT_EQ(feed->items[0].title, "À la carte — menu");
}

TEST(FeedsParse, UTF16WithByteOrderMarkIsRead) {
  const std::u16string text =
      u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>"
      u"<rss><channel><title>Zwölf</title></channel></rss>";
  // After the byte order mark, each UTF-16 unit is written low byte first; for example '<' becomes
  // 0x3C followed by 0x00.
  std::string body = "\xFF\xFE";  // little endian
  for (char16_t c : text) {
    body += static_cast<char>(c & 0xFF);
    body += static_cast<char>(c >> 8);
  }
  auto feed = ParseFeed(body, "https://x.example/");
  ASSERT_TRUE(feed) << feed.error().Message();
  EXPECT_EQ(feed->title, "Zwölf");
}

// Each case checks the whole message, so any change in wording breaks these tests.
TEST(FeedsParse, BrokenInputFailsWithAClearError) {
  struct Case {
    std::string name;
    std::string body;
    std::string error;
  };
  // A body of whitespace alone counts as empty. The invalid-XML messages give the parser's
  // position or the offending byte and its line. A root other than rss or Atom, or an rss root
  // without a channel, fails instead of giving an empty feed.
  const Case cases[] = {
      {"empty", "", "not a feed: the body is empty"},
      {"blank", " \r\n\t", "not a feed: the body is empty"},
      {"html page", fixture("page.html"), "not a feed: an HTML page"},
      {"xhtml page", R"(<html xmlns="http://www.w3.org/1999/xhtml"><body/></html>)",
       "not a feed: an HTML page"},
      {"invalid xml", fixture("broken.xml"),
       "invalid XML: start-end tags mismatch at line 5, column 23"},
      {"latin-1 declared utf-8", fixture("wrong_encoding.xml"),
       "invalid XML: the text is not UTF-8 as declared (byte 0xE9 on line 2)"},
      {"unknown encoding", "<?xml version=\"1.0\" encoding=\"x-martian\"?><rss/>",
       "invalid XML: unsupported encoding x-martian"},
      {"other document", "<?xml version=\"1.0\"?><note><to>me</to></note>",
       "not a feed: the document is <note>, not RSS or Atom"},
      {"rss without channel", "<rss version=\"2.0\"></rss>",
       "not a feed: the RSS document has no channel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto feed = ParseFeed(c.body, "https://x.example/feed");
    ASSERT_FALSE(feed);
    EXPECT_EQ(feed.error().Message(), c.error);
  }
}

TEST(FeedsParse, ResolveURLMakesRelativeReferencesAbsolute) {
  struct Case {
    std::string base, ref, want;
  };
  // The usual relative-reference rules apply: a leading slash replaces the path, a bare name
  // replaces the last segment, ".." climbs one level, "//" keeps only the scheme, and a fragment
  // is appended. A space is percent-encoded, surrounding whitespace is trimmed, and a reference
  // with its own scheme is kept whole. An empty or unparsable base gives the reference back
  // unchanged.
  const Case cases[] = {
      {"https://a.example/x/y.xml", "/z", "https://a.example/z"},
      {"https://a.example/x/y.xml", "z?q=1", "https://a.example/x/z?q=1"},
      {"https://a.example/x/", "../up", "https://a.example/up"},
      {"https://a.example/x/", "//cdn.example/p", "https://cdn.example/p"},
      {"https://a.example/x/", "#frag", "https://a.example/x/#frag"},
      {"https://a.example/x/", "a b.html", "https://a.example/x/a%20b.html"},
      {"https://a.example/x/", "  https://B.example/Q  ", "https://B.example/Q"},  // as given
      {"https://a.example/", "mailto:me@example.org", "mailto:me@example.org"},
      {"", "/rel", "/rel"},  // nothing to resolve against
      {"not a url", "/rel", "/rel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base + " + " + c.ref);
    EXPECT_EQ(ResolveURL(c.base, c.ref), c.want);
  }
}

}  // namespace
}  // namespace kivod::feeds
