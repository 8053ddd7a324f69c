/*
 * Parses command words for the entry commands, turns tag references into ids, builds a list query
 * from the shared listing flags, runs the full-screen browser over a source and writes the paging
 * note. parseEntryID and resolveTag both rest on parseInt64. setEntryTags and entryListQuery both
 * rest on resolveTag, which may call the service to list tags. browse ties the client's lifetime
 * to the source it hands to tui::Run.
 */
#include "cmd/entryops.h"

#include <charconv>

#include <fmt/format.h>

#include "base/quote.h"
#include "base/strings.h"
#include "cmd/cmd.h"
#include "output/output.h"
#include "tui/browser.h"

namespace cmd {

namespace {

// The listing flags that "words" and "grammar" share.
std::vector<base::FlagDecl> entryListFlags() {
  return {{"tag", std::string(), "filter by tag id or slug"},
          {"favorite", false, "favorites only"},
          {"limit", 50, "max rows"},
          {"offset", 0, "skip n rows"}};
}

}  // namespace

const base::FlagSetDecl kWordsFlags = {"words", entryListFlags()};
const base::FlagSetDecl kGrammarFlags = {"grammar", entryListFlags()};

std::optional<int64_t> parseInt64(const std::string& word) {
  std::string_view digits = word;
  // std::from_chars takes a leading '-' but not '+', so a plus is stripped here; "+-5" is refused
  // so that it does not parse as -5.
  if (!digits.empty() && digits[0] == '+') {
    digits.remove_prefix(1);
    if (!digits.empty() && digits[0] == '-') {
      return std::nullopt;
    }
  }
  int64_t n = 0;
  const char* end = digits.data() + digits.size();
  auto [ptr, ec] = std::from_chars(digits.data(), end, n, 10);
  // An empty string, an overflow (ec set) and trailing text such as "12x" (ptr short of end) all
  // give nothing.
  if (digits.empty() || ec != std::errc() || ptr != end) {
    return std::nullopt;
  }
  return n;
}

base::Result<std::pair<int64_t, std::vector<std::string>>> parseEntryID(
    const std::vector<std::string>& words, const std::string& usage) {
  if (words.empty()) {
    return base::Error("usage: " + usage);
  }
  auto id = parseInt64(words[0]);
  if (!id) {
    return base::Error("invalid id " + base::Quote(words[0]));
  }
  return std::make_pair(*id, std::vector<std::string>(words.begin() + 1, words.end()));
}

base::Result<int64_t> resolveTag(const base::Context& ctx, client::Client& c,
                                 const std::string& ref) {
  // A slug made only of digits can never be named by slug: it is taken as an id.
  if (auto id = parseInt64(ref)) {
    return *id;
  }
  KIVO_ASSIGN_OR_RETURN(auto tags, client::ListTags(ctx, c));
  for (const auto& t : tags) {
    // The tags are listed anew on each call, so three slugs list them three times.
    if (t.slug == ref || t.name == ref) {
      return t.id;
    }
  }
  return base::Error("tag " + base::Quote(ref) + " not found");
}

base::Result<std::vector<domain::EntryTag>> setEntryTags(const base::Context& ctx,
                                                         client::Client& c, int64_t id,
                                                         const std::vector<std::string>& refs) {
  std::vector<int64_t> ids;
  for (const auto& ref : refs) {
    const std::string trimmed(base::TrimSpace(ref));
    if (trimmed.empty()) {
      continue;
    }
    KIVO_ASSIGN_OR_RETURN(auto tag, resolveTag(ctx, c, trimmed));
    ids.push_back(tag);
  }
  // Reached only when every reference resolved; when all references were blank, an empty ids list
  // is sent.
  return client::SetEntryTags(ctx, c, id, ids);
}

base::Result<client::EntryQuery> entryListQuery(const base::Context& ctx, client::Client& c,
                                                base::FlagSet& fs,
                                                const std::vector<std::string>& words,
                                                const std::string& kind) {
  std::string* tag = fs.Var<std::string>("tag");
  bool* favorite = fs.Var<bool>("favorite");
  int* limit = fs.Var<int>("limit");
  int* offset = fs.Var<int>("offset");
  // The pointers above are filled by Parse, so they must be taken before it and read after it.
  KIVO_TRY(fs.Parse(words));
  client::EntryQuery q;
  q.kind = kind;
  q.limit = *limit;
  q.offset = *offset;
  q.favorite = *favorite;
  if (!tag->empty()) {
    KIVO_ASSIGN_OR_RETURN(auto id, resolveTag(ctx, c, *tag));
    q.tag_id = id;
  }
  return q;
}

base::Status browse(const base::Context& ctx, std::shared_ptr<client::Client> owner,
                    const std::function<std::unique_ptr<tui::Source>(client::Client&)>& make) {
  std::unique_ptr<tui::Source> made = make(*owner);
  // The deleter's copy of owner keeps the client alive until the source is deleted, whoever holds
  // the source last.
  std::shared_ptr<tui::Source> src(made.release(), [owner](tui::Source* s) { delete s; });
  return tui::Run(ctx, std::move(src));
}

output::Styled moreRowsNote(size_t shown, int64_t total, const std::string& hint) {
  // E.g. shown 50 and total 120 give "showing 50 of 120 (--offset/--limit to page)"; a negative
  // total also gives "".
  if (static_cast<int64_t>(shown) >= total) {
    return "";
  }
  return output::Dim(fmt::format("\nshowing {} of {} ({} to page)", shown, total, hint)) + "\n";
}

}  // namespace cmd
