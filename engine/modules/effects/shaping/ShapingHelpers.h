#pragma once
// Pieces the shaping effects share: the per-sample step and the end-of-block settle of the
// dry/wet amount that DvkEffect::VoiceWithDryWetDezipper holds, and the readers of their
// settings members.
//
// The dry/wet law is the Dezipper's (engine/model/Dezipper.h): while unsettled each sample
// moves current = target + (current - target) x coefficient; after a block the value snaps to
// the target once it is nearer than the threshold, else it is flushed of denormals.
//
// Threading: the dry/wet helpers run on the audio thread inside a voice's render; the settings
// readers on the thread that applies a state.

#include <picojson.h>

#include <atomic>
#include <cmath>

#include "engine/model/SettingsValues.h"
#include "framework/core/JsonHelpers.h"

namespace Dvk::Fx {

// The dry/wet amount of this sample.
template <class Voice>
inline float stepDryWet(Voice& voice) noexcept {
    if (voice.dryWetSettled)
        return voice.dryWetTarget;
    voice.dryWet = voice.dryWetTarget + (voice.dryWet - voice.dryWetTarget) * voice.dryWetCoefficient;
    return voice.dryWet;
}

// After each block (also one of 0 frames).
template <class Voice>
inline void settleDryWet(Voice& voice) noexcept {
    if (voice.dryWetSettled)
        return;
    if (voice.dryWetThreshold > std::fabs(voice.dryWetTarget - voice.dryWet)) {
        voice.dryWetSettled = true;
        voice.dryWet = voice.dryWetTarget;
    } else {
        voice.dryWet = (voice.dryWet + 1e-24f) - 1e-24f;
    }
}

// A finite number member into an atomic float; anything else keeps the field as it is.
inline void readSettingFloat(const picojson::value& object, const char* key, std::atomic<float>& field) {
    float value = 0.0f;
    if (readFiniteFloat(object, key, value))
        field.store(value, std::memory_order_relaxed);
}

// A boolean member into an atomic flag; another JSON type keeps the field as it is.
inline void readSettingBool(const picojson::value& object, const char* key, std::atomic<bool>& field) {
    const picojson::value* member = Halvern::jsonMember(object, key);
    if (member != nullptr && member->is<bool>())
        field.store(member->get<bool>(), std::memory_order_relaxed);
}

} // namespace Dvk::Fx
