#pragma once
// Vantor::Q6Z::TankChunkPasses: the arithmetic of one chunk of the late-reverb tank (ReverbTank),
// eight samples a vector with AVX where the processor has it (chosen as the program starts, or
// per tank for tests), else four with SSE2, and the rest one by one: every value is the same
// expression over the same operands in each form, so the forms give the same samples bit for bit
// (AVX alone, no fused products).
//
// A stage's six sections are linear in the stage's input x: with a silent input they give the
// stage's output c (its reads alone through the chain), and the input adds P x, P the product of
// the six gains. A chunk therefore runs in three passes: the read pass takes c (plus P times the
// tank's input) along time for the whole chunk; the network then runs sample by sample, the four
// stages side by side, each stage's output being its c plus P times its feed; the write pass runs
// the sections on the inputs the network found, in the order of time (a read near the end of a
// line meets the cell a later sample of the chunk writes: it is read first, as one sample at a
// time), writes the lines and sums the tank's output.
//
// The passes along time keep a chunk's per-stage arrays backwards in time, as the stages' lines
// run: index j holds sample n - 1 - j of the chunk, so that a section's n reads (and writes) are
// one rising run of its line. The network keeps rows forward in time, [sample][stage]; the turns
// between the two are whole-vector moves.
//
// Threading: pure functions on the caller's arrays; real-time safe.

namespace Vantor::Q6Z::TankChunkPasses {

constexpr int kStages = 4;
constexpr int kSections = 6;
constexpr int kMostLanes = 8;
// The longest chunk.
constexpr int kMostFrames = 64;

// The sections' gains, each in every lane of a vector: -g_k, g_k and the product g_1 × ... × g_6
// (taken in that order).
struct Gains {
    alignas(32) float negative[kStages][kSections][kMostLanes]{};
    alignas(32) float positive[kStages][kSections][kMostLanes]{};
    alignas(32) float product[kStages][kMostLanes]{};

    void set(int stage, const float (&g)[kSections]) noexcept;
};

// One chunk of n samples (1 ..kMostFrames) of the four stages: section k of stage s reads its
// n values from reads[s][k] and writes its n cells at writes[s][k], index j = sample n - 1 - j
// (no read run may hold a cell of a write run, but where a read meets the write of a later
// sample of the chunk: one sample at a time reads it first too).
struct Run {
    int n = 0;
    const float* reads[kStages][kSections]{};
    float* writes[kStages][kSections]{};
};

// The network's state (one value per stage or feedback signal) and settings.
struct Network {
    float out[kStages]{};
    float low[kStages]{};
    float high[kStages]{};
    float previous[kStages]{};
    float lowC = 0.0f, lowA = 0.0f, highC = 0.0f, highA = 0.0f;
    float mainGain = 0.0f, lowOffset = 0.0f, highOffset = 0.0f;
    float outGain = 0.0f, tapGain = 0.0f;
};

// What a chunk works in.
struct Scratch {
    alignas(32) float biased[2][kMostFrames]{};
    alignas(32) float starts[kMostFrames][kStages]{};
    alignas(32) float feeds[kMostFrames][kStages]{};
    alignas(32) float outs[kMostFrames][kStages]{};
    alignas(32) float stageFeed[kStages][kMostFrames]{};
    alignas(32) float stageOut[kStages][kMostFrames]{};
    alignas(32) float mid[kStages][kMostFrames]{};
};

// True where the eight-sample forms may run (the processor has AVX: wideLanesAvailable()).
bool wideAvailable() noexcept;

// One chunk: left and right carry the tank's input on entry and its output on return, (out0 +
// out2) × outGain + (mid0 + mid2) × tapGain on the left (out: the stage outputs before the
// sample; mid: the third sections' outputs), stages 1 and 3 on the right; the stages' inputs are
// their feeds plus left (stages 0 and 2) or right (1 and 3) plus 1e-18. The network moves on;
// the third sections' outputs of the chunk's last sample are left in scratch.mid[s][0].
// backward: where both are set, the chunk's input is read from them instead, backwards in time
// (sample n - 1 - j at backward[c][j]).
void runChunk(const Run& run, const Gains& gains, Network& network, Scratch& scratch, float* left, float* right,
              bool wide, const float* const (&backward)[2]) noexcept;

} // namespace Vantor::Q6Z::TankChunkPasses
