/*
 * Implements the capture command and its preview. Text comes from the words or, failing that, from
 * standard input. A preview line is shown, then capture::Submit saves the text while a progress
 * indicator runs. The reply gives the saved entry as JSON, or as a confirmation line followed by
 * any behavior output.
 */
#include <unistd.h>

#include <fmt/format.h>

#include "base/flags.h"
#include "base/json.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "capture/parse.h"
#include "capture/submit.h"
#include "cmd/cmd.h"
#include "cmd/helpers.h"
#include "output/behavior.h"
#include "output/output.h"
#include "output/progress.h"

namespace cmd {

const base::FlagSetDecl kCaptureFlags = {"capture", {}};

namespace {

// Counted in characters, not bytes.
constexpr size_t kPreviewChars = 60;

}  // namespace

output::Styled previewLine(const std::string& text) {
  const capture::Parsed p = capture::ParseCapture(text);
  // When the text names no kind, the preview shows the kind guessed from the body.
  output::Styled head = output::Bold(p.kind.empty() ? capture::GuessKind(p.body) : p.kind);
  for (const auto& path : p.paths) {
    head += " " + output::Cyan("#" + base::Join(path, "/"));
  }
  std::string body = p.body;
  // A body longer than the limit is cut and marked with an ellipsis; for example, 75 characters
  // become the first 60 plus "…".
  if (base::RuneCount(body) > kPreviewChars) {
    body = base::Truncate(body, kPreviewChars) + "…";
  }
  // Newlines become spaces so the preview stays on one line.
  std::replace(body.begin(), body.end(), '\n', ' ');
  return output::Format("{}  {}", head, output::Dim(body));
}

base::Result<Reply> Capture(const Call& call) {
  base::FlagSet fs(kCaptureFlags);
  KIVO_TRY(fs.Parse(call.words));
  // The words are joined with single spaces; standard input is read only when they yield nothing.
  std::string text(base::TrimSpace(base::Join(fs.Args(), " ")));
  if (text.empty()) {
    KIVO_ASSIGN_OR_RETURN(auto in, readInput(call.ctx));
    text = std::string(base::TrimSpace(in));
  }
  if (text.empty()) {
    return base::Error("capture: nothing to save (pass text as args or pipe via stdin)");
  }
  KIVO_ASSIGN_OR_RETURN(auto c, call.Client());

  call.Tell(previewLine(text));
  // Null when records are wanted, which is why each use below is guarded.
  std::unique_ptr<output::Progress> progress = call.Progress();
  auto result = capture::Submit(call.ctx, *c, text, progress.get());
  if (!result) {
    if (progress) {
      // Ends the indicator in its failed state before the error is returned.
      progress->Fail();
    }
    return result.error();
  }
  if (progress) {
    progress->Stop();
  }
  return Reply{.records = [result = *result] { return result.ToJSON(); },
               .text =
                   [result = *result] {
                     const auto& e = result.Entry;
                     output::Println(output::Format("{} {} #{}: {}", output::Green("Saved"),
                                                    output::Bold(e.kind), e.id, e.title));
                     // The behavior block is shown only when its result has visible text.
                     if (result.Behavior && !base::TrimSpace(result.Behavior->result).empty()) {
                       output::Println();
                       output::Out(output::BehaviorBlock(*result.Behavior) + "\n");
                     }
                   }};
}

}  // namespace cmd
