#pragma once

#include <malloc.h>

namespace base {

// Asks the allocator to hand memory the process has freed back to the system: glibc keeps it
// in its arenas otherwise, and a server that once served something large would stay large
// while idle. Does nothing under AddressSanitizer, whose allocator is its own: glibc's would
// be set up on whichever thread asked first, as if it were the main one, and its accounting
// would break when that thread ends.
inline void ReturnFreedMemory() {
#if !defined(__SANITIZE_ADDRESS__)
  malloc_trim(0);
#endif
}

}  // namespace base
