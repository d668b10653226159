#pragma once
// Halvern::EnvelopeSampleProvider: the display source that draws an envelope from what its
// concrete provider answers: the shape of a curved stage, the six stage times, the sustain
// level and the level at the end of the stage after the attack (the peak level, 1 unless a
// provider says otherwise).
//
// Stage times (seconds): delay, attack, the stage after the attack (hold, or a first decay),
// decay, sustain, release; a negative sustain is drawn with the width 0.2 x (1 + the sum of
// the others). updateStagePositions turns them into five fractions of the drawn width: the
// ends of delay, attack, the second stage and the decay, and the start of the release.
//
// Sample i of n is drawn at x = i / (n - 1): 0 in the delay; the attack shape(0, p) from 0 to
// 1; from 1 to the peak level through shape(1, p); from the peak to the sustain level through
// shape(2, p); the sustain level; then (1 - shape(4, p)) x sustain in the release (p the
// progress through the stage). A provider computes its positions when it is created with a
// non-zero version and again on every update (a display hands it a new version).
//
// Threading: created, computed and read on the main thread; no locking.

#include <array>
#include <cstdint>

#include "framework/core/SampleProvider.h"

namespace Halvern {

class EnvelopeSampleProvider : public SampleProvider {
public:
    static constexpr int32_t kNumStageTimes = 6;
    static constexpr int32_t kNumPositions = 5;

    explicit EnvelopeSampleProvider(uint64_t points) noexcept : points(points) {}

    uint64_t getLength() override { return points; }
    float getSample(uint64_t index) override;
    // The display draws the positive half only.
    int32_t getPolarity() override { return 0; }
    // Recomputes the stage positions, then the base's update.
    void update() override;

    // The shape of curved stage `stage` (0 attack, 1 the stage after it, 2 the decay, 4 the
    // release) at progress 0..1.
    virtual float getStageShape(int32_t stage, float progress) = 0;
    // Fills the six stage times in seconds.
    virtual void getStageTimes(float (&times)[kNumStageTimes]) = 0;
    virtual float getSustainLevel() = 0;
    virtual float getPeakLevel() { return 1.0f; }

    void updateStagePositions();
    const std::array<float, kNumPositions>& getStagePositions() const noexcept { return positions; }

protected:
    // Takes over the owner's version; a non-zero version computes the positions at once.
    void takeVersion(int32_t ownerVersion);

private:
    uint64_t points;
    std::array<float, kNumPositions> positions{};
};

} // namespace Halvern
