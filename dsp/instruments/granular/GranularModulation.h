#pragma once
// Vantor::Q6Z::Granular modulation pieces of a granular voice: the 96 modulation values
// (ModulationTargetHandler: offsets of rows 0..71, the sixteen sources, the eight effective slot
// amounts), the LFO (GranularLfo), the skewed random draw and the matrix slots' settings.
//
// Threading: part of a voice (or, for the slot settings, of the synth), touched only on the
// synth's audio thread.

#include <cstdint>

namespace Vantor::Q6Z::Granular {

class ModulationTargetHandler {
public:
    static constexpr int kCount = 96;
    // Source s (0..15) is entry kSourceBase + s.
    static constexpr int kSourceBase = 72;
    enum Source {
        kNone,
        kModWheel,
        kPitchWheel,
        kAftertouch,
        kExpression,
        kEnv1,
        kEnv2,
        kEnv3,
        kLfo1,
        kLfo2,
        kNote,
        kVelocity,
        kRandom1,
        kRandom2,
        kRandom3,
        kRandom4
    };
    static constexpr int kAmountBase = 88;

    ModulationTargetHandler() noexcept {
        for (int i = 0; i < kCount; ++i)
            modulation[i] = i < kSourceBase ? 0.0f : 1.0f;
    }

    float source(int s) const noexcept { return modulation[kSourceBase + s]; }
    void setSource(int s, float v) noexcept { modulation[kSourceBase + s] = v; }
    float offset(int row) const noexcept { return modulation[row]; }

    float modulation[kCount];
};

// One matrix slot's settings (held by the synth).
struct GranularModulationSlot {
    int32_t source = 0;
    int64_t target = 0;
    int32_t type = 0; // 0 Positive, 1 Negative, 2 Bipolar, 3 Reversed
    float minimum = 0.0f;
    float maximum = 1.0f;
    int32_t scale = 0; // 0 x1, 1 /10, 2 /100
    bool enabled = true;
};

// Rebuilds offsets 0..71 from the slots and the values' sources and amounts.
void applyModulationMatrix(ModulationTargetHandler& values, const GranularModulationSlot* slots, int count) noexcept;

// One draw of a random generator: `skewRow` is the skew row plus its offset (0.5 = uniform);
// with `boolean` the value becomes 0 or 1.
float granularRandomDraw(float skewRow, bool boolean) noexcept;

struct GranularLfo {
    enum Shape { kSine, kTriangle, kRampUp, kRampDown, kSquare, kRnd1, kRnd2, kPitchStepper };

    float increment = 0.0f; // phase units per tick
    float phase = -1.0f;    // -1..1
    float currentRandom = 0.0f;
    float previousRandom = 0.0f;
    int32_t shape = 0;
    float depth = 1.0f;
    float scale = 1.0f;
    float offset = 0.0f;
    float lastOutput = 0.5f;
    bool oneShot = false;
    bool finished = false;
    float fadeLevel = 0.0f;
    float fadeStep = 0.0f;
    int32_t delayTicks = 0;
    float stepCount = 2.0f;
    float steps[16] = {};

    // A new shape; switching to RND1 or RND2 draws a new random value.
    void setShape(int value) noexcept;
    // Increment from a rate in cycles per tick.
    void setRate(float cyclesPerTick) noexcept;
    // Note start: `delay` and `ramp` in ticks.
    void start(int shapeValue, bool oneShotOn, float cyclesPerTick, int delay, int ramp) noexcept;
    // One control tick: the unipolar output (0 while delayed).
    float tick() noexcept;
    float shapeValue(float b) const noexcept;

private:
    void drawRandom() noexcept;
};

} // namespace Vantor::Q6Z::Granular
