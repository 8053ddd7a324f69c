#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "kivod/engine/llm.h"

namespace kivod {

// Longest word (in code points) that is ever handed to the speech program.
inline constexpr size_t kMaxSpokenWordLen = 100;

// True when word may be handed to the speech program: 1 to kMaxSpokenWordLen code points of
// valid UTF-8, only letters (any script), combining marks, apostrophes (' and U+2019), hyphens
// and spaces, beginning with a letter (so it can never read as an option).
bool IsSpeakableWord(std::string_view word);

// What a finished child process gave.
struct ProgramOutput {
  std::string out;         // standard output, at most the limit asked for
  bool exited = false;     // it exited by itself (not killed, not by a signal)
  int exit_code = -1;      // its status when exited
  bool timed_out = false;  // it ran past the time limit and was killed
};

// Runs argv[0] (an absolute path) with argv as its argument vector, without a shell, in its
// own process group, standard input and error on /dev/null, and an environment of only
// "LC_ALL=C.UTF-8" and, when the service has them, PATH and ESPEAK_DATA_PATH. Reads at most
// max_output bytes of standard output; when the program has not ended after timeout, its
// whole process group is killed. Fails only when the program cannot be started.
base::Result<ProgramOutput> RunProgram(const std::vector<std::string>& argv,
                                       std::chrono::milliseconds timeout, size_t max_output);

// The full path of an executable named name on PATH (or on /usr/local/bin:/usr/bin:/bin when
// PATH is unset), or "" when there is none.
std::string FindProgram(std::string_view name);

// The espeak-ng voice that speaks accent: Received Pronunciation for British, General American.
std::string_view EspeakVoice(Accent accent);

// Turns espeak-ng's IPA for a word or phrase (its words separated by spaces) into the
// transcription learners' dictionaries print, between slashes: stress marks at the start of the
// stressed syllable, standard IPA symbols in place of espeak's own, the accent's usual vowel
// letters (British /ˈwɔːtə/, American /ˈwɔːtər/), weak vowels as weak ones. A single word of
// one syllable carries no stress mark. "" when nothing is left of the input. spelling, the
// words as written, settles what the sounds alone cannot ("-ies" /iz/, British "one" /wʌn/);
// mnemonics, espeak's phoneme names for the same words (-x), tell the British vowel of "cure"
// (/ʊə/) from that of "four".
std::string DictionaryIPA(std::string_view espeak, Accent accent, std::string_view spelling = {},
                          std::string_view mnemonics = {});

// IPA pronunciations from espeak-ng ("espeak-ng -q --ipa -v VOICE -- WORD"), written as
// dictionaries print them; for British words with ɔː a second run ("-x") names the phonemes
// behind it. Results are kept (up to a bound), so a word asked for again costs no process.
// Safe for concurrent use.
class Pronouncer {
 public:
  // program: the espeak-ng executable's path; empty when it is not installed.
  Pronouncer(std::string program, Accent accent, std::chrono::milliseconds timeout)
      : program_(std::move(program)), accent_(accent), timeout_(timeout) {}

  // The pronunciation of word (see DictionaryIPA), or for a function word with weak forms the
  // lexicon's ("/ænd, ənd/"); "" when the word is not speakable or not written in Latin
  // letters, the program is missing, fails, prints nothing or times out.
  std::string Pronounce(std::string_view word);

  bool Available() const { return !program_.empty(); }

 private:
  static constexpr size_t kMaxCached = 4096;
  static constexpr size_t kMaxOutput = 4096;

  const std::string program_;
  const Accent accent_;
  const std::chrono::milliseconds timeout_;
  std::mutex mu_;
  std::unordered_map<std::string, std::string> cache_;  // guarded by mu_
};

}  // namespace kivod
