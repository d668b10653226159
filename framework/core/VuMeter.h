#pragma once
// Level meters: the audio side (`VuMeterProcessor`) and what displays need (`VuMeterProvider`).
//
// Per channel the processor keeps a decaying linear peak that the audio thread updates once
// per block: the peak is cleared when the channel's reset bit is set, multiplied by 0.99 when
// decay is on (per block, not per unit of time), raised by every sample of magnitude above
// 0.0000001, and snapped to 0 below that. The provider meters only while it has display
// clients and maps a peak to a display value, linear or in decibels over a range (default
// -96..0 dB).
//
// Threading: `process` runs on the audio thread; displays read the peaks on the main thread
// without a lock (each peak is one relaxed atomic float; a value one block old is fine).
// `addClient`, `removeClient`, `reset`, `setActive` and the range setters run on the main
// thread; `setNumChannels` and the range setters must not overlap a `process` call (the plug-in
// changes them under its processing mutex).

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

namespace Halvern {

class VuMeterProcessor {
public:
    static constexpr float decayFactor = 0.99f;
    static constexpr float silenceThreshold = 0.0000001f;

    explicit VuMeterProcessor(int32_t channels);
    virtual ~VuMeterProcessor();
    VuMeterProcessor(const VuMeterProcessor&) = delete;
    VuMeterProcessor& operator=(const VuMeterProcessor&) = delete;

    // Resizes the peaks (kept where they exist, new channels at 0) and asks for a reset of all.
    void setNumChannels(int32_t channels);
    int32_t getNumChannels() const noexcept { return numChannels; }

    // Meters `frames` samples of every channel from `offset` (see the file comment).
    void process(const float* const* buffers, int32_t offset, int32_t frames) noexcept;

    // Asks that every peak be cleared at the next block; with `clearNow` clears them at once.
    void reset(bool clearNow);
    // Inactive processors clear their peaks and ask for a reset.
    void setActive(bool on);
    bool isActive() const noexcept { return active.load(std::memory_order_relaxed); }
    void setDecay(bool on) noexcept { decay.store(on, std::memory_order_relaxed); }

    // The linear peak of a channel; 0 outside the channels.
    float getRawPeak(int32_t channel) const noexcept;

private:
    uint64_t allChannelsMask() const noexcept;
    void zeroPeaks() noexcept;

    std::unique_ptr<std::atomic<float>[]> peaks;
    int32_t numChannels = 0;
    std::atomic<bool> decay{true};
    std::atomic<uint64_t> resetMask{0};
    std::atomic<bool> active{false};
};

class VuMeterProvider : public VuMeterProcessor {
public:
    explicit VuMeterProvider(int32_t channels);

    // Meters the block only while active (while it has clients).
    void process(const float* const* buffers, int32_t offset, int32_t frames) noexcept;

    // The first client starts metering; the last one to go stops it and clears the peaks.
    void addClient();
    void removeClient();
    int32_t getNumClients() const noexcept { return clients; }

    // Channels whose peaks a display has read since the provider last cleared the mask (bit n:
    // channel n). Displays set bits; a channel outside 0..63 has no bit and sets none.
    void markChannelRead(int32_t channel) noexcept {
        if (channel >= 0 && channel < 64)
            readMask.fetch_or(uint64_t(1) << channel, std::memory_order_relaxed);
    }
    uint64_t takeReadMask() noexcept { return readMask.exchange(0, std::memory_order_relaxed); }

    void setDbScaling(bool on) noexcept { dbScaling = on; }
    bool isDbScaling() const noexcept { return dbScaling; }
    // A range whose ends are equal shows every peak as 0.
    void setDbRange(float minDb, float maxDb) noexcept;
    std::pair<float, float> getDbRange() const noexcept { return {dbMin, dbMax}; }

    // The display value of the channel (linear peak, or its dB position in the range limited
    // to 0..1) and, through `rawPeak`, the linear peak; 0 (nothing written) outside the channels.
    float getPeak(int32_t channel, float* rawPeak) const noexcept;
    float getDisplayValue(int32_t channel) const noexcept { return getPeak(channel, nullptr); }

private:
    int32_t clients = 0;
    std::atomic<uint64_t> readMask{0};
    bool dbScaling = false;
    float dbMin = -96.0f;
    float dbMax = 0.0f;
    float inverseDbRange = 1.0f / 96.0f;
};

} // namespace Halvern
