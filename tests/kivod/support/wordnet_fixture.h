#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kivod/engine/wordnet.h"
#include "support/tempdir.h"

namespace kivodtest {

// Where Debian's wordnet-base installs the database.
inline constexpr const char* kSystemWordNet = "/usr/share/wordnet";

// Writes index.<name> and data.<name> into dir, each after a two-line licence header as in the
// real files. In both, "%%%%%%%N" (seven "%" and a digit) or "%%%%%%NN" (six and two digits)
// stands for the byte offset of data line N, written as eight digits.
void WriteWordNetFiles(const std::string& dir, const std::string& name,
                       const std::vector<std::string>& data_lines,
                       const std::vector<std::string>& index_lines);

// A complete small database in dir:
//   nouns: goose (synonyms Branta, grey goose; two quoted examples), dog, box, stop,
//          goose egg, wild goose chase, give and take; "geese" in noun.exc;
//   verbs: stop (tagged; semantic "!" pointer to go), go, take off (with depart; tagged),
//          take, take over; "took" and "went" in verb.exc;
//   adjectives: good(a) with full (lexical antonyms good-bad, full-empty), bad, empty (a
//          satellite); "better" in adj.exc;
//   adverbs: quickly;
// and for ranking and filtering senses (with tag counts in cntlist.rev):
//   colour: an untagged noun (whose second sense is the tagged "color") and a tagged
//          adjective; cur: three tagged senses, two of them marked as slurs (a ";u" pointer to
//          ethnic slur, a "(ethnic slur)" label) and the least tagged one clean; bass: four
//          noun senses, the last (a fish, with freshwater bass) untagged, with the collocations
//          bass guitar (a kind of the third) and sea bass (a kind of the fish); mouse ("mice"
//          in noun.exc, three examples: a long one, one without the word, one with "mice");
//          evening (a noun) beside the verb even; sing ("sang", "sung"), "gone" (go) in
//          verb.exc; "best" in adj.exc.
void WriteTinyWordNet(const std::string& dir);

// Tests over the small database of WriteTinyWordNet (db_), written into a fresh directory.
class TinyWordNet : public ::testing::Test {
 protected:
  void SetUp() override;

  testsupport::TempDir dir_;
  std::shared_ptr<const kivod::wordnet::Database> db_;
};

// Tests over the database that Debian's wordnet-base installs (db_), skipped when it is not
// installed.
class SystemWordNet : public ::testing::Test {
 protected:
  void SetUp() override;

  std::shared_ptr<const kivod::wordnet::Database> db_;
};

}  // namespace kivodtest
