/*
 * Reads a whole source into one float buffer, then answers single samples from it by flat index.
 * The buffer keeps the values as read; normalization happens in getSample from the source's
 * current flag and peak. Until a load succeeds, getSample returns 0.
 */
#include "engine/modules/sampler/RawSampleProvider.h"

#include <new>

namespace Dvk {

RawSampleProvider::SampleSource::~SampleSource() = default;

RawSampleProvider::RawSampleProvider() = default;

size_t RawSampleProvider::load(std::unique_ptr<SampleSource> newSource) {
    source = std::move(newSource);
    samples.clear();
    count = 0;
    if (!source)
        return 0;
    const int channels = source->getNumChannels();
    const uint32_t frames = source->getNumFrames();
    if (channels <= 0)
        return 0;
    const uint64_t wanted = uint64_t(channels) * frames; // cannot overflow: 31 + 32 bits
    if (wanted > kMaxSamples)
        return 0;
    try {
        samples.assign(static_cast<size_t>(wanted), 0.0f);
    } catch (const std::bad_alloc&) {
        samples.clear();
        return 0;
    }
    // Set before the stream opens: if that fails, the zero-filled buffer reads as silence.
    count = samples.size();
    if (!source->openStream())
        return 0;
    // A source that reads less than asked leaves the rest at 0.
    const uint32_t got = source->readFrames(samples.data(), frames);
    return got < frames ? got : frames;
}

int RawSampleProvider::getNumChannels() const {
    return source ? source->getNumChannels() : 0;
}

float RawSampleProvider::getSample(uint64_t index) {
    if (index >= count)
        return 0.0f;
    const float v = samples[static_cast<size_t>(index)];
    if (source && source->getNormalize()) {
        const float peak = source->getPeak();
        // A peak of 0.5 turns 0.25 into 0.5; a zero peak would divide by zero, so the value passes
        // unscaled.
        if (peak != 0.0f)
            return v / peak;
    }
    return v;
}

} // namespace Dvk
