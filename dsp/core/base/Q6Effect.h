#pragma once
// Vantor::Q6Z::Q6Effect: base of every library effect. Adds the sample rate, a per-frame
// parameter-smoothing coefficient (32 / rate, at most 1 / blockSize) and a 200 ms tail to
// the processor interface; with it the one-pole coefficient polynomial, the silence test and
// the process-wide parameter types many effects share.
//
// Threading: prepare runs while the effect is not processing; process and smoothing run on
// the audio thread. Nothing here locks.

#include <algorithm>

#include "dsp/core/base/Q6ParameterTypeExp.h"
#include "dsp/core/base/Q6ParameterTypeNamed.h"
#include "dsp/core/base/Q6Processor.h"
#include "dsp/core/base/Q6TailProtocol.h"

namespace Vantor::Q6Z {

// Marks objects that handle surround channel sets.
class Q6Surround {
public:
    virtual ~Q6Surround();
};

class Q6Effect : public xrDSP, public Q6Surround {
public:
    Q6Effect(xrDSP_Parent* parent, xrStreamInfo* stream) noexcept;
    ~Q6Effect() override;
    bool prepare(xrStreamInfo* stream) override;

    float getSampleRate() const noexcept { return sampleRate; }
    float getSmoothingCoefficient() const noexcept { return smoothingCoefficient; }
    int64_t getTailLength() const noexcept { return tailLength; }
    int64_t getTailCounter() const noexcept { return tailCounter; }
    // The longest slice one pass of process renders: the prepared block size (4096 before any
    // stream is known).
    int getSliceLength() const noexcept { return sliceLength; }

protected:
    void deriveRateFields(const xrStreamInfo& from) noexcept;

    // The tail bookkeeping at the start of a block, from the block's status flags: a sounding
    // input restarts the tail, a silent one counts it down by the block. False once the input is
    // silent and the tail has run out: the caller then marks its output silent and skips the
    // block, or finishes what it must (a glide, a crossfade, its LFO's phase).
    bool continueTail(uint64_t status, int frames) noexcept {
        if ((status & kInputSilent) == 0) {
            tailCounter = tailLength;
            return true;
        }
        if (tailCounter > 0) {
            tailCounter -= frames;
            return true;
        }
        return false;
    }

    // Calls `render(frames, offset)` for consecutive slices of at most the prepared block size
    // covering `frames` from `offset`. Block-rate smoothing takes a glide's whole distance in one
    // block of the prepared size, so a longer call rendered in one pass would overshoot its
    // targets; in slices, one call of 4 × block frames renders as four calls of one block.
    template <class Render>
    void forEachSlice(int frames, int offset, Render&& render) noexcept {
        for (int done = 0; done < frames;) {
            const int n = std::min(frames - done, sliceLength);
            render(n, offset + done);
            done += n;
        }
    }

    int64_t tailCounter = 0;
    int64_t tailLength = 0;
    int sliceLength = 4096;
    float smoothingCoefficient = 0.0f;
    float sampleRate = 0.0f;
    float inverseSampleRate = 0.0f;
};

// The highest filter corner the library's sections design, as a fraction of the sample rate: a
// corner at half the rate puts a second-order section's poles (and a first-order section's pole)
// on the unit circle and past it outside. A corner asked above (a 20 kHz high cut at 22.05 kHz)
// is held here, where the section still passes nearly everything below it.
inline constexpr float kLargestCornerShare = 0.49f;

// The highest frequency the one-pole polynomial below is asked at: half the rate. Up to there the
// polynomial rises to 0.929, a stable one-pole; a little past 0.7 of the rate it passes 2 and the
// one-pole it drives grows without bound (a 20 kHz low-pass at 22.05 kHz), so a frequency asked
// above half the rate is read as half the rate.
inline constexpr float kLargestOnePoleShare = 0.5f;

// x·(2π + 17.7·(x² − x)): about 1 − exp(−2πx) for a frequency x given as a fraction of the rate,
// x held at most kLargestOnePoleShare (up to it the coefficient is the polynomial's, bit for bit).
inline float onePoleCoefficient(float x) noexcept {
    x = std::min(x, kLargestOnePoleShare);
    return ((x * x - x) * 17.7f + 6.2831855f) * x;
}

// True when every sample of the first numChannels (at least 1) channels from `offset` has a
// magnitude ≤ 0.000001; true for frames ≤ 0.
bool isInputSilent(float** inputs, int frames, int offset, int numChannels) noexcept;

// Copies frames from `offset` of both channels of the input to the output, skipping a channel
// processed in place: what an effect without its buffers (never prepared, or a rate that gives
// no line) plays instead of its own output.
void passStereoInput(float** inputs, float** outputs, int frames, int offset) noexcept;

// After a block whose input was flagged silent in `status`: output that still sounds restarts
// the tail, so an effect ringing on is not cut off while its tail counts down.
inline void keepTailWhileSounding(uint64_t status, float** outputs, int frames, int offset, int64_t& tailCounter,
                                  int64_t tailLength) noexcept {
    if ((status & kInputSilent) != 0 && !isInputSilent(outputs, frames, offset, 2))
        tailCounter = tailLength;
}

// A tone at a quarter of the sample rate, 1e-18 high (some 360 dB below full scale), added to
// the input of a filter that rings down after its input falls silent: it keeps the filter's
// states out of the denormal range, where each operation costs many times its normal time. A
// quarter of the rate passes every filter shape (a band-pass has zeros at 0 and at half the rate).
struct DenormalGuard {
    float next() noexcept {
        phase = (phase + 1u) & 3u;
        return phase < 2u ? 1e-18f : -1e-18f;
    }
    unsigned phase = 0;
};

// ln 2 / 12: exp(n × kSemitone) turns n semitones into a ratio.
inline constexpr float kSemitone = 0.057762265f;

// The process-wide shared parameter types, built on first use (before any effect's table
// reaches them) and never changed.
const xrParameterTypeDelayRatio& sharedDelayRatioType() noexcept;
const xrParameterTypeLfoRate& sharedLfoRateType() noexcept;
const xrParameterTypeExp& sharedLowCutType() noexcept;
const xrParameterTypeExp& sharedHighCutType() noexcept;
const xrParameterInterpolated<xrParameterTypeExp>& sharedInterpolatedLowCutType() noexcept;

} // namespace Vantor::Q6Z
