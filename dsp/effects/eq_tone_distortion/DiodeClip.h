#pragma once
// Vantor::Q6Z::DiodeClip: an extreme clipper. After an input high-pass the signal is replaced by a
// square wave whose sign follows a sample-and-hold difference of it and whose height follows its
// envelope, optionally formed at twice the rate and smoothed there by a resonant-filter stage; an
// output high-pass and low-pass band-limit it before it is added to the dry signal. "Wide"
// inverts the right channel's wet part, "Solo" drops the dry part.
//
// The scratch buffers hold the stream's block size + 1 frames and are indexed from 0 for each
// call (sample offset + i at index i); a call longer than that is processed in pieces, so no
// host block size can write past them.
//
// Threading: prepare (which sizes the scratch buffers) runs while the effect is not processing;
// process and setParameter run on the audio thread and allocate nothing.

#include <cstdint>
#include <vector>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/helpers/EqBand.h"
#include "dsp/core/helpers/ResonantFilter.h"

namespace Vantor::Q6Z {

class DiodeClip : public Q6Effect {
public:
    enum Parameter { kInHP, kEnvRate, kOutHP, kOutLP, kWide, kSolo, kOversampling, kLevel, kNumParameters };

    DiodeClip(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~DiodeClip() override;

    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;

    // The wet gain the level ramps toward (10 x Level²).
    float getLevelTarget() const noexcept { return levelTarget; }
    float getDryGain() const noexcept { return dryGain; }
    float getEnvelope(int channel) const noexcept { return envelope[channel & 1]; }
    // Frames one piece of a call processes (the scratch size).
    int getScratchFrames() const noexcept { return static_cast<int>(scratchLeft.size()); }

private:
    void processPiece(float** inputs, float** outputs, int frames, int offset) noexcept;
    float wetSample(int channel, float x, float d) noexcept;

    std::vector<float> scratchLeft;
    std::vector<float> scratchRight;
    EqBand inputHighpassA;
    EqBand inputHighpassB;
    EqBand outputHighpass;
    EqBand outputLowpass;
    float envelopeCoefficient = 0.0f;
    float envelope[2] = {1e-8f, 1e-8f};

    // The fixed sample-and-hold quantiser.
    int32_t controlInterval = 1;
    int32_t controlCountdown = 1;
    float holdCounter = 0.5f;
    float holdPeriod = 1.0f;
    float largestPeriod = 1.0f;
    float logRateRatio = 0.0f;
    float levels = 8385381.0f;
    float step = 1.0f / 8385381.0f;
    float held[2] = {0.0f, 0.0f};
    float dcState[2] = {0.0f, 0.0f};
    float dcCoefficient = 0.0f;
    float previousDifference[2] = {0.0f, 0.0f};

    bool wide = false;
    bool oversampling = true;
    float dryGain = 1.0f;
    float levelTarget = 0.0f;
    float level = 0.0f;
    ResonantFilter filter;
};

} // namespace Vantor::Q6Z
