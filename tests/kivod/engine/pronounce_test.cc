#include "kivod/engine/pronounce.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/strings.h"
#include "support/tempdir.h"

namespace kivodtest {
namespace {

using std::chrono::milliseconds;

// A shell script at dir/name, executable.
std::string script(const testsupport::TempDir& dir, const std::string& name,
                   const std::string& body) {
  std::string path = dir.Join(name);
  testsupport::WriteFile(path, "#!/bin/sh\n" + body, 0755);
  return path;
}

// True when no process with that id runs any more (gone, or a zombie left for its reaper).
bool processEnded(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) {
    return true;
  }
  auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

TEST(PronounceTest, SpeakableWords) {
  struct Case {
    std::string word;
    bool ok;
  } cases[] = {
      {"hello", true},
      {"Serendipity", true},
      {"it's", true},
      {"o\xE2\x80\x99"
       "clock",
       true},
      {"well-being", true},
      {"take off", true},
      {"caf\xC3\xA9", true},               // é
      {"cafe\xCC\x81", true},              // e and a combining acute accent
      {"\xD0\xBC\xD0\xB8\xD1\x80", true},  // мир
      {std::string(100, 'a'), true},
      {std::string(101, 'a'), false},
      {"", false},
      {" hello", false},
      {"-w", false},
      {"--stdout", false},
      {"'quoted'", false},
      {"hello;rm", false},
      {"a$(id)", false},
      {"a`id`", false},
      {"a/b", false},
      {"tab\there", false},
      {"new\nline", false},
      {"x2", false},
      {"bad\xFF", false},
      {"\xCC\x81"
       "e",
       false},  // a mark cannot come first
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kivod::IsSpeakableWord(c.word), c.ok) << c.word;
  }
}

TEST(PronounceTest, RunProgramPassesArgumentsWithoutAShell) {
  testsupport::TempDir dir;
  std::string echo =
      script(dir, "echo-args", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n");
  std::vector<std::string> args = {echo,        "it's a dog", "$(touch " + dir.Join("owned") + ")",
                                   "; echo no", "*",          "`id`"};
  auto run = kivod::RunProgram(args, milliseconds(10000), 4096);
  ASSERT_TRUE(run) << run.error().Message();
  EXPECT_TRUE(run->exited);
  EXPECT_EQ(run->exit_code, 0);
  EXPECT_FALSE(run->timed_out);
  EXPECT_EQ(run->out,
            "[it's a dog]\n[$(touch " + dir.Join("owned") + ")]\n[; echo no]\n[*]\n[`id`]\n");
  struct stat st {};
  EXPECT_NE(stat(dir.Join("owned").c_str(), &st), 0);
}

TEST(PronounceTest, RunProgramReportsStatusAndCapsOutput) {
  testsupport::TempDir dir;
  auto fail =
      kivod::RunProgram({script(dir, "fail", "echo partial\nexit 3\n")}, milliseconds(10000), 4096);
  ASSERT_TRUE(fail);
  EXPECT_TRUE(fail->exited);
  EXPECT_EQ(fail->exit_code, 3);
  EXPECT_EQ(fail->out, "partial\n");

  auto chatty = kivod::RunProgram({script(dir, "chatty", "while :; do echo yyyyyyyy; done\n")},
                                  milliseconds(10000), 100);
  ASSERT_TRUE(chatty);
  EXPECT_EQ(chatty->out.size(), 100u);

  auto env = kivod::RunProgram({script(dir, "env", "env | sort\n")}, milliseconds(10000), 4096);
  ASSERT_TRUE(env);
  EXPECT_NE(env->out.find("LC_ALL=C.UTF-8\n"), std::string::npos) << env->out;
  EXPECT_EQ(env->out.find("HOME="), std::string::npos) << env->out;

  auto missing = kivod::RunProgram({dir.Join("no-such-program")}, milliseconds(1000), 4096);
  EXPECT_FALSE(missing);
  EXPECT_FALSE(kivod::RunProgram({"relative/path"}, milliseconds(1000), 4096));
  EXPECT_FALSE(kivod::RunProgram({}, milliseconds(1000), 4096));
}

TEST(PronounceTest, RunProgramKillsTheWholeGroupOnTimeout) {
  testsupport::TempDir dir;
  std::string pidfile = dir.Join("child.pid");
  // The script starts a child of its own, then waits; both must be killed.
  std::string slow = script(dir, "slow", "sleep 600 &\necho $! > " + pidfile + "\nwait\n");
  auto run = kivod::RunProgram({slow}, milliseconds(2000), 4096);
  ASSERT_TRUE(run) << run.error().Message();
  EXPECT_TRUE(run->timed_out);
  EXPECT_FALSE(run->exited);
  std::string pid = testsupport::ReadFile(pidfile);
  ASSERT_FALSE(pid.empty());
  pid_t child = static_cast<pid_t>(std::stol(pid));
  // SIGKILL is delivered before kill returns, but the process may take a moment to go.
  for (int i = 0; i < 1000 && !processEnded(child); ++i) {
    usleep(1000);
  }
  EXPECT_TRUE(processEnded(child));
  kill(child, SIGKILL);  // should the test fail, leave nothing behind
}

TEST(PronounceTest, PronouncerWritesDictionaryIPACachesAndRejects) {
  testsupport::TempDir dir;
  std::string runs = dir.Join("runs");
  // Prints its arguments to the runs file and espeak-like output on two lines.
  std::string fake = script(dir, "fake-espeak",
                            "echo \"$@\" >> " + runs +
                                "\n"
                                "printf '  kˈat\\n\\n ˈɒf \\n'\n");
  kivod::Pronouncer p(fake, kivod::Accent::kBritish, milliseconds(10000));
  EXPECT_TRUE(p.Available());
  EXPECT_EQ(p.Pronounce("it's"), "/ˈkæt ˈɒf/");
  EXPECT_EQ(p.Pronounce("it's"), "/ˈkæt ˈɒf/");
  // The second answer came from the cache.
  EXPECT_EQ(testsupport::ReadFile(runs), "-q --ipa -v en-gb-x-rp -- it's\n");
  EXPECT_EQ(p.Pronounce("--stdout"), "");
  EXPECT_EQ(p.Pronounce("a;b"), "");
  EXPECT_EQ(p.Pronounce("\xD0\xBC\xD0\xB8\xD1\x80"), "");  // мир: an English voice only spells it
  EXPECT_EQ(testsupport::ReadFile(runs), "-q --ipa -v en-gb-x-rp -- it's\n");

  kivod::Pronouncer american(fake, kivod::Accent::kAmerican, milliseconds(10000));
  EXPECT_EQ(american.Pronounce("caf\xC3\xA9"), "/ˈkat ˈɒf/");
  EXPECT_NE(testsupport::ReadFile(runs).find("-q --ipa -v en-us -- caf\xC3\xA9\n"),
            std::string::npos);

  kivod::Pronouncer failing(script(dir, "failing", "echo kˈat\nexit 1\n"), kivod::Accent::kBritish,
                            milliseconds(10000));
  EXPECT_EQ(failing.Pronounce("hello"), "");
  kivod::Pronouncer silent(script(dir, "silent", "exit 0\n"), kivod::Accent::kBritish,
                           milliseconds(10000));
  EXPECT_EQ(silent.Pronounce("hello"), "");
  kivod::Pronouncer marks(script(dir, "marks", "echo 'ˈ ˌ _'\n"), kivod::Accent::kBritish,
                          milliseconds(10000));
  EXPECT_EQ(marks.Pronounce("hello"), "");
  kivod::Pronouncer slow(script(dir, "slow", "exec sleep 600\n"), kivod::Accent::kBritish,
                         milliseconds(200));
  EXPECT_EQ(slow.Pronounce("hello"), "");
  kivod::Pronouncer none("", kivod::Accent::kBritish, milliseconds(1000));
  EXPECT_FALSE(none.Available());
  EXPECT_EQ(none.Pronounce("hello"), "");
}

TEST(PronounceTest, FunctionWordsHaveTheirWeakFormsWithoutTheProgram) {
  testsupport::TempDir dir;
  std::string runs = dir.Join("runs");
  std::string fake = script(dir, "fake-espeak", "echo \"$@\" >> " + runs + "\nprintf 'kˈæt\\n'\n");
  kivod::Pronouncer british(fake, kivod::Accent::kBritish, milliseconds(10000));
  kivod::Pronouncer american(fake, kivod::Accent::kAmerican, milliseconds(10000));
  kivod::Pronouncer none("", kivod::Accent::kBritish, milliseconds(1000));
  struct Case {
    std::string word;
    std::string british;
    std::string american;
  } cases[] = {
      {"and", "/ænd, ənd/", "/ænd, ənd/"},  // the strong form first
      {"The", "/ðiː, ðə/", "/ðiː, ðə/"},   {"for", "/fɔː, fə/", "/fɔːr, fər/"},
      {"of", "/ɒv, əv/", "/ʌv, əv/"},      {"were", "/wɜː, wə/", "/wɜːr, wər/"},
      {"been", "/biːn, bɪn/", "/kæt/"},  // American dictionaries print one form, espeak's
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(british.Pronounce(c.word), c.british);
    EXPECT_EQ(american.Pronounce(c.word), c.american);
    EXPECT_EQ(none.Pronounce(c.word), c.british);
  }
  EXPECT_EQ(testsupport::ReadFile(runs), "-q --ipa -v en-us -- been\n");
  EXPECT_EQ(none.Pronounce("and;"), "");
}

TEST(PronounceTest, DictionaryIPAFromEspeak) {
  using kivod::Accent;
  struct Case {
    Accent accent;
    std::string espeak;
    std::string want;
  } cases[] = {
      // Stress marks move to the start of the syllable: the longest run of consonants before
      // the vowel that can begin an English syllable.
      {Accent::kBritish, "sˌɛɹəndˈɪpɪtɪ", "/ˌserənˈdɪpɪti/"},
      {Accent::kBritish, "ɐbˈaʊt", "/əˈbaʊt/"},
      {Accent::kBritish, "ɪkspˈɛkt", "/ɪkˈspekt/"},
      {Accent::kBritish, "dɪskɹˈaɪb", "/dɪˈskraɪb/"},
      {Accent::kBritish, "mɪstˈeɪk", "/mɪˈsteɪk/"},
      {Accent::kBritish, "ɐtlˈæntɪk", "/ətˈlæntɪk/"},
      {Accent::kBritish, "kəmpjˈuːtɐ", "/kəmˈpjuːtə/"},
      {Accent::kBritish, "ˌɪntənˈæʃənəl", "/ˌɪntəˈnæʃənəl/"},
      {Accent::kBritish, "ɐbɹˌiːvɪˈeɪʃən", "/əˌbriːvɪˈeɪʃən/"},
      {Accent::kBritish, "ˈɪts", "/ɪts/"},
      // One syllable alone takes no mark; a compound keeps its last main stress; secondary
      // stress after the main one as before it.
      {Accent::kBritish, "kˈæt", "/kæt/"},
      {Accent::kBritish, "ðˈə", "/ðə/"},
      {Accent::kBritish, "fˈaɪə", "/ˈfaɪə/"},
      {Accent::kBritish, "wˈɛlbˈiːɪŋ", "/ˌwelˈbiːɪŋ/"},
      {Accent::kBritish, "fˈəʊtəɡɹˌɑːf", "/ˈfəʊtəˌɡrɑːf/"},
      {Accent::kAmerican, "kˈɑːntˌækt", "/ˈkɑːnˌtækt/"},
      // Phrases: each word, marks kept to show the stressed words.
      {Accent::kBritish, "tˈeɪk ˈɒf", "/ˈteɪk ˈɒf/"},
      {Accent::kBritish, "mˈætɐɹ ɒv fˈækt", "/ˈmætə ɒv ˈfækt/"},
      {Accent::kBritish, "lˈʊk\nˈɑːftɐ\n", "/ˈlʊk ˈɑːftə/"},
      // espeak's symbols and British vowels as dictionaries write them.
      {Accent::kBritish, "kˈat", "/kæt/"},
      {Accent::kBritish, "sˈɪtɪ", "/ˈsɪti/"},
      {Accent::kBritish, "nˈiə", "/nɪə/"},
      {Accent::kBritish, "tʃˈiəfəl", "/ˈtʃɪəfəl/"},
      {Accent::kBritish, "vˈeəɹiəs", "/ˈveərɪəs/"},
      {Accent::kBritish, "zˈeɪvɪɐ", "/ˈzeɪvɪə/"},
      {Accent::kBritish, "aɪdˈiə", "/aɪˈdɪə/"},
      {Accent::kBritish, "dᵻskɹˈaɪb", "/dɪˈskraɪb/"},
      {Accent::kBritish, "t͡ʃˈɜːt͡ʃ", "/tʃɜːtʃ/"},
      {Accent::kBritish, "kwˈɑːsɑ̃", "/ˈkwɑːsɑ̃/"},
      {Accent::kBritish, "(en)kˈæt(fr)", "/kæt/"},
      // American: flaps and glottal stops are t, r-coloured vowels are written with r.
      {Accent::kAmerican, "sˌɛɹəndˈɪpᵻɾi", "/ˌserənˈdɪpəti/"},  // ᵻ: ɪ or ə
      {Accent::kAmerican, "wˈɔːɾɚ", "/ˈwɔːtər/"},
      {Accent::kAmerican, "bˈʌʔn̩", "/ˈbʌtn/"},
      {Accent::kAmerican, "bˈɜːd", "/bɜːrd/"},
      {Accent::kAmerican, "hˈɜːɹi", "/ˈhɜːri/"},
      {Accent::kAmerican, "θˈɜːɾi", "/ˈθɜːrti/"},
      {Accent::kAmerican, "hˈɪstɚɹi", "/ˈhɪstəri/"},
      {Accent::kAmerican, "pɚhˈæps", "/pərˈhæps/"},
      {Accent::kAmerican, "fˈaɪɚ", "/ˈfaɪər/"},
      {Accent::kAmerican, "fˈoːɹ", "/fɔːr/"},
      {Accent::kAmerican, "ˈɔfən", "/ˈɔːfən/"},
      {Accent::kAmerican, "skwˈɛɹ", "/skwer/"},
      {Accent::kAmerican, "aɪdˈiə", "/aɪˈdiːə/"},
      {Accent::kAmerican, "mˈæɾɚɹ ʌv fˈækt", "/ˈmætər ʌv ˈfækt/"},
      // espeak's American voice doubles the r after ʊ; dictionaries write one.
      {Accent::kAmerican, "dʒˈʊɹɹi", "/ˈdʒʊri/"},
      {Accent::kAmerican, "kjˈʊɹɹiəs", "/ˈkjʊriəs/"},
      {Accent::kAmerican, "ɪnʃˈʊɹɹɚ", "/ɪnˈʃʊrər/"},
      {Accent::kAmerican, "ˈɛɹoʊ", "/ˈeroʊ/"},
      // Weak vowels as dictionaries write them: ʌ unstressed is ə; American dictionaries write
      // ə for most unstressed ɪ (not in a first syllable, before ŋ, nor in a last one before
      // k, ɡ, ʃ, ʒ, dʒ or v), and for espeak's ɪ-or-ə; before a vowel British ones write ɪ and ʊ,
      // American ones i and u.
      {Accent::kAmerican, "ʌntˈɪl", "/ənˈtɪl/"},
      {Accent::kBritish, "ˈædʌlt", "/ˈædəlt/"},
      {Accent::kAmerican, "wˈɪmɪn", "/ˈwɪmən/"},
      {Accent::kAmerican, "tˈɜːmɪnəl", "/ˈtɜːrmənəl/"},
      {Accent::kAmerican, "jˌuːnɪvˈɜːsᵻɾi", "/ˌjuːnəˈvɜːrsəti/"},
      {Accent::kAmerican, "mjˈuːzɪk", "/ˈmjuːzɪk/"},
      {Accent::kAmerican, "ɹˈʌnɪŋ", "/ˈrʌnɪŋ/"},
      {Accent::kAmerican, "vˈɪlɪdʒ", "/ˈvɪlɪdʒ/"},
      {Accent::kAmerican, "ˈæktɪv", "/ˈæktɪv/"},
      {Accent::kAmerican, "ɪkspˈɛkt", "/ɪkˈspekt/"},
      {Accent::kBritish, "wˈɪmɪn", "/ˈwɪmɪn/"},
      {Accent::kBritish, "mˈiːdiːɐ", "/ˈmiːdɪə/"},
      {Accent::kAmerican, "mˈiːdiːə", "/ˈmiːdiə/"},
      {Accent::kBritish, "ˈænjuːəl", "/ˈænjʊəl/"},
      {Accent::kAmerican, "ˈænjuːəl", "/ˈænjuəl/"},
      {Accent::kBritish, "mˈɒdjuːl", "/ˈmɒdjuːl/"},  // in the last syllable it stays long
      // The n of a prefix before the stressed syllable's k stays n; ŋ elsewhere.
      {Accent::kAmerican, "kəŋklˈuːʒən", "/kənˈkluːʒən/"},
      {Accent::kAmerican, "ˈʌŋkəl", "/ˈʌŋkəl/"},
      {Accent::kBritish, "θˈɪŋk", "/θɪŋk/"},
      // Nothing left.
      {Accent::kBritish, "", ""},
      {Accent::kBritish, " \n ", ""},
      {Accent::kAmerican, "ˈ ˌ", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kivod::DictionaryIPA(c.espeak, c.accent), c.want)
        << c.espeak << (c.accent == Accent::kBritish ? " (British)" : " (American)");
  }
}

TEST(PronounceTest, DictionaryIPAFromEspeakAndTheSpelling) {
  using kivod::Accent;
  struct Case {
    Accent accent;
    std::string espeak;
    std::string spelling;
    std::string mnemonics;
    std::string want;
  } cases[] = {
      // The British vowel of "cure" is ʊə, told from that of "four" by espeak's phoneme names.
      {Accent::kBritish, "dʒˈɔːɹɪ", "jury", "dZ'U@ri", "/ˈdʒʊəri/"},
      {Accent::kBritish, "ʃˈɔː", "sure", "S'U@", "/ʃʊə/"},
      {Accent::kBritish, "fˈɔː", "four", "f'O@", "/fɔː/"},
      {Accent::kBritish, "tˈɔːnəmənt", "tournament", "t'U@n@m@nt", "/ˈtʊənəmənt/"},
      {Accent::kBritish, "tˈaʊəl", "towel", "t'aU@L", "/ˈtaʊəl/"},
      {Accent::kBritish, "dʒˈɔːɹɪ", "jury", "", "/ˈdʒɔːri/"},                  // no names
      {Accent::kBritish, "dʒˈɔːɹɪ ɔː", "jury or", "dZ'U@ri", "/ˈdʒɔːri ɔː/"},  // not one for one
      {Accent::kAmerican, "ʃˈʊɹ", "sure", "S'U@", "/ʃʊr/"},
      // British "one" and the words ending in it have the vowel of "sun".
      {Accent::kBritish, "wˈɒn", "one", "", "/wʌn/"},
      {Accent::kBritish, "nˈɒn", "None", "", "/nʌn/"},
      {Accent::kBritish, "sˈʌmwɒn", "someone", "", "/ˈsʌmwʌn/"},
      {Accent::kBritish, "wˈɒn", "wan", "", "/wɒn/"},
      {Accent::kBritish, "ɡˈɒn", "gone", "", "/ɡɒn/"},
      // "-ies" and "-ied" keep the vowel of "happy"; "-es" does not.
      {Accent::kBritish, "æktˈɪvɪtɪz", "activities", "", "/ækˈtɪvɪtiz/"},
      {Accent::kAmerican, "mˈɛɹɪd", "married", "", "/ˈmerid/"},
      {Accent::kBritish, "bˈɒksɪz", "boxes", "", "/ˈbɒksɪz/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kivod::DictionaryIPA(c.espeak, c.accent, c.spelling, c.mnemonics), c.want)
        << c.espeak << " " << c.spelling << (c.accent == Accent::kBritish ? " (British)" : "");
  }
}

TEST(PronounceTest, FindProgram) {
  EXPECT_EQ(kivod::FindProgram("sh").empty(), false);
  EXPECT_EQ(kivod::FindProgram("sh").front(), '/');
  EXPECT_EQ(kivod::FindProgram("no-such-program-kivod"), "");
}

TEST(PronounceTest, RealEspeak) {
  std::string program = kivod::FindProgram("espeak-ng");
  if (program.empty()) {
    GTEST_SKIP() << "espeak-ng is not installed (Debian package espeak-ng)";
  }
  // What the learners' dictionaries print, allowing for their own variation.
  struct Case {
    std::string word;
    std::vector<std::string> british;
    std::vector<std::string> american;
  } cases[] = {
      {"cat", {"/kæt/"}, {"/kæt/"}},
      {"serendipity",
       {"/ˌserənˈdɪpəti/", "/ˌserənˈdɪpɪti/"},
       {"/ˌserənˈdɪpəti/", "/ˌserənˈdɪpɪti/"}},
      {"about", {"/əˈbaʊt/"}, {"/əˈbaʊt/"}},
      {"water", {"/ˈwɔːtə/"}, {"/ˈwɔːtər/", "/ˈwɑːtər/"}},
      {"better", {"/ˈbetə/"}, {"/ˈbetər/"}},
      {"photograph", {"/ˈfəʊtəɡrɑːf/", "/ˈfəʊtəˌɡrɑːf/"}, {"/ˈfoʊtəɡræf/", "/ˈfoʊtəˌɡræf/"}},
      {"banana", {"/bəˈnɑːnə/"}, {"/bəˈnænə/"}},
      {"take off", {"/ˈteɪk ˈɒf/", "/ˌteɪk ˈɒf/"}, {"/ˈteɪk ˈɔːf/", "/ˌteɪk ˈɔːf/"}},
      {"jury", {"/ˈdʒʊəri/"}, {"/ˈdʒʊri/"}},
      {"one", {"/wʌn/"}, {"/wʌn/"}},
      {"contact", {"/ˈkɒntækt/"}, {"/ˈkɑːntækt/"}},
      {"university", {"/ˌjuːnɪˈvɜːsɪti/", "/ˌjuːnɪˈvɜːsəti/"}, {"/ˌjuːnəˈvɜːrsəti/"}},
  };
  kivod::Pronouncer british(program, kivod::Accent::kBritish, milliseconds(10000));
  kivod::Pronouncer american(program, kivod::Accent::kAmerican, milliseconds(10000));
  auto accepted = [](const std::vector<std::string>& forms, const std::string& got) {
    return std::find(forms.begin(), forms.end(), got) != forms.end();
  };
  for (const auto& c : cases) {
    std::string gb = british.Pronounce(c.word);
    EXPECT_TRUE(accepted(c.british, gb)) << c.word << " (British): " << gb;
    std::string us = american.Pronounce(c.word);
    EXPECT_TRUE(accepted(c.american, us)) << c.word << " (American): " << us;
  }
}

}  // namespace
}  // namespace kivodtest
