#pragma once
// Vantor::Q6Z::ModernAnalog::ModLfoSettings and ModLfo: the step modulators of ModernAnalogV2 ("Mod LFO 1" and
// "Mod LFO 2"). A modulator plays up to 16 steps at control rate; each step has a length (a note
// value when synced to the tempo, 10..1000 ms otherwise) and one of 29 shapes. The output is the
// current step's shape at the position within the step, through a one-pole smoother, times a
// fade gain. A loop range can repeat ("Off", 2..20 times, "Held" until release, "Inf"); speed
// drift, a rate factor and four trigger modes complete it.
//
// ModLfoSettings is the 44-value parameter block of one modulator (index 0 the preset, 1..11 the
// global settings, 12 + 2k / 13 + 2k the length and shape of step k + 1). ModLfo is one running
// instance that reads its settings every tick and notices changes through their counters.
//
// Threading: the settings are written by parameter changes and read by running instances on the
// audio thread without locks (the counters are plain integers compared for inequality; an owner
// that writes from another thread holds its processing lock). Instances belong to the audio
// thread. Nothing here allocates, locks or throws.

#include "dsp/core/base/Q6ParameterType.h"

#include <cstdint>

namespace Vantor::Q6Z::ModernAnalog {

class ModLfoSettings {
public:
    static constexpr int kParameterCount = 44;
    static constexpr int kStepCount = 16;
    static constexpr int kShapeCount = 29;
    enum Index {
        kPreset,
        kSync,
        kSpeed,
        kSpeedContinuous,
        kSpeedDrift,
        kTriggerMode,
        kSmooth,
        kFade,
        kNumSteps,
        kLoopMode,
        kLoopStart,
        kLoopEnd,
        kFirstStep
    };
    enum TriggerMode { kFree, kBeatSync, kFirstNote, kNote };
    // Repeat modes 0..19 are "Off", "2" .. "20": the number of passes through the loop range.
    static constexpr int kRepeatHeld = 20;
    static constexpr int kRepeatInfinite = 21;

    struct Step {
        float beats = 0.5f;
        float millis = 10.0f;
        int32_t shape = 0;
    };

    // index 0..43 (others are ignored), x normalised 0..1.
    void setParameter(int index, float x) noexcept;
    // The type to show for an index whose type follows the state, or null: 0 the preset list (the
    // built-in names with `presetFlag`, letters without), 2 the continuous or stepped speed, an
    // even index 12..42 the note values (synced) or milliseconds.
    const xrParameterType* getParameterType(int index, bool presetFlag) const noexcept;
    int getTriggerMode() const noexcept { return triggerMode; }
    float rawValue(int index) const noexcept { return index >= 0 && index < kParameterCount ? raw[index] : 0.0f; }

    // Shape `shape` (0..28) at phase x (0..1); any other shape gives 0.
    static float shapeValue(int shape, float x) noexcept;
    // Beats of note value `index` of the step-length list (the 23 values from 1/64 to 8/4 × 2).
    static float noteValueBeats(int index) noexcept;
    // The largest value of the stepped speed grid (1/32 .. 32) not above r; 1 below 1/32.
    static float snapToGrid(float r) noexcept;
    static const xrParameterType& speedType(bool continuous) noexcept;

    float raw[kParameterCount] = {};
    Step steps[kStepCount];
    int32_t numSteps = 4;
    int32_t loopEnd = 4;
    int32_t loopStart = 1;
    int32_t repeatMode = 0;
    float speed = 1.0f;
    bool speedContinuous = true;
    bool sync = true;
    int32_t changeCount = 0;
    int32_t speedChangeCount = 0;
    int32_t lengthChangeCount = 0;
    float speedDrift = 0.0f;
    float smooth = 50.0f;
    float fade = 0.5f;
    int32_t triggerMode = kBeatSync;
};

class ModLfo {
public:
    // Starts from the settings' first step, a Beat-Sync position, or (Free with randomiseFree) a
    // random step and phase of the loop range; answers the first output.
    float start(const ModLfoSettings* settings, bool randomiseFree, bool noFade, float controlRate, float tempoBpm,
                double songPositionBeats) noexcept;
    // Takes over another instance's running state; the fade starts again unless it never fades.
    float copyFrom(const ModLfo& other) noexcept;
    // One control tick; answers fade gain × smoothed output.
    float next(float tempoBpm) noexcept;
    // Speed modulation: factor 1 + 32 a above 0, 1/(1 − 32 a) otherwise.
    void setRateFactor(float amount) noexcept;
    int getStep() const noexcept { return step; }
    void release() noexcept { released = true; }
    void updateLoopLengths() noexcept;

    bool isFinished() const noexcept { return finished; }
    float getFadeGain() const noexcept { return fadeGain; }
    float getIncrement() const noexcept { return increment; }
    float getPhase() const noexcept { return phase; }
    float getEffectiveSpeed() const noexcept { return effectiveSpeed; }
    float getLoopBeats() const noexcept { return loopBeats; }

private:
    float stepIncrement(int index, float r, float tempoBpm) const noexcept;
    float smoothingCoefficient() const noexcept;
    // The rate of the current speed and rate factor, kept within 0.02..50 (snapped when stepped).
    float limitedRate() const noexcept;
    void setUpFade() noexcept;

    const ModLfoSettings* settings = nullptr;
    int32_t step = 0;
    float phase = 0.0f;
    float increment = 0.0f;
    float controlRate = 1378.125f;
    bool released = false;
    bool finished = false;
    float output = 0.0f;
    int32_t seenChangeCount = 0;
    int32_t seenSpeedChangeCount = 0;
    int32_t seenLengthChangeCount = 0;
    float currentSpeed = 1.0f;
    bool sync = true;
    float tickSeconds = 1.0f / 1378.125f;
    float smoothCoef = 1.0f;
    bool fading = false;
    float fadeGain = 1.0f;
    float fadeTarget = 1.0f;
    float fadeStep = 0.0f;
    float rateFactor = 1.0f;
    bool rateFactorChanged = false;
    int32_t repeatsDone = 0;
    float loopBeats = 0.0f;
    float loopMillis = 0.0f;
    bool noFade = false;
    float tempo = 120.0f;
    // The rate last used for an increment (for the owner's display and the tests).
    float effectiveSpeed = 1.0f;
};

} // namespace Vantor::Q6Z::ModernAnalog
