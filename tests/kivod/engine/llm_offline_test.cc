#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "kivod/engine/llm.h"
#include "support/tempdir.h"
#include "wordnet_fixture.h"

namespace kivodtest {
namespace {

using std::chrono::milliseconds;

// A stand-in for espeak-ng that prints "/" and its last argument "/".
std::string fakeEspeak(const testsupport::TempDir& dir) {
  std::string path = dir.Join("fake-espeak");
  testsupport::WriteFile(path,
                         "#!/bin/sh\nlast=''; for a in \"$@\"; do last=$a; done\n"
                         "printf '/%s/\\n' \"$last\"\n",
                         0755);
  return path;
}

class OfflineModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteTinyWordNet(dir_.Path());
    kivod::OfflineModelOptions options;
    options.wordnet_dir = dir_.Path();
    options.espeak_program = fakeEspeak(dir_);
    options.espeak_timeout = milliseconds(10000);
    model_ = kivod::NewOfflineModel(options);
  }

  testsupport::TempDir dir_;
  std::shared_ptr<kivod::LanguageModel> model_;
};

TEST_F(OfflineModelTest, LookupWordFillsEveryKey) {
  auto r = model_->LookupWord(" Geese ");
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->ToJSON().dump(), base::Json::parse(R"({
    "pronunciation": "/Geese/",
    "meanings": [{"part_of_speech": "noun", "definition": "plural of goose"},
                 {"part_of_speech": "noun", "definition": "web-footed long-necked bird",
                  "synonyms": ["Branta", "grey goose"]}],
    "example": "the goose honked",
    "collocations": ["goose egg", "wild goose chase"],
    "synonyms": ["Branta", "grey goose"],
    "antonyms": []
  })")
                                    .dump());
}

TEST_F(OfflineModelTest, LookupWordNamesPartsAndRelations) {
  auto good = model_->LookupWord("better");
  ASSERT_TRUE(good);
  ASSERT_TRUE(good->meanings);
  ASSERT_EQ(good->meanings->size(), 2u);
  EXPECT_EQ((*good->meanings)[0].part_of_speech, "adjective");
  EXPECT_EQ((*good->meanings)[0].definition, "comparative of good");
  EXPECT_EQ(good->antonyms, (std::vector<std::string>{"bad"}));
  EXPECT_EQ(good->synonyms, (std::vector<std::string>{"full"}));

  auto stop = model_->LookupWord("stops");
  ASSERT_TRUE(stop);
  ASSERT_EQ(stop->meanings->size(), 4u);  // each part after its note, "plural of stop"...
  EXPECT_EQ((*stop->meanings)[1].part_of_speech, "verb");
  EXPECT_EQ((*stop->meanings)[1].definition, "come to a halt");
  EXPECT_EQ((*stop->meanings)[3].part_of_speech, "noun");
  EXPECT_EQ(stop->example, "the car stopped");
  EXPECT_EQ(stop->antonyms, (std::vector<std::string>{"go"}));

  auto quickly = model_->LookupWord("quickly");
  ASSERT_TRUE(quickly);
  EXPECT_EQ((*quickly->meanings)[0].part_of_speech, "adverb");
  EXPECT_EQ(quickly->example, "");
}

TEST_F(OfflineModelTest, UnknownWordHasNoMeaningsButItsSounds) {
  for (const char* word : {"zzyzx", "a;b", "   "}) {
    SCOPED_TRACE(word);
    auto r = model_->LookupWord(word);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->meanings, std::vector<domain::WordMeaning>{});
    EXPECT_EQ(r->example, "");
    EXPECT_EQ(r->synonyms, std::vector<std::string>{});
    EXPECT_EQ(r->antonyms, std::vector<std::string>{});
    EXPECT_EQ(r->collocations, std::vector<std::string>{});
  }
  // An unknown word gets its pronunciation, a string that is no word none; a known word too
  // (the fake's "g" written as IPA's "ɡ", as every transcription is).
  EXPECT_EQ(model_->LookupWord("zzyzx")->pronunciation, "/zzyzx/");
  EXPECT_EQ(model_->LookupWord("a;b")->pronunciation, "");
  EXPECT_EQ(model_->LookupWord("goose!")->pronunciation, "/ɡoose/");
}

TEST(OfflineModelSetupTest, MissingWordNetIsUnavailable) {
  testsupport::TempDir dir;
  kivod::OfflineModelOptions options;
  options.wordnet_dir = dir.Join("no-wordnet");
  options.espeak_program = fakeEspeak(dir);
  auto model = kivod::NewOfflineModel(options);
  auto r = model->LookupWord("goose");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(kivod::ErrModelUnavailable));
  EXPECT_NE(r.error().Message().find("wordnet-base"), std::string::npos) << r.error().Message();
  // The rest works without it.
  EXPECT_TRUE(model->AnalyzeGrammar("Close the door."));
}

TEST(OfflineModelSetupTest, SystemWordNetAnswersWithinTheLimits) {
  struct stat st {};
  if (stat((std::string(kSystemWordNet) + "/index.noun").c_str(), &st) != 0) {
    GTEST_SKIP() << "WordNet is not installed at " << kSystemWordNet
                 << " (Debian package wordnet-base)";
  }
  testsupport::TempDir dir;
  kivod::OfflineModelOptions options;
  options.espeak_program = fakeEspeak(dir);
  auto model = kivod::NewOfflineModel(options);
  auto take = model->LookupWord("take");
  ASSERT_TRUE(take) << take.error().Message();
  ASSERT_TRUE(take->meanings);
  EXPECT_GE(take->meanings->size(), 2u);
  EXPECT_LE(take->meanings->size(), 6u);
  std::map<std::string, int> perPart;
  for (const auto& m : *take->meanings) {
    EXPECT_FALSE(m.definition.empty());
    ++perPart[m.part_of_speech];
  }
  for (const auto& [part, n] : perPart) {
    EXPECT_TRUE(part == "noun" || part == "verb" || part == "adjective" || part == "adverb");
    EXPECT_LE(n, 3) << part;
  }
  EXPECT_EQ((*take->meanings)[0].part_of_speech, "verb");
  EXPECT_LE(take->collocations->size(), 5u);
  EXPECT_NE(std::find(take->collocations->begin(), take->collocations->end(), "take off"),
            take->collocations->end());
  EXPECT_LE(take->synonyms->size(), 10u);
  for (const auto& s : *take->synonyms) {
    EXPECT_NE(s, "take");
    EXPECT_EQ(s.find('_'), std::string::npos);
  }
  EXPECT_FALSE(take->example.empty());
  auto running = model->LookupWord("running");
  ASSERT_TRUE(running);
  EXPECT_FALSE(running->meanings->empty());
}

// Tools that answer from fixed lists and remember what they were asked.
class FakeTools : public kivod::BehaviorTools {
 public:
  base::Result<std::vector<kivod::NoteHit>> SearchKnowledge(const std::vector<std::string>& words,
                                                            size_t limit) override {
    calls.push_back("knowledge " + join(words) + " " + std::to_string(limit));
    if (fail) {
      return base::Error("database is locked");
    }
    return pages;
  }
  base::Result<std::vector<kivod::NoteHit>> SearchEntries(const std::vector<std::string>& words,
                                                          size_t limit) override {
    calls.push_back("entries " + join(words) + " " + std::to_string(limit));
    return entries;
  }

  std::vector<kivod::NoteHit> pages;
  std::vector<kivod::NoteHit> entries;
  std::vector<std::string> calls;
  bool fail = false;

 private:
  static std::string join(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& w : words) {
      out += (out.empty() ? "" : ",") + w;
    }
    return out;
  }
};

TEST_F(OfflineModelTest, ExplainReadsTheUsersNotes) {
  FakeTools tools;
  tools.pages = {{3, "Reading list", "Dune by Frank Herbert"}};
  tools.entries = {{9, "Dune, part one", "the spice must flow"}};
  kivod::BehaviorTask task{"reading/books", "Relate it to my reading list.",
                           "Finished Dune by Frank Herbert", 12};
  auto r = model_->Explain(task, tools);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(tools.calls, (std::vector<std::string>{"knowledge finished,dune,frank,herbert 3",
                                                   "entries finished,dune,frank,herbert 3"}));
  EXPECT_EQ(r->tag_slug, "reading/books");
  EXPECT_EQ(r->tool_calls, (std::vector<std::string>{"knowledge_search", "entries_search"}));
  EXPECT_FALSE(r->saved);
  EXPECT_NE(r->result.find("#reading/books"), std::string::npos);
  EXPECT_NE(r->result.find("- Reading list: Dune by Frank Herbert\n"), std::string::npos)
      << r->result;
  EXPECT_NE(r->result.find("- Dune, part one: the spice must flow\n"), std::string::npos);
  EXPECT_EQ(r->ToJSON().dump(), base::Json({{"result", r->result},
                                            {"tag_slug", "reading/books"},
                                            {"tool_calls", {"knowledge_search", "entries_search"}},
                                            {"saved", false}})
                                    .dump());

  FakeTools empty;
  auto none = model_->Explain({"x", "Do it.", "the and of", std::nullopt}, empty);
  ASSERT_TRUE(none);
  EXPECT_EQ(empty.calls, (std::vector<std::string>{"knowledge  3"}));
  EXPECT_EQ(none->tool_calls, (std::vector<std::string>{"knowledge_search"}));
  EXPECT_NE(none->result.find("No matching notes found."), std::string::npos);

  FakeTools failing;
  failing.fail = true;
  auto failed = model_->Explain(task, failing);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "database is locked");
}

TEST_F(OfflineModelTest, ClassifyAndGrammar) {
  domain::Tag work;
  work.id = 4;
  work.name = "Work";
  work.slug = "work";
  auto ids = model_->Classify("back to work", {work});
  ASSERT_TRUE(ids);
  EXPECT_EQ(*ids, (std::vector<int64_t>{4}));
  auto g = model_->AnalyzeGrammar("If it rains, we will stay at home.");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->structure_name, "First conditional");
}

}  // namespace
}  // namespace kivodtest
