#pragma once

namespace base {

// The program's one terminal test: true when fd is a character device (the null device
// counts, as a device-type test says); false also when its status cannot be read.
bool IsTerminal(int fd);

}  // namespace base
