#pragma once
// Vantor::Q6Z::MultiChorus: a stereo chorus of 3, 4 or 6 voices. The low-cut (a two-pole
// state-variable filter) splits each input: the high band feeds a 55 ms line per side, the low
// band stays in the dry path at full level. Up to six speed-limited voices (ReadPointer) are
// steered every 32 samples toward delays one shared LFO sets at their own phases; their sums
// per side are emphasised, narrowed by "Width" and mixed with the dry signal. With 6 voices
// and the triangle wave the lines are cascaded (a mono first line whose two voices feed the
// second).
//
// A line exists only after a prepare with a stream at a rate of at least 1 Hz; before that a
// block passes unchanged.
//
// Threading: prepare runs while the effect is not processing; process and setParameter run on
// the audio thread. Nothing here locks or allocates outside prepare.

#include <cstdint>
#include <vector>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/effects/modulation/ReadPointer.h"

namespace Vantor::Q6Z {

class MultiChorus : public Q6Effect {
public:
    enum Parameter { kRate, kDepth, kDelay, kWidth, kLowCut, kVoices, kLfoWave, kMix, kNumParameters };
    static constexpr int kMaxVoices = 6;
    static constexpr int kControlPeriod = 32;

    MultiChorus(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~MultiChorus() override;

    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;

    int32_t lineLength() const noexcept { return length; }
    float lowCutTarget() const noexcept { return target[kLowCutValue]; }
    bool usesCascade() const noexcept { return activeVoiceMode == 2 && !activeSineShape; }
    float voiceSpeed(int voice) const noexcept { return voices[voice].speed; }
    float voiceTarget(int voice) const noexcept { return targets[voice]; }
    float dryGain() const noexcept { return current[kDryValue]; }

private:
    enum Value { kDepthValue, kPreDelayValue, kWidthValue, kLowCutValue, kDryValue, kWetValue, kNumValues };
    template <bool Cascade>
    void run(float** inputs, float** outputs, int frames, int offset, const float* steps, bool moving) noexcept;
    void controlUpdate(bool cascade) noexcept;
    float shape(float q) const noexcept;
    float readVoice(int voice, const float* line) noexcept;
    void advanceWrite() noexcept;

    int32_t voiceMode = 1, activeVoiceMode = 1;
    int32_t controlCountdown = 1;
    float controlSmoothing = 0.0f;
    bool parametersChanged = false;
    float target[kNumValues] = {};
    float current[kNumValues] = {};
    float inputFade = 0.0f;
    bool sineShape = false, activeSineShape = false;
    float lfoPhase = 0.0f;
    float rateIncrement = 0.0f;
    float voiceSpacing = 0.4f;
    float centreGain = 1.0f;
    float lowLeft = 0.0f, bandLeft = 0.0f, lowRight = 0.0f, bandRight = 0.0f;
    float emphasisLeft = 0.0f, emphasisRight = 0.0f;
    std::vector<float> lines[2]; // each length + 1 samples and a guard of 4; empty without a line
    int32_t length = 0;          // L: positions 0..L hold samples
    int32_t writeIndex = 0;
    ReadPointer voices[kMaxVoices];
    float targets[kMaxVoices] = {};
};

} // namespace Vantor::Q6Z
