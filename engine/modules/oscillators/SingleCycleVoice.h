#pragma once
// Dvk::Osc::SingleCycleOsc::Voice: one note of the single-cycle oscillator, and its family of
// sixteen render kernels.
//
// The voice reads the table for its note from the module's published definition through one
// lane or four unison lanes. Each lane has its own frequency ratio (unison layout x detune),
// phase and feedback memory. Around the table read it adds a smoothed phase offset ("Phase"),
// phase-modulation feedback ("Feedback": a lane's last output shifts its next read position
// by output x q^2 / 2 cycles), a sub-octave factor ("Sub") and random start phases ("Random
// Phase"). The mix is added to both outputs with the oscillator voice's level and pan gains
// and its fade-in ramp.
//
// Without "Random Phase" every lane starts at phase 0; the four unison lanes are mixed as one
// signal, (s0 + s1 + s2 + s3) / 4, into both outputs.
//
// A render uses one kernel chosen per block by the interpolation mode (0..3), the lane count
// (the module's "hu" setting) and whether the fade-in ramp still runs, so the sample loop tests
// no option; all kernels produce the same output for the same settings.
//
// Pitch: the layer voice calls setTrackedNote (the oscillator voice's pitch hook) with the
// key-tracked note whenever the voice has marked its pitch for recomputation (pitchDirty),
// before it renders. The note frequency then comes from the voice's tuning scale, glide
// offset and channel pitch value, times the oscillator's pitch ratio and the sub-octave
// factor, capped at half a cycle per sample.
//
// Band limit: the table is the note's own unless the voice sounds higher than its note (the
// oscillator's "Pitch" or "Pitch Shift", a bend, a vibrato, a detuned unison lane) or the rate
// is below 44.1 kHz, so that the note's table would put a harmonic above the band limit; then
// the richest table that stays under it plays (WavetableDefinition::getTableForNote).
//
// "Feedback" bends the read position by the last output, a non-linearity whose products reach
// far above the table's harmonics. When those of second order (twice the table's highest
// sounding harmonic) would pass the band limit, the voice computes its lanes at four times the
// rate (each sub-step feeding back the previous sub-step's output) and decimates them in two
// stages (a half-band stage, then DecimatingFir, whose steep edge keeps what lies just above
// the band limit out); below that the products are small and the lanes run at the rate, as
// without feedback. The choice is made per note, at its first render.
//
// Notes side by side (renderGroup, SingleCycleGroup.cpp): the feedback at four times the rate
// without unison is a chain from sub-step to sub-step that leaves the processor waiting on each
// step's latency; notes do not depend on each other, so up to four of them (eight where the
// processor has AVX) run that chain in the lanes of one vector, each lane its note's operations
// in the same order, so each note's samples are those of its own render, bit for bit.
//
// Threading: constructed with the voice manager on the main thread; everything else runs on the
// audio thread, noexcept, without locks or allocation. The published definition's tables are
// read only while the module's reader count is held (noteOn, render and renderGroup); `table` is
// valid only inside those calls. The size of the last table found is kept in `tableSize` for the
// pitch hook, which runs outside them.

#include <array>
#include <cstdint>
#include <limits>

#include "engine/modules/oscillators/DecimatingFir.h"
#include "engine/modules/oscillators/QuillavenCore.h"
#include "engine/modules/oscillators/SingleCycleOsc.h"

namespace Dvk::Osc {

class SingleCycleOsc::Voice : public DvkOsc::OscVoice {
public:
    // One-pole smoothing of the "Phase" offset. While `settled`, `target` is used directly.
    struct ParameterSmoother {
        float coefficient = 0.0f;
        float current = 0.0f;
        float target = 0.0f;
        float threshold = 0.0f;  // settling distance
        bool settled = true;
    };

    using Kernel = bool (*)(Voice& voice, float* left, float* right, int32_t frames) noexcept;

    static constexpr int32_t kNumLanes = 4;
    static constexpr std::array<float, 4> kSubFactors{1.0f, 0.5f, 0.25f, 0.125f};
    // Multipliers of lanes 0..3 per unison layout.
    static constexpr std::array<std::array<float, 4>, 4> kUnisonLayouts{{
        {1.0f, 1.0f, 1.0f, 1.0f},
        {1.0f, 1.0f, 1.0f, 0.5f},
        {1.0f, 1.0f, 0.5f, 0.5f},
        {1.0f, 1.0f, 0.5f, 0.25f},
    }};

    explicit Voice(SingleCycleOsc* owner);

    bool render(float** inputs, float** outputs, int32_t offset, int32_t frames) noexcept override;
    // Voices of one module whose feedback runs (or may run: chosen at the first render) at four
    // times the rate without unison, and whose last render or note-on found a table, answer the
    // module; any other voice renders alone. (A group render cannot end a note: a note that finds
    // no table inside one stays silent for that block and renders alone, and ends, after it.)
    const void* getGroupKey() const noexcept override;
    void renderGroup(DvkVoice* const* voices, float* const* const* channels, int32_t count,
                     int32_t frames) noexcept override;
    void handleParameterChange(int32_t index, float value) noexcept override;
    void start() noexcept override;
    void noteOn(int32_t channel, int32_t note, int32_t velocity) noexcept override;
    // The module's settings changed (a script set them, or a state was loaded).
    void onSettingsChanged() noexcept override { refreshSettings(); }
    // Phase smoothing coefficient from "phaseDezipperTime" and the sample rate, the smoother
    // jumped to its target, and the interpolation mode.
    void refreshSettings() noexcept;
    // The pitch hook: `pitch` is the key-tracked note in semitones.
    void setTrackedNote(float pitch) noexcept override;

    // The block's table (from `definition`, the published one held by the caller's reader), its
    // increments and, at a note's first render, its feedback mode; false: no table (nothing
    // renders). `table` then stays valid while the reader is held.
    bool beginBlock(const WavetableDefinition* definition) noexcept;
    // "Feedback" q as the share of the last output a read position moves by: q^2 / 2 cycles.
    float feedbackGain() const noexcept {
        const float q = value(kFeedback);
        return q * q * 0.5f;
    }
    // The block's kernel after beginBlock, added into left and right; `table` is cleared after.
    void runKernel(float* left, float* right, int32_t frames) noexcept;

    // Several notes' oversampled feedback side by side: voices[0 .. count) (count up to the
    // kernel's lanes, every one after beginBlock with oversampledFeedback, one mode, no unison),
    // each added into its own channels[k][0..1].
    using LaneKernel = void (*)(Voice* const* voices, float* const* const* channels, int32_t count,
                                int32_t frames) noexcept;
    static constexpr int32_t kNarrowLanes = 4;
    static constexpr int32_t kWideLanes = 8;
    // The kernel of a mode (clamped to 0..3) for eight lanes (wide: run only where
    // Halvern::Dsp::wideLanesAvailable()) or four.
    static LaneKernel selectLaneKernel(int32_t mode, bool wide) noexcept;

    // The kernel of a combination (mode is clamped to 0..3).
    static Kernel selectKernel(int32_t mode, bool unison, bool fading) noexcept;
    template <int32_t Mode, bool Unison, bool Fading>
    static bool renderKernel(Voice& voice, float* left, float* right, int32_t frames) noexcept;

    int32_t interpolationMode = 1;
    float subFactor = 1.0f;
    float cyclesPerSample = 1.0f;
    // The note's cycles per sample before the cap at half a cycle (what the voice would sound).
    float soundingCycles = 1.0f;
    std::array<double, 4> lanePhases{};
    std::array<double, 4> laneIncrements{};
    double baseIncrement = 0.0;
    const Halvern::Dsp::Wavetable<float>* table = nullptr;  // valid inside noteOn and the renders only
    double tableSize = 0.0;                                  // size of the last table found; 0: none
    bool tableFound = false; // the last note-on or render found a table
    std::array<float, 4> detuneRatios{1.0f, 1.0f, 1.0f, 1.0f};
    std::array<float, 4> laneRatios{1.0f, 1.0f, 1.0f, 1.0f};
    int32_t unisonMode = 0;
    std::array<float, 4> laneOutputs{};
    ParameterSmoother phaseSmoother;
    // The highest harmonic the voice's fastest lane may play below the band limit (see
    // updateHarmonicLimit); the table is chosen by it at each render.
    float harmonicLimit = std::numeric_limits<float>::infinity();
    // The fastest lane's fundamental lies above the band limit (harmonicLimit below 1): no table
    // holds it under the limit, so the voice adds nothing (read at the capped half cycle per
    // sample it would sound at the rate's Nyquist frequency, a partial the note does not have).
    bool aboveBand = false;
    // The level and pan gains of the output, 0 while the voice is above the band.
    void computeOutputGains(float& left, float& right) noexcept;
    // Feedback at twice the rate (see the file comment): chosen at the first render of a note with
    // feedback
    // and kept for it, so the decimator's delay never jumps while the note sounds.
    bool feedbackModeChosen = false;
    bool oversampledFeedback = false;
    Quillaven::HalfBandDecimator feedbackMixHalfBand;   // four times to twice the rate
    DecimatingFir feedbackMix;                          // twice the rate to the rate
    // The one-lane reads without feedback go eight samples a step, and a group render eight
    // notes a vector, where the processor has AVX (Halvern::Dsp::wideLanesAvailable()), else
    // four; the same values either way (tests set it to run both; a group goes by its first).
    bool wideReads;

private:
    // Lane ratios from the layout and detune, then the lane increments.
    void updateLaneRatios() noexcept;
    void updateLaneIncrements() noexcept;
    // The band limit (the tables' 22050 Hz, or half the rate when that is lower) over the
    // frequency of the fastest lane, in harmonics.
    void updateHarmonicLimit() noexcept;

    SingleCycleOsc& owner;
};

} // namespace Dvk::Osc
