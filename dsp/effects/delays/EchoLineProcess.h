#pragma once
// The block loops of Vantor::Q6Z::EchoLine (included by EchoLine.h; templates on the ducker).
//
// Threading: the effect's processing thread.

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/base/Q6TailProtocol.h"
#include "dsp/core/kernels/FloatLanes.h"
#include "dsp/effects/delays/EchoSteadyBlock.h"

namespace Vantor::Q6Z {

template <class Ducker>
void EchoLine::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset, float k,
                       Ducker& ducker, int64_t& tailCounter, int64_t tailLength) noexcept {
    if (frames <= 0)
        return;
    if (line.empty()) {
        // No line (a rate that gives no frame): the input passes.
        passStereoInput(inputs, outputs, frames, offset);
        return;
    }
    float fadeStep = (1.0f - inputGain) * k;
    if (std::fabs(fadeStep) < 1e-6f) {
        inputGain = 1.0f;
        fadeStep = 0.0f;
    }
    const bool mono = mode == kMono;
    const uint64_t entry = status != nullptr ? *status : 0;
    if (!isCrossfading()) {
        if (outputFallsSilent(status, frames, tailCounter, tailLength)) {
            inputGain = 1.0f;
            ducker.clear();
            return;
        }
        if (mono)
            run<false, true>(inputs, outputs, frames, offset, k, fadeStep, ducker);
        else
            run<false, false>(inputs, outputs, frames, offset, k, fadeStep, ducker);
    } else if (mono) {
        run<true, true>(inputs, outputs, frames, offset, k, fadeStep, ducker);
    } else {
        run<true, false>(inputs, outputs, frames, offset, k, fadeStep, ducker);
    }
    if (status != nullptr) {
        *status &= ~kOutputSilent;
        keepTailWhileSounding(entry, outputs, frames, offset, tailCounter, tailLength);
    }
}

template <bool Crossfading, bool Mono, class Ducker>
void EchoLine::run(float** inputs, float** outputs, int frames, int offset, float k, float fadeStep,
                   Ducker& ducker) noexcept {
    float step = 0.0f;
    Levels increment;
    if constexpr (Crossfading) {
        step = k;
        if (k * static_cast<float>(frames) + crossfade > 1.0f)
            step = (1.0f - crossfade) / static_cast<float>(frames);
        if (crossfade == 0.0f) {
            lastTaken = changeCounter;
            newLeft = targetLeft;
            newRight = targetRight;
        }
        const float share = step / (1.0f - crossfade);
        increment.wet = (target.wet - current.wet) * share;
        increment.dry = (target.dry - current.dry) * share;
        increment.width = (target.width - current.width) * share;
        increment.feedbackLeft = (target.feedbackLeft - current.feedbackLeft) * share;
        increment.feedbackRight = (target.feedbackRight - current.feedbackRight) * share;
    }
    const int32_t n = cells();
    int32_t oL = readCell(oldLeft), oR = readCell(oldRight);
    int32_t nL = readCell(newLeft), nR = readCell(newRight);
    const bool oldLeftLonger = oldLeft > oldRight;
    const bool newLeftLonger = newLeft > newRight;
    float* const data = line.data();
    // Steady levels and input in a stereo block without ducking: four frames at once where they
    // may be (steadyFour).
    // (The whole block at once first, the input's fade-in gains taken frame by frame.)
    constexpr bool kFours = !Crossfading && !Mono && std::is_same_v<Ducker, NoDucking>;
    const bool fours = kFours && fadeStep == 0.0f;
    [[maybe_unused]] SteadyLevels levels;
    int start = offset;
    if constexpr (kFours) {
        start += steadyPieces(inputs, outputs, offset, frames, fadeStep, oL, oR);
        if (start == offset + frames) {
            dirtyCells = std::max(dirtyCells, writeIndex);
            return;
        }
        if (fours)
            levels = steadyLevels();
    }
    for (int i = start; i < offset + frames; ++i) {
        if constexpr (kFours) {
            if (fours && i + 4 <= offset + frames && steadyFour(levels, inputs, outputs, i, oL, oR)) {
                i += 3;
                continue;
            }
        }
        const float inL = inputs[0][i];
        const float inR = inputs[1][i];
        float L = data[oL], R = data[oR];
        if constexpr (Crossfading) {
            crossfade += step;
            L += crossfade * (data[nL] - L);
            R += crossfade * (data[nR] - R);
            current.wet += increment.wet;
            current.dry += increment.dry;
            current.width += increment.width;
            current.feedbackLeft += increment.feedbackLeft;
            if constexpr (!Mono)
                current.feedbackRight += increment.feedbackRight;
        }
        highLeft += highCut * (L - highLeft);
        highRight += highCut * (R - highRight);
        lowLeft += lowCut * (highLeft - lowLeft);
        lowRight += lowCut * (highRight - lowRight);
        const float yL = highLeft - lowLeft;
        const float yR = highRight - lowRight;
        ducker.track(inL, inR);
        const float wet = current.wet * ducker.mixScale();
        const float feedbackScale = ducker.feedbackScale();
        const float t = current.width * (yL - yR);
        inputGain += fadeStep;
        if constexpr (Mono) {
            float tap = oldLeftLonger ? yL : yR;
            if constexpr (Crossfading)
                tap += crossfade * ((newLeftLonger ? yL : yR) - tap);
            const float w = inputGain * (current.feedbackLeft * feedbackScale * tap + 0.5f * (inL + inR)) + 1e-8f;
            data[writeIndex] = w;
            data[writeIndex + 1] = w;
        } else {
            const float p = current.feedbackLeft * feedbackScale * yL + 1e-8f + inL;
            const float q = current.feedbackRight * feedbackScale * yR + 1e-8f + inR;
            const float s = crossAmount * (p - q);
            data[writeIndex] = inputGain * (p - s);
            data[writeIndex + 1] = inputGain * (q + s);
        }
        outputs[0][i] = wet * (yL - t) + current.dry * inL;
        outputs[1][i] = wet * (yR + t) + current.dry * inR;
        writeIndex += 2;
        if (writeIndex >= n) {
            writeIndex = 0;
            dirtyCells = n;
        }
        for (int32_t* cell : {&oL, &oR}) {
            *cell += 2;
            if (*cell >= n)
                *cell -= n;
        }
        if constexpr (Crossfading)
            for (int32_t* cell : {&nL, &nR}) {
                *cell += 2;
                if (*cell >= n)
                    *cell -= n;
            }
    }
    dirtyCells = std::max(dirtyCells, writeIndex);
    if constexpr (Crossfading) {
        if constexpr (Mono)
            current.feedbackRight = target.feedbackRight;
        if (crossfade > 0.99f) {
            current = target;
            oldLeft = newLeft;
            oldRight = newRight;
            crossfade = 0.0f;
        }
    }
}

inline int EchoLine::steadyPieces(float** inputs, float** outputs, int offset, int frames, float fadeStep,
                                  int32_t& oL, int32_t& oR) noexcept {
    // Pieces that end where the write cell or a read cell reaches the line's end, each at once
    // (steadyBlock), the read cells moved on after each: the frames done (all of them, or up to
    // a piece whose reads would meet its own writes).
    const int32_t n = cells();
    int done = 0;
    while (done < frames) {
        const int piece = std::min({frames - done, static_cast<int>((n - writeIndex) / 2),
                                    static_cast<int>((n + 1 - oL) / 2), static_cast<int>((n + 1 - oR) / 2)});
        if (!steadyBlock(inputs, outputs, offset + done, piece, fadeStep, oL, oR))
            break;
        done += piece;
        for (int32_t* cell : {&oL, &oR}) {
            *cell += 2 * piece;
            if (*cell >= n)
                *cell -= n;
        }
    }
    return done;
}

inline bool EchoLine::steadyBlock(float** inputs, float** outputs, int offset, int frames, float fadeStep,
                                  int32_t oL, int32_t oR) noexcept {
    // The whole block at once (EchoSteadyBlock) where its reads and writes stay clear of the
    // line's end (a tap reads cells o, o + 2, ..., o + span - 2), and no read lands on a cell an
    // earlier frame of the block writes (a delay shorter than the block): the taps are all read
    // before the cells are written.
    const int32_t n = cells();
    const int32_t w = writeIndex;
    const int32_t span = 2 * frames;
    const auto clear = [span](int32_t o, int32_t written) { return !(o < written && o > written - span); };
    if (w + span > n || oL + span > n + 1 || oR + span > n + 1 || !clear(oL, w) || !clear(oR, w + 1))
        return false;
    float* const data = line.data();
    EchoSteadyBlock::Levels levels;
    levels.highCut = highCut;
    levels.lowCut = lowCut;
    levels.wet = current.wet;
    levels.dry = current.dry;
    levels.width = current.width;
    levels.feedbackLeft = current.feedbackLeft;
    levels.feedbackRight = current.feedbackRight;
    levels.cross = crossAmount;
    levels.gain = inputGain;
    EchoSteadyBlock::Filters filters{{highLeft, highRight}, {lowLeft, lowRight}};
    alignas(16) float gathered[2 * EchoSteadyBlock::kMostFrames];
    alignas(32) float gains[2 * EchoSteadyBlock::kMostFrames];
    for (int start = 0; start < frames; start += EchoSteadyBlock::kMostFrames) {
        const int chunk = std::min(frames - start, EchoSteadyBlock::kMostFrames);
        if (fadeStep != 0.0f) {
            // The input's fade-in, a sum frame by frame as the single frames take it.
            for (int i = 0; i < chunk; ++i) {
                inputGain += fadeStep;
                gains[2 * i] = gains[2 * i + 1] = inputGain;
            }
            levels.gains = gains;
        }
        // The taps of a frame side by side: in place where the right tap is the left one's
        // neighbour (equal times), else gathered.
        const float* taps = data + oL + 2 * start;
        if (oR != oL + 1) {
            for (int i = 0; i < chunk; ++i) {
                gathered[2 * i] = data[oL + 2 * (start + i)];
                gathered[2 * i + 1] = data[oR + 2 * (start + i)];
            }
            taps = gathered;
        }
        const int at = offset + start;
        EchoSteadyBlock::run(levels, filters, taps, inputs[0] + at, inputs[1] + at, data + w + 2 * start,
                             outputs[0] + at, outputs[1] + at, chunk, wide);
    }
    highLeft = filters.high[0];
    highRight = filters.high[1];
    lowLeft = filters.low[0];
    lowRight = filters.low[1];
    writeIndex = w + span;
    if (writeIndex >= n) {
        writeIndex = 0;
        dirtyCells = n;
    }
    return true;
}

inline EchoLine::SteadyLevels EchoLine::steadyLevels() const noexcept {
    const auto all = [](float x) { return Halvern::Dsp::FloatLanes{x, x, x, x}; };
    SteadyLevels v;
    v.highCut = all(highCut);
    v.lowCut = all(lowCut);
    v.wet = all(current.wet);
    v.dry = all(current.dry);
    v.width = all(current.width);
    v.feedback = Halvern::Dsp::FloatLanes{current.feedbackLeft, current.feedbackRight, current.feedbackLeft,
                                          current.feedbackRight};
    v.cross = all(crossAmount);
    v.gain = all(inputGain);
    return v;
}

inline bool EchoLine::steadyFour(const SteadyLevels& levels, float** inputs, float** outputs, int i, int32_t& oL,
                                 int32_t& oR) noexcept {
    // The same operations as four single frames, two frames a vector (left in lanes 0 and 2,
    // right in 1 and 3; the right lanes' width and cross terms as the negated left ones, the same
    // values): the reads of cells oL .. oL + 7 and oR .. oR + 7 and the writes of cells w .. w + 7
    // must not wrap, and no read may fall among the writes.
    using Halvern::Dsp::FloatLanes;
    const int32_t n = cells();
    const int32_t w = writeIndex;
    const auto apart = [w](int32_t o) { return o + 7 < w || o > w + 7; };
    if (w + 8 > n || oL + 8 > n || oR + 8 > n || !apart(oL) || !apart(oR))
        return false;
    const auto load = [](const float* p) {
        FloatLanes v;
        __builtin_memcpy(&v, p, sizeof v);
        return v;
    };
    const auto swap = [](FloatLanes v) { return __builtin_shufflevector(v, v, 1, 0, 3, 2); };
    float* const data = line.data();
    // (L, R) of frames 0 and 1, of frames 2 and 3.
    FloatLanes taps01 = load(data + oL), taps23 = load(data + oL + 4);
    if (oR != oL + 1) {
        const FloatLanes right01 = load(data + oR), right23 = load(data + oR + 4);
        taps01 = __builtin_shufflevector(taps01, right01, 0, 4, 2, 6);
        taps23 = __builtin_shufflevector(taps23, right23, 0, 4, 2, 6);
    }
    // The high and low cuts, recursions: frame by frame, both channels side by side.
    FloatLanes high{highLeft, highRight, highLeft, highRight}, low{lowLeft, lowRight, lowLeft, lowRight};
    const auto filter = [&](FloatLanes x) {
        high = high + levels.highCut * (x - high);
        low = low + levels.lowCut * (high - low);
        return high - low;
    };
    const FloatLanes y0 = filter(taps01);
    const FloatLanes y1 = filter(__builtin_shufflevector(taps01, taps01, 2, 3, 2, 3));
    const FloatLanes y2 = filter(taps23);
    const FloatLanes y3 = filter(__builtin_shufflevector(taps23, taps23, 2, 3, 2, 3));
    highLeft = high[0];
    highRight = high[1];
    lowLeft = low[0];
    lowRight = low[1];
    const FloatLanes y01 = __builtin_shufflevector(y0, y1, 0, 1, 4, 5);
    const FloatLanes y23 = __builtin_shufflevector(y2, y3, 0, 1, 4, 5);
    const FloatLanes inL = load(inputs[0] + i), inR = load(inputs[1] + i);
    const FloatLanes in01 = __builtin_shufflevector(inL, inR, 0, 4, 1, 5);
    const FloatLanes in23 = __builtin_shufflevector(inL, inR, 2, 6, 3, 7);
    const auto written = [&](FloatLanes y, FloatLanes in) {
        const FloatLanes pq = levels.feedback * y + 1e-8f + in;
        return levels.gain * (pq - levels.cross * (pq - swap(pq)));
    };
    const auto mixed = [&](FloatLanes y, FloatLanes in) {
        return levels.wet * (y - levels.width * (y - swap(y))) + levels.dry * in;
    };
    const FloatLanes cells01 = written(y01, in01), cells23 = written(y23, in23);
    const FloatLanes out01 = mixed(y01, in01), out23 = mixed(y23, in23);
    __builtin_memcpy(data + w, &cells01, sizeof cells01);
    __builtin_memcpy(data + w + 4, &cells23, sizeof cells23);
    const FloatLanes outL = __builtin_shufflevector(out01, out23, 0, 2, 4, 6);
    const FloatLanes outR = __builtin_shufflevector(out01, out23, 1, 3, 5, 7);
    __builtin_memcpy(outputs[0] + i, &outL, sizeof outL);
    __builtin_memcpy(outputs[1] + i, &outR, sizeof outR);
    writeIndex = w + 8;
    if (writeIndex >= n) {
        writeIndex = 0;
        dirtyCells = n;
    }
    oL = oL + 8 >= n ? oL + 8 - n : oL + 8;
    oR = oR + 8 >= n ? oR + 8 - n : oR + 8;
    return true;
}

} // namespace Vantor::Q6Z
