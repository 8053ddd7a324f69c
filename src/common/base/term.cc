/*
 * Reports whether fd's status, read with fstat, marks it as a character device.
 */
#include "base/term.h"

#include <sys/stat.h>

namespace base {

bool IsTerminal(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode);
}

}  // namespace base
