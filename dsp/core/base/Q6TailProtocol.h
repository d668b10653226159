#pragma once
// The silence and tail protocol of library effects, through the status word of process:
// bit 0 set by the caller says the input is silent; bit 1 set by the effect says its output is.
//
// Threading: audio thread (inside process).

#include <cstdint>

namespace Vantor::Q6Z {

inline constexpr uint64_t kInputSilent = 1;
inline constexpr uint64_t kOutputSilent = 2;

// Answers true when the output is silent: the input is flagged silent and the tail has run
// out. Otherwise counts the tail down (silent input) or restarts it, and clears bit 1.
inline bool outputFallsSilent(uint64_t* status, int frames, int64_t& tailCounter, int64_t tailLength) noexcept {
    if (status == nullptr)
        return false;
    if ((*status & kInputSilent) != 0) {
        if (tailCounter <= 0) {
            *status |= kOutputSilent;
            return true;
        }
        tailCounter -= frames;
    } else {
        tailCounter = tailLength;
    }
    *status &= ~kOutputSilent;
    return false;
}

} // namespace Vantor::Q6Z
