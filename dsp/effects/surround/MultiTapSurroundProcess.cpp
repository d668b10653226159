// MultiTapSurround: the block rendering (line, feedback loop and taps).
#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6TailProtocol.h"
#include "dsp/core/helpers/BlockGlide.h"
#include "dsp/effects/surround/MultiTapSurround.h"

namespace Vantor::Q6Z {

namespace {

// Either bit set makes processSlice feed all five channels into the line; with both clear the line
// takes the first two alone.
constexpr uint64_t kMultiTapSurroundRearOrCentre = (uint64_t{1} << 20) | (uint64_t{1} << 21);
// Added to the line's input and the loop's read: keeps the filters out of the denormal range.
constexpr float kMultiTapSurroundOffset = 1e-8f;

} // namespace

// Maps a position onto the ring. The C++ remainder keeps the dividend's sign, so a negative result
// is lifted by lineLength: with a length of 1000, 1003 gives 3 and −2 gives 998. The length must
// not be 0; processSlice returns before any call in that case.
int32_t MultiTapSurround::wrap(int64_t position) const noexcept {
    const int64_t p = position % lineLength;
    return static_cast<int32_t>(p < 0 ? p + lineLength : p);
}

// A low-pass, then the subtraction of a slow average of its result to remove the lows. With
// highCutCoefficient at 1 the first stage passes x unchanged. The state lives in the filter passed
// in, so each signal path needs its own filter and one call per frame.
float MultiTapSurround::cut(CutFilter& filter, float x) const noexcept {
    filter.high += (x - filter.high) * highCutCoefficient;
    const float y = filter.high - filter.low;
    filter.low += lowCutCoefficient * y;
    return y;
}

void MultiTapSurround::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    // The delay writes L, R, Ls, Rs and C: the LFE and channels 6 and 7 pass as they came.
    SurroundChannelSet::passOutputsFrom(kSurroundLfe, inputs, outputs, frames, offset, stream);
    forEachSlice(frames, offset, [&](int n, int at) noexcept { processSlice(inputs, outputs, n, status, at); });
}

void MultiTapSurround::processSlice(float** inputs, float** outputs, int frames, uint64_t* status,
                                    int offset) noexcept {
    if (frames <= 0)
        return;
    const SurroundStreamChannels io = SurroundStreamChannels::of(stream);
    if (lineLength <= 0) {
        // Never prepared: the main channels pass unchanged.
        for (int c = 0; c < kOutputs; ++c)
            if (float* out = io.output(outputs, c, offset)) {
                const float* in = io.input(inputs, c, offset);
                for (int i = 0; i < frames; ++i)
                    out[i] = in != nullptr ? in[i] : 0.0f;
            }
        return;
    }
    // A null status skips the tail check, so each slice is rendered. On the silent path the
    // outputs stay unwritten and the flag alone reports silence.
    if (status != nullptr && !continueTail(*status, frames)) {
        *status |= kOutputSilent;
        if (!silentState) {
            // Silent from here on: every glide and crossfade lands on its target, so the next
            // sound starts from settled values.
            silentState = true;
            snap();
            fadeIn = 1.0f;
        }
        return;
    }
    if (status != nullptr)
        *status &= ~kOutputSilent;
    silentState = false;
    const bool stereoSource = status == nullptr || (*status & kMultiTapSurroundRearOrCentre) == 0;
    // The order matters: renderLine writes the dry signal the taps add to, and leaves
    // writePosition at the slice's last frame, from which renderTaps works back.
    renderLine(inputs, outputs, frames, offset, stereoSource, io);
    renderTaps(outputs, frames, offset, io);
    // The loop rings on past the line's length at a high feedback.
    if (status != nullptr && io.outputs >= 2)
        keepTailWhileSounding(*status, outputs, frames, offset, tailCounter, tailLength);
}

void MultiTapSurround::renderLine(float** inputs, float** outputs, int frames, int offset, bool stereoSource,
                                  SurroundStreamChannels io) noexcept {
    const int sources = stereoSource ? 2 : kOutputs;
    std::array<const float*, kOutputs> in{};
    std::array<float*, kOutputs> out{};
    for (int c = 0; c < kOutputs; ++c) {
        in[static_cast<size_t>(c)] = c < sources ? io.input(inputs, c, offset) : nullptr;
        out[static_cast<size_t>(c)] = io.output(outputs, c, offset);
    }
    const float dryStep = blockGlideStep(dry.value, dry.target, smoothingCoefficient);
    const float feedbackStep = blockGlideStep(feedback.value, feedback.target, smoothingCoefficient);
    // The step is a share of the distance left at the slice's start, so the fade slows towards 1
    // and lands once the step drops under 1e-6.
    float fadeStep = (1.0f - fadeIn) * smoothingCoefficient;
    if (std::fabs(fadeStep) < 1e-6f) {
        fadeIn = 1.0f;
        fadeStep = 0.0f;
    }
    // A new loop position is latched only while no crossfade runs; targets that move during one
    // wait for a later slice.
    if (!loopCrossfading && (fromTarget != fromCurrent || toTarget != toCurrent)) {
        fromNext = fromTarget;
        toNext = toTarget;
        loopCrossfading = true;
    }
    float* const fed = feedbackLine.data();
    float* const clean = cleanLine.data();
    for (int i = 0; i < frames; ++i) {
        // The line is written downwards, so index writePosition + d holds the frame from d frames
        // ago. From 0 the position steps to lineLength − 1.
        if (writePosition < 1)
            writePosition = lineLength;
        --writePosition;
        const auto w = static_cast<size_t>(writePosition);
        // Inputs are read before any output is written: in place is allowed.
        std::array<float, kOutputs> x{};
        float sum = kMultiTapSurroundOffset;
        for (size_t c = 0; c < kOutputs; ++c) {
            x[c] = in[c] != nullptr ? in[c][i] : 0.0f;
            sum += x[c];
        }
        dry.value += dryStep;
        for (size_t c = 0; c < kOutputs; ++c)
            if (out[c] != nullptr)
                out[c][i] = dry.value * x[c];
        fadeIn += fadeStep;
        const float y = fadeIn * cut(inputCut, sum);
        // Plain assignment drops what the slot held a full line ago. Both lines get the same
        // input; the feedback below goes to fed alone.
        fed[w] = y;
        clean[w] = y;

        float read = fed[wrap(writePosition + fromCurrent)];
        if (loopCrossfading) {
            crossfade = std::min(1.0f, crossfade + crossfadeStep);
            read += (fed[wrap(writePosition + fromNext)] - read) * crossfade;
        }
        feedback.value += feedbackStep;
        const float back = cut(feedbackCut, read + kMultiTapSurroundOffset) * feedback.value;
        if (loopCrossfading) {
            // The return is split by the same weights as the read: at a crossfade of 0.25, 0.75 of
            // it enters at toCurrent and 0.25 at toNext.
            fed[wrap(writePosition + toCurrent)] += back * (1.0f - crossfade);
            fed[wrap(writePosition + toNext)] += back * crossfade;
        } else {
            fed[wrap(writePosition + toCurrent)] += back;
        }
    }
    if (loopCrossfading && crossfade > 0.99f) {
        fromCurrent = fromNext;
        toCurrent = toNext;
        crossfade = 0.0f;
        loopCrossfading = false;
    }
}

void MultiTapSurround::renderTaps(float** outputs, int frames, int offset, SurroundStreamChannels io) noexcept {
    std::array<float*, kOutputs> out{};
    for (int c = 0; c < kOutputs; ++c)
        out[static_cast<size_t>(c)] = io.output(outputs, c, offset);
    // The write position of the block's first frame.
    const int64_t first = writePosition + frames - 1;
    const auto lineFor = [this](int32_t delay) -> const float* {
        // Taps past the loop's entry hear the feedback; the others read the clean line.
        return delay > toCurrent ? feedbackLine.data() : cleanLine.data();
    };
    for (Tap& tap : taps) {
        // A pending delay below 0 means none waits, so a change of gains alone fades at the same
        // delay. Changes that arrive during a fade stay pending until it ends.
        if (!tap.fading && (tap.pending >= 0 || tap.pendingGains != tap.target)) {
            tap.previous = tap.current;
            if (tap.pending >= 0)
                tap.current = tap.pending;
            tap.pending = -1;
            tap.old = tap.target;
            tap.target = tap.pendingGains;
            tap.fade = 0.0f;
            tap.fading = true;
        }
        // Each end of the fade picks its line by its own delay, so a tap that moves across the
        // loop's entry also blends between the lines.
        const float* oldLine = lineFor(tap.previous);
        const float* newLine = lineFor(tap.current);
        for (int i = 0; i < frames; ++i) {
            // Retraces the positions renderLine wrote and may exceed the length until wrapped:
            // with length 1000, 64 frames and a final writePosition of 990, it starts at 1053,
            // which wraps to 53.
            const int64_t w = first - i;
            float sample = newLine[wrap(w + tap.current)];
            float blend = 1.0f;
            if (tap.fading) {
                tap.fade = std::min(1.0f, tap.fade + crossfadeStep);
                blend = tap.fade;
                sample = oldLine[wrap(w + tap.previous)] + (sample - oldLine[wrap(w + tap.previous)]) * blend;
            }
            for (size_t c = 0; c < kOutputs; ++c)
                if (out[c] != nullptr)
                    out[c][i] += (tap.old[c] + (tap.target[c] - tap.old[c]) * blend) * sample;
        }
        if (tap.fading && tap.fade >= 1.0f) {
            tap.fading = false;
            tap.previous = tap.current;
            tap.old = tap.target;
        }
    }
}

} // namespace Vantor::Q6Z
