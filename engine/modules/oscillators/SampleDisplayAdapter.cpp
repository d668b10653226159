/*
 * Maps display coordinates to inner sample coordinates and forwards each read to the owned
 * provider. Without a provider, reads give 0, while the length is still the width if that is
 * nonzero.
 */
#include "engine/modules/oscillators/SampleDisplayAdapter.h"

#include <cmath>
#include <utility>

namespace Halvern {

namespace {

// The inner index of a display position; negative or NaN positions read index 0, positions
// beyond what uint64 holds read past the end (which answers 0).
uint64_t toIndex(float position) {
    // Written as a negated comparison so that NaN lands here too; casting NaN or a negative value
    // below -1 to an unsigned integer is undefined.
    if (!(position > 0.0f))
        return 0;
    return position < 1.8e19f ? static_cast<uint64_t>(position) : UINT64_MAX;
}

} // namespace

SampleDisplayAdapter::SampleDisplayAdapter(std::unique_ptr<SampleProvider> innerProvider,
                                           uint64_t displayWidth, float stepPerPoint,
                                           float startOffset)
    : inner(std::move(innerProvider)),
      width(displayWidth),
      step(displayWidth == 0 || !(stepPerPoint > 0.0f) || !std::isfinite(stepPerPoint) ? 1.0f
                                                                                       : stepPerPoint),
      offset(startOffset) {
    // Tests the member, since the parameter is empty after the move.
    if (inner)
        inner->setPeakMode(peakMode);
}

uint64_t SampleDisplayAdapter::getLength() {
    if (width != 0)
        return width;
    return inner ? inner->getLength() : 0;
}

float SampleDisplayAdapter::getSample(uint64_t index) {
    return inner ? inner->getSample(toIndex(innerPosition(static_cast<float>(index)))) : 0.0f;
}

float SampleDisplayAdapter::getInterpolatedSample(float position) {
    // The position goes on unclamped and keeps its fraction, unlike the indexed reads.
    return inner ? inner->getInterpolatedSample(innerPosition(position)) : 0.0f;
}

float SampleDisplayAdapter::getPeakSample(uint64_t index, float pointWidth) {
    if (!inner)
        return 0.0f;
    // The offset moves the start but not the span: step 4, offset 10, index 5 and width 1 read
    // from 60 over 4 samples.
    return inner->getPeakSample(toIndex(innerPosition(static_cast<float>(index))), pointWidth * step);
}

void SampleDisplayAdapter::setPeakMode(int32_t mode) {
    SampleProvider::setPeakMode(mode);
    if (inner)
        inner->setPeakMode(mode);
}

} // namespace Halvern
