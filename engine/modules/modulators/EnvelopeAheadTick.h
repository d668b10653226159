#pragma once
// Dvk::Mod::EnvelopeAheadTick: the bookkeeping of a per-note envelope voice whose control state
// runs one control block ahead of its ticks. A modulated module takes a tick's value over the
// following control block (it glides there), so a tick must give the value the envelope has at
// the end of that block: the voice advances its state one block as its note starts (started)
// and each tick then advances it one block more. The layer's own envelope is ticked once more
// as its note starts (startAmplitude, then a tick); that tick takes the value the state reached
// at the start (layerTicks, take) instead of advancing again, so the layer's envelope stands a
// block ahead as well and not two.
//
// Threading: a member of one voice, used on the audio thread only; no allocation, no lock.

namespace Dvk::Mod {

class EnvelopeAheadTick {
public:
    // A new note: nothing advanced yet.
    void reset() noexcept {
        startedAhead = false;
        tickDue = false;
    }
    // The state was advanced one block as the note started, to `value`.
    void started(float value) noexcept {
        aheadValue = value;
        startedAhead = true;
        tickDue = false;
    }
    // The layer follows this voice: its tick as the note starts is to take the value reached.
    void layerTicks() noexcept { tickDue = startedAhead; }
    // At each tick: true, with `out` the value reached at the start, when this is the layer's
    // tick as the note starts (the state then stays where it is); false when the tick advances.
    bool take(float& out) noexcept {
        startedAhead = false;
        if (!tickDue)
            return false;
        tickDue = false;
        out = aheadValue;
        return true;
    }

private:
    float aheadValue = 0.0f;
    bool startedAhead = false;
    bool tickDue = false;
};

} // namespace Dvk::Mod
