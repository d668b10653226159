#pragma once
// Dvk::Osc::WavetableOsc::Voice: the per-note voice of the wavetable oscillator.
//
// A voice plays one row of the module's current wavetable set through four lanes (detune ratio,
// phase offset, left and right gain each) summed into outputs 0 and 1. It owns two table
// players: the current one and an incoming one that is faded in, linearly over "XFade", when
// "Index" selects another row. Rows asked for during a crossfade wait in `requestedRow`; when
// the fade ends the last of them starts the next one. Gains and phase offsets are smoothed per
// player pair by dezippers (levelsDezipTimeMillis, phaseDezipTimeMillis); changes of the
// increment (pitch modulation) are smoothed over 20 ms, but a new note starts at its own pitch
// (no glide from the voice's previous note: "Glide" does that, when it is on). The render kernel is chosen at note-on from the settings' interpolation and
// oversampling (see WavetableOscPlayer.h).
//
// The set: the voice reads the module's set under the holder's reader count and rebinds when it
// is another set (phases restart at 0, a running crossfade is dropped). The count is held across
// every call that uses the rows (render, note-on, a row change), so a set the module replaces is
// not freed while this voice reads its tables. A row beyond the bound set (possible when the
// row count setting changed after the set was built) plays the set's last row.
//
// Pitch: the layer calls setTrackedNote with the key-tracked note whenever pitchDirty is set
// (see WavetableOsc.h); the oscillator base's fade-in ramp is not applied by this voice.
//
// Threading: audio thread (applyAllParameters also on the thread that changes the module's
// sample rate). Nothing here allocates, locks, waits or throws.

#include <cstdint>
#include <memory>

#include "engine/modules/oscillators/WavetableOsc.h"
#include "engine/modules/oscillators/WavetableSetHolder.h"

namespace Dvk::Osc {

class WavetableOsc::Voice : public DvkOsc::OscVoice {
public:
    explicit Voice(WavetableOsc* owner);
    ~Voice() override;

    bool render(float** inputs, float** outputs, int32_t offset, int32_t frames) noexcept override;
    void handleParameterChange(int32_t index, float value) noexcept override;
    void start() noexcept override;
    void noteOn(int32_t channel, int32_t note, int32_t velocity) noexcept override;
    void onFreed() noexcept override;
    void applyAllParameters() noexcept override;
    // The voice-settings hook (after start and around applyAllParameters).
    void updateVoice() noexcept override { setupDezippers(); }
    // Called once per note after every module voice of the note has started: computes the
    // modulations of a voice without container, ends a crossfade the modulations started (a
    // note never starts inside one) and sets the smoothers to the note's own gains and phase
    // offsets at once.
    void applyInitialModulation() noexcept override;
    // The key-tracked note position in semitones (from the layer).
    void setTrackedNote(float note) noexcept override;

    void selectRow(int32_t row) noexcept;
    void bindWavetableSet(const WavetableSet* set) noexcept;
    void setupDezippers() noexcept;
    // Retargets the level dezippers after a level or pan change, a change of the module's gain
    // boost or of the project's pan compensation, and the phase dezippers after a phase-offset
    // change (clearing the flags).
    void retargetDezippers() noexcept;

    TablePlayer& getCurrentPlayer() noexcept { return *currentPlayer; }
    TablePlayer& getIncomingPlayer() noexcept { return *incomingPlayer; }
    const WavetableSet* getBoundSet() const noexcept { return boundSet.set; }

    Lane4 detuneRatios{1.0f, 1.0f, 1.0f, 1.0f};
    Lane4 panLeftGains{1.0f, 1.0f, 1.0f, 1.0f};
    Lane4 panRightGains{1.0f, 1.0f, 1.0f, 1.0f};
    // The lanes' "Pan1".."Pan4" values the gains above were worked out from.
    Lane4 panValues{0.5f, 0.5f, 0.5f, 0.5f};
    Lane4 volumes{0.25f, 0.0f, 0.0f, 0.0f};
    Lane4 phaseOffsets{};
    bool levelsChanged = false;
    bool phasesChanged = false;
    Dezipper currentLeftLevel, incomingLeftLevel, currentRightLevel, incomingRightLevel, currentPhase, incomingPhase;
    float normalisedFrequency = 1.0f;
    int32_t oversamplingFactor = 1;
    float inverseOversamplingFactor = 1.0f;
    int32_t requestedRow = 0;
    int32_t currentRow = -1;
    float crossfadeOffset = 0.0f;
    float crossfadeStep = 0.0f;
    float crossfadeGain = 0.0f;
    int32_t crossfadeRemaining = 0;
    int32_t crossfadeLength = 1;
    bool frequencyChanged = false;
    // Set by noteOn: the first increment of the note is taken at once, without smoothing.
    bool snapIncrement = false;

private:
    // The level targets also depend on the module's gain boost and the project's pan
    // compensation, which change outside the parameters: both are compared (as bit patterns)
    // with the values the targets were last worked out from at every render, and a change
    // works the lanes' pan gains out again and retargets the levels.
    void followLevelInputs() noexcept;

    uint32_t gainBoostBits = 0x3f800000u;     // 1.0f
    uint32_t compensationBits = 0x3f800000u;  // 1.0f

    // Row `row` of the set, clamped into the set; null for an empty set.
    static const WavetableDefinition* rowOf(const WavetableSet& set, int32_t row) noexcept;
    // The crossfade ends now: the incoming player becomes the current one.
    void endCrossfade() noexcept;
    void renderCrossfade(float* left, float* right, int32_t span, const Lane4& detune) noexcept;

    WavetableOsc& module;
    std::unique_ptr<TablePlayer> currentPlayer;
    std::unique_ptr<TablePlayer> incomingPlayer;
    WavetableSetBinding boundSet;
};

} // namespace Dvk::Osc
