/*
 * Writes small dictionaries in WordNet's file format for tests and sets up fixtures over them.
 * WriteWordNetFiles first works out the byte offset of each data line from the header's length and
 * the line lengths. It then replaces the placeholders in the data and index lines with those
 * offsets, so that pointers and index entries can name data lines by position. WriteTinyWordNet
 * uses it for the four parts of speech and adds exception lists and a tag-count file. TinyWordNet
 * opens that directory, and SystemWordNet opens the installed database or skips.
 */
#include "wordnet_fixture.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "support/tempdir.h"

namespace kivodtest {
namespace {

// Both files begin with these two lines, so the first data line's offset is their combined length.
const std::string kHeader =
    "  1 This software and database is being provided to you, the LICENSEE\n"
    "  2 by Princeton University under the following license.\n";

// Every "%%%%%%%N" and "%%%%%%NN" in line replaced by the offset of data line N or NN.
std::string fill(std::string line, const std::vector<size_t>& offsets) {
  const std::string mark = "%%%%%%";
  // Each search resumes at pos, where the replacement digits now stand without any '%', so the
  // same mark is never found twice.
  for (size_t pos = line.find(mark); pos != std::string::npos; pos = line.find(mark, pos)) {
    // The two characters after the six '%' are either '%' and one digit or two digits; the leading
    // '%' is dropped in the first case, so "%%%%%%%3" yields "3" and "%%%%%%12" yields "12".
    std::string digits = line.substr(pos + mark.size(), 2);
    if (digits.front() == '%') {
      digits.erase(0, 1);
    }
    // Replaces exactly eight characters with the offset as eight zero-padded digits, so an offset
    // of 125 becomes "00000125"; offsets.at throws for a line number past the end.
    line.replace(pos, 8, fmt::format("{:08d}", offsets.at(std::stoul(digits))));
  }
  return line;
}

}  // namespace

void WriteWordNetFiles(const std::string& dir, const std::string& name,
                       const std::vector<std::string>& data_lines,
                       const std::vector<std::string>& index_lines) {
  std::vector<size_t> offsets;
  // Offsets are computed from the unfilled lines, which is valid because filling never changes a
  // line's length.
  size_t at = kHeader.size();
  for (const auto& line : data_lines) {
    offsets.push_back(at);
    // The + 1 counts the newline written after each data line.
    at += line.size() + 1;  // the placeholder is as long as the offset it stands for
  }
  std::string data = kHeader;
  for (const auto& line : data_lines) {
    data += fill(line, offsets) + "\n";
  }
  std::string index = kHeader;
  for (const auto& line : index_lines) {
    // Index lines get two trailing spaces before the newline, while the data lines carry their own
    // trailing spaces in the text.
    index += fill(line, offsets) + "  \n";
  }
  testsupport::WriteFile(dir + "/data." + name, data);
  testsupport::WriteFile(dir + "/index." + name, index);
}

void WriteTinyWordNet(const std::string& dir) {
  // Placeholders inside a data line, such as after ";u" or "@", point to other data lines of the
  // same file and are filled with those lines' offsets.
  WriteWordNetFiles(
      dir, "noun",
      {
          "%%%%%%%0 05 n 03 goose 0 Branta 0 grey_goose 0 000 | web-footed long-necked bird; "
          "\"the goose honked\"; \"a goose on the lake\"  ",
          "%%%%%%%1 05 n 01 dog 0 000 | a domestic canine  ",
          "%%%%%%%2 06 n 01 box 0 000 | a container  ",
          "%%%%%%%3 04 n 01 stop 0 000 | the event of something ending  ",
          "%%%%%%%4 04 n 01 goose_egg 0 000 | a score of zero  ",
          "%%%%%%%5 04 n 01 wild_goose_chase 0 000 | a futile search  ",
          "%%%%%%%6 04 n 01 give_and_take 0 000 | mutual concessions  ",
          "%%%%%%%7 07 n 01 colour 0 000 | a pigment  ",
          "%%%%%%%8 07 n 02 colour 0 color 0 000 | a visual attribute of things; \"the colour of "
          "the sky\"  ",
          "%%%%%%%9 10 n 01 ethnic_slur 0 000 | a term that insults a group  ",
          "%%%%%%10 18 n 01 cur 0 001 ;u %%%%%%%9 n 0000 | a contemptible person  ",
          "%%%%%%11 05 n 02 cur 0 mongrel 0 000 | an inferior dog; \"the cur barked\"  ",
          "%%%%%%12 18 n 01 cur 0 000 | (ethnic slur) a term for outsiders  ",
          "%%%%%%13 07 n 02 bass 0 low_pitch 0 000 | the lowest part of the musical range  ",
          "%%%%%%14 18 n 01 bass 0 000 | an adult male singer with the lowest voice  ",
          "%%%%%%15 06 n 01 bass 0 000 | the member with the lowest range of a family of "
          "instruments  ",
          "%%%%%%16 13 n 02 bass 0 freshwater_bass 0 000 | the lean flesh of a fish  ",
          "%%%%%%17 06 n 01 bass_guitar 0 001 @ %%%%%%15 n 0000 | a guitar with a low range  ",
          "%%%%%%18 05 n 01 sea_bass 0 001 @ %%%%%%16 n 0000 | a marine fish  ",
          "%%%%%%19 05 n 01 mouse 0 000 | a small rodent; \"a mouse that was seen running "
          "through the old farmhouse kitchen late at night by the cook\"; \"cheese is good\"; "
          "\"the mice ran\"  ",
          "%%%%%%20 15 n 01 evening 0 000 | the latter part of the day  ",
      },
      {
          "box n 1 0 1 0 %%%%%%%2",
          "branta n 1 0 1 0 %%%%%%%0",
          "dog n 1 0 1 0 %%%%%%%1",
          "give_and_take n 1 0 1 0 %%%%%%%6",
          "goose n 1 0 1 0 %%%%%%%0",
          "goose_egg n 1 0 1 0 %%%%%%%4",
          "stop n 1 0 1 0 %%%%%%%3",
          "wild_goose_chase n 1 0 1 0 %%%%%%%5",
          "colour n 2 0 2 0 %%%%%%%7 %%%%%%%8",
          "color n 1 0 1 1 %%%%%%%8",
          "ethnic_slur n 1 0 1 0 %%%%%%%9",
          "cur n 3 1 ;u 3 3 %%%%%%10 %%%%%%11 %%%%%%12",
          "mongrel n 1 0 1 0 %%%%%%11",
          "bass n 4 0 4 2 %%%%%%13 %%%%%%14 %%%%%%15 %%%%%%16",
          "low_pitch n 1 0 1 0 %%%%%%13",
          "freshwater_bass n 1 0 1 0 %%%%%%16",
          "bass_guitar n 1 1 @ 1 0 %%%%%%17",
          "sea_bass n 1 1 @ 1 0 %%%%%%18",
          "mouse n 1 0 1 1 %%%%%%19",
          "evening n 1 0 1 1 %%%%%%20",
      });
  WriteWordNetFiles(
      dir, "verb",
      {
          "%%%%%%%0 38 v 01 stop 0 001 ! %%%%%%%1 v 0000 01 + 02 00 | come to a halt; \"the car "
          "stopped\"  ",
          "%%%%%%%1 38 v 01 go 0 000 01 + 02 00 | move; \"where did they go\"  ",
          "%%%%%%%2 38 v 02 take_off 0 depart 0 000 01 + 02 00 | leave the ground  ",
          "%%%%%%%3 38 v 01 take 0 000 01 + 02 00 | get hold of  ",
          "%%%%%%%4 38 v 01 take_over 0 000 01 + 02 00 | assume control  ",
          "%%%%%%%5 36 v 01 sing 0 000 01 + 02 00 | produce tones with the voice; \"she sang a "
          "song\"  ",
          "%%%%%%%6 30 v 01 even 0 000 01 + 02 00 | make level  ",
      },
      {
          "depart v 1 0 1 0 %%%%%%%2",
          "go v 1 0 1 0 %%%%%%%1",
          "stop v 1 1 ! 1 1 %%%%%%%0",
          "take v 1 0 1 0 %%%%%%%3",
          "take_off v 1 0 1 1 %%%%%%%2",
          "take_over v 1 0 1 0 %%%%%%%4",
          "sing v 1 0 1 0 %%%%%%%5",
          "even v 1 0 1 0 %%%%%%%6",
      });
  WriteWordNetFiles(
      dir, "adj",
      {
          "%%%%%%%0 00 a 02 good(a) 0 full 0 002 ! %%%%%%%1 a 0101 ! %%%%%%%2 a 0201 | having "
          "desirable qualities  ",
          "%%%%%%%1 00 a 01 bad 0 001 ! %%%%%%%0 a 0101 | having undesirable qualities  ",
          "%%%%%%%2 00 s 01 empty 0 000 | holding nothing  ",
          "%%%%%%%3 00 a 01 colour 0 000 | having colour  ",
      },
      {
          "bad a 1 1 ! 1 0 %%%%%%%1",
          "empty a 1 0 1 0 %%%%%%%2",
          "full a 1 1 ! 1 0 %%%%%%%0",
          "good a 1 1 ! 1 0 %%%%%%%0",
          "colour a 1 0 1 1 %%%%%%%3",
      });
  WriteWordNetFiles(dir, "adv", {"%%%%%%%0 02 r 01 quickly 0 000 | with speed  "},
                    {"quickly r 1 0 1 0 %%%%%%%0"});
  // Each exception file maps an inflected form to its base form, one pair per line; adv.exc is
  // written empty so that every part of speech has one.
  testsupport::WriteFile(dir + "/noun.exc", "geese goose\nmice mouse\n");
  testsupport::WriteFile(dir + "/verb.exc", "took take\nwent go\ngone go\nsang sing\nsung sing\n");
  testsupport::WriteFile(dir + "/adj.exc", "better good\nbest good\n");
  testsupport::WriteFile(dir + "/adv.exc", "");
  // Each line holds a sense key, a sense number and a tag count; these counts are what the sense
  // ranking tests read.
  testsupport::WriteFile(dir + "/cntlist.rev",
                         "stop%2:38:00:: 1 5\n"
                         "color%1:07:00:: 1 10\n"
                         "colour%3:00:00:: 1 1\n"
                         "cur%1:18:00:: 1 5\n"
                         "cur%1:05:00:: 2 1\n"
                         "cur%1:18:01:: 3 3\n"
                         "bass%1:07:00:: 1 2\n"
                         "bass%1:18:00:: 2 1\n"
                         "mouse%1:05:00:: 1 4\n"
                         "evening%1:28:00:: 1 6\n"
                         "good%3:00:01:: 1 8\n");
}

void TinyWordNet::SetUp() {
  // The files are written before Open reads them; a failed open stops SetUp with its message and
  // leaves db_ null.
  WriteTinyWordNet(dir_.Path());
  auto db = kivod::wordnet::Database::Open(dir_.Path());
  ASSERT_TRUE(db) << db.error().Message();
  db_ = *db;
}

void SystemWordNet::SetUp() {
  struct stat st {};
  // Only index.noun is checked for; if it is missing, the test is skipped rather than failed.
  if (stat((std::string(kSystemWordNet) + "/index.noun").c_str(), &st) != 0) {
    GTEST_SKIP() << "WordNet is not installed at " << kSystemWordNet
                 << " (Debian package wordnet-base)";
  }
  auto db = kivod::wordnet::Database::Shared(kSystemWordNet);
  ASSERT_TRUE(db) << db.error().Message();
  db_ = *db;
}

}  // namespace kivodtest
