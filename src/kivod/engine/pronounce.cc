#include "kivod/engine/pronounce.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <thread>

#include <utf8proc.h>

#include "base/strings.h"
#include "base/utf8.h"
#include "kivod/engine/lexicon.h"

namespace kivod {
namespace {

using Clock = std::chrono::steady_clock;

bool isLetter(char32_t c) {
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
      return true;
    default:
      return false;
  }
}

bool isMark(char32_t c) {
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
      return true;
    default:
      return false;
  }
}

// Milliseconds left until deadline, rounded up, at least 0.
int remainingMillis(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<int64_t>(left, 60'000));
}

// Kills the child's process group (and the child itself, should it have left the group) and
// reaps it.
void killAndReap(pid_t pid, int& status) {
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Owns the spawn attributes and file actions for the length of one spawn.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attr_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

// Closes a descriptor on destruction unless released.
class FD {
 public:
  explicit FD(int fd = -1) : fd_(fd) {}
  ~FD() { Close(); }
  FD(const FD&) = delete;
  FD& operator=(const FD&) = delete;
  int Get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) {
      close(fd_);
      fd_ = -1;
    }
  }

 private:
  int fd_;
};

// True for letters of the Latin script, the only ones an English voice reads as words (it spells
// other scripts out letter by letter).
bool isLatinLetter(char32_t c) {
  return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') ||
         (c >= 0x00C0 && c <= 0x024F && c != 0x00D7 && c != 0x00F7) || (c >= 0x1E00 && c <= 0x1EFF);
}

bool isLatinWord(std::string_view word) {
  size_t pos = 0;
  while (pos < word.size()) {
    char32_t c = base::DecodeRune(word, pos);
    if (isLetter(c) && !isLatinLetter(c)) {
      return false;
    }
  }
  return true;
}

// ---- From espeak's IPA to a dictionary's ----

constexpr char32_t kPrimary = U'\u02C8';    // ˈ
constexpr char32_t kSecondary = U'\u02CC';  // ˌ
constexpr char32_t kLong = U'\u02D0';       // ː
constexpr char32_t kSyllabic = U'\u0329';   // combining vertical line below

bool isVowelLetter(char32_t c) {
  static constexpr std::u32string_view kVowels = U"aeiouyæɐɑɒɔəɘɚɛɜɝɞɤɨɪʉʊʌʏøœɶɵɯᵻᵿ";
  return kVowels.find(c) != std::u32string_view::npos;
}

// Marks that espeak prints and dictionaries do not: ties, the non-syllabic mark, linking and
// pause signs, half-length, apostrophes and hyphens, brackets and the slashes the result gets
// anew.
bool isDropped(char32_t c) {
  static constexpr std::u32string_view kDropped =
      U"\u0361\u035C\u032F\u203F_-/|'\u02BC\u02D1\u2019[]";
  return kDropped.find(c) != std::u32string_view::npos;
}

// espeak's own symbols, and the letters dictionaries write instead of espeak's for both accents.
char32_t standardSymbol(char32_t c) {
  switch (c) {
    case U'ᵻ':
      return U'ɪ';
    case U'ᵿ':
      return U'ʊ';
    case U'ɐ':
    case U'ᵊ':
      return U'ə';
    case U'ɹ':
      return U'r';
    case U'ɛ':
      return U'e';
    case U'ɾ':  // espeak flaps only t
    case U'ʔ':  // and glottalises only t ("button")
      return U't';
    case U'g':
      return U'ɡ';
    default:
      return c;
  }
}

// One sound of a word: a vowel (monophthong or diphthong, with its length mark) or a consonant.
struct Segment {
  std::u32string text;
  bool vowel = false;
  bool syllabic = false;  // a consonant that forms a syllable of its own (espeak's n̩)
  bool rhotic = false;    // an American r-coloured vowel, written with an r after it
  int stress = 0;         // 2 primary, 1 secondary, 0 none (vowels only)
};

bool isNucleus(const Segment& s) {
  return s.vowel || s.syllabic;
}

// Two vowel letters that dictionaries write as one diphthong.
bool isDiphthong(std::u32string_view first, char32_t second) {
  static constexpr std::array<std::u32string_view, 8> kDiphthongs = {U"aɪ", U"aʊ", U"eɪ", U"ɔɪ",
                                                                     U"əʊ", U"oʊ", U"eə", U"ʊə"};
  std::u32string pair(first);
  pair += second;
  return std::find(kDiphthongs.begin(), kDiphthongs.end(), pair) != kDiphthongs.end();
}

// The consonant clusters English allows at the start of a syllable (written with the symbols
// DictionaryIPA produces, one space between sounds).
bool isEnglishOnset(const std::vector<Segment>& segs, size_t from, size_t to) {
  if (from == to) {
    return true;
  }
  std::u32string cluster;
  for (size_t i = from; i < to; ++i) {
    if (segs[i].vowel || segs[i].syllabic) {
      return false;
    }
    cluster += (i == from ? U"" : U" ") + segs[i].text;
  }
  static constexpr std::u32string_view kOnsets[] = {
      U"p",     U"b",     U"t",     U"d",     U"k",     U"ɡ",     U"f",     U"v",     U"θ",
      U"ð",     U"s",     U"z",     U"ʃ",     U"ʒ",     U"h",     U"tʃ",    U"dʒ",    U"m",
      U"n",     U"l",     U"r",     U"w",     U"j",     U"p l",   U"p r",   U"p j",   U"b l",
      U"b r",   U"b j",   U"t r",   U"t w",   U"t j",   U"d r",   U"d w",   U"d j",   U"k l",
      U"k r",   U"k w",   U"k j",   U"ɡ l",   U"ɡ r",   U"ɡ w",   U"ɡ j",   U"f l",   U"f r",
      U"f j",   U"θ r",   U"θ w",   U"θ j",   U"v j",   U"m j",   U"n j",   U"h j",   U"l j",
      U"ʃ r",   U"s p",   U"s t",   U"s k",   U"s m",   U"s n",   U"s l",   U"s w",   U"s f",
      U"s j",   U"s p l", U"s p r", U"s p j", U"s t r", U"s t j", U"s k r", U"s k w", U"s k l",
      U"s k j",
  };
  return std::find(std::begin(kOnsets), std::end(kOnsets), cluster) != std::end(kOnsets);
}

// Reads one word of espeak's IPA into segments, with espeak's symbols replaced and its stress
// marks moved onto the vowels they stand before.
std::vector<Segment> readSegments(std::string_view word, Accent accent) {
  std::vector<Segment> segs;
  int pending = 0;  // a stress mark read, waiting for its vowel
  size_t pos = 0;
  while (pos < word.size()) {
    char32_t c = base::DecodeRune(word, pos);
    if (c == kPrimary) {
      pending = 2;
      continue;
    }
    if (c == kSecondary) {
      pending = std::max(pending, 1);
      continue;
    }
    if (isDropped(c)) {
      continue;
    }
    // espeak's ᵻ is the weak vowel that is ɪ or ə; American dictionaries write ə
    // ("utility" /juːˈtɪləti/), British ones ɪ.
    c = c == U'ᵻ' && accent == Accent::kAmerican ? U'ə' : standardSymbol(c);
    if (c == kSyllabic) {
      if (!segs.empty() && !segs.back().vowel) {
        segs.back().syllabic = true;
      }
      continue;
    }
    if (c == kLong || isMark(c) ||
        utf8proc_category(static_cast<utf8proc_int32_t>(c)) == UTF8PROC_CATEGORY_LM) {
      if (!segs.empty() && c != U'\u02B2' && c != U'\u02B0') {
        segs.back().text += c;  // length, nasal tilde; palatal and aspiration marks dropped
      }
      continue;
    }
    if (c == U'ɚ' || c == U'ɝ') {
      Segment s{c == U'ɚ' ? U"ə" : U"ɜː", true, false, accent == Accent::kAmerican, pending};
      pending = 0;
      segs.push_back(std::move(s));
      continue;
    }
    if (isVowelLetter(c)) {
      if (!segs.empty() && segs.back().vowel && pending == 0) {
        Segment& prev = segs.back();
        if (!prev.rhotic && isDiphthong(prev.text, c)) {
          prev.text += c;
          continue;
        }
        // espeak writes the vowel of "near" as a stressed iə: British dictionaries write ɪə;
        // in American English it is two vowels, the first long ("idea").
        if (prev.text == U"i" && prev.stress > 0 && c == U'ə') {
          if (accent == Accent::kBritish) {
            prev.text = U"ɪə";
            continue;
          }
          prev.text = U"iː";
        }
      }
      segs.push_back(Segment{std::u32string(1, c), true, false, false, pending});
      pending = 0;
      continue;
    }
    // A consonant. espeak's American voice doubles the r after ʊ ("jury" dʒˈʊɹɹi): one r.
    if (c == U'r' && !segs.empty() && segs.back().text == U"r") {
      continue;
    }
    // The affricates are one sound.
    if (!segs.empty() && !segs.back().vowel &&
        ((segs.back().text == U"t" && c == U'ʃ') || (segs.back().text == U"d" && c == U'ʒ'))) {
      segs.back().text += c;
      continue;
    }
    segs.push_back(Segment{std::u32string(1, c), false, false, false, 0});
  }
  return segs;
}

// What the spelling of a word tells about its sounds.
struct Spelling {
  bool plural_of_y = false;  // "-ies", "-ied": the vowel of "happy" before the ending
  bool one = false;          // "-one", which after w or n is /ʌn/: "one", "someone", "none"
};

Spelling readSpelling(std::string_view word) {
  std::string w = base::ASCIILower(word);
  return Spelling{.plural_of_y = w.size() > 4 && (w.ends_with("ies") || w.ends_with("ied")),
                  .one = w.ends_with("one")};
}

// The British voice writes the vowel of "cure" (its phoneme U@) as ɔː, like those of "four"
// (O@) and "thought" (O:); dictionaries print ʊə. text with each ɔː that mnemonics (the same
// voice's -x output for the same words) has as U@ written ʊə; unchanged unless the ɔː of both
// line up one for one.
std::string cureVowels(const std::string& text, std::string_view mnemonics) {
  std::vector<bool> cure;
  for (size_t i = 0; i + 1 < mnemonics.size(); ++i) {
    std::string_view two = mnemonics.substr(i, 2);
    if (two == "O:" || two == "O@") {
      cure.push_back(false);
      ++i;
    } else if (two == "U@" && (i == 0 || mnemonics[i - 1] != 'a')) {  // not the aU@ of "tower"
      cure.push_back(true);
      ++i;
    }
  }
  const std::string_view open = "ɔː";
  size_t count = 0;
  for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
    ++count;
  }
  if (count != cure.size() || std::find(cure.begin(), cure.end(), true) == cure.end()) {
    return text;
  }
  std::string out;
  size_t k = 0;
  size_t from = 0;
  for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, from)) {
    out += text.substr(from, at - from);
    out += cure[k++] ? "ʊə" : open;
    from = at + open.size();
  }
  return out + text.substr(from);
}

// True when the unstressed ɪ at i keeps its quality in American dictionaries, which write ə
// for most: before ŋ ("running"), and in a last syllable before k, ɡ, ʃ, ʒ, dʒ or v ("music",
// "English", "village", "active").
bool strongI(const std::vector<Segment>& segs, size_t i) {
  if (i + 1 >= segs.size()) {
    return true;
  }
  const std::u32string& next = segs[i + 1].text;
  if (next == U"ŋ") {
    return true;
  }
  bool lastSyllable =
      std::none_of(segs.begin() + static_cast<std::ptrdiff_t>(i) + 1, segs.end(), isNucleus);
  return lastSyllable && (next == U"k" || next == U"ɡ" || next == U"ʃ" || next == U"ʒ" ||
                          next == U"dʒ" || next == U"v");
}

// Spells the accent's vowels as dictionaries do.
void dictionaryVowels(std::vector<Segment>& segs, Accent accent, const Spelling& spelling) {
  const bool american = accent == Accent::kAmerican;
  size_t nuclei = static_cast<size_t>(std::count_if(segs.begin(), segs.end(), isNucleus));
  size_t firstNucleus =
      static_cast<size_t>(std::find_if(segs.begin(), segs.end(), isNucleus) - segs.begin());
  for (size_t i = 0; i < segs.size(); ++i) {
    Segment& s = segs[i];
    if (!s.vowel) {
      continue;
    }
    bool last = i + 1 == segs.size();
    bool beforeVowel = !last && segs[i + 1].vowel;
    bool beforeEnding = i + 2 == segs.size() && !segs.back().vowel && spelling.plural_of_y &&
                        (segs.back().text == U"z" || segs.back().text == U"d");
    bool weak = s.stress == 0 && nuclei > 1;
    bool lastSyllable =
        std::none_of(segs.begin() + static_cast<std::ptrdiff_t>(i) + 1, segs.end(), isNucleus);
    if (weak && beforeVowel && (s.text == U"ɪ" || s.text == U"i" || s.text == U"iː")) {
      s.text = american ? U"i" : U"ɪ";  // "media" /ˈmiːdiə/, /ˈmiːdɪə/
    } else if (s.text == U"ɪ" && (last || beforeEnding)) {
      s.text = U"i";  // the vowel of "happy", also in "-ies"
    } else if (weak && !lastSyllable && s.text == U"uː") {
      s.text = american ? U"u" : U"ʊ";  // "annual" /ˈænjuəl/, /ˈænjʊəl/
    } else if (weak && s.text == U"ʌ") {
      s.text = U"ə";  // "until" /ənˈtɪl/
    } else if (weak && american && s.text == U"ɪ" && i > firstNucleus && !strongI(segs, i)) {
      s.text = U"ə";  // "women" /ˈwɪmən/, "terminal" /ˈtɜːrmənəl/
    }
    if (accent == Accent::kBritish) {
      if (s.text == U"a") {
        s.text = U"æ";
      }
    } else {
      if (s.text == U"ɔ" || s.text == U"oː") {
        s.text = U"ɔː";  // "off", "four"
      } else if (s.text == U"ɜː" || s.text == U"ɜ") {
        s.text = U"ɜː";
        s.rhotic = true;  // "bird" /bɜːrd/
      }
    }
  }
  // espeak makes the n of a prefix ŋ before the k or ɡ that begins the stressed syllable
  // ("conclusion"); dictionaries keep the n there, and write ŋ only before an unstressed one
  // ("uncle", "think").
  for (size_t i = 0; i + 2 < segs.size(); ++i) {
    if (segs[i].text == U"ŋ" && (segs[i + 1].text == U"k" || segs[i + 1].text == U"ɡ")) {
      auto next =
          std::find_if(segs.begin() + static_cast<std::ptrdiff_t>(i) + 1, segs.end(), isNucleus);
      if (next != segs.end() && next->stress == 2) {
        segs[i].text = U"n";
      }
    }
  }
  // The British voice says "one" and "none" with the vowel of "on".
  size_t n = segs.size();
  if (accent == Accent::kBritish && spelling.one && n >= 3 && segs[n - 1].text == U"n" &&
      segs[n - 2].text == U"ɒ" && (segs[n - 3].text == U"w" || segs[n - 3].text == U"n")) {
    segs[n - 2].text = U"ʌ";
  }
  // British English says no r at the end of a word after a vowel (espeak prints the linking r).
  if (accent == Accent::kBritish && segs.size() >= 2 && segs.back().text == U"r" &&
      segs[segs.size() - 2].vowel) {
    segs.pop_back();
  }
}

// One word, with its stress marks at the start of their syllables. marks: whether to write them.
std::string writeWord(std::vector<Segment>& segs, bool marks) {
  // A compound that espeak stresses twice ("well-being") keeps its last main stress.
  int primaries = 0;
  for (const auto& s : segs) {
    primaries += s.stress == 2 ? 1 : 0;
  }
  for (auto& s : segs) {
    if (s.stress == 2 && primaries > 1) {
      s.stress = 1;
      --primaries;
    }
  }
  std::vector<int> markAt(segs.size() + 1, 0);
  std::optional<size_t> previous;  // the last nucleus before the one looked at
  for (size_t i = 0; i < segs.size(); ++i) {
    if (!isNucleus(segs[i])) {
      continue;
    }
    if (segs[i].stress > 0) {
      size_t start = 0;
      if (previous) {
        // The longest run of consonants before the vowel that can begin an English syllable.
        start = i;
        for (size_t s = *previous + 1; s < i; ++s) {
          if (isEnglishOnset(segs, s, i)) {
            start = s;
            break;
          }
        }
      }
      markAt[start] = std::max(markAt[start], segs[i].stress);
    }
    previous = i;
  }
  std::string out;
  for (size_t i = 0; i < segs.size(); ++i) {
    if (marks && markAt[i] > 0) {
      base::AppendRune(out, markAt[i] == 2 ? kPrimary : kSecondary);
    }
    for (char32_t c : segs[i].text) {
      base::AppendRune(out, c);
    }
    if (segs[i].rhotic && (i + 1 == segs.size() || segs[i + 1].text != U"r")) {
      out += 'r';
    }
  }
  return out;
}

}  // namespace

bool IsSpeakableWord(std::string_view word) {
  if (word.empty() || !base::ValidUTF8(word) || base::RuneCount(word) > kMaxSpokenWordLen) {
    return false;
  }
  size_t pos = 0;
  bool first = true;
  while (pos < word.size()) {
    char32_t c = base::DecodeRune(word, pos);
    bool ok = isLetter(c) ||
              (!first && (isMark(c) || c == U'\'' || c == U'\u2019' || c == U'-' || c == U' '));
    if (!ok) {
      return false;
    }
    first = false;
  }
  return true;
}

std::string FindProgram(std::string_view name) {
  const char* env = std::getenv("PATH");
  std::string path = (env != nullptr && *env != '\0') ? env : "/usr/local/bin:/usr/bin:/bin";
  for (auto dir : base::Split(path, ":")) {
    if (dir.empty() || dir.front() != '/') {
      continue;  // relative entries would depend on the service's working directory
    }
    std::string candidate = std::string(dir) + "/" + std::string(name);
    struct stat st {};
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return "";
}

base::Result<ProgramOutput> RunProgram(const std::vector<std::string>& argv,
                                       std::chrono::milliseconds timeout, size_t max_output) {
  if (argv.empty() || argv[0].empty() || argv[0].front() != '/') {
    return base::Error("run program: an absolute program path is required");
  }
  int pipefd[2];
  if (pipe2(pipefd, O_CLOEXEC) != 0) {
    return base::ErrnoError("run " + argv[0] + ": pipe", errno);
  }
  FD readEnd(pipefd[0]);
  FD writeEnd(pipefd[1]);

  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions_, writeEnd.Get(), STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&setup.actions_, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // Its own process group, so that a timeout kills whatever it started too; no signal blocked
  // and the usual ones at their defaults, whatever the service set for itself.
  sigset_t empty;
  sigemptyset(&empty);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) {
    sigaddset(&defaults, sig);
  }
  posix_spawnattr_setpgroup(&setup.attr_, 0);
  posix_spawnattr_setsigmask(&setup.attr_, &empty);
  posix_spawnattr_setsigdefault(&setup.attr_, &defaults);
  posix_spawnattr_setflags(&setup.attr_,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> args;
  for (const auto& a : argv) {
    args.push_back(const_cast<char*>(a.c_str()));
  }
  args.push_back(nullptr);
  std::vector<std::string> env = {"LC_ALL=C.UTF-8"};
  for (const char* name : {"PATH", "ESPEAK_DATA_PATH"}) {
    if (const char* v = std::getenv(name)) {
      env.push_back(std::string(name) + "=" + v);
    }
  }
  std::vector<char*> envp;
  for (auto& e : env) {
    envp.push_back(e.data());
  }
  envp.push_back(nullptr);

  pid_t pid = 0;
  int rc =
      posix_spawn(&pid, argv[0].c_str(), &setup.actions_, &setup.attr_, args.data(), envp.data());
  writeEnd.Close();
  if (rc != 0) {
    return base::ErrnoError("run " + argv[0], rc);
  }

  ProgramOutput result;
  const auto deadline = Clock::now() + timeout;
  char buf[1024];
  while (true) {
    int left = remainingMillis(deadline);
    if (left == 0) {
      result.timed_out = true;
      break;
    }
    pollfd p{readEnd.Get(), POLLIN, 0};
    int ready = poll(&p, 1, left);
    if (ready < 0 && errno != EINTR) {
      break;
    }
    if (ready <= 0) {
      continue;
    }
    ssize_t n = read(readEnd.Get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) {
        continue;
      }
      break;
    }
    if (n == 0) {
      break;  // the program closed its output
    }
    result.out.append(buf, std::min(static_cast<size_t>(n), max_output - result.out.size()));
    if (result.out.size() >= max_output) {
      break;  // enough: closing the pipe ends a program that keeps writing
    }
  }
  readEnd.Close();

  int status = 0;
  if (result.timed_out) {
    killAndReap(pid, status);
    return result;
  }
  while (true) {
    pid_t w = waitpid(pid, &status, WNOHANG);
    if (w == pid) {
      break;
    }
    if (w < 0 && errno != EINTR) {
      return result;  // cannot happen for our own child; nothing left to reap
    }
    if (remainingMillis(deadline) == 0) {
      result.timed_out = true;
      killAndReap(pid, status);
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (WIFEXITED(status)) {
    result.exited = true;
    result.exit_code = WEXITSTATUS(status);
  }
  return result;
}

std::string_view EspeakVoice(Accent accent) {
  return accent == Accent::kAmerican ? "en-us" : "en-gb-x-rp";
}

std::string DictionaryIPA(std::string_view espeak, Accent accent, std::string_view spelling,
                          std::string_view mnemonics) {
  // espeak announces a change of language as "(fr)"; such notes are no part of the sounds.
  std::string text;
  int depth = 0;
  for (char c : espeak) {
    depth += c == '(' ? 1 : 0;
    if (depth == 0) {
      text += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
    }
    depth -= (c == ')' && depth > 0) ? 1 : 0;
  }
  if (accent == Accent::kBritish) {
    text = cureVowels(text, mnemonics);
  }
  std::vector<std::string_view> ipaWords;
  for (auto word : base::Split(text, " ")) {
    if (!word.empty()) {
      ipaWords.push_back(word);
    }
  }
  std::vector<std::string_view> written;
  for (auto word : base::Split(spelling, " ")) {
    if (!word.empty()) {
      written.push_back(word);
    }
  }
  std::vector<std::vector<Segment>> words;
  for (size_t i = 0; i < ipaWords.size(); ++i) {
    auto segs = readSegments(ipaWords[i], accent);
    if (!segs.empty()) {
      // The spelling tells only when its words are espeak's.
      Spelling sp = written.size() == ipaWords.size() ? readSpelling(written[i]) : Spelling{};
      dictionaryVowels(segs, accent, sp);
      words.push_back(std::move(segs));
    }
  }
  if (words.empty()) {
    return "";
  }
  // A word of one syllable said alone takes no stress mark; in a phrase the marks show which
  // words are stressed.
  bool marks = words.size() > 1 || std::count_if(words[0].begin(), words[0].end(), isNucleus) > 1;
  std::string out = "/";
  for (auto& segs : words) {
    out += (out.size() > 1 ? " " : "") + writeWord(segs, marks);
  }
  return out + "/";
}

std::string Pronouncer::Pronounce(std::string_view word) {
  if (!IsSpeakableWord(word)) {
    return "";
  }
  if (auto fixed = lexicon::Pronunciation(word, accent_); !fixed.empty()) {
    return std::string(fixed);
  }
  if (program_.empty() || !isLatinWord(word)) {
    return "";
  }
  std::string key(word);
  {
    std::lock_guard lock(mu_);
    if (auto it = cache_.find(key); it != cache_.end()) {
      return it->second;
    }
  }
  // "--" ends the options, although a word that begins with a letter cannot look like one.
  auto run =
      RunProgram({program_, "-q", "--ipa", "-v", std::string(EspeakVoice(accent_)), "--", key},
                 timeout_, kMaxOutput);
  if (!run || !run->exited || run->exit_code != 0) {
    return "";
  }
  std::string espeak = base::ToValidUTF8(run->out);
  std::string mnemonics;
  if (accent_ == Accent::kBritish && espeak.find("ɔː") != std::string::npos) {
    // Which of them is the vowel of "cure" only the phoneme names tell.
    auto names =
        RunProgram({program_, "-q", "-x", "-v", std::string(EspeakVoice(accent_)), "--", key},
                   timeout_, kMaxOutput);
    if (names && names->exited && names->exit_code == 0) {
      mnemonics = base::ToValidUTF8(names->out);
    }
  }
  std::string ipa = DictionaryIPA(espeak, accent_, key, mnemonics);
  if (ipa.empty()) {
    return "";
  }
  std::lock_guard lock(mu_);
  if (cache_.size() >= kMaxCached) {
    cache_.clear();
  }
  cache_.emplace(std::move(key), ipa);
  return ipa;
}

}  // namespace kivod
