#pragma once
// Vantor::Q6Z::Distortion: a drive-and-clip distortion. A tilt filter around 600 Hz
// (Pre-Shape), a drive that scales against the threshold, a DC offset for asymmetric clipping
// (Edge), a slope limiter, the averaged hard clip at 0.25, an optional polynomial that turns it
// into a soft or folding curve ("Hard|Soft|Wrap"), a DC blocker, an output gain, a one-pole
// high cut and a dry/wet mix. Without Stereo it runs once on the mono sum and both outputs
// carry that wet signal, each mixed with its own dry input.
//
// Threading: prepare runs while the effect is not processing; process and setParameter run on
// the audio thread.

#include <cstdint>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/base/Q6SmallHelpers.h"

namespace Vantor::Q6Z {

class Distortion : public Q6Effect {
public:
    enum Parameter { kMode, kPreShape, kDrive, kHeadroom, kBias, kHighCut, kOutput, kStereo, kMix, kNumParameters };
    static constexpr float kClipLevel = 0.25f;

    Distortion(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~Distortion() override;

    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;

    float getBiasTarget() const noexcept { return bias.target; }
    float getHighCutTarget() const noexcept { return highCut.target; }
    float getModeTarget() const noexcept { return mode.target; }

private:
    struct Ramp {
        float target = 0.0f, current = 0.0f, step = 0.0f;
    };
    struct Channel {
        float band = 0.0f, low = 0.0f;     // pre-shape
        float level = 0.0f, previous = 0.0f; // slope limiter
        SignedGain clip;
        float dc = 0.0f, highCut = 0.0f;
        float bias = 0.0f, biasStep = 0.0f;
        float drive = 0.0f, driveStep = 0.0f;
        void clearFilters() noexcept { band = low = level = previous = highCut = 0.0f; }
    };

    float rate() const noexcept { return sampleRate > 0.0f ? sampleRate : 44100.0f; }
    void applyLevels() noexcept;
    void startRamps() noexcept;
    float polynomial(float z, float m) const noexcept;
    // Steps 4.1 to 4.6 for one channel on input u; answers the high-cut output.
    float runChannel(Channel& c, float u) noexcept;

    Ramp mix, preShape, mode, output, highCut;
    Ramp bias, drive; // targets shared by both channels; the currents live in the channels
    float cp = 0.0f, slopeRate = 0.0f, slopeSensitivity = 0.0f, dcCoefficient = 0.0f;
    bool changed = false;
    bool firstBlock = true;
    bool stereo = false;
    Channel channels[2];
};

} // namespace Vantor::Q6Z
