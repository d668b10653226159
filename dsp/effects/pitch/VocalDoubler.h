#pragma once
// Vantor::Q6Z::VocalDoubler: thickens a voice with 1, 2, 4, 6 or 8 copies of it, each slightly
// detuned and slightly late, spread across the stereo field. The mono sum of the input runs
// through a one-second delay line; every copy (VocalDoublerVoice) reads it with a slow random
// pitch drift of up to ±2.5 semitones and a delay that wanders up to 800 ms, jumping by whole
// pitch periods of the input (from a zero-crossing period detector) with a crossfade whenever it
// leaves its target region. The dry input ("lead") and the sum of the copies have their own
// levels. Copies added by "Voices" fade in over 58 ms; copies removed fade out over 58 ms before
// the count drops.
//
// Threading: prepare runs while the effect is not processing (it allocates the line only when
// the sample rate changed); process and setParameter run on the processing thread, one at a
// time, and allocate, lock and throw nothing.

#include <array>
#include <cstdint>
#include <vector>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/effects/pitch/VocalDoublerVoice.h"

namespace Vantor::Q6Z {

class VocalDoubler : public Q6Effect {
public:
    enum Parameter { kVoiceNum, kPitchVari, kPitchSpeed, kTimingVari, kSpread, kLeadVol, kDoublerVol, kNumParameters };
    static constexpr int kVoiceObjects = 32;
    static constexpr int kVoiceOptions = 5;

    VocalDoubler(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~VocalDoubler() override;
    bool prepare(xrStreamInfo* stream) override;
    // The inputs and outputs may be the same buffers: each frame is read before it is written.
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;

    // Voices and level of the "Voices" options 0 .. 4.
    static int voicesOfOption(int option) noexcept;
    static float levelOfOption(int option) noexcept;

    // Observers for tests.
    int renderedVoices() const noexcept { return voiceCount; }
    // The count being faded down to, or −1.
    int pendingVoices() const noexcept { return pendingCount; }
    const VocalDoublerVoice& voice(int index) const noexcept { return voices[static_cast<size_t>(index)]; }
    float leadPanTargetLeft() const noexcept { return leadPanTarget[0]; }
    float leadPanTargetRight() const noexcept { return leadPanTarget[1]; }
    float spreadAmount() const noexcept { return spread; }
    float spreadLevelValue() const noexcept { return spreadLevel; }
    float detectedPeriod() const noexcept { return period; }
    int lineLength() const noexcept { return length; }

private:
    // Gain targets of the lead and of the voices of the chosen "Voices" option for the spread.
    void applyPanning() noexcept;
    void setVoiceCount(int count) noexcept;
    void detect(float x) noexcept;
    void write(float x) noexcept;

    float doublerGainTarget = 1.0f, leadGainTarget = 1.0f;
    float crossfadeLength = 1.0f;
    float doublerGain = 1.0f, leadGain = 1.0f;
    float s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
    float detectorCoefficient = 0.0f;
    float period = 500.0f;
    float sinceCrossing = 500.0f;
    float minimumPeriod = 1.0f;
    int length = 0; // N; 0 while no line is usable (never prepared, or an unusable rate)
    // Positions 0 .. N hold audio, N + 1 and N + 2 repeat positions 0 and 1.
    std::vector<float> line;
    int writePosition = 0;
    std::array<float, 2> leadPanTarget{1.0f, 1.0f};
    std::array<float, 2> leadPan{1.0f, 1.0f};
    float spread = 0.0f;
    float spreadLevel = 1.0f;
    int pendingCount = -1;
    bool fadingOut = false;
    float lastRate = -1.0f;
    DoublerVoiceSettings settings;
    std::array<VocalDoublerVoice, kVoiceObjects> voices{};
    int voiceCount = 1;
    int voiceOption = 0;
};

} // namespace Vantor::Q6Z
