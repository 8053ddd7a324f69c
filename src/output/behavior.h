#pragma once

#include <string>
#include <vector>

namespace output {

// A tag behavior's answer, as the terminal shows it.
class BehaviorAnswer {
 public:
  virtual ~BehaviorAnswer() = default;
  virtual std::string Answer() const = 0;              // the answer text
  virtual std::string Tag() const = 0;                 // slug of the tag whose behavior ran
  virtual std::vector<std::string> Tools() const = 0;  // what the behavior read or used
};

// The answer as a block behind a bar: an optional "#slug" header, the answer wrapped to the
// terminal width less 4 (at least 40), and an optional "read: ..." line. No final newline.
std::string BehaviorBlock(const BehaviorAnswer& a);

}  // namespace output
