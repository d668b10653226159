/*
 * Holds the block-level bookkeeping that stereo delays share around their own sample loops. A
 * derived process calls beginBlock, renders only if that returns true, and finishes with endBlock,
 * handing it the `entry` status beginBlock gave out. Clearing is deferred: setProperty just raises
 * a flag, and the next beginBlock that has a line and frames wipes the cells.
 */
#include "dsp/effects/delays/InterleavedStereoDelay.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6TailProtocol.h"

namespace Vantor::Q6Z {

InterleavedStereoDelay::InterleavedStereoDelay(xrDSP_Parent* parent_, xrStreamInfo* stream_, int64_t timeIndex_,
                                               const xrParameterEntry& freeTimeRow_, uint64_t clearProperty_,
                                               bool clearFirst) noexcept
    : Q6Effect(parent_, stream_),
      clearRequest(clearFirst),
      timeIndex(timeIndex_),
      freeTimeRow(freeTimeRow_),
      clearProperty(clearProperty_) {}

bool InterleavedStereoDelay::isDependentParameter(int64_t index) const noexcept {
    return index == timeIndex;
}

const xrParameterEntry* InterleavedStereoDelay::getParameterInfo(int64_t index) const noexcept {
    if (index == timeIndex && !synced.load(std::memory_order_relaxed))
        return &freeTimeRow;
    return Q6Effect::getParameterInfo(index);
}

bool InterleavedStereoDelay::setProperty(uint64_t id, const void*, int64_t) {
    if (id != clearProperty)
        return false;
    clearRequest = true;
    return true;
}

double InterleavedStereoDelay::prepareLine(float maxSeconds) {
    writeIndex = 0;
    // Two seconds at 48000 Hz give 96000 frames and 192000 cells. With no rate yet, an existing
    // line keeps its size and is only silenced.
    const double frames = sampleRate > 0.0f ? std::floor(static_cast<double>(maxSeconds) * sampleRate) : 0.0;
    const auto size = static_cast<size_t>(2.0 * frames);
    if (frames > 0.0 && size != line.size())
        line.assign(size, 0.0f);
    else
        std::fill(line.begin(), line.end(), 0.0f);
    return frames;
}

// Wraps once and only upwards, so the offset may exceed writeIndex by at most the line size. With
// 8 cells, writeIndex 2 and offset 6, the left read is 2 - 6 + 8 = 4 and the right one 5.
int32_t InterleavedStereoDelay::cellOf(int32_t offsetCells, bool nextCell) const noexcept {
    int32_t cell = writeIndex - offsetCells + (nextCell ? 1 : 0);
    if (cell < 0)
        cell += static_cast<int32_t>(line.size());
    return cell;
}

bool InterleavedStereoDelay::beginBlock(float** inputs, float** outputs, int frames, uint64_t* status, int offset,
                                        uint64_t& entry, bool& moving) noexcept {
    if (frames <= 0)
        return false;
    if (line.empty()) {
        passStereoInput(inputs, outputs, frames, offset);
        return false;
    }
    if (clearRequest) {
        clearRequest = false;
        std::fill(line.begin(), line.end(), 0.0f);
    }
    moving = changeCount != appliedChangeCount || crossfade != 0.0f;
    entry = status != nullptr ? *status : 0;
    if (status != nullptr) {
        if (!continueTail(entry, frames)) {
            *status |= kOutputSilent;
            // A pending offset change or running crossfade is still rendered after the tail has
            // ended, so it can finish during silence.
            if (!moving)
                return false;
        }
    }
    return true;
}

// Does not advance inputFade itself, except to snap it to 1 once the step falls below 1e-6.
float InterleavedStereoDelay::inputFadeStep() noexcept {
    float fadeStep = (1.0f - inputFade) * smoothingCoefficient;
    if (std::fabs(fadeStep) < 1e-6f) {
        inputFade = 1.0f;
        fadeStep = 0.0f;
    }
    return fadeStep;
}

void InterleavedStereoDelay::endBlock(uint64_t entry, float** outputs, int frames, uint64_t* status,
                                      int offset) noexcept {
    if (status != nullptr) {
        *status &= ~kOutputSilent;
        keepTailWhileSounding(entry, outputs, frames, offset, tailCounter, tailLength);
    }
}

} // namespace Vantor::Q6Z
