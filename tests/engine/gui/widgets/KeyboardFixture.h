#pragma once
// The playing widgets on a real engine whose description has no MIDI output (as the factory
// pack's): what the widgets send to the hub is recorded, keyboard states of the engine are
// handed to the hub as the editor idle does, and the engine renders blocks for pitch checks.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "engine/model/PluginEvents.h"
#include "framework/core/KeyboardStateMidiProcessor.h"
#include "tests/engine/gui/panels/PanelFixture.h"
#include "tests/support/PitchMeter.h"

namespace zorv::test {

class KeyboardFixture : public PanelFixture {
protected:
    void SetUp() override {
        description.setState(engineTestDescription(true, false, R"(, "hasMidiOut": false)"));
        PanelFixture::SetUp();
        initRoot("{}");  // a root without a grid keeps its children where they are
        hub = engine->getPluginEvents();
        ASSERT_NE(hub, nullptr);
        recorder.addCallback(hub->uiNoteOn, [this](uint8_t n, uint8_t v, uint8_t c, bool host) {
            sent.push_back("note " + std::to_string(n) + " " + std::to_string(v) + " " + std::to_string(c) +
                           (host ? " host" : ""));
        });
        recorder.addCallback(hub->uiController, [this](uint8_t n, uint8_t v, uint8_t c, bool host) {
            sent.push_back("cc " + std::to_string(n) + " " + std::to_string(v) + " " + std::to_string(c) +
                           (host ? " host" : ""));
        });
        recorder.addCallback(hub->uiPitchBend, [this](float value, uint8_t c, bool host) {
            sent.push_back("bend " + std::to_string(static_cast<int>(value * 16384.0f)) + " " + std::to_string(c) +
                           (host ? " host" : ""));
        });
    }
    void TearDown() override {
        recorder.clearCallbacks();
        PanelFixture::TearDown();
    }

    // Shows the engine a keyboard state with these (note, velocity) pairs held.
    void showHeld(std::initializer_list<std::pair<int, int>> notes) {
        Halvern::MidiKeyboardState state;
        for (const auto& [note, velocity] : notes)
            state.setKey(note, velocity);
        hub->keyboardStateChanged.raise(state);
    }

    // Renders `blocks` blocks of 512 frames; the left channel.
    std::vector<float> renderBlocks(int blocks) {
        if (!resumed) {
            AEffect* effect = engine->getAeffect();
            effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
            resumed = true;
        }
        std::vector<float> signal, left(512), right(512);
        float* outputs[] = {left.data(), right.data()};
        for (int block = 0; block < blocks; ++block) {
            engine->processReplacing(nullptr, outputs, 512);
            signal.insert(signal.end(), left.begin(), left.end());
        }
        return signal;
    }
    // The pitch of a rendered held note in cents from `hz` (NAN when no pitch was found).
    static double centsFrom(const std::vector<float>& signal, double hz) {
        const auto result = PitchMeter(44100.0).measure(signal.data() + 8192, signal.size() - 8192);
        return result.valid ? 1200.0 * std::log2(result.hz / hz) : NAN;
    }

    Dvk::PluginEvents* hub = nullptr;
    Halvern::ScopedCallbacksHolder recorder;
    std::vector<std::string> sent;
    bool resumed = false;
};

} // namespace zorv::test
