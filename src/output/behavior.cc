/*
 * Renders a behaviour answer as newline-joined lines, each led by a Mag-styled bar: an optional
 * Cyan-styled "#tag" line, the answer wrapped to the terminal width, then a dimmed "read:" list.
 */
#include "output/behavior.h"

#include "base/strings.h"
#include "output/output.h"

namespace output {

std::string BehaviorBlock(const domain::BehaviorResult& a) {
  const int width = std::max(TerminalWidth() - 4, 40);
  const std::string bar = Mag("▌");
  std::vector<std::string> lines;
  if (const std::string tag = a.Tag(); !tag.empty()) {
    lines.push_back(bar + " " + Cyan("#" + tag));
  }
  for (const auto& line : wrapText(a.Answer(), width)) {
    lines.push_back(bar + " " + line);
  }
  // Dedupe drops repeated tool names before the comma-separated list is built.
  if (const auto tools = base::Dedupe(a.Tools()); !tools.empty()) {
    std::string joined;
    for (const auto& t : tools) {
      joined += (joined.empty() ? "" : ", ") + t;
    }
    lines.push_back(bar + " " + Dim("read: " + joined));
  }
  return base::Join(lines, "\n");
}

}  // namespace output
