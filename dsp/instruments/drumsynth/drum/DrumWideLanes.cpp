#include "dsp/instruments/drumsynth/drum/DrumWideLanes.h"

#include "dsp/core/kernels/ProcessorFeatures.h"

namespace Vantor::Q6Z::Drum {

namespace {

bool detectWideLanes() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    return Halvern::Dsp::hasAvx();
#else
    return false;
#endif
}

// Decided while the program starts (before any audio thread runs), then only read.
const bool kWideLanes = detectWideLanes();

} // namespace

bool drumWideLanesAvailable() noexcept {
    return kWideLanes;
}

} // namespace Vantor::Q6Z::Drum
