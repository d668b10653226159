#pragma once
// The twelve-mode filter on a fake instrument, started with one shared voice whose blocks are
// rendered in place; the voice types by their three options.
#include <memory>
#include <string>
#include <vector>

#include "dsp/core/kernels/XPanderFilter.h"
#include "engine/modules/filters/XPanderFilterEffect.h"
#include "engine/modules/filters/XPanderFilterVoice.h"
#include "framework/core/VoiceManager.h"
#include "tests/support/engine/ModuleTestDoubles.h"

namespace zorv::test {

template <int OS, int A, int D>
using XPanderCore = Halvern::Dsp::XPanderFilter<OS, A, D, Halvern::Dsp::StereoFloat>;
template <int OS, int A, int D>
using XPanderVoice = Dvk::Filter::XPanderFilterEffect::Voice<XPanderCore<OS, A, D>>;

struct XPanderRig {
    FakeInstrument instrument;
    std::unique_ptr<Dvk::Filter::XPanderFilterEffect> module;

    explicit XPanderRig(float rate = 44100.0f) {
        instrument.instance->sampleRate = rate;
        module = std::make_unique<Dvk::Filter::XPanderFilterEffect>(&instrument, "Filter");
        module->start();
    }
    ~XPanderRig() { module->stop(); }

    Dvk::Filter::XPanderFilterEffect::DvkXPanderFilterSettings& settings() { return module->getXPanderSettings(); }

    // The module's one shared voice, started with the module's parameters (null without one).
    Dvk::DvkPlugin::DvkVoice* startVoice() {
        module->setProcessingLevelRaw(1);
        module->rebuildVoices(false, false);
        module->noteOn(0, 60, 100);
        Halvern::IVoiceManager* manager = module->getCurrentVoiceManager();
        return manager != nullptr ? static_cast<Dvk::DvkPlugin::DvkVoice*>(manager->getActiveVoice(0)) : nullptr;
    }
    template <int OS = 2, int A = 0, int D = 0>
    XPanderVoice<OS, A, D>* start() {
        return dynamic_cast<XPanderVoice<OS, A, D>*>(startVoice());
    }

    // Renders the two channels in place.
    static void render(Dvk::DvkPlugin::DvkVoice& voice, std::vector<float>& left, std::vector<float>& right) {
        float* io[2] = {left.data(), right.data()};
        voice.render(io, io, 0, static_cast<int32_t>(left.size()));
    }
    // The same samples on both channels; the left channel out.
    static std::vector<float> render(Dvk::DvkPlugin::DvkVoice& voice, std::vector<float> samples) {
        std::vector<float> right = samples;
        render(voice, samples, right);
        return samples;
    }
};

} // namespace zorv::test
