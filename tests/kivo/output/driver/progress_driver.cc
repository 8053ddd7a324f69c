// Runs a two-stage operation under a progress indicator the way the capture command does:
// progress_driver [--fail]
// A wait label is opened inside the first stage, as a service request would be, and "end" is
// written to standard error once the indicator has ended.

#include <chrono>
#include <string_view>
#include <thread>

#include "output/output.h"
#include "output/progress.h"

int main(int argc, char** argv) {
  const bool fail = argc > 1 && std::string_view(argv[1]) == "--fail";
  const auto pause = std::chrono::milliseconds(200);

  auto progress = output::NewProgress();
  progress->Stage("Reading note");
  auto stopWait = output::Wait("Contacting service");
  std::this_thread::sleep_for(pause);
  stopWait();
  progress->Stage("Choosing tags");
  std::this_thread::sleep_for(pause);
  if (fail) {
    progress->Fail();
  } else {
    progress->Stop();
  }
  output::ErrOut("end\n");
  return 0;
}
