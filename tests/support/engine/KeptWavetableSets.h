#pragma once
// Keeps the wavetable sets alive at each keepLive() alive until it goes. The process-wide set
// cache holds only weak references, so an engine switched through presets frees a set whenever
// a preset on another wavetable (or none) comes in between, and builds it again on the next
// preset that plays it. A test that switches one engine through many presets keeps them here
// and builds each set once: the sets are the same either way (the cache shares a set only for
// the same source, frames and options, compared bit for bit).
//
// Threading: the test thread only, never the audio thread (keepLive takes the cache's lock and
// allocates).
#include <memory>
#include <vector>

#include "engine/modules/oscillators/WavetableSetCache.h"

namespace zorv::test {

class KeptWavetableSets {
public:
    // Adds the sets alive now (those of the state just loaded) to the kept ones.
    void keepLive();
    // Lets all kept sets go (each is freed when nothing else plays it).
    void release() { kept.clear(); }

private:
    std::vector<std::unique_ptr<Dvk::Osc::WavetableSetCache::Retain>> kept;
};

} // namespace zorv::test
