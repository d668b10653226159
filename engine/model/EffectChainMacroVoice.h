#pragma once
// Dvk::MacroVoiceBase: the child voices of a container voice (an effect chain's or bus's voice),
// in three lists: source, effect and modulator voices. The container asks its racks for child
// voices when it starts (`startChildVoices`) and releases them when it is freed.
//
// This is the part of the layer's macro voice that effect chains need: the effect list, filled
// from the chain's effects stack in rack order. The source and modulator lists stay empty until
// chains hold modulators (their racks belong to the modulator kind).
//
// Threading: audio thread. The lists have a fixed capacity and never allocate; a child beyond
// the capacity is not started.

#include <array>
#include <cstdint>

#include "engine/model/DvkPlugin.h"

namespace Dvk {

class EffectsStack;

class MacroVoiceBase {
public:
    static constexpr int32_t kMaxChildVoices = 64;
    enum List : int32_t { kSources = 0, kEffects = 1, kModulators = 2, kNumLists = 3 };

    virtual ~MacroVoiceBase();

    // The container's effects stack (none: no effect children).
    virtual EffectsStack* getChildEffectsStack() const noexcept = 0;

    // Starts a voice of every effect of the stack, in rack order, with `parent` as container.
    void startChildVoices(int32_t note, int32_t velocity, int32_t channel, Halvern::IVoice* parent) noexcept;
    // Releases every child voice (they tell the container through onChildFreed, which removes them).
    void releaseChildVoices() noexcept;
    // Removes the child from all three lists.
    void removeChild(Halvern::IVoice* child) noexcept;
    // The child voice of the module with the serial, or none.
    DvkPlugin::DvkVoice* findChildOfModule(int64_t serial) noexcept;

    int32_t getNumChildren(List list) const noexcept { return counts[list]; }
    DvkPlugin::DvkVoice* getChild(List list, int32_t index) const noexcept { return children[list][static_cast<size_t>(index)]; }

    // Calls f (DvkVoice&) on each child of the lists, modulators, effects, then sources.
    template <typename F>
    void forEachChild(F&& f) noexcept {
        for (int32_t list : {kModulators, kEffects, kSources})
            for (int32_t i = 0; i < counts[list]; ++i)
                f(*children[list][static_cast<size_t>(i)]);
    }

protected:
    void addChild(List list, DvkPlugin::DvkVoice* voice) noexcept;

private:
    std::array<std::array<DvkPlugin::DvkVoice*, kMaxChildVoices>, kNumLists> children{};
    std::array<int32_t, kNumLists> counts{};
};

} // namespace Dvk
