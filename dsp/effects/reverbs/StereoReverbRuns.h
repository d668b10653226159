#pragma once
// Vantor::Q6Z::StereoReverbRuns: the stereo reverb's loops around its room (StereoReverb), eight
// frames a vector with AVX where the processor has it (chosen as the program starts, or per
// reverb for tests), else four with SSE2, and the rest one by one: the same operations on every
// frame in each form and as the reverb's frame-by-frame steps, so the same samples bit for bit
// (AVX alone, no fused products).
//
// The two recursions (the input's low cut and the wet signal's high cut) run frame by frame with
// both channels side by side in one vector; what they take from the frames before is summed along
// time first, and their results are spread along time after, the channels interleaved in between
// (index 2 i + c: frame i, channel c).
//
// Threading: pure functions on the caller's arrays and states; real-time safe.

namespace Vantor::Q6Z::StereoReverbRuns {

// The longest run a call takes.
constexpr int kMostFrames = 64;

// The resonant filter's high-pass step (its mode 6) on both channels: per channel the previous
// input (plus 1e-8), the low, band and smoothed high-pass states; the coefficients.
struct LowCut {
    float previous[2]{};
    float low[2]{};
    float band[2]{};
    float accumulator[2]{};
    float g = 0.0f, m = 0.0f, damping = 0.0f, smooth = 0.0f;
};

// The wet signal's way out in a block whose gains hold still: the ER / tail balance, the first-
// order high cut (its states per channel: the previous input and the output), the output width
// and the dry / wet mix.
struct Wet {
    float erGain = 0.0f, tailGain = 0.0f;
    bool taps = false;
    float cutC = 0.0f, cutGain = 0.0f;
    float cutPrevious[2]{};
    float cutOut[2]{};
    float diagonal = 0.0f, cross = 0.0f, dry = 0.0f, wet = 0.0f;
};

// True where the eight-frame forms may run (the processor has AVX: wideLanesAvailable()).
bool wideAvailable() noexcept;

// sums[2 i + c] = in_c[i] + previous_c, previous_c being in_c[i - 1] + 1e-8 (the filter's before
// frame 0); the filter's previous inputs become the last frame's. n <= kMostFrames.
void lowCutSums(const float* inL, const float* inR, int n, LowCut& filter, float* sums, bool wide) noexcept;
// The filter's steps over n frames of sums (the low, band and accumulator states move on):
// accumulators[2 i + c].
void lowCutSteps(const float* sums, int n, LowCut& filter, float* accumulators, bool wide) noexcept;
// The accumulators halved, through the input width: s1 = diagonal l + cross r, s2 = diagonal r
// + cross l.
void lowCutWidth(const float* accumulators, int n, float diagonal, float cross, float* s1, float* s2,
                 bool wide) noexcept;

// The wet path over n <= kMostFrames frames: wet = tail × feed + ER × reflections (tail × feed
// without taps), the high cut, the output width, out = dry × in + wet × that. The feeds are left
// holding the balanced wet signal; in and out may be the same arrays.
void wetSteady(const float* inL, const float* inR, float* feedL, float* feedR, const float* reflL,
               const float* reflR, int n, Wet& wet, float* outL, float* outR, bool wide) noexcept;

} // namespace Vantor::Q6Z::StereoReverbRuns
