#pragma once
// A module of the routing effects built on a fake instrument, started with one shared voice,
// and blocks rendered through that voice in place.
#include <memory>
#include <string>
#include <vector>

#include "engine/model/DvkPluginVoice.h"
#include "engine/model/PluginEvents.h"
#include "framework/core/VoiceManager.h"
#include "tests/support/engine/ModuleTestDoubles.h"

namespace zorv::test {

template <class Module>
struct EffectVoiceRig {
    FakeInstrument instrument;
    std::unique_ptr<Module> module;

    // With `withHub`, the instrument's events are the engine's hub (deletion requests, level
    // changes) from before the module exists: modules keep the events they were built with.
    explicit EffectVoiceRig(const std::string& uid = "Fx", bool withHub = false) {
        if (withHub)
            instrument.events = std::make_unique<Dvk::PluginEvents>(instrument.instance.get());
        module = std::make_unique<Module>(&instrument, uid);
        module->start();
    }
    ~EffectVoiceRig() {
        if (module)
            module->stop();
    }

    // The module's one shared voice, started with the module's parameters.
    typename Module::Voice* startVoice() {
        module->setProcessingLevelRaw(1);
        module->rebuildVoices(false, false);
        module->noteOn(0, 60, 100);
        return static_cast<typename Module::Voice*>(module->getCurrentVoiceManager()->getActiveVoice(0));
    }

    // Renders `left` / `right` in place through the voice; answers the pair.
    static std::pair<std::vector<float>, std::vector<float>> render(Dvk::DvkPlugin::DvkVoice& voice,
                                                                    std::vector<float> left,
                                                                    std::vector<float> right) {
        float* io[2] = {left.data(), right.data()};
        voice.render(io, io, 0, static_cast<int32_t>(left.size()));
        return {std::move(left), std::move(right)};
    }
};

} // namespace zorv::test
