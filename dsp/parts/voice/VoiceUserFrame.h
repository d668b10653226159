#pragma once
// Helpers shared by the voice-user instruments (an xrDSP that takes its voices from the
// patch's pool through Q6VoiceUser): the observer's grant for a new note, the instrument's state
// in a pooled voice's payload, and a full phase wrap into -1..+1.
//
// Threading: called from the thread that processes the patch; nothing here allocates or locks.

#include "dsp/core/base/Q6Processor.h"
#include "dsp/parts/voice/Q6VoiceManager.h"
#include "dsp/parts/voice/Q6VoiceUser.h"

#include <cmath>
#include <cstdint>
#include <new>
#include <type_traits>

namespace Vantor::Q6Z {

// Asks the observer to start a note (event 4; it answers 1 to grant). Without an observer no
// note starts.
inline bool voiceStartGranted(xrDSP& instrument) noexcept {
    xrObserver* observer = instrument.getObserver();
    if (observer == nullptr)
        return false;
    int32_t granted = 0;
    observer->notify(&instrument, 4, 0, &granted, sizeof granted, 0.0f);
    return granted == 1;
}

// True when the user's pool gives every voice room for a `State` behind the header: a pool built
// for smaller voices cannot hold this instrument's notes, which are then dropped.
template <class State>
bool poolFits(const Q6VoiceUser& user) noexcept {
    const Q6VoiceManager* manager = user.getVoiceManager();
    return manager != nullptr && manager->getVoiceSize() >= Q6Voice::kHeaderSize + sizeof(State);
}

// The instrument state of a voice: `startState` builds it at note-on, `voiceState` reads it.
template <class State>
State* startState(Q6Voice* voice) noexcept {
    static_assert(std::is_trivially_destructible_v<State> && alignof(State) <= 32);
    return ::new (static_cast<void*>(voice->payload())) State{};
}
template <class State>
State* voiceState(Q6Voice* voice) noexcept {
    return std::launder(reinterpret_cast<State*>(voice->payload()));
}

// A phase of width 2 brought into -1..+1 whatever its size: one floor instead of a repeated
// subtraction, so an increment above 2 (a pitch above the sample rate) neither leaves the range
// nor costs a long loop.
inline float wrapPhase(float phase) noexcept {
    if (phase <= 1.0f && phase >= -1.0f)
        return phase;
    if (!std::isfinite(phase))
        return 0.0f;
    return phase - 2.0f * std::floor((phase + 1.0f) * 0.5f);
}

} // namespace Vantor::Q6Z
