/*
 * Builds small WordNet-style index and data files for tests. Data lines and index lines carry
 * eight-character placeholders that stand for data-line byte offsets. WriteWordNetFiles first
 * works out each data line's offset from the header size and the raw line lengths. It then has
 * fill swap every placeholder for its zero-padded offset, which keeps each line's length
 * unchanged. WriteTinyWordNet calls it once per part of speech and adds exception files that map
 * inflected forms to base forms.
 */
#include "wordnet_fixture.h"

#include <fmt/format.h>

#include "support/tempdir.h"

namespace kivodtest {
namespace {

// Both files begin with this header, so the first data line sits at offset kHeader.size().
const std::string kHeader =
    "  1 This software and database is being provided to you, the LICENSEE\n"
    "  2 by Princeton University under the following license.\n";

// Every "%%%%%%%N" in line replaced by the offset of data line N.
std::string fill(std::string line, const std::vector<size_t>& offsets) {
  const std::string mark = "%%%%%%%";
  for (size_t pos = line.find(mark); pos != std::string::npos; pos = line.find(mark, pos)) {
    size_t n = static_cast<size_t>(line[pos + mark.size()] - '0');
    // Seven marks plus the digit make eight characters, the width of "{:08d}", so the line keeps
    // its length; offset 150 becomes "00000150". The next search starts at pos, which now holds
    // digits and cannot match the mark again.
    line.replace(pos, mark.size() + 1, fmt::format("{:08d}", offsets.at(n)));
  }
  return line;
}

}  // namespace

void WriteWordNetFiles(const std::string& dir, const std::string& name,
                       const std::vector<std::string>& data_lines,
                       const std::vector<std::string>& index_lines) {
  std::vector<size_t> offsets;
  size_t at = kHeader.size();
  for (const auto& line : data_lines) {
    offsets.push_back(at);
    at += line.size() + 1;  // the placeholder is as long as the offset it stands for
  }
  std::string data = kHeader;
  for (const auto& line : data_lines) {
    data += fill(line, offsets) + "\n";
  }
  std::string index = kHeader;
  for (const auto& line : index_lines) {
    // Index lines get two trailing spaces before the newline, while data lines are written as
    // given, so callers put those spaces on data lines themselves.
    index += fill(line, offsets) + "  \n";
  }
  testsupport::WriteFile(dir + "/data." + name, data);
  testsupport::WriteFile(dir + "/index." + name, index);
}

void WriteTinyWordNet(const std::string& dir) {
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
      });
  WriteWordNetFiles(
      dir, "verb",
      {
          "%%%%%%%0 38 v 01 stop 0 001 ! %%%%%%%1 v 0000 01 + 02 00 | come to a halt; \"the car "
          "stopped\"  ",
          "%%%%%%%1 38 v 01 go 0 000 01 + 02 00 | move  ",
          "%%%%%%%2 38 v 02 take_off 0 depart 0 000 01 + 02 00 | leave the ground  ",
          "%%%%%%%3 38 v 01 take 0 000 01 + 02 00 | get hold of  ",
          "%%%%%%%4 38 v 01 take_over 0 000 01 + 02 00 | assume control  ",
      },
      {
          "depart v 1 0 1 0 %%%%%%%2",
          "go v 1 0 1 0 %%%%%%%1",
          "stop v 1 1 ! 1 1 %%%%%%%0",
          "take v 1 0 1 0 %%%%%%%3",
          "take_off v 1 0 1 1 %%%%%%%2",
          "take_over v 1 0 1 0 %%%%%%%4",
      });
  WriteWordNetFiles(
      dir, "adj",
      {
          "%%%%%%%0 00 a 02 good(a) 0 full 0 002 ! %%%%%%%1 a 0101 ! %%%%%%%2 a 0201 | having "
          "desirable qualities  ",
          "%%%%%%%1 00 a 01 bad 0 001 ! %%%%%%%0 a 0101 | having undesirable qualities  ",
          "%%%%%%%2 00 s 01 empty 0 000 | holding nothing  ",
      },
      {
          "bad a 1 1 ! 1 0 %%%%%%%1",
          "empty a 1 0 1 0 %%%%%%%2",
          "full a 1 1 ! 1 0 %%%%%%%0",
          "good a 1 1 ! 1 0 %%%%%%%0",
      });
  WriteWordNetFiles(dir, "adv", {"%%%%%%%0 02 r 01 quickly 0 000 | with speed  "},
                    {"quickly r 1 0 1 0 %%%%%%%0"});
  // Each exception line maps an inflected form to its base form; adv.exc is written empty so that
  // every part of speech has its file.
  testsupport::WriteFile(dir + "/noun.exc", "geese goose\n");
  testsupport::WriteFile(dir + "/verb.exc", "took take\nwent go\n");
  testsupport::WriteFile(dir + "/adj.exc", "better good\n");
  testsupport::WriteFile(dir + "/adv.exc", "");
}

}  // namespace kivodtest
