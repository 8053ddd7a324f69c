#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "client/client.h"
#include "client/service.h"
#include "domain/records.h"
#include "output/progress.h"

namespace capture {

// Receives each stage of the pipeline by name; the capture command's progress indicator is one.
using Reporter = output::Reporter;

// What a capture saved: the entry as the service answered and the behavior's answer, if any.
struct Outcome {
  domain::Entry Entry;
  std::optional<client::BehaviorResult> Behavior;

  // {"Entry": ..., "Behavior": ... or null}
  base::Json ToJSON() const;
};

// Turns capture text into a saved entry: parses it, resolves hashtag paths to tags, lets the
// service classify an untagged note, looks up a word or a grammar sentence, saves, and runs
// the tag behavior when one applies. reporter may be null. Fails with "nothing to save" for
// an empty body (unless a todo), or with the error of the step that failed; a failing
// classification or behavior does not fail the capture.
base::Result<Outcome> Submit(const base::Context& ctx, client::Client& c, const std::string& text,
                             Reporter* reporter);

// "word: (pos) definition ... example": the plain text of a word entry.
std::string wordPlainText(const std::string& word, const domain::WordResult& w);

}  // namespace capture
