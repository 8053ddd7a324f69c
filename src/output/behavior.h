#pragma once

#include <string>

#include "domain/lookup.h"

namespace output {

// The answer as a block behind a bar: an optional "#slug" header, the answer wrapped to the
// terminal width less 4 (at least 40), and an optional "read: ..." line. No final newline.
std::string BehaviorBlock(const domain::BehaviorResult& a);

}  // namespace output
