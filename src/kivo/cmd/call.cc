/*
 * Implements Call's helpers, all keyed on records_. When JSON records are wanted, the client shows
 * no wait labels, Progress returns null and Tell writes nothing.
 */
#include "cmd/call.h"

#include "cmd/helpers.h"
#include "output/output.h"

namespace cmd {

base::Result<std::unique_ptr<client::Client>> Call::Client() const {
  return newClient(!records_);
}

std::unique_ptr<output::Progress> Call::Progress() const {
  return records_ ? nullptr : output::NewProgress();
}

void Call::Tell(const output::Styled& line) const {
  if (!records_) {
    output::Out(line + "\n");
  }
}

Reply TextReply(std::function<void()> text) {
  return Reply{.text = std::move(text)};
}

}  // namespace cmd
