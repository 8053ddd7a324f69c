#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "apitypes/requests.h"
#include "base/context.h"
#include "base/error.h"
#include "capture/behavior.h"
#include "client/client.h"
#include "domain/records.h"
#include "output/progress.h"

namespace capture {

// Receives each stage of the pipeline by name; the capture command's progress indicator is one.
using Reporter = output::Reporter;

// A reporter that ignores every stage.
class nopReporter : public Reporter {
 public:
  void Stage(const std::string&) override {}
};

// What a capture saved: the entry as the service answered and the behavior's answer, if any.
struct Result {
  domain::Entry Entry;
  std::optional<BehaviorResult> Behavior;

  // {"Entry": ..., "Behavior": ... or null}
  base::Json ToJSON() const;
};

// Turns capture text into a saved entry: parses it, resolves hashtag paths to tags, lets the
// service classify an untagged note, looks up a word or a grammar sentence, saves, and runs
// the tag behavior when one applies. reporter may be null. Fails with "nothing to save" for
// an empty body (unless a todo), or with the error of the step that failed; a failing
// classification or behavior does not fail the capture.
base::Result<Result> Submit(const base::Context& ctx, client::Client& c, const std::string& text,
                            Reporter* reporter);

// The request that saves body as an entry of kind, after the kind's lookup.
base::Result<apitypes::CreateEntryRequest> buildEntry(const base::Context& ctx, client::Client& c,
                                                      Reporter& reporter, const std::string& kind,
                                                      const std::string& body,
                                                      const std::vector<int64_t>& tagIDs,
                                                      const std::string& tagSource);

// The tag ids the service chooses for text.
base::Result<std::vector<int64_t>> ClassifySync(const base::Context& ctx, client::Client& c,
                                                const std::string& text);
base::Result<domain::WordResult> LookupWordSync(const base::Context& ctx, client::Client& c,
                                                const std::string& word);
base::Result<domain::GrammarResult> LookupGrammarSync(const base::Context& ctx, client::Client& c,
                                                      const std::string& sentence);
base::Result<domain::Entry> submitEntry(const base::Context& ctx, client::Client& c,
                                        const apitypes::CreateEntryRequest& req);

// "word: (pos) definition ... example": the plain text of a word entry.
std::string wordPlainText(const std::string& word, const domain::WordResult& w);
// ids without repeats, first occurrences in order.
std::vector<int64_t> dedupe(const std::vector<int64_t>& ids);
// text cut after its first n code points; unchanged when not longer.
std::string truncate(const std::string& text, size_t n);

}  // namespace capture
