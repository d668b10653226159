#pragma once
// Vantor::Q6Z::Granular::runGranularVoiceLoops: a granular voice's per-sample loops over a chunk
// of its grains' sum, the self-modulating wave (added or multiplied in) and then the filter's
// two channels. The same steps run as the processor's AVX instructions where it has them
// (chosen once while the program starts: three-operand forms and a rounding instruction for the
// wave's floor, no fused products), as plain SSE elsewhere: the same samples either way.
//
// Threading: pure functions on the caller's state and buffers, any thread (the synth's audio
// thread); they allocate nothing and never throw.

namespace Vantor::Q6Z::Granular {

// The wave's state (phase, output, feedback, offset: read and written) and its chunk's settings.
struct GranularWaveLoop {
    float phase = 0.0f, output = 0.0f, feedback = 0.0f, offset = 0.0f;
    float increment = 0.0f, shape = 0.0f, coefficient = 0.0f, depth = 0.0f, level = 0.0f, offsetCoefficient = 0.0f;
    bool multiply = false;
};

// The filter's two channels' state (y, z, h: read and written) and its chunk's coefficients.
struct GranularFilterLoop {
    float y[2] = {}, z[2] = {}, h[2] = {};
    float a = 0.0f, b = 0.0f, c = 0.0f, k = 0.0f, low = 0.0f, band = 0.0f, high = 0.0f;
};

// Runs the wave over left and right (`frames` samples), then the filter.
void runGranularVoiceLoops(float* left, float* right, int frames, GranularWaveLoop& wave,
                           GranularFilterLoop& filter) noexcept;
// The same as plain SSE whatever the processor has (tests compare the two).
void runGranularVoiceLoopsPlain(float* left, float* right, int frames, GranularWaveLoop& wave,
                                GranularFilterLoop& filter) noexcept;

} // namespace Vantor::Q6Z::Granular
