/*
 * Turns a filter module's impulse response into the curve its display draws. An update asks the
 * module for the impulse, passes it with the sample rate to the level computation, and stores the
 * result for the display to read point by point. The computation and the axis mapping are static,
 * so they work without a module.
 */
#include "engine/modules/filters/FilterResponseProvider.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/kernels/Fft.h"
#include "engine/modules/filters/DvkFilter.h"
#include "framework/core/TuningScale.h"

namespace Dvk::Filter {

// The points read 0 dB until the first update.
FilterResponseProvider::FilterResponseProvider(DvkFilter& module)
    : owner(&module), values(static_cast<size_t>(kNumPoints), 0.0f) {
    peakMode = MagnitudePeak;
}

FilterResponseProvider::~FilterResponseProvider() = default;

float FilterResponseProvider::getSample(uint64_t index) {
    return index < values.size() ? values[static_cast<size_t>(index)] : 0.0f;
}

void FilterResponseProvider::update() {
    std::vector<float> impulse;
    impulse.reserve(static_cast<size_t>(kFftSize));
    impulse.assign(static_cast<size_t>(kImpulseLength), 0.0f);
    owner->computeResponse(impulse);
    computeLevels(impulse, owner->getSampleRate(), values);
}

float FilterResponseProvider::responseFrequencyOfPosition(float x) noexcept {
    return Halvern::TuningScale::getDefault().getFrequency(128.0f * x);
}

float FilterResponseProvider::binPosition(int32_t point, float rate, const std::function<float(float)>& frequencyOf) {
    const float x = static_cast<float>(point) / static_cast<float>(kNumPoints - 1);
    // For example, 1000 Hz at a rate of 48000 lands at position 85.33.
    const float p = frequencyOf(x) * static_cast<float>(kFftSize) / rate;
    // Not a number (a rate of 0) reads bin 0.
    return p >= 0.0f ? std::min(p, static_cast<float>(kFftSize - 1)) : 0.0f;
}

void FilterResponseProvider::computeLevels(const std::vector<float>& impulse, float rate, std::vector<float>& into) {
    std::vector<float> input(static_cast<size_t>(kFftSize), 0.0f);
    const size_t n = std::min(impulse.size(), static_cast<size_t>(kImpulseLength));
    for (size_t k = 0; k < n; ++k) {
        // The factor is pi / 4096, so the squared cosine is 1 at sample 0, 0.5 at 1024 and almost
        // 0 at 2047. The start of the response keeps its level, and a response still ringing at
        // the cut fades out instead of ending in a step that would ripple the curve.
        const float c = std::cos(static_cast<float>(k) * 0.0007669904f);
        input[k] = impulse[k] * c * c;
    }
    std::vector<float> scratch(2 * static_cast<size_t>(kFftSize));
    float* re = scratch.data();
    float* im = scratch.data() + kFftSize;
    Halvern::Dsp::Fft::transform(Halvern::Dsp::Fft::forSize(kFftSize), input.data(), nullptr, re, im, false);
    for (int32_t k = 0; k < kFftSize; ++k) {
        // Both parts are read before the level overwrites the real part, so the table needs no
        // extra buffer. The floor also keeps log away from 0; a magnitude of 0.5 gives about -6.02
        // dB.
        const float m = std::sqrt(re[k] * re[k] + im[k] * im[k]);
        re[k] = m < 3.1622776e-8f ? kSilentLevel : std::log(m) * 8.685889f;
    }
    into.assign(static_cast<size_t>(kNumPoints), 0.0f);
    const std::function<float(float)> axis = &responseFrequencyOfPosition;
    for (int32_t i = 0; i < kNumPoints; ++i) {
        const float p = binPosition(i, rate, axis);
        // The cap keeps j + 1 inside the table: position 4095 becomes j = 4094 with t = 1, which
        // reads exactly the last bin.
        const int32_t j = std::min(static_cast<int32_t>(p), kFftSize - 2);
        const float t = p - static_cast<float>(j);
        into[static_cast<size_t>(i)] = re[j] + (re[j + 1] - re[j]) * t;
    }
}

} // namespace Dvk::Filter
