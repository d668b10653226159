#pragma once
// Vantor::Q6Z::CurveModulator, the smoothed random modulation source two of the library's
// instruments share: at a rate in milliseconds, in note divisions or on the song's beat grid it
// draws a random value (bipolar, up or down), glides toward it through a one-pole smoother, lets
// the held value decay toward zero, and at each draw randomly speeds up or slows down its own
// rate. In Note mode it draws once when a voice starts and holds that value. Settings per
// instrument modulator; CurveModulatorVoice is the running state of one voice.
//
// Threading: as SyncLfo: settings change under the owner's processing lock or on the audio
// thread; voice states belong to the audio thread; nothing here allocates or locks.

#include "dsp/core/base/Q6ParameterTypeExp.h"
#include "dsp/parts/mod/ModulatorRates.h"

#include <cstdint>

namespace Vantor::Q6Z {

class CurveModulator {
public:
    enum Parameter { kMode, kPolarity, kRate, kRandomness, kDecay, kFade, kSmoothing, kNumParameters };
    enum Mode { kTime, kSync, kBeatSync, kNote };
    enum Polarity { kBipolar, kUp, kDown };

    CurveModulator() noexcept { reset(); }

    void setParameter(int index, float x) noexcept;
    void reset() noexcept { changeCounter = 0; }
    // For the rate (index 2): the division list in Sync and Beat-Sync, else the time type.
    const xrParameterType* getParameterType(int index) const noexcept;
    bool isNoteMode() const noexcept { return mode == kNote; }

    int getMode() const noexcept { return mode; }
    int getPolarity() const noexcept { return polarity; }
    float getRandomness() const noexcept { return randomness; }
    float getSmoothingFrequency() const noexcept { return smoothingFrequency; }
    float getDecayFrequency() const noexcept { return decayFrequency; }
    float getFade() const noexcept { return fade; }
    int getChangeCounter() const noexcept { return changeCounter; }
    int getTimeChangeCounter() const noexcept { return timeChangeCounter; }
    float getSyncLength() const noexcept { return syncLength; }
    float getTime() const noexcept { return time; }

    // A value drawn by the polarity (Bipolar −1..1, Up 0..1, Down −1..0); another polarity keeps
    // `last`.
    static float draw(int polarity, float last) noexcept;
    // "Time|Sync|Beat-Sync|Note", "Bipolar|Up|Down", and the time type "%.0f ms" from 50,000 ms
    // at 0 to 10 ms at 1.
    static const xrParameterTypeString& modeType();
    static const xrParameterTypeString& polarityType();
    static const xrParameterTypeExp& timeType() noexcept;

private:
    float values[kNumParameters] = {};
    int mode = kTime;
    float randomness = 0.0f;
    float smoothingFrequency = 50.0f;
    float fade = 0.5f;
    float decayFrequency = 50.0f;
    int changeCounter = 0;
    int timeChangeCounter = 0;
    float syncLength = 0.5f;
    float time = 50000.0f;
    int polarity = kBipolar;
};

struct CurveModulatorVoice {
    const CurveModulator* settings = nullptr;
    float accumulator = 0.0f;
    float increment = 0.0f;
    float sampleRate = 44100.0f;
    float beatsPerSample = 0.0f;
    float output = 0.0f;
    float drawn = 0.0f;
    float target = 0.0f;
    float smoothingFrequencySeen = 0.0f;
    float inverseSampleRate = 1.0f / 44100.0f;
    float smoothingCoefficient = 1.0f;
    float decayFactor = 1.0f;
    float decayFrequencySeen = 0.0f;
    ModulatorFade fade;
    float rateFactor = 1.0f;
    float beatMultiplier = 1.0f;
    float beatLength = 0.5f;
    int timeChangeCounterSeen = 0;
    int modeSeen = 0;
    bool noFade = false;
    float rateMultiplier = 1.0f;
    // Beat-Sync: the song position of the previous sample (NaN before the first), so a beat
    // boundary is crossed once even when position − beats per sample rounds back across it.
    double previousPosition = 0.0;

    // Draws the first value and starts the fade; answers the first output. The int and the
    // last float are not used (the signature matches SyncLfoVoice's).
    float startVoice(const CurveModulator& settings, int, bool noFade, float sampleRate, float tempo, float) noexcept;
    // One sample, with the song position in beats and the tempo: answers level × output.
    float next(double position, float tempo) noexcept;
    float copyVoice(const CurveModulatorVoice& other) noexcept;
    // A rate modulation m in -1..1: the musical ratios in Sync and Beat-Sync, else continuous.
    void setSkew(float m) noexcept;
    float getValue() const noexcept { return fade.level * output; }

    // A factor of 1 or above to the nearest whole number (halves up), below 1 to the inverse of
    // the nearest whole number to its inverse: 2.5 → 3, 0.4 → 1/3.
    static float snapToMusicalRatio(float factor) noexcept;

private:
    void takeSmoothingAndDecay() noexcept;
    void changeRateFactor(float spread) noexcept;
};

} // namespace Vantor::Q6Z
