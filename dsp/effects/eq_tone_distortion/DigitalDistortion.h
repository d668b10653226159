#pragma once
// Vantor::Q6Z::DigitalDistortion: digital degradation of the input's band between an input
// high-pass and low-pass: a stutter stage repeats short captured segments, a sample-and-hold at
// a reduced rate and a bit reducer follow, and a low-pass smooths the result, which replaces the
// band by an amount that follows Depth and the input level. Bits, rate and segment length
// wander by Vary; Stereo offsets the right channel's hold timing and rounding. Row 11 (Digital
// Depth Offset) is an owner's scale of the depth.
//
// Threading: prepare runs while the effect is not processing (it sizes the stutter rings);
// process and setParameter run on the audio thread.

#include <cstdint>
#include <vector>

#include "dsp/core/base/Q6Effect.h"

namespace Vantor::Q6Z {

class DigitalDistortion : public Q6Effect {
public:
    enum Parameter {
        kDepth,
        kVary,
        kBits,
        kRate,
        kGlitch,
        kGlitchLength,
        kInputHP,
        kInputLP,
        kWetLP,
        kEnv,
        kStereo,
        kNumEntries,
        kDepthOffset = kNumEntries,
        kNumValues
    };

    // Bits, 16 down to 2: 16 − 70x below 0.1, 9 − 7.5(x − 0.1) below 0.9, then 3 − 10(x − 0.9).
    // Typed text is read through the inverse of the same curve, so that a shown value typed
    // back selects that value (a straight line from 16 to 2 would not).
    class xrParameterTypeBits : public xrParameterTypeFloat {
    public:
        xrParameterTypeBits() noexcept;
        float normalisedToPlain(float x) const noexcept override;
        float textToNormalised(const char* text, float current) const override;
    };
    // Reduced rate, 20000 · 0.05^x Hz, except 50000 Hz (no reduction) below x = 0.01.
    class xrParameterTypeRate : public xrParameterTypeExp {
    public:
        xrParameterTypeRate() noexcept;
        float normalisedToPlain(float x) const noexcept override;
    };

    DigitalDistortion(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~DigitalDistortion() override;

    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;

    float getHoldPeriod() const noexcept { return holdPeriod; }
    float getHighPassCorner() const noexcept { return hpCorner.target; }
    int getRingFrames() const noexcept { return static_cast<int>(ringL.size()); }
    // The stutter's crossfade from the previous to the current tap of channel c (0 .. 1).
    float getCrossfade(int c) const noexcept { return channels[c & 1].crossfade; }
    // The stutter read position of `delay` samples behind write index `write` (wrapping below 0
    // to the ring's end).
    int readIndex(int write, int delay) const noexcept;
    // Runs one channel's offset rounding on v as the sample-and-hold does.
    float quantise(float v, bool right) const noexcept;

private:
    struct Corner {
        float target = 20000.0f, current = 20000.0f, coefficient = 1.0f;
    };
    struct Glide {
        float target = 0.0f, varied = 0.0f, current = 0.0f;
        void snap() noexcept { current = varied = target; }
    };
    struct Channel {
        float lp = 0.0f, hp = 0.0f, holdCounter = 0.5f, held = 0.0f, dc = 0.0f, wet = 0.0f;
        // Stutter.
        int delay = 0, previousDelay = 0, count = 0, repeats = 0, segment = 1, repeatLimit = 2;
        float crossfade = 1.0f;
    };

    float rate() const noexcept { return sampleRate > 0.0f ? sampleRate : 44100.0f; }
    void controlTick() noexcept;
    void varyTicks() noexcept;
    // The end of a segment on channel c (0 left, 1 right).
    void segmentEnd(int c) noexcept;

    float driveTarget = 0.0f, drive = 0.0f, driveGain = 1.0f;
    float depthOffset = 1.0f;
    Glide bits, reducedRate, length;
    float varyBits = 0.0f, varyRate = 0.0f, varyLength = 0.0f;
    float levels = 32768.0f, inverseLevels = 1.0f / 32768.0f, compensation = 1.0f;
    float holdPeriod = 1.0f, maxPeriod = 100.0f;
    Corner lpCorner, hpCorner{10.0f, 10.0f, 0.0f}, wetCorner;
    float s5 = 0.0f, s1 = 0.0f;
    int32_t interval = 32, countdown = 1;
    int32_t bitsCountdown = 1, rateCountdown = 1, lengthCountdown = 1;
    int32_t bitsReload = 1, rateReload = 1, lengthReload = 1;
    float dcCoefficient = 0.0f;
    float follower1 = 0.0f, follower2 = 0.0f, followerCoefficient = 0.0f;
    float stutter = 0.0f, envAmount = 1.0f, stereo = 1.0f;
    float crossfadeStep = 0.01f;
    bool resync = false;
    std::vector<float> ringL, ringR;
    int write = 0;
    Channel channels[2];
};

} // namespace Vantor::Q6Z
