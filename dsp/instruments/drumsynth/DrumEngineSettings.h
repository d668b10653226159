#pragma once
// Vantor::Q6Z::DrumSynth::DrumEngineSettings: what the drum synthesizer's engine parameters (values 18–281)
// become when they are set: one settings block per synthesis kernel (kick, 909-kick, two tonal,
// two noise, three sample, ring) plus the per-engine hold times, decay factors and linear steps
// the voice's own envelopes use. Voices copy them at their start.
//
// Dependent rows are kept current here: setting a row that another row's conversion reads
// (pitch-speed tweaks, ×10 frequency switches, spike, ring base frequency) converts that row
// again from its stored value.
//
// Threading: written by the thread that sets parameters (the audio thread); read by voices at
// their start on the same thread. Nothing allocates, locks or throws.

#include "dsp/instruments/drumsynth/drum/KickGenerator.h"
#include "dsp/instruments/drumsynth/drum/NineKickGenerator.h"
#include "dsp/instruments/drumsynth/drum/NoiseGenerator.h"
#include "dsp/instruments/drumsynth/drum/PartialsGenerator.h"
#include "dsp/instruments/drumsynth/drum/SampleGenerator.h"
#include "dsp/instruments/drumsynth/drum/ToneGenerator.h"

#include <cstdint>

namespace Vantor::Q6Z::DrumSynth {

struct DrumEngineSettings {
    // The recording sets a noise engine can select; other options select none (silent).
    static constexpr int kNoiseSets = 3;
    static constexpr int kLastSampleRecording = 6;

    Drum::KickBlock kick;
    float kickTweakTime = 10.0f;
    float kickHold = 0.0f;
    float kickDecay = 1.0f;

    Drum::NineKickBlock nine;
    float nineTweakTime = 10.0f;
    float nineHold = 0.0f;
    float nineDecay = 1.0f;
    bool nineHoldForever = false;

    Drum::ToneBlock tone[2];
    bool toneTimes10[2] = {false, false};
    float toneHold[2] = {};
    float toneDecay[2] = {1.0f, 1.0f};
    float toneRelease[2] = {1.0f, 1.0f}; // stored; no envelope reads it

    Drum::NoiseBlock noise[2];
    int32_t noiseSet[2] = {};
    float noiseHold[2] = {};
    float noiseDecay[2] = {1.0f, 1.0f};
    float noiseRelease[2] = {1.0f, 1.0f}; // stored; no envelope reads it

    Drum::SampleBlock sample[3];
    int32_t sampleRecording[3] = {};
    float sampleHold[3] = {};
    float sampleDecay[3] = {1.0f, 1.0f, 1.0f};
    float sampleLinearStep[3] = {};
    float sampleHoldDecay[3] = {1.0f, 1.0f, 1.0f};
    bool sampleLinearDecay[3] = {};
    float sampleRelease[3] = {};

    Drum::PartialsBlock ring;
    float ringIncrement = 0.0f;

    // Converts value `x` of engine row `index` (18–281, switches excluded) at `sampleRate`;
    // `values` holds every stored value (dependent rows are read from it). Other indices are
    // ignored.
    void apply(int index, float x, const float* values, float sampleRate) noexcept;

private:
    void applyKick(int row, float x, const float* values, float rate) noexcept;
    void applyNine(int row, float x, const float* values, float rate) noexcept;
    void applyTone(int engine, int row, float x, const float* values, float rate) noexcept;
    void applyNoise(int engine, int row, float x, const float* values, float rate) noexcept;
    void applySample(int engine, int row, float x, float rate) noexcept;
    void applyRing(int row, float x, const float* values, float rate) noexcept;
};

} // namespace Vantor::Q6Z::DrumSynth
