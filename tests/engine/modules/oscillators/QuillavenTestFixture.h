#pragma once
// A Quillaven oscillator inside the module test doubles (48 kHz instance), with the pitch hook
// the layer voice runs before each render and a block renderer.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/modules/oscillators/QuillavenOsc.h"
#include "engine/modules/oscillators/QuillavenVoice.h"
#include "tests/support/engine/ModuleTestDoubles.h"

namespace zorv::test {

using Dvk::Osc::QuillavenOsc;
using QvVoice = Dvk::Osc::QuillavenOsc::Voice;

struct QuillavenFixture : ::testing::Test {
    FakeInstrument instrument;
    FakeLayer layer{&instrument};
    QuillavenOsc osc{&instrument, "QV"};
    static constexpr double kRate = 48000.0;

    void SetUp() override {
        osc.start();
        osc.setLayer(&layer);
        osc.setProcessingLevelRaw(0);
        osc.rebuildVoices(false, false);
    }

    QvVoice* play(int note) {
        osc.noteOn(0, note, 100);
        Halvern::IVoiceManager* manager = osc.getCurrentVoiceManager();
        if (manager == nullptr || manager->getNumActiveVoices() == 0)
            return nullptr;
        return static_cast<QvVoice*>(manager->getActiveVoice(manager->getNumActiveVoices() - 1));
    }

    void updatePitches() {
        osc.forEachActiveVoice([](Dvk::DvkPlugin::DvkVoice& v) {
            auto& voice = static_cast<QvVoice&>(v);
            if (voice.pitchDirty) {
                voice.pitchDirty = false;
                voice.setTrackedNote(voice.computeKeytrack(static_cast<float>(voice.note)));
            }
        });
    }

    std::vector<float> render(int frames, int block = 64) {
        std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
        for (int at = 0; at < frames; at += block) {
            updatePitches();
            float* outputs[2] = {left.data(), right.data()};
            osc.processVoices(nullptr, outputs, at, std::min(block, frames - at));
        }
        return left;
    }
};

} // namespace zorv::test
