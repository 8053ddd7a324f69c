#include "output/behavior.h"

#include <set>

#include "output/output.h"

namespace output {

std::vector<std::string> dedupeStrings(const std::vector<std::string>& items) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& s : items) {
    if (seen.insert(s).second) {
      out.push_back(s);
    }
  }
  return out;
}

std::string BehaviorBlock(const BehaviorAnswer& a) {
  const int width = std::max(TerminalWidth() - 4, 40);
  const std::string bar = Mag("▌");
  std::vector<std::string> lines;
  if (const std::string tag = a.Tag(); !tag.empty()) {
    lines.push_back(bar + " " + Cyan("#" + tag));
  }
  for (const auto& line : wrapText(a.Answer(), width)) {
    lines.push_back(bar + " " + line);
  }
  if (const auto tools = dedupeStrings(a.Tools()); !tools.empty()) {
    std::string joined;
    for (const auto& t : tools) {
      joined += (joined.empty() ? "" : ", ") + t;
    }
    lines.push_back(bar + " " + Dim("read: " + joined));
  }
  std::string block;
  for (const auto& l : lines) {
    block += (block.empty() ? "" : "\n") + l;
  }
  return block;
}

}  // namespace output
