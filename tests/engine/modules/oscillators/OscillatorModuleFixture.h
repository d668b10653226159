#pragma once
// An oscillator module inside the module test doubles (48 kHz instance), with a stand-in for
// what the layer voice does before each render (the pitch hook), the newest voice of a note and
// a block renderer. The oscillators' fixtures (QuillavenFixture, SingleCycleFixture) build on it.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/support/engine/ModuleTestDoubles.h"

namespace zorv::test {

template <class Osc>
struct OscillatorModuleFixture : ::testing::Test {
    using Voice = typename Osc::Voice;

    FakeInstrument instrument;
    FakeLayer layer{&instrument};
    Osc osc;
    static constexpr double kRate = 48000.0;

    explicit OscillatorModuleFixture(const char* name) : osc{&instrument, name} {}

    void SetUp() override {
        osc.start();
        osc.setLayer(&layer);
        osc.setProcessingLevelRaw(0);
        osc.rebuildVoices(false, false);
    }

    Voice* newestVoice() {
        Halvern::IVoiceManager* manager = osc.getCurrentVoiceManager();
        if (manager == nullptr || manager->getNumActiveVoices() == 0)
            return nullptr;
        return static_cast<Voice*>(manager->getActiveVoice(manager->getNumActiveVoices() - 1));
    }

    Voice* play(int note) {
        osc.noteOn(0, note, 100);
        return newestVoice();
    }

    // What the layer voice does before rendering: a voice whose pitch is marked gets the
    // key-tracked note through the pitch hook.
    void updatePitches() {
        osc.forEachActiveVoice([](Dvk::DvkPlugin::DvkVoice& v) {
            auto& voice = static_cast<Voice&>(v);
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
};

} // namespace zorv::test
