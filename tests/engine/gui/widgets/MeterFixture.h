#pragma once
// The engine widgets on a real engine (PanelFixture.h): a root without a grid, two-colour frame
// strips written as skin bitmaps, the meter updater ticked by hand and blocks rendered with
// MIDI notes (the last two also as free functions for fixtures with an engine of their own).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/script/EngineVst.h"
#include "framework/gui/VuMetersUpdater.h"
#include "tests/engine/gui/panels/PanelFixture.h"

namespace zorv::test {

// The meter updater's refresh, as its timer runs it.
inline void tickMeters() {
    Halvern::VuMetersUpdater::instance()->refreshAll();
}

// Hands the given MIDI messages (three bytes each) to `engine`, then renders one 512-frame block;
// its left output is appended to `left`. Also for fixtures of their own engine.
inline void renderMidiBlock(Dvk::EngineVst& engine, const std::vector<std::vector<uint8_t>>& messages,
                            std::vector<float>& left) {
    std::vector<VstMidiEvent> midi(messages.size());
    std::vector<char> storage(sizeof(VstEvents) + messages.size() * sizeof(VstEvent*));
    auto* events = reinterpret_cast<VstEvents*>(storage.data());
    events->numEvents = static_cast<VstInt32>(messages.size());
    for (size_t i = 0; i < messages.size(); ++i) {
        midi[i].type = kVstMidiType;
        midi[i].byteSize = sizeof(VstMidiEvent);
        for (size_t b = 0; b < 3 && b < messages[i].size(); ++b)
            midi[i].midiData[b] = static_cast<char>(messages[i][b]);
        events->events[i] = reinterpret_cast<VstEvent*>(&midi[i]);
    }
    if (!messages.empty())
        engine.processEvents(events);
    std::vector<float> l(512), r(512);
    float* outputs[] = {l.data(), r.data()};
    engine.processReplacing(nullptr, outputs, 512);
    left.insert(left.end(), l.begin(), l.end());
}

class MeterFixture : public PanelFixture {
protected:
    void SetUp() override {
        PanelFixture::SetUp();
        initRoot("{}");
    }

    // A w × 2h strip: frame 0 (top) `empty`, frame 1 `full`; answers its path.
    std::string writeStrip(const std::string& relative, int w, int h, const zorv::gui::CColor& empty,
                           const zorv::gui::CColor& full) {
        const std::string path = temp.file(relative);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        zorv::gui::CBitmap bitmap(w, 2 * h);
        bitmap.getImage().clear({0, 0, w, h}, juce::Colour(empty.red, empty.green, empty.blue, empty.alpha));
        bitmap.getImage().clear({0, h, w, h}, juce::Colour(full.red, full.green, full.blue, full.alpha));
        EXPECT_TRUE(bitmap.writePng(path));
        return path;
    }

    static void tick() { tickMeters(); }

    // One 512-frame block, after the given MIDI messages (three bytes each); answers the
    // largest magnitude of the left output.
    float renderBlock(const std::vector<std::vector<uint8_t>>& messages = {}) {
        std::vector<float> left;
        renderMidiBlock(*engine, messages, left);
        float peak = 0.0f;
        for (float sample : left)
            peak = std::max(peak, std::abs(sample));
        return peak;
    }

    void resume() {
        AEffect* effect = engine->getAeffect();
        effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
    }
};

} // namespace zorv::test
