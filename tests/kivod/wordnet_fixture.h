#pragma once

#include <string>
#include <vector>

namespace kivodtest {

// Where Debian's wordnet-base installs the database.
inline constexpr const char* kSystemWordNet = "/usr/share/wordnet";

// Writes index.<name> and data.<name> into dir, each after a two-line licence header as in the
// real files. In both, "%%%%%%%N" (seven "%" and a digit) stands for the byte offset of data
// line N, written as eight digits.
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
//   adverbs: quickly.
void WriteTinyWordNet(const std::string& dir);

}  // namespace kivodtest
