#include "output/behavior.h"

#include "base/strings.h"
#include "base/utf8.h"
#include "output/output.h"

namespace output {

Styled BehaviorBlock(const domain::BehaviorResult& a) {
  const int width = std::max(TerminalWidth() - 4, 40);
  const Styled bar = Mag("▌");
  std::vector<Styled> lines;
  if (const std::string tag = a.Tag(); !tag.empty()) {
    lines.push_back(bar + " " + Cyan("#" + tag));
  }
  // Made visible before it is wrapped, so that the lines are measured as they are shown.
  for (const auto& line : wrapText(base::Visible(a.Answer()), width)) {
    lines.push_back(bar + " " + line);
  }
  if (const auto tools = base::Dedupe(a.Tools()); !tools.empty()) {
    std::string joined;
    for (const auto& t : tools) {
      joined += (joined.empty() ? "" : ", ") + t;
    }
    lines.push_back(bar + " " + Dim("read: " + joined));
  }
  Styled out;
  for (size_t i = 0; i < lines.size(); ++i) {
    out += i == 0 ? lines[i] : "\n" + lines[i];
  }
  return out;
}

}  // namespace output
