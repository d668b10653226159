#include "engine/script/PresetSwitchFade.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "framework/core/MainThread.h"

namespace Dvk {

namespace {

// The gain at a ramp position: a raised cosine, flat at both ends.
float rampGain(float position) noexcept {
    return 0.5f - 0.5f * std::cos(3.14159265f * position);
}

} // namespace

void PresetSwitchFade::apply(float** outputs, int32_t channels, int32_t frames, double sampleRate) noexcept {
    if (!Halvern::isMainThread())
        offMainBlocks.fetch_add(1, std::memory_order_release);
    int32_t s = state.load(std::memory_order_acquire);
    if (s == Open || frames <= 0 || outputs == nullptr)
        return;
    const float step = static_cast<float>(1.0 / std::max(1.0, kFadeSeconds * sampleRate));
    for (int32_t k = 0; k < frames; ++k) {
        if (s == FadingOut) {
            ramp = std::max(0.0f, ramp - step);
            if (ramp == 0.0f) {
                s = Silent;
                // Only a fade still asked for turns silent (the main thread may have reopened).
                int32_t expected = FadingOut;
                if (!state.compare_exchange_strong(expected, Silent, std::memory_order_acq_rel))
                    s = expected;
            }
        } else if (s == FadingIn) {
            ramp = std::min(1.0f, ramp + step);
            if (ramp == 1.0f) {
                int32_t expected = FadingIn;
                state.compare_exchange_strong(expected, Open, std::memory_order_acq_rel);
                s = Open;
            }
        }
        gain = s == Silent ? 0.0f : rampGain(ramp);
        for (int32_t c = 0; c < channels; ++c)
            if (outputs[c] != nullptr)
                outputs[c][k] *= gain;
    }
}

bool PresetSwitchFade::fadeOut(double blockSeconds) {
    state.store(FadingOut, std::memory_order_release);
    // Blocks arrive at least this often while a host processes (a slow block, a busy machine).
    const auto patience = std::chrono::duration<double>(std::max(getLeastPatience(), 3.0 * blockSeconds) + kFadeSeconds);
    uint64_t seen = offMainBlocks.load(std::memory_order_acquire);
    const auto start = std::chrono::steady_clock::now();
    auto lastProgress = start;
    for (;;) {
        if (state.load(std::memory_order_acquire) == Silent)
            return true;
        const uint64_t now = offMainBlocks.load(std::memory_order_acquire);
        const auto time = std::chrono::steady_clock::now();
        if (now != seen) {
            seen = now;
            lastProgress = time;
        } else if (time - lastProgress > patience || seen == 0) {
            return false; // nobody processes on another thread: nothing to fade
        }
        // Blocks that arrive without outputs never fade: the load waits no longer than a few.
        if (time - start > 4.0 * patience)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void PresetSwitchFade::reopen() noexcept {
    int32_t expected = FadingOut;
    if (state.compare_exchange_strong(expected, FadingIn, std::memory_order_acq_rel))
        return;
    expected = Silent;
    state.compare_exchange_strong(expected, FadingIn, std::memory_order_acq_rel);
}

} // namespace Dvk
