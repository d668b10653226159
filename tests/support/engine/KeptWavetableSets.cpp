/*
 * Each call adds one more Retain on the process-wide cache, beside the earlier ones.
 */
#include "tests/support/engine/KeptWavetableSets.h"

namespace zorv::test {

void KeptWavetableSets::keepLive() {
    kept.push_back(std::make_unique<Dvk::Osc::WavetableSetCache::Retain>(Dvk::Osc::WavetableSetCache::getInstance()));
}

} // namespace zorv::test
