// BlepOscillator's run over a stretch of output samples (renderRun): a settled plain shape (no
// bend, drive, secondary oscillator, crush or FM) in a loop of its own, with the oscillator's
// state in locals across the stretch (the plain ramp's line state too), and every other case
// through render, sample by sample. Each sample takes the operations render takes for it, in the
// same order, so the samples are the same bits. The plain run's steps are in
// BlepOscillatorPlainRun.h.
#include "dsp/parts/mod/BlepOscillator.h"
#include "dsp/parts/mod/BlepOscillatorPlainRun.h"
#include "dsp/parts/mod/BlepOscillatorSteps.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z {

static_assert(BlepRunIo::kLanes == BlepOscillator::kMaxOversampling);

namespace {

// The run's entries from sample k on.
BlepRunIo blepRunFrom(const BlepRunIo& io, int k) noexcept {
    BlepRunIo from;
    from.syncIndices = io.syncIndices != nullptr ? io.syncIndices + k : nullptr;
    from.syncPhases = io.syncPhases != nullptr ? io.syncPhases + k : nullptr;
    from.fmInputs = io.fmInputs != nullptr ? io.fmInputs + k : nullptr;
    from.ringInputs = io.ringInputs != nullptr ? io.ringInputs + k : nullptr;
    from.published = io.published != nullptr ? io.published + k : nullptr;
    return from;
}

} // namespace

void BlepOscillator::renderRun(BlepOutputs* out, int count, float baseFrequency, const BlepRunIo& io) noexcept {
    const float base = std::isfinite(baseFrequency) && baseFrequency > 0.0f ? baseFrequency : 0.0f;
    for (int k = 0; k < count;) {
        if (plainRunReady(base)) {
            // The plain run for the ramp (its own steps) or another kernel, the factor, with or
            // without a ring source, and with or without anything to hand out (sync wraps,
            // sub-samples) or read for sync.
            using PlainRun = void (BlepOscillator::*)(BlepOutputs*, int, float, const BlepRunIo&) noexcept;
            using B = BlepOscillator;
            static constexpr PlainRun kRuns[2][3][2][2] = {
                {{{&B::renderPlainRun<1, false, false, false>, &B::renderPlainRun<1, false, true, false>},
                  {&B::renderPlainRun<1, true, false, false>, &B::renderPlainRun<1, true, true, false>}},
                 {{&B::renderPlainRun<2, false, false, false>, &B::renderPlainRun<2, false, true, false>},
                  {&B::renderPlainRun<2, true, false, false>, &B::renderPlainRun<2, true, true, false>}},
                 {{&B::renderPlainRun<4, false, false, false>, &B::renderPlainRun<4, false, true, false>},
                  {&B::renderPlainRun<4, true, false, false>, &B::renderPlainRun<4, true, true, false>}}},
                {{{&B::renderPlainRun<1, false, false, true>, &B::renderPlainRun<1, false, true, true>},
                  {&B::renderPlainRun<1, true, false, true>, &B::renderPlainRun<1, true, true, true>}},
                 {{&B::renderPlainRun<2, false, false, true>, &B::renderPlainRun<2, false, true, true>},
                  {&B::renderPlainRun<2, true, false, true>, &B::renderPlainRun<2, true, true, true>}},
                 {{&B::renderPlainRun<4, false, false, true>, &B::renderPlainRun<4, false, true, true>},
                  {&B::renderPlainRun<4, true, false, true>, &B::renderPlainRun<4, true, true, true>}}}};
            const int factorIndex = factor == 4 ? 2 : factor == 2 ? 1 : 0;
            const bool handled = io.syncIndices != nullptr || io.syncPhases != nullptr || io.published != nullptr;
            const PlainRun run =
                kRuns[plainRamp() ? 1 : 0][factorIndex][io.ringInputs != nullptr ? 1 : 0][handled ? 1 : 0];
            for (; k < count; k += kPlainRunChunk) {
                const int n = std::min(count - k, kPlainRunChunk);
                (this->*run)(out + k, n, base, blepRunFrom(io, k));
            }
            return;
        }
        // Sample by sample as render, until the plain run can take the rest.
        k = renderSamples(out, k, count, base, io);
    }
}

// restSub over a run's samples. The square steps only at a crossing or the end of a pulse;
// between them its counters, line and DC block move on in locals (restSub's operations).
void BlepOscillator::restSubRun(const int* crosses, const float* subPhases, int count) noexcept {
    if (subMode >= 4) {
        for (int k = 0; k < count; ++k)
            subSinePosition(subPhases[k]);
        return;
    }
    const bool pulses = subMode == 1 || subMode == 3;
    const float c = dcCoefficient;
    float counter = periodCounter;
    float down = countdown;
    float sum = subSum;
    int write = subWrite;
    float y = subDc.y;
    for (int k = 0; k < count; ++k) {
        const int cross = crosses[k];
        if (cross >= 0 || (pulses && pulseState == 2 && down < 1.0f)) {
            periodCounter = counter;
            countdown = down;
            subSum = sum;
            subWrite = write;
            const float square = subSquare(cross);
            subHistory[write] = square;
            y += (square - y) * c;
            counter = periodCounter;
            down = countdown;
            sum = subSum;
            write = subWrite;
        } else {
            counter += 1.0f;
            down -= 1.0f;
            sum += subLine[write];
            subLine[write] = 0.0f;
            subHistory[write] = sum;
            write = (write + 1) & 15;
            y += (sum - y) * c;
        }
    }
    subRested = std::min(subRested + count, 16);
    periodCounter = counter;
    countdown = down;
    subSum = sum;
    subWrite = write;
    subDc.y = y;
}

// The plain shape of a settled oscillator at an increment above 0 (render's path for it: the
// kernel, the sub-sample loop, the decimation and the outputs) over `count` samples (up to
// kPlainRunChunk); Ramp: the plain ramp, whose kernel is worked out here with its line state in
// locals (another kernel runs through runBlepKernelOutOfLine on mainState). Io: the run hands out
// sync wraps or sub-samples or reads sync (without it, none of io's pointers is given: a free
// oscillator that hands nothing out). The state stays in PlainRunState's locals over the run.
template <int Factor, bool Ring, bool Io, bool Ramp>
void BlepOscillator::renderPlainRun(BlepOutputs* out, int count, float base, const BlepRunIo& io) noexcept {
    int* const syncIndices = Io ? io.syncIndices : nullptr;
    float* const syncPhases = Io ? io.syncPhases : nullptr;
    const float(*const ringInputs)[kMaxOversampling] = io.ringInputs;
    float(*const publishedOut)[kMaxOversampling] = Io ? io.published : nullptr;
    PlainRunState st(*this, base);
    float values[kMaxOversampling] = {};
    int crosses[kPlainRunChunk] = {};
    float subPhases[kPlainRunChunk] = {};
    frequencyUsed = base;
    for (int k = 0; k < count; ++k) {
        int syncIndex = syncIndices != nullptr ? syncIndices[k] : -1;
        float syncPhase = syncPhases != nullptr ? syncPhases[k] : 0.0f;
        const bool master = syncIndex < 0;
        // A slave restarts at the master's wrap: the sub-sample it names (none for a master).
        const int slaveAt = master ? -1 : syncIndex;
        bool quiet = false;
        if constexpr (Ramp && Factor == 4)
            quiet = slaveAt < 0 && st.quietFour(values);
        if constexpr (Ramp && Factor == 2)
            quiet = slaveAt < 0 && st.quietTwo(values);
        const int cross =
            quiet ? -1 : st.template subSamples<Factor, Ramp>(*this, values, syncIndex, syncPhase, master, slaveAt);
        if (syncIndices != nullptr)
            syncIndices[k] = syncIndex;
        if (syncPhases != nullptr)
            syncPhases[k] = syncPhase;
        if (publishedOut != nullptr)
            for (int j = 0; j < Factor; ++j)
                publishedOut[k][j] = values[j];
        float main = 0.0f;
        float ring = 0.0f;
        st.template decimateSample<Factor, Ring>(values, Ring ? ringInputs[k] : nullptr, main, ring);
        st.template writeOutputs<Ring>(out[k], main, ring);
        crosses[k] = cross;
        subPhases[k] = st.p;
    }
    PlainRunState::renderSideOutputs(*this, out, crosses, subPhases, count, base / sampleRate);
    st.template store<Factor, Ring, Ramp>(*this, values, count);
}

} // namespace Vantor::Q6Z
