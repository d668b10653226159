#pragma once
// Vantor::Q6Z::SaturationFilter: a stereo filter with saturation ("SaturationFilter"). Two engines
// ("Filter Mode": "DCF" or "VCF", one kernel pair each), 23 responses ("Filter Type"), six
// saturation types with a drive, cut-off, resonance and output gain. Gain and drive glide per
// sample; cut-off and resonance reach the kernels at once. A change of engine, response or
// saturation type is hidden: the output fades out over 30 ms, stays silent until the main
// thread's idle has applied the change to the kernels, then fades in over 30 ms (as after
// prepare). Channels 0 and 1 are processed (one kernel of each engine per channel); a call
// longer than the prepared block is processed in slices of it.
//
// Threading: prepare runs while the effect is not processing; process, processFrame and
// setParameter run on the audio thread; idle on the main thread. The fade state (an atomic) hands
// the kernels over: idle touches them only after moving the state from silent (3) to applying,
// and publishes them by storing "applied" (4); the audio thread leaves them alone in those two
// states (setParameter then only stores the cut-off and resonance, which are re-applied when the
// fade-in starts). The targets idle reads are atomics.

#include <atomic>
#include <cstdint>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/helpers/BlockGlide.h"
#include "dsp/effects/saturation/SaturationDcfKernel.h"
#include "dsp/effects/saturation/SaturationVcfKernel.h"

namespace Vantor::Q6Z {

class SaturationFilter : public Q6Effect {
public:
    enum Parameter {
        kFilterType,
        kFilterAlgorithm,
        kDistortionMode,
        kDistortionGain,
        kCutoffFrequency,
        kResonanceFactor,
        kOutputGain,
        kNumParameters
    };
    enum FadeState { kRunning, kFadingOut, kFadedOut, kSilent, kApplied, kFadingIn, kApplying };
    static constexpr int kChannels = 2;

    SaturationFilter(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~SaturationFilter() override;

    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    // One frame through the VCF engine (no output gain, no fade).
    void processFrame(float** inputs, float** outputs) noexcept override;
    void idle() override;
    void setParameter(int64_t index, float value) noexcept override;

    // Observers (tests).
    int fadeStateNow() const noexcept { return fadeState.load(std::memory_order_acquire); }
    float fadeGainNow() const noexcept { return fadeGain; }
    int currentAlgorithm() const noexcept { return algorithm; }
    const SaturationDcfKernel& dcfKernel(int channel) const noexcept { return dcf[channel & 1]; }
    const SaturationVcfKernel& vcfKernel(int channel) const noexcept { return vcf[channel & 1]; }

private:
    void processSlice(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept;
    bool typeChangePending() const noexcept;
    // Gain and drive steps for a block; true while either still moves.
    void takeSteps() noexcept;
    // The targets become current and go into every kernel (with drive, cut-off and resonance).
    void applyTargets() noexcept;
    void applyCutoffAndResonance() noexcept;
    bool kernelsWithAudio() const noexcept {
        const int s = fadeState.load(std::memory_order_acquire);
        return s != kSilent && s != kApplying;
    }

    bool changePending = false;
    bool ramping = false;
    // Linear output gain (its target is the row's normalised value) and drive.
    BlockGlide outputGain{1.0f, 0.0f, 0.0f};
    std::atomic<int> modeTarget{0}, algorithmTarget{0}, saturationTarget{5};
    int mode = 0, algorithm = 0, saturation = 5;
    std::atomic<float> driveTarget{0.0f};
    BlockGlide drive;
    std::atomic<float> cutoffCubed{1.0f};
    std::atomic<float> resonance{0.1f};
    int channelCount = kChannels;
    std::atomic<int> fadeState{kRunning};
    float fadeGain = 1.0f, fadeStep = 0.0f;
    SaturationDcfKernel dcf[kChannels];
    SaturationVcfKernel vcf[kChannels];
};

} // namespace Vantor::Q6Z
