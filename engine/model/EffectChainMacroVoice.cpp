/*
 * Tracks the child voices of a container voice in three fixed arrays, each with its own count.
 * Starting fills the effect list, releasing empties all three, and lookup asks each child in turn,
 * so a child that is itself a container can answer for its own children.
 */
#include "engine/model/EffectChainMacroVoice.h"

#include "engine/model/DvkEffectsStack.h"

namespace Dvk {

MacroVoiceBase::~MacroVoiceBase() = default;

// Ignores a null voice, so the result of a failed start can be passed straight in.
void MacroVoiceBase::addChild(List list, DvkPlugin::DvkVoice* voice) noexcept {
    if (voice == nullptr || counts[list] >= kMaxChildVoices)
        return;
    children[list][static_cast<size_t>(counts[list]++)] = voice;
}

void MacroVoiceBase::startChildVoices(int32_t note, int32_t velocity, int32_t channel,
                                      Halvern::IVoice* parent) noexcept {
    EffectsStack* stack = getChildEffectsStack();
    if (stack == nullptr)
        return;
    // Room is tested before startVoice, since addChild would drop a voice that is already running
    // and releaseChildVoices could then never reach it.
    stack->forEachChild([&](DvkEffect* effect) {
        if (counts[kEffects] >= kMaxChildVoices)
            return;
        addChild(kEffects, static_cast<DvkPlugin::DvkVoice*>(effect->startVoice(note, velocity, channel, parent)));
    });
}

void MacroVoiceBase::releaseChildVoices() noexcept {
    for (int32_t list = 0; list < kNumLists; ++list) {
        // Each release removes the child through onChildFreed; take from the end.
        while (counts[list] > 0) {
            // The child leaves the list and loses its container before release, so the loop ends
            // even if the release does not call removeChild.
            DvkPlugin::DvkVoice* child = children[list][static_cast<size_t>(counts[list] - 1)];
            --counts[list];
            child->container = nullptr;
            child->release();
        }
    }
}

// Compacts each list in place and keeps its order: removing B from A, B, C leaves A, C with a
// count of 2.
void MacroVoiceBase::removeChild(Halvern::IVoice* child) noexcept {
    for (int32_t list = 0; list < kNumLists; ++list) {
        int32_t kept = 0;
        for (int32_t i = 0; i < counts[list]; ++i)
            if (children[list][static_cast<size_t>(i)] != child)
                children[list][static_cast<size_t>(kept++)] = children[list][static_cast<size_t>(i)];
        counts[list] = kept;
    }
}

DvkPlugin::DvkVoice* MacroVoiceBase::findChildOfModule(int64_t serial) noexcept {
    for (int32_t list = 0; list < kNumLists; ++list)
        for (int32_t i = 0; i < counts[list]; ++i)
            if (DvkPlugin::DvkVoice* found = children[list][static_cast<size_t>(i)]->findVoiceOfModule(serial))
                return found;
    return nullptr;
}

} // namespace Dvk
