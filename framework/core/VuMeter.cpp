/*
 * Turns blocks of audio samples into one held peak per channel and maps that peak to a display
 * value on request. Metering folds each block into the atomic peaks, and the display side reads
 * them without a lock. Clearing goes through a shared bit mask that the next metered block takes,
 * so that block starts from 0. The client count decides whether the provider meters at all.
 */
#include "framework/core/VuMeter.h"

#include <algorithm>
#include <cmath>

namespace Halvern {

VuMeterProcessor::VuMeterProcessor(int32_t channels) {
    setNumChannels(channels);
}

VuMeterProcessor::~VuMeterProcessor() {
    setActive(false);
}

uint64_t VuMeterProcessor::allChannelsMask() const noexcept {
    // Shifting a 64-bit value by 64 is undefined, so 64 or more channels take the full mask; 2
    // channels give binary 11.
    return numChannels >= 64 ? ~uint64_t(0) : (uint64_t(1) << numChannels) - 1;
}

void VuMeterProcessor::setNumChannels(int32_t channels) {
    channels = std::max<int32_t>(channels, 0);
    std::unique_ptr<std::atomic<float>[]> resized(new std::atomic<float>[static_cast<size_t>(channels)]);
    // numChannels still holds the old count here, which keeps the copy inside the old array when
    // the meter grows.
    for (int32_t i = 0; i < channels; ++i)
        resized[i].store(i < numChannels ? peaks[i].load(std::memory_order_relaxed) : 0.0f,
                         std::memory_order_relaxed);
    peaks = std::move(resized);
    numChannels = channels;
    resetMask.store(allChannelsMask());
}

void VuMeterProcessor::zeroPeaks() noexcept {
    for (int32_t i = 0; i < numChannels; ++i)
        peaks[i].store(0.0f, std::memory_order_relaxed);
}

void VuMeterProcessor::process(const float* const* buffers, int32_t offset, int32_t frames) noexcept {
    // Reset requests that arrive during the block stay for the next one.
    const uint64_t mask = resetMask.exchange(0);
    const bool decaying = decay.load(std::memory_order_relaxed);
    for (int32_t i = 0; i < numChannels; ++i) {
        float p = peaks[i].load(std::memory_order_relaxed);
        if (mask & (uint64_t(1) << (i % 32)))
            p = 0.0f;
        // Decay comes before the samples: a held 0.5 drops to 0.495, so a sample of 0.497 already
        // replaces it. A null buffer or an empty block still decays.
        if (decaying)
            p *= decayFactor;
        const float* buffer = buffers ? buffers[i] : nullptr;
        if (buffer && frames > 0) {
            const float* samples = buffer + std::max<int32_t>(offset, 0);
            for (int32_t n = 0; n < frames; ++n) {
                const float magnitude = std::fabs(samples[n]);
                if (magnitude > silenceThreshold && magnitude > p)
                    p = magnitude;
            }
        }
        // Ends the decay at an exact 0; from 1.0 that takes about 1,600 silent blocks.
        if (p > 0.0f && p < silenceThreshold)
            p = 0.0f;
        peaks[i].store(p, std::memory_order_relaxed);
    }
}

void VuMeterProcessor::reset(bool clearNow) {
    // The request is stored even with clearNow, because a block in progress can write an old peak
    // back after zeroPeaks.
    resetMask.store(allChannelsMask());
    if (clearNow)
        zeroPeaks();
}

void VuMeterProcessor::setActive(bool on) {
    active.store(on);
    if (!on) {
        resetMask.store(allChannelsMask());
        zeroPeaks();
    }
}

float VuMeterProcessor::getRawPeak(int32_t channel) const noexcept {
    if (channel < 0 || channel >= numChannels)
        return 0.0f;
    return peaks[channel].load(std::memory_order_relaxed);
}

VuMeterProvider::VuMeterProvider(int32_t channels) : VuMeterProcessor(channels) {}

void VuMeterProvider::process(const float* const* buffers, int32_t offset, int32_t frames) noexcept {
    if (isActive())
        VuMeterProcessor::process(buffers, offset, frames);
}

void VuMeterProvider::addClient() {
    if (++clients == 1)
        setActive(true);
}

void VuMeterProvider::removeClient() {
    // An unmatched removal is ignored, so the count stays at 0 and the next addClient still
    // activates metering.
    if (clients <= 0)
        return;
    if (--clients == 0)
        setActive(false);
}

void VuMeterProvider::setDbRange(float minDb, float maxDb) noexcept {
    dbMin = minDb;
    dbMax = maxDb;
    inverseDbRange = maxDb != minDb ? 1.0f / (maxDb - minDb) : 0.0f;
}

float VuMeterProvider::getPeak(int32_t channel, float* rawPeak) const noexcept {
    if (channel < 0 || channel >= getNumChannels())
        return 0.0f;
    const float peak = getRawPeak(channel);
    if (rawPeak)
        *rawPeak = peak;
    if (!dbScaling)
        return peak;
    // The logarithm of 0 is minus infinity, which an inverse range of 0 would turn into NaN.
    if (peak <= 0.0f)
        return 0.0f;
    // 20 * log10(peak) == ln(peak) * 8.685889
    const float v = (std::log(peak) * 8.685889f - dbMin) * inverseDbRange;
    // With -96..0 dB, a peak of 0.5 is about -6.02 dB and gives 89.98 / 96, or 0.937.
    return std::clamp(v, 0.0f, 1.0f);
}

} // namespace Halvern
