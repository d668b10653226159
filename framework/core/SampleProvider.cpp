#include "framework/core/SampleProvider.h"

#include <algorithm>
#include <cmath>

namespace Halvern {

namespace {

float measure(float v, int32_t mode) {
    switch (mode) {
    case SampleProvider::PositivePeak:
        return v > 0.0f ? v : 0.0f;
    case SampleProvider::NegativePeak:
        return v < 0.0f ? -v : 0.0f;
    case SampleProvider::MagnitudePeak:
        return std::fabs(v);
    default:
        return 0.0f;
    }
}

} // namespace

SampleProvider::~SampleProvider() = default;

float SampleProvider::getInterpolatedSample(float position) {
    if (!(position > 0.0f))
        position = 0.0f; // also catches NaN
    const float whole = std::trunc(position);
    // Positions beyond what uint64 holds cannot name a sample; read past the end instead.
    const uint64_t i = whole < 1.8e19f ? static_cast<uint64_t>(whole) : UINT64_MAX - 1;
    const float a = getSample(i);
    const float b = getSample(i + 1);
    return a + (position - whole) * (b - a);
}

float SampleProvider::getPeakSample(uint64_t index, float width) {
    if (width >= 1.0f) {
        const uint64_t length = getLength();
        // Samples past the end read as 0.0, whose measure never beats the best so far, so the
        // walk can stop at the end (this also bounds huge or infinite widths).
        const uint64_t available = index < length ? length - index : 0;
        const float whole = std::trunc(width);
        const uint64_t count = whole < 1.8e19f ? static_cast<uint64_t>(whole) : UINT64_MAX;
        const uint64_t n = std::min(count, available);
        float best = 0.0f;
        float bestMeasure = 0.0f;
        for (uint64_t k = 0; k < n; ++k) {
            const float v = getSample(index + k);
            const float m = measure(v, peakMode);
            if (m > bestMeasure) {
                best = v;
                bestMeasure = m;
            }
        }
        return best;
    }
    const float a = getSample(index);
    const float b = getInterpolatedSample(static_cast<float>(index) + width);
    return measure(b, peakMode) < measure(a, peakMode) ? a : b;
}

void SampleProvider::setPeakMode(int32_t mode) {
    peakMode = mode;
}

bool SampleProvider::setVersion(int32_t next) {
    if (next == version)
        return false;
    version = next;
    update();
    return true;
}

void SampleProvider::update() {
    if (changeCallback)
        changeCallback(*this);
}

} // namespace Halvern
