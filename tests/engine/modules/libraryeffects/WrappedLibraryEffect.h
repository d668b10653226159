#pragma once
// A wrapped library effect (Dvk::DvkQ6Effect<T>) at 44.1 kHz with its voice started, behind one
// interface whatever its class: the family tests walk tables of effects through it, setting
// parameters on the module or its voice and rendering in place in blocks, as a rack does.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/modules/libraryeffects/Q6EffectModule.h"
#include "tests/engine/modules/effects/EffectVoiceRig.h"
#include "tests/support/LibraryEffectRig.h"

namespace zorv::test {

class AnyWrappedEffect {
public:
    explicit AnyWrappedEffect(size_t block) : blockSize(block) {}
    virtual ~AnyWrappedEffect() = default;
    virtual Dvk::DvkQ6EffectBase& module() = 0;
    virtual Dvk::DvkPlugin::DvkVoice& voice() = 0;

    // Renders `signal` in place through the module's voices in blocks of `block` (0: the
    // effect's own block size).
    StereoSignal run(StereoSignal signal, size_t block = 0) {
        const size_t step = block > 0 ? block : blockSize;
        for (size_t done = 0; done < signal.frames(); done += step) {
            const auto frames = static_cast<int32_t>(std::min(step, signal.frames() - done));
            float* io[2] = {signal.left.data() + done, signal.right.data() + done};
            module().processVoices(io, io, 0, frames);
        }
        return signal;
    }

private:
    size_t blockSize;
};

// Its rig stays reachable for tests that read the class or the instrument behind it.
template <class T>
struct WrappedEffectOf final : AnyWrappedEffect {
    explicit WrappedEffectOf(size_t block) : AnyWrappedEffect(block) {
        rig.module->setSampleRate(44100.0f);
        started = rig.startVoice();
    }
    Dvk::DvkQ6EffectBase& module() override { return *rig.module; }
    Dvk::DvkPlugin::DvkVoice& voice() override { return *started; }

    EffectVoiceRig<Dvk::DvkQ6Effect<T>> rig;
    Dvk::DvkPlugin::DvkVoice* started = nullptr;
};

// The maker a family table stores: wrappedEffectOf<T> (blocks of 64) or wrappedEffectOf<T, 128>.
template <class T, size_t Block = 64>
std::unique_ptr<AnyWrappedEffect> wrappedEffectOf() {
    return std::make_unique<WrappedEffectOf<T>>(Block);
}

// A row's default text, as a family table lists it.
struct ProbeText {
    int32_t index;
    const char* text;
};

} // namespace zorv::test
