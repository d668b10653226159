/*
 * Defines the single counter shared by the process, starting at 1.
 */
#include "framework/core/ModulationEpoch.h"

namespace Halvern {

std::atomic<uint64_t> ModulationEpoch::counter{1};

} // namespace Halvern
