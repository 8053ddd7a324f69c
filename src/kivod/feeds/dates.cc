/*
 * Parses feed dates by trying an ISO 8601 reading first and, when that fails, an RFC 822-style
 * reading, each with a fresh Scanner and fresh Fields. Both readers fill Fields through the shared
 * readClock and readZone. toTime then range-checks the fields and formats them as an RFC 3339
 * string. base::Time::Parse reads that string and rejects impossible days. The zone offset is
 * written into that string rather than added to the clock.
 */
#include "kivod/feeds/dates.h"

#include <cctype>
#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "base/strings.h"

namespace kivod::feeds {
namespace {

// A cursor over the date text that skips what feeds put between the fields.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
  void Skip() { ++pos_; }
  size_t Pos() const { return pos_; }

  void SkipSpace() {
    // Commas count as space, so "Mon, 02 Jan" and "02 Jan, 2006" both read.
    while (!AtEnd() && (std::isspace(static_cast<unsigned char>(Peek())) || Peek() == ',')) {
      ++pos_;
    }
  }
  bool Accept(char c) {
    if (Peek() == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  // Up to max decimal digits; how many were read in count.
  bool Number(int64_t& out, size_t& count, size_t max = 9) {
    // Reading stops after max digits and leaves the rest: "20061" with max 4 gives 2006 and leaves
    // "1". The default of 9 keeps out well inside int64_t.
    out = 0;
    count = 0;
    while (!AtEnd() && count < max && std::isdigit(static_cast<unsigned char>(Peek()))) {
      out = out * 10 + (Peek() - '0');
      ++pos_;
      ++count;
    }
    // False when not even one digit is there; out is then 0.
    return count > 0;
  }
  std::string Word() {
    // Lowercased so the month and zone tables match any case; empty when the next character is not
    // a letter.
    std::string w;
    while (!AtEnd() && std::isalpha(static_cast<unsigned char>(Peek()))) {
      w += static_cast<char>(std::tolower(static_cast<unsigned char>(Peek())));
      ++pos_;
    }
    return w;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

struct Fields {
  int64_t year = 0;
  int64_t month = 0;
  int64_t day = 0;
  int64_t hour = 0;
  int64_t minute = 0;
  int64_t second = 0;
  std::string fraction;  // digits after the decimal point
  int offset_minutes = 0;
};

int monthFromName(const std::string& word) {
  static constexpr std::string_view kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                 "jul", "aug", "sep", "oct", "nov", "dec"};
  // Only the first three letters are compared, so "January", "JAN." or "janvier" all give 1; 0
  // means no month.
  if (word.size() < 3) {
    return 0;
  }
  for (int i = 0; i < 12; ++i) {
    if (word.compare(0, 3, kMonths[i]) == 0) {
      return i + 1;
    }
  }
  return 0;
}

// Minutes east of UTC of a zone name; unknown names are taken as UTC.
int zoneOffset(const std::string& name) {
  struct Zone {
    std::string_view name;
    int minutes;
  };
  static constexpr Zone kZones[] = {
      {"ut", 0},        {"utc", 0},       {"gmt", 0},        {"z", 0},          {"est", -5 * 60},
      {"edt", -4 * 60}, {"cst", -6 * 60}, {"cdt", -5 * 60},  {"mst", -7 * 60},  {"mdt", -6 * 60},
      {"pst", -8 * 60}, {"pdt", -7 * 60}, {"akst", -9 * 60}, {"akdt", -8 * 60}, {"hst", -10 * 60},
      {"ast", -4 * 60}, {"adt", -3 * 60}, {"wet", 0},        {"west", 60},      {"bst", 60},
      {"cet", 60},      {"cest", 120},    {"met", 60},       {"mest", 120},     {"eet", 120},
      {"eest", 180},    {"msk", 180},     {"jst", 9 * 60},   {"kst", 9 * 60},   {"aest", 600},
      {"aedt", 660},    {"nzst", 720},    {"nzdt", 780},
  };
  // Names must match whole and in lowercase, as Scanner::Word gives them, so "estx" is unknown and
  // taken as 0.
  for (const auto& z : kZones) {
    if (z.name == name) {
      return z.minutes;
    }
  }
  return 0;
}

// A zone after the time: "Z", "+0000", "+00:00", "-07", "GMT", "GMT+2", "EST"; nothing at all
// means UTC.
bool readZone(Scanner& s, Fields& f) {
  s.SkipSpace();
  // Nothing after the clock keeps the default offset of 0, that is UTC.
  if (s.AtEnd()) {
    return true;
  }
  if (std::isalpha(static_cast<unsigned char>(s.Peek()))) {
    std::string name = s.Word();
    f.offset_minutes = zoneOffset(name);
    // "GMT+0200" and "UTC-5": an offset after the name counts relative to UTC.
    if (name != "gmt" && name != "utc" && name != "ut") {
      // A zone name other than GMT, UTC or UT ends the zone with its table offset; whatever
      // follows is ignored.
      return true;
    }
    s.SkipSpace();
    if (s.Peek() != '+' && s.Peek() != '-') {
      return true;
    }
  }
  if (s.Peek() != '+' && s.Peek() != '-') {
    return true;  // trailing words ("(PST)") are ignored
  }
  const int sign = s.Peek() == '-' ? -1 : 1;
  s.Skip();
  int64_t n = 0;
  size_t count = 0;
  // "+5" and "+05" give count 1 and 2, "+0530" gives 4; three digits such as "+053" are rejected
  // below.
  if (!s.Number(n, count, 4)) {
    return false;
  }
  int64_t hours = 0, minutes = 0;
  // "-07:00" gives hours 7, minutes 0 and -420; "+0530" gives 530 / 100 = 5 hours and 530 % 100 =
  // 30 minutes, so 330.
  if (count <= 2) {
    hours = n;
    if (s.Accept(':')) {
      size_t c2 = 0;
      if (!s.Number(minutes, c2, 2) || c2 != 2) {
        return false;
      }
    }
  } else if (count == 4) {
    hours = n / 100;
    minutes = n % 100;
  } else {
    return false;
  }
  if (hours > 14 || minutes > 59) {
    return false;
  }
  f.offset_minutes = sign * static_cast<int>(hours * 60 + minutes);
  return true;
}

// "15:04", "15:04:05", "15:04:05.123", "15.04"
bool readClock(Scanner& s, Fields& f) {
  size_t count = 0;
  // The hour may have one digit ("9:05"), but minutes and seconds need exactly two. The '.'
  // separator reads "15.04".
  if (!s.Number(f.hour, count, 2)) {
    return false;
  }
  if (!s.Accept(':') && !s.Accept('.')) {
    return false;
  }
  if (!s.Number(f.minute, count, 2) || count != 2) {
    return false;
  }
  if (s.Accept(':')) {
    if (!s.Number(f.second, count, 2) || count != 2) {
      return false;
    }
    // A fraction is read only after seconds. Digits past nine are consumed but dropped, which
    // keeps nanoseconds.
    if (s.Accept('.') || s.Accept(',')) {
      while (!s.AtEnd() && std::isdigit(static_cast<unsigned char>(s.Peek()))) {
        if (f.fraction.size() < 9) {
          f.fraction += s.Peek();
        }
        s.Skip();
      }
    }
  }
  return true;
}

int64_t fullYear(int64_t year, size_t digits) {
  // Two-digit years pivot at 50: "49" gives 2049 and "50" gives 1950; three digits such as "106"
  // give 2006.
  if (digits <= 2) {
    return year < 50 ? 2000 + year : 1900 + year;
  }
  if (digits == 3) {
    return 1900 + year;  // an old mistake: years counted from 1900
  }
  return year;
}

// "2006-01-02", "2006-01-02T15:04:05.5+07:00", "2006-01-02 15:04Z"
bool readISO(Scanner& s, Fields& f) {
  size_t count = 0;
  // Requiring exactly four year digits makes "02 Jan 2006" fail here at once and go to readRFC822.
  // Month and day may have one digit ("2006-1-2").
  if (!s.Number(f.year, count, 4) || count != 4 || !s.Accept('-')) {
    return false;
  }
  if (!s.Number(f.month, count, 2) || !s.Accept('-') || !s.Number(f.day, count, 2)) {
    return false;
  }
  // A date alone is midnight UTC.
  if (s.AtEnd()) {
    return true;
  }
  if (!s.Accept('T') && !s.Accept('t') && !s.Accept(' ')) {
    return false;
  }
  while (s.Accept(' ')) {
  }
  if (!readClock(s, f)) {
    return false;
  }
  return readZone(s, f);
}

// "[Mon,] 02 Jan 2006 15:04[:05] zone", also "Jan 02 2006" and the day name anywhere before.
bool readRFC822(Scanner& s, Fields& f) {
  s.SkipSpace();
  if (std::isalpha(static_cast<unsigned char>(s.Peek()))) {
    std::string word = s.Word();
    s.Accept('.');
    s.SkipSpace();
    // A day name ("Mon", "Monday", or a wrong one) is skipped; "Jan 02 2006 …" puts the month
    // first.
    f.month = monthFromName(word);
    // The month-first form needs a clock ("Jan 02 2006 15:04 EST"), unlike the day-first form
    // below.
    if (f.month != 0) {
      size_t count = 0;
      if (!s.Number(f.day, count, 2)) {
        return false;
      }
      s.SkipSpace();
      int64_t year = 0;
      if (!s.Number(year, count, 4)) {
        return false;
      }
      f.year = fullYear(year, count);
      s.SkipSpace();
      if (!readClock(s, f)) {
        return false;
      }
      return readZone(s, f);
    }
    f.month = 0;
  }
  size_t count = 0;
  // Day first: "02 Jan 2006 15:04 GMT", "2-Jan-06" or "02 Jan. 2006".
  if (!s.Number(f.day, count, 2)) {
    return false;
  }
  s.Accept('-');
  s.SkipSpace();
  f.month = monthFromName(s.Word());
  if (f.month == 0) {
    return false;
  }
  s.Accept('.');
  s.Accept('-');
  s.SkipSpace();
  int64_t year = 0;
  if (!s.Number(year, count, 4)) {
    return false;
  }
  f.year = fullYear(year, count);
  s.SkipSpace();
  if (s.AtEnd()) {
    return true;  // a date alone
  }
  if (!readClock(s, f)) {
    return false;
  }
  return readZone(s, f);
}

std::optional<base::Time> toTime(const Fields& f) {
  // Coarse bounds only. Day 31 passes for every month and is left to Time::Parse.
  if (f.year < 1 || f.year > 9999 || f.month < 1 || f.month > 12 || f.day < 1 || f.day > 31 ||
      f.hour > 23 || f.minute > 59 || f.second > 60) {
    return std::nullopt;
  }
  const int64_t second = f.second == 60 ? 59 : f.second;  // a leap second
  std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", f.year, f.month, f.day,
                                 f.hour, f.minute, second);
  if (!f.fraction.empty()) {
    text += "." + f.fraction;
  }
  if (f.offset_minutes == 0) {
    text += "Z";
  } else {
    // For -330: m is 330, which writes "-05:30".
    const int m = f.offset_minutes < 0 ? -f.offset_minutes : f.offset_minutes;
    text += fmt::format("{}{:02}:{:02}", f.offset_minutes < 0 ? '-' : '+', m / 60, m % 60);
  }
  auto t = base::Time::Parse(text);
  if (!t) {
    return std::nullopt;  // 31 February and the like
  }
  return *t;
}

}  // namespace

std::optional<base::Time> ParseFeedDate(std::string_view text) {
  text = base::TrimSpace(text);
  if (text.empty()) {
    return std::nullopt;
  }
  Fields f;
  Scanner iso(text);
  // When the ISO reading succeeds but toTime rejects the fields, nullopt is returned without
  // trying RFC 822.
  if (readISO(iso, f)) {
    return toTime(f);
  }
  // The failed ISO attempt may have filled some fields, so they are reset first.
  f = Fields{};
  Scanner rfc(text);
  if (readRFC822(rfc, f)) {
    return toTime(f);
  }
  return std::nullopt;
}

}  // namespace kivod::feeds
