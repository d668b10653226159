#pragma once
// The engine widgets on a real engine (PanelFixture.h): a root without a grid, two-colour frame
// strips written as skin bitmaps, the meter updater ticked by hand and blocks rendered with
// MIDI notes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/gui/VuMetersUpdater.h"
#include "tests/engine/gui/panels/PanelFixture.h"

namespace zorv::test {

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

    static void tick() { Halvern::VuMetersUpdater::instance()->refreshAll(); }

    // One 512-frame block, after the given MIDI messages (three bytes each); answers the
    // largest magnitude of the left output.
    float renderBlock(const std::vector<std::vector<uint8_t>>& messages = {}) {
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
            engine->processEvents(events);
        std::vector<float> left(512), right(512);
        float* outputs[] = {left.data(), right.data()};
        engine->processReplacing(nullptr, outputs, 512);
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
