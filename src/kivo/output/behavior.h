#pragma once

#include <string>

#include "domain/lookup.h"
#include "output/styled.h"

namespace output {

// The answer as a block behind a bar: an optional "#slug" header, the answer wrapped to the
// terminal width less 4 (at least 40), and an optional "read: ..." line. No final newline.
// The answer quotes the user's notes and pages: all of it is made visible.
Styled BehaviorBlock(const domain::BehaviorResult& a);

}  // namespace output
