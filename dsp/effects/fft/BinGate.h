#pragma once
// Vantor::Q6Z::BinGate gates a stereo signal bin by bin. Each channel runs its own
// ChannelFrameFFT (2048-point frames, three overlapping), and the result is mixed with the dry
// signal held back by 2047 samples so the two line up (the wet side is 2048 late; 'ltcy' reports
// it). Incoming notes give the harmonizer its base pitch. When "Sync" is on we drive both
// channels' dissolve from the song position, so their masks change together and the stereo
// picture does not smear. Hosts and stored patches know it by its module name "Spectral"
// (type id "@Q6Spectral").
//
// Threading: prepare sizes the buffers and runs only while nothing is processed; process,
// setParameter and processEvent are audio-thread calls, never concurrent, allocation-free.
// getParameterInfo may come from the main thread: it reads this instance's atomic sync flag
// and constant rows, so no table is written after construction.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/base/Q6Random.h"
#include "dsp/effects/fft/ChannelFrameFFT.h"

namespace Vantor::Q6Z {

class BinGate : public Q6Effect {
public:
    enum Parameter {
        kMinFreq,
        kMaxFreq,
        kMinLevel,
        kMaxLevel,
        kAttack,
        kRelease,
        kDissolve,
        kSync,
        kRate,
        kStereo,
        kStereoLP,
        kMix,
        kGain,
        kHarmonize,
        kHarmonizeOn,
        kNumParameters
    };
    static constexpr int kLatency = 2048;
    static constexpr int kDryLength = 2048;
    // Block buffer size when the stream names no positive block size.
    static constexpr int kFallbackBlock = 512;

    BinGate(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~BinGate() override;

    const void* getProperty(uint64_t id, int64_t& size) override;
    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    bool processEvent(const void* event) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;
    bool isDependentParameter(int64_t index) const noexcept override;
    const xrParameterEntry* getParameterInfo(int64_t index) const noexcept override;

    const ChannelFrameFFT& leftProcessor() const noexcept { return *processors[0]; }
    const ChannelFrameFFT& rightProcessor() const noexcept { return *processors[1]; }
    bool isSynced() const noexcept { return synced.load(std::memory_order_relaxed); }
    float divisionBeats() const noexcept { return divisionLength; }

private:
    void processSlice(float** inputs, float** outputs, int frames, int offset) noexcept;
    void applyRate() noexcept;
    int frequencyIndex(float x) const noexcept;

    // Input copies (left, right), then each frame processor's two outputs.
    std::array<std::vector<float>, 6> blocks;
    int blockCapacity = 0;
    int32_t latency = kLatency;
    std::array<std::unique_ptr<ChannelFrameFFT>, 2> processors;
    std::array<float, 2048> phaseLeft{};
    std::array<float, 2048> phaseRight{};
    NoiseLcg16 generator{1234};
    std::array<std::vector<float>, 2> dry;
    int dryIndex = 0;
    float mixTarget = 1.0f;
    float mix = 1.0f;
    float gainTarget = 1.0f;
    float gain = 1.0f;
    std::atomic<bool> synced{false};
    double beatsPerSample = 0.0;
    float divisionLength = 1.0f;
};

} // namespace Vantor::Q6Z
