#pragma once
// Dvk::Osc::TolvKOsc::Voice: one note of the Tolv-K oscillator. Its four-lane bank runs every
// lane's six shapes per sample; each lane's level, pulse width and increment are taken once per
// block (nothing is smoothed). A change of a lane's Phase parameter moves its running phase by
// the change at the next block start; at start the previous Phase values are 0, so the first
// sample is computed at the Phase parameter (plus a quarter cycle for a Saw lane). Each lane's
// cycle mean (from its shape and pulse width) is subtracted from the sum: no DC per voice (the
// shapes carry a mean of their own, and without it the voice's output would sit off zero).
//
// Band limit: the shapes' corners and steps are smoothed over two samples (the bank's
// polynomial residuals), which leaves high notes folding back some 25 dB under the fundamental
// at C7. A note whose fastest lane sounds above kOversampledShare of the rate runs the bank at
// four times the rate and decimates the sum (a half-band stage, then DecimatingFir's steep
// low-pass); the choice is made at the note's first render and kept for the note.
//
// Threading: constructed with the voice manager on the main thread; everything else runs on the
// audio thread, noexcept, without locks or allocation.

#include <cstdint>

#include "dsp/instruments/miniclone/monosynth/MiniCloneOscillatorBank.h"
#include "engine/modules/oscillators/DecimatingFir.h"
#include "engine/modules/oscillators/QuillavenCore.h"
#include "engine/modules/oscillators/TolvKOsc.h"

namespace Dvk::Osc {

class TolvKOsc::Voice : public DvkOsc::OscVoice {
public:
    explicit Voice(TolvKOsc* owner);

    bool render(float** inputs, float** outputs, int32_t offset, int32_t frames) noexcept override;
    void handleParameterChange(int32_t index, float value) noexcept override;
    void start() noexcept override;
    void setTrackedNote(float pitch) noexcept override;
    void noteOn(int32_t channel, int32_t note, int32_t velocity) noexcept override;

    // Cycles per sample of the fastest lane above which a note runs oversampled: 1/96, about
    // 460 Hz at 44.1 kHz (chosen here: below it the residuals keep what folds 60 dB down).
    static constexpr float kOversampledShare = 1.0f / 96.0f;
    static constexpr int32_t kOversampling = 4;

    Vantor::Q6Z::MiniClone::OscillatorBank bank;
    alignas(32) float pitchRatios[kLanes] = {1.0f, 1.0f, 1.0f, 1.0f};
    alignas(32) float storedPulseWidths[kLanes] = {0.5f, 0.5f, 0.5f, 0.5f};
    alignas(32) float increments[kLanes] = {};
    alignas(32) float previousPhases[kLanes] = {};
    bool samplingChosen = false;
    bool oversampled = false;
    Quillaven::HalfBandDecimator halfBand; // four times to twice the rate
    DecimatingFir steep;                   // twice the rate to the rate

private:
    void updateLaneRatio(int32_t lane) noexcept;

    TolvKOsc& owner;
};

} // namespace Dvk::Osc
