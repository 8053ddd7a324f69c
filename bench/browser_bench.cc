// The browser's View with 1,000 rows held, unfiltered and with a filter typed, against the
// reference of joining the same rows' text into one string (the least any view must do), and
// the bytes the loop writes for a spinner tick on that screen.
// Usage: browser_bench [ROUNDS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "screen/frame.h"
#include "screen/loop.h"
#include "screen/style.h"
#include "tui/browser.h"

namespace {

class Rows : public tui::Source {
 public:
  std::string Name() const override { return "Todos"; }
  std::vector<tui::Item> Cached() override { return {}; }
  void Save(const std::vector<tui::Item>&) override {}
  base::Result<tui::Page> Fetch(const base::Context&, int, int) override { return tui::Page{}; }
  base::Result<std::string> Detail(const base::Context&, int64_t) override { return std::string(); }
};

std::vector<tui::Item> items(int n) {
  std::vector<tui::Item> out;
  for (int i = 0; i < n; ++i) {
    tui::Item it;
    it.ID = i;
    it.Title = fmt::format("to-do number {} with a title of some length", i);
    it.Sub = i % 3 == 0 ? "a note under the title, long enough to wrap once or twice on a "
                          "terminal of eighty columns, which most rows do not have"
                        : "";
    it.Meta = "3d";
    it.Tags = {"home", "work/projects"};
    out.push_back(std::move(it));
  }
  return out;
}

double millisSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// Mean milliseconds of one View.
double timeView(tui::Browser& b, int rounds) {
  size_t sink = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; ++r) {
    sink += b.View().size();
  }
  const double ms = millisSince(start) / rounds;
  if (sink == 0) {
    std::puts("(empty view)");
  }
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 500;
  screen::SetProfile(screen::Profile::TrueColor);
  screen::SetDarkBackground(true);

  Rows src;
  tui::Browser b(std::shared_ptr<tui::Source>(&src, [](tui::Source*) {}));
  b.state().items = items(1000);
  b.state().total = 1000;
  b.state().loading = false;

  // The reference: the rows' text joined, as a view would gather it.
  size_t sink = 0;
  auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; ++r) {
    std::string all;
    for (const auto& it : b.state().items) {
      all += it.Title;
      all += '\n';
    }
    sink += all.size();
  }
  const double joinMs = millisSince(start) / rounds;

  const double plain = timeView(b, rounds);
  b.state().filter = "number 9";
  const double filtered = timeView(b, rounds);
  b.state().filter.clear();
  b.state().cursor = 500;
  b.state().top = 495;
  const double middle = timeView(b, rounds);

  fmt::print("View of 1,000 rows ({} rounds, 80x24, true colour):\n", rounds);
  fmt::print("  reference, joining the titles: {:8.4f} ms\n", joinMs);
  fmt::print("  top of the list:               {:8.4f} ms  ({:.1f}x)\n", plain, plain / joinMs);
  fmt::print("  cursor in the middle:          {:8.4f} ms  ({:.1f}x)\n", middle, middle / joinMs);
  fmt::print("  filter typed (\"number 9\"):     {:8.4f} ms  ({:.1f}x)\n", filtered,
             filtered / joinMs);

  // Bytes the loop writes when only the spinner moves on this screen.
  b.state().loading = true;
  b.state().cursor = 0;
  b.state().top = 0;
  screen::Frame frame = screen::RenderFrame({}, b.View(), 80, 24).next;
  const size_t full = screen::RenderFrame({}, b.View(), 80, 24).bytes.size();
  size_t tick = 0;
  for (int i = 0; i < 8; ++i) {
    b.Update(screen::Msg(tui::tickMsg{std::chrono::system_clock::now()}));
    const auto up = screen::RenderFrame(frame, b.View(), 80, 24);
    tick += up.bytes.size();
    frame = up.next;
  }
  fmt::print("Spinner tick while loading: {} bytes written (a full redraw: {} bytes)\n", tick / 8,
             full);
  return sink == 0 ? 1 : 0;
}
