/*
 * Sizes the echo's line and turns the normalised controls into tap offsets, feedback levels and
 * routing. The setters leave the running offsets and levels alone: the block loop moves to the
 * targets in a crossfade, which touch() requests, while settle() adopts them at once. So allocate
 * comes first, since taps are clamped to the line's size, then the controls with the mode already
 * set, and settle last.
 */
#include "dsp/effects/delays/EchoLine.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/effects/delays/DelayTiming.h"

namespace Vantor::Q6Z {

void EchoLine::allocate(float rate, float seconds) {
    const double frames = std::isfinite(rate) && rate > 0.0f ? std::floor(static_cast<double>(seconds) * rate) : 0.0;
    // Whole frames are doubled, so the size is even and a wrap never splits a left/right pair.
    const auto size = static_cast<size_t>(2.0 * frames);
    if (size != line.size()) {
        line.allocate(size);
    } else {
        std::fill_n(line.data(), dirtyCells, 0.0f);
    }
    dirtyCells = 0;
    writeIndex = 0;
}

void EchoLine::setTargetFrames(float leftFrames, float rightFrames) noexcept {
    const float longest = static_cast<float>(cells() / 2);
    const auto whole = [longest](float frames) {
        return static_cast<int32_t>(std::clamp(std::isfinite(frames) ? frames : 0.0f, 0.0f, longest));
    };
    targetLeft = 2 * whole(leftFrames);
    // One less than an even offset lands on an odd, right cell; equal times make the two taps
    // neighbours.
    targetRight = 2 * whole(rightFrames) - 1;
}

void EchoLine::setTimeControl(bool synced, float timeValue, float ratio, double samplesPerBeat,
                              const xrParameterTypeDelayTime& freeTime, float rate) noexcept {
    float frames = 0.0f;
    if (synced) {
        const int division = sharedDelayDivisionType().normalisedToIndex(timeValue);
        frames = syncedDelayFrames(samplesPerBeat, delayDivisionBeats(division), cells());
    } else {
        frames = freeTime.normalisedToPlain(timeValue) * 0.001f * rate;
    }
    float left = 0.0f, right = 0.0f;
    splitDelayByRatio(frames, ratio, left, right);
    setTargetFrames(left, right);
}

void EchoLine::setFeedbackControl(float x, float ratio) noexcept {
    const float loop = 0.95f * x;
    if (mode == kStereo && x > 0.05f) {
        // The exponent runs from 1 at the middle to 0.5 at either end: x 0.5 and ratio 0.25 raise
        // 0.475 to about 0.57.
        const float raised = std::exp(std::log(loop) * (1.0f - std::fabs(ratio - 0.5f)));
        target.feedbackLeft = ratio < 0.5f ? raised : loop;
        target.feedbackRight = ratio < 0.5f ? loop : raised;
        crossAmount = 0.0f;
    } else {
        target.feedbackLeft = target.feedbackRight = loop;
        crossAmount = mode == kCross ? 1.0f : 0.0f;
    }
}

int32_t EchoLine::readCell(int32_t offsetCells) const noexcept {
    int32_t cell = writeIndex - offsetCells;
    // Offsets never exceed the line, so one wrap is enough; a full-length offset reads the cell
    // about to be overwritten.
    if (cell < 0)
        cell += cells();
    return cell;
}

void EchoLine::settle() noexcept {
    clearFilters();
    newLeft = oldLeft = targetLeft;
    newRight = oldRight = targetRight;
    current = target;
    crossfade = 0.0f;
    inputGain = 0.0f;
    changeCounter = lastTaken = 0;
}

} // namespace Vantor::Q6Z
