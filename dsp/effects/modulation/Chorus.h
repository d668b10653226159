#pragma once
// Vantor::Q6Z::Chorus: a stereo chorus with feedback. Both inputs are summed into one 50 ms
// line; two taps read it at delays one LFO sweeps at two phases ("Offset" apart), the first
// for the left output and the second for the right. Each tap is two linear reads half a sample
// apart (gain 2) through a one-pole emphasis; the raw sum of both taps feeds the line back.
//
// With its values settled a block runs four frames at a time, one frame a lane, wherever none of
// the four reads what an earlier one writes (a pre-delay of a few samples or the line's wrap
// falls back to single frames); the same operations, so the same samples, as frame by frame.
//
// A line exists only after a prepare with a stream at a rate of at least 1 Hz; before that a
// block passes unchanged.
//
// At Mix 0 nothing enters the line and nothing is fed back, so once the line has run out (one
// line length after the wet and feedback gains settled at 0) the taps only repeat the line's
// denormal guard: the chorus then stops reading and writing the line and plays the dry path
// alone (`isWetIdle`). When Mix rises again the line, which holds no sound by then, is used as it
// is and the wet gain fades in from 0, as after a prepare.
//
// Threading: prepare runs while the effect is not processing; process, setParameter and
// getProperty run on the audio thread. Nothing here locks or allocates outside prepare.

#include <cstdint>
#include <vector>

#include "dsp/core/kernels/FloatLanes.h"
#include "dsp/core/kernels/LaneMask.h"
#include "dsp/effects/modulation/ChorusEffect.h"

namespace Vantor::Q6Z {

class Chorus : public ChorusEffect {
public:
    enum Parameter { kRate, kDepth, kPreDelay, kFeedback, kLfoWave, kOffset, kMix, kNumParameters };
    // "lfo ": the address of a float, 1 while tap A's LFO falls.
    static constexpr uint64_t kLfoProperty = 0x6C666F20;

    Chorus(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~Chorus() override;

    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;
    const void* getProperty(uint64_t id, int64_t& size) override;

    int32_t lineLength() const noexcept { return length; }
    // The delay (samples, before the 1-sample write offset) of tap 0 (left) or 1 (right) at the
    // last processed sample.
    float tapDelay(int tap) const noexcept { return lastDelay[tap & 1]; }
    float loopGain() const noexcept { return 4.0f * current[kFeedbackValue]; }
    float dryGain() const noexcept { return current[kDryValue]; }
    float wetGain() const noexcept { return current[kWetValue]; }
    // True while the wet path is skipped (Mix 0 after the line has run out).
    bool isWetIdle() const noexcept { return wetIdle; }

private:
    enum Value { kDryValue, kWetValue, kDepthValue, kPreDelayValue, kFeedbackValue, kPhaseValue, kNumValues };
    // What a tap reads from: the line (length + kGuard cells), the write position, the LFO shape
    // and the delay's depth and pre-delay (samples).
    struct TapSetting {
        const float* line;
        int32_t length;
        int32_t writeIndex;
        bool sineShape;
        float depth;
        float preDelay;
    };
    // One tap in each lane (its phase in, its raw sum out): the delay in samples (`delay`) and
    // its whole samples (answered), then the reads at those delays from write index `write`.
    // Pair: lanes 2 and 3 repeat lanes 0 and 1.
    [[gnu::always_inline]] static inline Halvern::Dsp::IntLanes
    tapDelays(const TapSetting& tap, Halvern::Dsp::FloatLanes phase, Halvern::Dsp::FloatLanes& delay) noexcept;
    template <bool Pair>
    [[gnu::always_inline]] static inline Halvern::Dsp::FloatLanes readTaps(const TapSetting& tap,
                                                                           Halvern::Dsp::IntLanes write,
                                                                           Halvern::Dsp::FloatLanes delay,
                                                                           Halvern::Dsp::IntLanes k) noexcept;
    // The block loop's values and states, as locals.
    struct Run {
        float value[kNumValues];
        TapSetting tap;
        Halvern::Dsp::FloatLanes state;  // the emphasis states, tap A in lane 0, tap B in lane 1
        Halvern::Dsp::FloatLanes delays; // their delays at the latest frame, the same lanes
        float lfo;
        float phaseA;
        float increment;
    };
    // Frame n, the values gliding by `steps` when `moving`.
    [[gnu::always_inline]] inline void renderFrame(Run& run, float** inputs, float** outputs, int n, bool moving,
                                                   const float* steps) noexcept;
    // Frames n .. n + 3 at once with steady values, one frame a lane: false (nothing done) when
    // they would read what they write.
    [[gnu::always_inline]] inline bool renderFour(Run& run, float** inputs, float** outputs, int n) noexcept;
    void smoothingSteps(float* steps, int frames) noexcept;
    // Whether this block may skip the wet path: counts the line down while Mix sits at 0.
    bool wetPathIdles(int frames) noexcept;
    // The dry path alone: the dry gain (gliding by `dryStep` a frame) times the input; the LFO
    // keeps its pace.
    void renderDry(float** inputs, float** outputs, int frames, int offset, float dryStep) noexcept;

    static constexpr int32_t kGuard = 3;
    bool parametersChanged = false;
    std::vector<float> line; // length + kGuard cells; empty while there is no line
    int32_t length = 0;
    int32_t writeIndex = 0;
    float rateIncrement = 0.0f;
    bool sineShape = true;
    float tapState[2] = {0.0f, 0.0f};
    float current[kNumValues] = {};
    float target[kNumValues] = {};
    float tapPhase = 0.0f;
    float lfoPhase = 0.0f;
    float lfoIndicator = 0.0f;
    float lastDelay[2] = {0.0f, 0.0f};
    // Frames still to run with both gains at 0 before the line holds nothing of the input.
    int32_t drainCountdown = 0;
    bool wetIdle = false;
};

} // namespace Vantor::Q6Z
