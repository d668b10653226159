#pragma once
// Vantor::Q6Z::NonLinearReverb: two non-linear reverb sounds chosen by "Shape". "Gated": six
// allpass diffusers into integrating combs whose lengths divide the gate length, a burst of
// equal-strength echoes that stops after the gate time. "Reverse": seventeen allpass stages over
// up to about 1.5 s in two runs. The wet path is mono in; the dry path (stereo) can be delayed by
// up to 1.5 s. Every stage shares one ring whose taps move down together (DescendingTaps).
//
// "Pre-Delay", "Time" and "Shape" changes fade the wet signal out, lay out the taps again at the
// first block starting below 0.01 and fade back in ("Time" also holds the wet at 0 for 1.2 × the
// new normalised time in seconds); a "Dry Delay" change fades the dry signal out, moves its read
// position and fades it back in.
//
// The rows, their setParameter steps and 'PTCC' are SharedRowsReverb's.
//
// Threading: as Q6Effect: prepare (which sizes the buffers) while not processing; setParameter,
// setProperty and process on the processing thread, allocation-free. setProperty('PTCC') also
// writes the "Mix" default of the class's shared table, which every instance reads: send it
// before other instances are created or loaded on another thread.

#include <cstdint>
#include <vector>

#include "dsp/effects/reverbs/DescendingTaps.h"
#include "dsp/effects/reverbs/SharedRowsReverb.h"

namespace Vantor::Q6Z {

class NonLinearReverb : public SharedRowsReverb {
public:
    enum Parameter {
        kDryDelay,
        kPreDelay,
        kRevTime,
        kDiffusion,
        kLowCut,
        kHighCut,
        kWidth,
        kShape,
        kMix,
        kNumParameters
    };

    NonLinearReverb(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~NonLinearReverb() override;

    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;

    // Introspection.
    const DescendingTaps& taps() const noexcept { return stageTaps; }
    bool reverseMode() const noexcept { return reverse; }
    float tapScale() const noexcept { return scale; }
    int gateRow() const noexcept { return row; }
    int gateFactor() const noexcept { return factor; }
    int32_t gateLength() const noexcept { return factor * gateLengths(row)[0]; }
    bool gateRunning() const noexcept { return running; }
    int32_t dryDelaySamples() const noexcept { return dryDelay / 2; }
    float wetCurrent() const noexcept { return wet; }
    float dryCurrent() const noexcept { return dry; }

    // The five gate lengths of a row of the gate table (row 0..6).
    static const int32_t* gateLengths(int row) noexcept;

private:
    void applyParameter(int64_t index, float x, float previous, float rate) noexcept override;
    void computeTaps() noexcept;

    std::vector<float> frames2; // A: M + 1 stereo frames, right at p − 1, left at p (p odd)
    int32_t position = 1;
    int32_t preDelay = 0, dryDelay = 0; // twice the delay in samples
    std::vector<float> ring;            // B: M + 1
    int32_t ringLast = 0;               // M
    DescendingTaps stageTaps;
    bool reverse = false, running = true;
    float scale = 0.0f;
    int row = 0, factor = 1;
    float high1 = 0.0f, high2 = 0.0f, highCut = 1.0f, lowState = 0.0f, lowCut = 0.0f;
    float wetGoal = 0.0f, wet = 0.0f, dryGoal = 1.0f, dry = 1.0f, widthGoal = 0.25f, width = 0.25f;
    bool dryDelayChanged = false, retune = false;
    int32_t mute = 0;
};

} // namespace Vantor::Q6Z
