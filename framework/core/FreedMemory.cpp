/*
 * Asks glibc to trim its heap; with other libraries does nothing.
 */
#include "framework/core/FreedMemory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace Halvern {

void returnFreedMemory() noexcept {
#if defined(__GLIBC__)
    (void)malloc_trim(0);
#endif
}

} // namespace Halvern
