/*
 * Sums the set bits of a snapshot's two words, 0 when empty.
 */
#include "framework/core/ParameterChangeSet.h"

namespace Halvern {

int32_t ParameterBits::count() const noexcept {
    return __builtin_popcountll(words[0]) + __builtin_popcountll(words[1]);
}

} // namespace Halvern
