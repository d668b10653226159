#pragma once
// Vantor::Q6Z::Drum::SampleGenerator: the drum synthesizer's sample layer. It plays a 16-bit
// stereo recording (made at 44100 Hz) at a tunable speed with a stereo width control, then
// takes one of two paths: plain (clip modes 0 and 1) through two cascaded ladder high-passes,
// switched off by a cut-off of 0; or clip (mode 2) through an asymmetric soft clipper and
// biquad low-pass and high-pass sections (plus a first-order high-pass unless the low-pass mode
// is 2). A fade-in and a decaying spike shape its level.
//
// StereoSampleReader: the recording's reader. The position wraps by floor modulo when looping;
// a non-looping recording ends once the position reaches frames − 1 (the last frame is read
// only as an interpolation partner) and then gives ±1e-8 alternately. A recording shorter than
// 2 frames (or none) gives that tail from the start.
//
// Threading: plain values owned by one voice and touched only by the rendering thread; the
// recording belongs to the owner and outlives the note. Nothing allocates, locks or throws.

#include <cstdint>

#include "dsp/instruments/drumsynth/drum/DrumBiquad.h"
#include "dsp/instruments/drumsynth/drum/DrumLadderFilter.h"

namespace Vantor::Q6Z::Drum {

// Values as they reach the layer.
struct SampleBlock {
    float level = 0.0f;      // "MSm1Level" squared × 16
    float levelTweak = 1.0f; // "MSm1LevelTweak" squared × 4
    float fadeInMs = 0.0f;
    float spikeStart = 1.0f; // 31 x² + 1
    float spikeDecay = 0.0f; // per-sample glide coefficient
    float tune = 1.0f;       // speed factor 0.5..2
    float width = 1.0f;
    float spikeNormaliser = 1.0f; // 1 / (15 x² + 1)
    float filterCutoff = 0.0f;    // "MSm1FilterFreq" × 1.1
    float filterResonance = 0.0f;
    int32_t clipMode = 0;        // 0, 1 plain; 2 clip path
    float clipLowpass = 0.0f;    // 0..1
    int32_t clipLowpassMode = 0; // 0..2
    float clipLowpassResonance = 0.0f;
    float filterFrequency = 0.0f; // "MSm1FilterFreq" unscaled
    float clipKnee = 0.0f;        // the clipper's offset k
};

class StereoSampleReader {
public:
    void read(float& left, float& right) noexcept;

    const int16_t* data = nullptr;
    float position = 0.0f;
    float step = 1.0f;
    float tune = 1.0f;
    float width = 1.0f;
    float loopEnd = 0.0f;
    int32_t frames = 0;
    bool ended = false;
    bool loops = false;
    float tail = 1e-8f;
};

// The clip path's soft clipper: u = 2.5 x − k, u / sqrt(1 + (u / k)²) + k with the inverse
// square root by the bit-pattern estimate and one Newton step; k (1 − 1/√2) at 0, toward 2k
// for large inputs, toward 0 for large negative ones. A knee of 0 has no curve: its limit, 0.
float drumSoftClip(float x, float knee) noexcept;

class SampleGenerator {
public:
    void start(const int16_t* data, int32_t frames, bool loops, const SampleBlock& newBlock, float newInvRate) noexcept;
    // amplitude: the instrument's envelope value; fadeDone: the fade-in has reached 1.
    void process(float& left, float& right, bool& fadeDone, float amplitude) noexcept;

    float invRate = 1.0f / 44100.0f;
    SampleBlock block;
    StereoSampleReader reader;
    DrumLadderFilter filters[2];
    float fade = 0.0f;
    float spike = 1.0f;
    float fadeStep = 1.0f;
    bool filterOn = false;
    float gain = 0.0f;
    Biquad lowpassL;
    Biquad lowpassR;
    Biquad highpassL;
    Biquad highpassR;
    Biquad onePoleL;
    Biquad onePoleR;
    bool onePoleOn = false;
};

} // namespace Vantor::Q6Z::Drum
