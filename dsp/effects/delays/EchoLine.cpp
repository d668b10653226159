#include "dsp/effects/delays/EchoLine.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z {

void EchoLine::allocate(float rate, float seconds) {
    const double frames = std::isfinite(rate) && rate > 0.0f ? std::floor(static_cast<double>(seconds) * rate) : 0.0;
    const auto size = static_cast<size_t>(2.0 * frames);
    if (size != line.size())
        line.assign(size, 0.0f);
    else
        std::fill(line.begin(), line.end(), 0.0f);
    writeIndex = 0;
}

void EchoLine::setTargetFrames(float leftFrames, float rightFrames) noexcept {
    const float longest = static_cast<float>(cells() / 2);
    const auto whole = [longest](float frames) {
        return static_cast<int32_t>(std::clamp(std::isfinite(frames) ? frames : 0.0f, 0.0f, longest));
    };
    targetLeft = 2 * whole(leftFrames);
    targetRight = 2 * whole(rightFrames) - 1;
}

int32_t EchoLine::readCell(int32_t offsetCells) const noexcept {
    int32_t cell = writeIndex - offsetCells;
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
