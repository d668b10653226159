#include "dsp/core/helpers/CrossfadeDelay.h"

#include <algorithm>

namespace Vantor::Q6Z {

void CrossfadeDelay::setup(float sampleRate, float seconds) {
    const auto newLength = static_cast<int32_t>(seconds * sampleRate);
    if (newLength > 0 && static_cast<size_t>(newLength) != buffer.size())
        buffer.assign(static_cast<size_t>(newLength), 0.0f);
    // The length follows the buffer actually held: a set-up to no length keeps the buffer it has,
    // and a length of 0 or below would let the write index run past it.
    lengthSamples = static_cast<int32_t>(buffer.size());
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    writeIndex = 0;
    step = 1.0f / (sampleRate * 0.02f);
    position = 0.0f;
    // Delays kept from a longer buffer are brought inside this one.
    const float longest = static_cast<float>(std::max(lengthSamples - 1, 0));
    requested = std::min(requested, longest);
    previous = std::min(previous, longest);
    current = requested;
}

void CrossfadeDelay::clear() noexcept {
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    position = 0.0f;
    current = requested;
}

float CrossfadeDelay::push(float x, float delay) noexcept {
    // Before the first set-up there is no buffer to write: silence.
    if (lengthSamples < 1)
        return 0.0f;
    // A delay beyond the buffer would leave a tap outside it after its one wrap.
    requested = std::clamp(delay, 0.0f, static_cast<float>(lengthSamples - 1));
    position += step;
    if (position > 1.0f) {
        position = 0.0f;
        previous = current;
        current = requested;
    }
    buffer[static_cast<size_t>(writeIndex)] = x;
    const auto tap = [this](float d) {
        int32_t t = static_cast<int32_t>(static_cast<float>(writeIndex) - d);
        if (t < 0)
            t += lengthSamples;
        return buffer[static_cast<size_t>(t)];
    };
    // A linear fade from the previous tap to the current one.
    const float out = (1.0f - position) * tap(previous) + position * tap(current);
    if (++writeIndex >= lengthSamples)
        writeIndex = 0;
    return out;
}

} // namespace Vantor::Q6Z
