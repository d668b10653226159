#pragma once
// Vantor::Q6Z::DjStartGrid: the quantised start of the DJ delay's modes. Once armed it is ticked
// at every sample with the song position (beats) and starts the mode at a grid point: the sample
// where the position's phase in the grid period falls back below half a period after being above
// it. Without half-grid arming the next grid point starts the mode; with it the first grid point
// at least (0.99 of) a grid period after the last grid point before arming, so a start armed in
// the second half of a period waits for the second grid point.
//
// A period that is not above 0 or a position or step that is not finite never starts the mode
// (a stream without tempo keeps the mode armed, no loop depends on the values).
//
// Threading: owned by one effect, used on its processing thread.

namespace Vantor::Q6Z {

class DjStartGrid {
public:
    void arm(bool halfGrid) noexcept;
    void disarm() noexcept { armed = false; }
    // After a prepare: no grid point has been seen yet (an armed start waits for the next one).
    void forgetPhase() noexcept { previousPhase = -1.0; }
    bool isArmed() const noexcept { return armed; }

    // One sample at song position `position` (beats); `beatsPerSample` advances the half-grid
    // count. True when the mode starts at this sample; the grid is then disarmed.
    bool tick(double position, double beatsPerSample, double period) noexcept;

private:
    bool armed = false;
    bool halfGridArming = false;
    bool firstSample = false;
    double accumulator = 0.0;
    double previousPhase = -1.0;
};

} // namespace Vantor::Q6Z
