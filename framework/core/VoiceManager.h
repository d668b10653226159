#pragma once
// A voice manager whose pool is filled with voices of one type V at construction: the kind of
// manager every module builds (one voice for a module set to a single shared voice, else the
// count the module computes). All voices start free.
//
// V is constructed as V(owner, extra...) for each voice; it must derive from IVoice.
//
// Threading: see IVoiceManager. Construction allocates and belongs to the main thread.

#include <type_traits>

#include "framework/core/IVoiceManager.h"

namespace Halvern {

template <class V>
class VoiceManager : public IVoiceManager {
    static_assert(std::is_base_of<IVoice, V>::value, "VoiceManager holds IVoice types");

public:
    template <class Owner, class... Extra>
    VoiceManager(Owner* owner, int32_t numChannels, int32_t numVoices, const Extra&... extra)
        : IVoiceManager(numChannels, numVoices) {
        for (int32_t i = 0; i < getCapacity(); ++i)
            addPooledVoice(new V(owner, extra...));
    }

    V* getPooledVoiceAs(int32_t index) const noexcept {
        return static_cast<V*>(getPooledVoice(index));
    }
    V* getActiveVoiceAs(int32_t index) const noexcept {
        return static_cast<V*>(getActiveVoice(index));
    }
};

} // namespace Halvern
