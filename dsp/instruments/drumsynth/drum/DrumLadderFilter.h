#pragma once
// Vantor::Q6Z::Drum::DrumLadderFilter: the stereo four-stage filter of the drum layers. A
// saturating input (limited to ±2, then a cubic: ±1.3333 at the stages), resonance fed back
// from the fourth stage, six output taps (0 = stage 4, 1 = stage 3, 2 = stage 2, 3 = stage 1,
// 4 = band: stage 4 − stage 2, 5 = high: stage 1 − input), a dry/wet mix and an envelope on
// the cut-off that aims at 0.5 until it passes 0.2 and then decays toward 0.
//
// Coefficients are computed only when the owner asks (updateCoefficients); the per-sample step
// has no transcendental function. In mono mode the right output copies the left. A run of
// samples between two coefficient updates can go through processRun in one call.
// The two channels run side by side in one vector (lane 0 left, lane 1 right; the operations of
// each lane those of one channel, in the same order); processLanes takes a caller's vector as it
// is, so a chain of filters packs its channels once. A chain of three runs as one.
//
// Threading: a plain value owned by one voice and touched only by the thread that renders it;
// nothing allocates, locks or throws.

#include <cstdint>

#include "dsp/core/kernels/FloatLanes.h"

namespace Vantor::Q6Z::Drum {

struct LadderCoefficients {
    float g;
    float k;
};

class DrumLadderFilter {
public:
    // cutoff, resonance, envelopeDecay and mix 0..1; tap 0..5.
    void init(float sampleRate, float cutoff, float resonance, float envelopeDecay, float envelopeDepth, float mix,
              int32_t tap, bool mono) noexcept;
    LadderCoefficients updateCoefficients() noexcept;
    void setCoefficients(float g, float k) noexcept;
    void process(float& left, float& right, bool advanceEnvelope) noexcept;
    void processMono(float& x, bool advanceEnvelope) noexcept;
    // One sample of (left, right) in lanes 0 and 1 (in mono mode lane 1 leaves as lane 0).
    void processLanes(Halvern::Dsp::FloatLanes& x, bool advanceEnvelope) noexcept;
    // `frames` samples in a row with the current coefficients, as processLanes on each in turn
    // (advanceEnvelope[i] for sample i) gives them; the memory stays in registers for the run.
    void processRun(Halvern::Dsp::FloatLanes* x, int frames, const bool* advanceEnvelope) noexcept;
    // first.processRun then second.processRun over the same run, the same values: when both share
    // their coefficients (as a chain's second and third filters do), the two run side by side in
    // one vector, the second a sample behind the first.
    static void processPairRun(DrumLadderFilter& first, DrumLadderFilter& second, Halvern::Dsp::FloatLanes* x,
                               int frames, const bool* advanceEnvelope) noexcept;
    // first.processRun, second.processRun, then third.processRun over the same run, the same
    // values: with AVX the three in one eight-lane step a sample (DrumLadderTriple.h), else
    // first's run and the pair run of second and third. A cut-off envelope that stands and
    // moves as the one before it (a chain's filters share their decay) is copied from it.
    // The three filters' cut-off envelopes over `frames` samples as their runs leave them, each
    // copied from the one before it when the two stand and move alike.
    static void runChainEnvelopes(DrumLadderFilter& first, DrumLadderFilter& second, DrumLadderFilter& third,
                                  int frames, const bool* advanceEnvelope) noexcept;
    static void processTripleRun(DrumLadderFilter& first, DrumLadderFilter& second, DrumLadderFilter& third,
                                 Halvern::Dsp::FloatLanes* x, int frames, const bool* advanceEnvelope) noexcept;

    float logCutoff = 0.0f;
    float resonance = 0.0f;
    float inputGain = 0.3166368f;
    int32_t tap = 0;
    bool mono = false;
    float g = 0.0f;
    float k = 0.0f;
    // Per channel (lane 0 left, lane 1 right): the stored input and the stages y4, y3, y2, y1,
    // then the band and high taps.
    Halvern::Dsp::FloatLanes prevInput{};
    Halvern::Dsp::FloatLanes stage[4] = {};
    Halvern::Dsp::FloatLanes band{};
    Halvern::Dsp::FloatLanes high{};
    float envelope = 1.0f;
    float envelopeRate = 0.0f;
    float envelopeDepth = 0.0f;
    float offset = 1e-8f;
    int32_t attack = 1;
    float mix = 0.0f;
    float sampleRate = 44100.0f;
    float invRate = 1.0f / 44100.0f;
    float logInvRate = 0.0f;

private:
    template <int32_t Tap>
    void runTap(Halvern::Dsp::FloatLanes* x, int frames, const bool* advanceEnvelope) noexcept;
};

} // namespace Vantor::Q6Z::Drum
