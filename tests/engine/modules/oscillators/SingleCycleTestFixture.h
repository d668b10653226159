#pragma once
// A single-cycle oscillator inside the module test doubles (48 kHz instance with a hand-driven
// main timer), with a stand-in for what the layer voice does before each render (the pitch
// hook) and helpers to load spectra and render notes.

#include <gtest/gtest.h>

#include <picojson.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "engine/modules/oscillators/SingleCycleOsc.h"
#include "engine/modules/oscillators/SingleCycleVoice.h"
#include "tests/support/engine/ModuleTestDoubles.h"

namespace zorv::test {

using Dvk::Osc::SingleCycleOsc;
using ScVoice = Dvk::Osc::SingleCycleOsc::Voice;

// A module state with the given bins (bin -> level; phases 0.5, cosine) and plug-in settings.
inline picojson::value spectrumState(const std::map<int, float>& bins, const std::string& settingsJson = "{}") {
    picojson::array levels(SingleCycleOsc::kNumBins, picojson::value(0.0));
    picojson::array phases(SingleCycleOsc::kNumBins, picojson::value(0.5));
    for (const auto& [bin, level] : bins)
        levels[static_cast<size_t>(bin)] = picojson::value(static_cast<double>(level));
    picojson::value settings;
    picojson::parse(settings, settingsJson);
    picojson::object state;
    state["levels"] = picojson::value(levels);
    state["phases"] = picojson::value(phases);
    state["pluginSettings"] = settings;
    return picojson::value(state);
}

struct SingleCycleFixture : ::testing::Test {
    FakeInstrument instrument;
    FakeLayer layer{&instrument};
    SingleCycleOsc osc{&instrument, "SC"};
    static constexpr double kRate = 48000.0;

    void SetUp() override {
        osc.start();
        osc.setLayer(&layer);
        osc.setProcessingLevelRaw(0);
        osc.rebuildVoices(false, false);
    }

    // Loads a cosine (bin 1 only) with the given settings.
    void loadCosine(const std::string& settingsJson = "{}") {
        ASSERT_TRUE(osc.setProgramState(spectrumState({{1, 1.0f}}, settingsJson), true));
    }

    ScVoice* newestVoice() {
        Halvern::IVoiceManager* manager = osc.getCurrentVoiceManager();
        if (manager == nullptr || manager->getNumActiveVoices() == 0)
            return nullptr;
        return static_cast<ScVoice*>(manager->getActiveVoice(manager->getNumActiveVoices() - 1));
    }

    ScVoice* play(int note) {
        osc.noteOn(0, note, 100);
        return newestVoice();
    }

    // What the layer voice does before rendering: a voice whose pitch is marked gets the
    // key-tracked note through the pitch hook.
    void updatePitches() {
        osc.forEachActiveVoice([](Dvk::DvkPlugin::DvkVoice& v) {
            auto& voice = static_cast<ScVoice&>(v);
            if (voice.pitchDirty) {
                voice.pitchDirty = false;
                voice.setTrackedNote(voice.computeKeytrack(static_cast<float>(voice.note)));
            }
        });
    }

    // Renders `frames` samples of every active voice in blocks; answers the left channel.
    std::vector<float> render(int frames, int block = 64, std::vector<float>* right = nullptr) {
        std::vector<float> left(static_cast<size_t>(frames)), other(static_cast<size_t>(frames));
        for (int at = 0; at < frames; at += block) {
            updatePitches();
            float* outputs[2] = {left.data(), other.data()};
            osc.processVoices(nullptr, outputs, at, std::min(block, frames - at));
        }
        if (right != nullptr)
            *right = other;
        return left;
    }

    static float peak(const std::vector<float>& x) {
        float p = 0.0f;
        for (float v : x)
            p = std::max(p, std::fabs(v));
        return p;
    }
};

} // namespace zorv::test
