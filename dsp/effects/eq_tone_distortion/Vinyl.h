#pragma once
// Vantor::Q6Z::Vinyl: a worn record. Even-harmonic drive from a resonant high-pass of the input,
// low rumble, crackle, clicks and pops. All noise follows an envelope that sits at the Noise
// Level while the input plays (a sum of both channels above 0.003), holds for Hold after it
// stops and then dies away by Release; the effect keeps rendering until the envelope is below
// 0.0001. The only random source is the thread's fastRandomUnipolar.
//
// Threading: prepare runs while the effect is not processing; process, setParameter and
// setProperty run on the audio thread.

#include <cstdint>

#include "dsp/core/base/Q6Effect.h"

namespace Vantor::Q6Z {

class Vinyl : public Q6Effect {
public:
    enum Parameter {
        kDrive,
        kFreq,
        kReso,
        kSaturation,
        kWide,
        kNoise,
        kDensity,
        kTone,
        kPops,
        kHold,
        kRelease,
        kNumParameters
    };
    static constexpr float kSilenceLevel = 0.003f;

    Vinyl(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~Vinyl() override;

    // 'Q6zz' (from a patch host): the hold is cut to at most one second, and a Release above
    // 0.5 becomes a fixed fade (time constant rate / 7.3 samples).
    bool setProperty(uint64_t id, const void* data, int64_t size) override;
    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;

    float getEnvelope() const noexcept { return envelope; }
    float getNoiseLevel() const noexcept { return noiseLevel; }
    float getPopInterval() const noexcept { return popInterval; }
    int32_t getPopCountdown() const noexcept { return popCountdown; }
    float getWideSign() const noexcept { return wideSign; }
    float getSaturation() const noexcept { return saturation; }
    int32_t getHoldLength() const noexcept { return holdLength; }
    float getReleaseMultiplier() const noexcept { return releaseMultiplier; }

private:
    float rate() const noexcept { return sampleRate > 0.0f ? sampleRate : 44100.0f; }
    void applyDrive() noexcept;

    float driveGain = 0.0f, driveCoefficient = 0.0f, damping = 1.0f, saturation = 0.0f, wideSign = -1.0f;
    float noiseLevel = 0.0f, envelope = 0.0f, releaseMultiplier = 1.0f;
    int32_t holdLength = 0, holdCounter = 0;
    float popInterval = 1.0f, clickProbability = 0.01f, clickGain = 40.0f;
    int32_t popCountdown = 0;
    bool reschedule = false;
    float toneBase = 0.0f, toneSpread = 0.0f, toneDamping = 0.5f, popTone = 0.0f;
    int32_t crackleCountdown = 0, secondCrackle = -1;
    float crackleRouting = 0.0f, crackle = 0.0f, crackleDecay = 0.0f;
    float rumbleLevel = 0.0f, rumbleCoefficient = 0.0f;
    float driveBand[2] = {0.0f, 0.0f}, driveLow[2] = {0.0f, 0.0f};
    float rumble1 = 0.0f, rumble2 = 0.0f;
    float tone1[2] = {0.0f, 0.0f}, tone2[2] = {0.0f, 0.0f};
};

} // namespace Vantor::Q6Z
