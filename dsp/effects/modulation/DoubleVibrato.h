#pragma once
// Vantor::Q6Z::DoubleVibrato: a tape-style pitch modulator (wow and flutter). Each channel
// passes a one-second line whose read position a fast and a slow modulator (the shared
// modulation wave) sweep, blended by "Pitch Fast/Slow". The rates wander at random ("Pitch
// Drift"), the depth wanders at random ("Pitch Vary"), the right channel's modulators may run
// ahead ("Pitch Stereo"), and "Pitch X-Mod" adds the compressed product of the dry and the
// modulated signal ("Mult") or their difference ("Diff"). Depths below 5 % blend towards the
// input. Property 'exfr' widens the fast rate's mapping.
//
// Other library effects build it inside themselves and drive it on their own stream through
// prepare, setParameter, process (in place, at an offset) and the per-sample entry points.
// Before a prepare with a stream at a rate of at least 1 Hz there is no line and every call
// leaves its samples as they came.
//
// Threading: prepare runs while the effect is not processing; process, the per-sample entry
// points, setParameter and setProperty run on the audio thread. Nothing here locks or
// allocates outside prepare.

#include <cstdint>
#include <vector>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/dynamics/Compressor.h"

namespace Vantor::Q6Z {

class DoubleVibrato : public Q6Effect {
public:
    enum Parameter {
        kDepth,
        kVary,
        kFastRate,
        kDrift,
        kStereo,
        kSlowRate,
        kXMod,
        kXModType,
        kMix,
        kBalance,
        kDepthOffset,
        kNumParameters
    };
    static constexpr int kVisibleRows = 10;
    static constexpr uint64_t kExtendedRateProperty = 0x65786672; // "exfr"
    enum Lfo { kFast, kSlow };

    DoubleVibrato(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~DoubleVibrato() override;

    bool prepare(xrStreamInfo* stream) override;
    bool setProperty(uint64_t id, const void* data, int64_t size) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;
    // One stereo sample in place: the fast modulator only, or both (no stereo offset).
    void processFlutterSample(float* left, float* right) noexcept;
    void processWowFlutterSample(float* left, float* right) noexcept;

    float bypassBlend() const noexcept { return bypass.current; }
    float bypassTarget() const noexcept { return bypass.target; }
    float parameterRate(Lfo lfo) const noexcept { return mods[lfo].rate; }
    float rateTarget(Lfo lfo) const noexcept { return mods[lfo].target; }
    // Half the sweep (samples) of a modulator after the rate limit, at the last sample.
    float sweepHalf(Lfo lfo) const noexcept { return mods[lfo].half; }
    float maximumDepth() const noexcept { return maxDepth; }
    float phase(Lfo lfo, int channel) const noexcept { return lastPhase[lfo][channel & 1]; }
    float delay(int channel) const noexcept { return lastDelay[channel & 1]; }
    float vibratoWeight() const noexcept { return vibrato.target; }
    float crossWeight() const noexcept { return cross.target; }

private:
    struct Modulator {
        float rate = 0.0f;    // from the parameter (Hz)
        float current = 0.0f; // gliding towards target
        float target = 0.0f;  // randomised
        float drift = 0.0f;   // octaves
        float offsetTarget = 0.0f, offset = 0.0f; // right channel phase lead (cycles)
        float half = 0.0f;
        float phase = 0.0f;
        int32_t countdown = 1;
    };
    struct Smoothed {
        float target = 0.0f;
        float current = 0.0f;
        float step = 0.0f;
        void begin(float k) noexcept;
    };
    void applyDepth() noexcept;
    void settle() noexcept;
    void retarget(Modulator& m, float redrawsPerCycle) noexcept;
    void glide(float& value, float to) const noexcept;
    void amounts() noexcept;
    float read(const std::vector<float>& line, float d) const noexcept;
    float modulatorDelay(float fastPhase, float slowPhase, bool withSlow) const noexcept;
    template <bool Wow>
    void processSample(float* left, float* right) noexcept;

    Compressor compressor;
    const float* wave;
    std::vector<float> lines[2];
    int32_t length = 0;
    int32_t writeIndex = 0;
    float highPass[2] = {0.0f, 0.0f};
    float highPassCoefficient = 0.0f;
    Modulator mods[2];
    float balanceTarget = 0.5f, balance = 0.5f;
    float depthTarget = 0.0f, depthOffset = 1.0f, depth = 0.0f, depthStep = 0.0f;
    float vary = 1.0f, varyStep = 0.0f;
    Smoothed bypass, vibrato, cross, mix;
    float rateGlide = 0.0f;
    bool differenceMode = false;
    float varyAmount = 0.0f;
    float maxDepth = 0.0f;
    int32_t varyCountdown = 1, varyPeriod = 1, depthCountdown = 1, depthPeriod = 1;
    bool extendedRate = false;
    float lastDelay[2] = {0.0f, 0.0f};
    float lastPhase[2][2] = {};
};

} // namespace Vantor::Q6Z
