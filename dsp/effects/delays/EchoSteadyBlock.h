#pragma once
// Vantor::Q6Z::EchoSteadyBlock: a steady stereo block of the echo line (EchoLine: no crossfade,
// no ducking; the input fade over, or its gains given frame by frame) at once, in two passes: the taps' high and low cuts frame by
// frame (a recursion, both channels side by side), then the cells written and the outputs along
// time, eight values a vector (four frames) with AVX where the processor has it, else four (two)
// with SSE2, and a last odd frame alone: the same operations on every frame as the line's own
// four-frame steps (and its frame-by-frame ones), so the same samples bit for bit (AVX alone, no
// fused products).
//
// Frames are pairs (left, right) side by side, as the line keeps its cells.
//
// Threading: pure functions on the caller's arrays and states; real-time safe.

namespace Vantor::Q6Z::EchoSteadyBlock {

// The longest block a call takes.
constexpr int kMostFrames = 64;

struct Levels {
    float highCut = 0.0f, lowCut = 0.0f; // one-pole coefficients
    float wet = 0.0f, dry = 0.0f, width = 0.0f;
    float feedbackLeft = 0.0f, feedbackRight = 0.0f;
    float cross = 0.0f, gain = 0.0f;
    // Each frame's input gain where it glides (gains[2 i] = gains[2 i + 1], the gain of frame
    // i), else null: `gain` for every frame.
    const float* gains = nullptr;
};

// The filters' states: high and low cut per channel.
struct Filters {
    float high[2]{};
    float low[2]{};
};

// True where the eight-value forms may run (the processor has AVX: wideLanesAvailable()).
bool wideAvailable() noexcept;

// n <= kMostFrames frames: taps[2 i + c] the read cells, cells[2 i + c] receive what is written
// (gain × (p - cross × (p - q)) on the left, the sides turned on the right; p = feedback × y +
// 1e-8 + in, y the filtered tap), out_c[i] = wet × (y - width × (y - y of the other side)) + dry
// × in. The cells may not lie among the taps.
void run(const Levels& levels, Filters& filters, const float* taps, const float* inL, const float* inR, float* cells,
         float* outL, float* outR, int n, bool wide) noexcept;

} // namespace Vantor::Q6Z::EchoSteadyBlock
