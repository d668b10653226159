// The string articulation: choosing the string of each note, swallowing notes on no string,
// the reset timer, its settings, and the rendered split of notes over the layers of each string.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "engine/modules/midiplayers/MidiLayerGroupFilter.h"
#include "engine/modules/midiplayers/StringArticulation.h"
#include "tests/engine/instrument/LayerAudioFixture.h"
#include "tests/engine/modules/midiplayers/MidiPlayerTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/engine/ModuleTestDoubles.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using Dvk::Midi::MidiLayerGroupFilter;
using Dvk::Midi::MidiStringArticulation;
using namespace zorv::test;

struct MidiStringArticulationTest : ::testing::Test {
    FakeInstrument instrument;
    MidiStringArticulation strings{&instrument, "Strings"};

    void SetUp() override { startPlayer(strings); }
    void TearDown() override { strings.stop(); }
    void settings(const std::string& json) {
        picojson::value value;
        std::string error;
        ASSERT_TRUE(Halvern::parseJson(json, value, error));
        strings.getStringSettings().setState(value);
    }
    bool play(uint8_t note, uint8_t velocity = 100) { return strings.processMidiEvent(noteOnEvent(note, velocity)); }
    std::string group() const { return std::string(strings.getGroupValue()); }
    MidiStringArticulation::Voice* voice() {
        return static_cast<MidiStringArticulation::Voice*>(strings.getCurrentVoiceManager()->getActiveVoice(0));
    }
};

TEST_F(MidiStringArticulationTest, IdentityAndDefaults) {
    EXPECT_EQ(strings.getTypeId(), "@MidiStringArticulation");
    EXPECT_EQ(strings.getDisplayName(), "String Articulation");
    EXPECT_EQ(strings.getNumParameters(), 6);
    EXPECT_EQ(strings.getParameterName(5), "Unused");
    picojson::value state;
    strings.getStringSettings().getState(state);
    EXPECT_EQ(state.serialize(), R"({"articulation":["E","A","D","G"],"notes":[28,33,38,43],"resetMs":750})");
}

TEST_F(MidiStringArticulationTest, ChoosesTheNearestStringToTheLastFret) {
    struct Step {
        uint8_t note;
        bool passes;
        const char* group;
        int32_t string;
    };
    const Step steps[] = {
        {40, true, "E", 0},   // frets 12, 7, 2: E at distance 0
        {45, true, "A", 1},   // frets 17, 12, 7, 2 from 12: A
        {27, false, "A", 1},  // below every string: swallowed, nothing changes
        {67, false, "A", 1},  // fret 24 on G: on no string
        {66, true, "G", 3},   // only on G (fret 23)
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(static_cast<int>(s.note));
        EXPECT_EQ(play(s.note), s.passes);
        EXPECT_EQ(group(), s.group);
        EXPECT_EQ(strings.getCurrentString(), s.string);
    }
    // Velocity 0 and other events pass without changing anything.
    EXPECT_TRUE(play(28, 0));
    EXPECT_TRUE(strings.processMidiEvent(noteOffEvent(28)));
    EXPECT_EQ(strings.getCurrentString(), 3);
    strings.forgetPosition();
    EXPECT_TRUE(play(28));  // only E (fret 0)
    EXPECT_EQ(group(), "E");
}

TEST_F(MidiStringArticulationTest, TiesGoToTheLowerStringAndUnnamedStringsKeepTheGroup) {
    settings(R"({"notes": [30, 26], "articulation": ["X", "Y"]})");
    EXPECT_TRUE(play(40));  // frets 10 and 14, both 2 from 12
    EXPECT_EQ(group(), "X");

    settings(R"({"articulation": ["E", "A"]})");
    strings.forgetPosition();
    EXPECT_TRUE(play(40));
    EXPECT_EQ(group(), "E");
    EXPECT_TRUE(play(50));  // D at fret 12: string 2 has no name
    EXPECT_EQ(strings.getCurrentString(), 2);
    EXPECT_EQ(group(), "E");
}

TEST_F(MidiStringArticulationTest, SettingsKeepDefaultsForMissingOrIllTypedKeys) {
    struct Case {
        const char* json;
        const char* saved;
    };
    const Case cases[] = {
        {R"({"resetMs": 100})", R"({"articulation":["E","A","D","G"],"notes":[28,33,38,43],"resetMs":100})"},
        {R"({"notes": [1, "x"], "articulation": "E", "resetMs": "long"})",
         R"({"articulation":["E","A","D","G"],"notes":[28,33,38,43],"resetMs":750})"},
        {R"({"notes": [40.5], "resetMs": -3})", R"({"articulation":["E","A","D","G"],"notes":[28,33,38,43],"resetMs":-3})"},
        {R"({"notes": [], "articulation": []})", R"({"articulation":[],"notes":[],"resetMs":750})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        settings(c.json);
        picojson::value state;
        strings.getStringSettings().getState(state);
        EXPECT_EQ(state.serialize(), c.saved);
    }
    EXPECT_FALSE(play(40));  // no strings: every note is swallowed
}

TEST_F(MidiStringArticulationTest, ResetTimerForgetsThePositionAfterResetTimesTheRateFrames) {
    // 48 kHz: the threshold is "resetMs" x 48,000 frames (750 forgets after 750 s, as stored
    // instruments were voiced), counted in 64 bits (100,000 x 48,000 does not fit 32), and a
    // time of 0 or below forgets at every block.
    struct Case {
        int64_t resetMs;
        int64_t threshold;
    };
    for (const Case c : {Case{750, 36'000'000}, Case{1, 48'000}, Case{100'000, 4'800'000'000}, Case{0, 0},
                         Case{-5, -240'000}}) {
        SCOPED_TRACE(c.resetMs);
        settings(R"({"resetMs": )" + std::to_string(c.resetMs) + "}");
        ASSERT_TRUE(play(45));
        ASSERT_EQ(strings.getCurrentString(), 1);
        float* none[2] = {nullptr, nullptr};
        // The counter climbs in blocks of at most 2^31 - 1 frames.
        for (int64_t left = std::max<int64_t>(c.threshold, 0); left > 0;) {
            const auto frames = static_cast<int32_t>(std::min<int64_t>(left, INT32_MAX));
            voice()->render(none, none, 0, frames);
            left -= frames;
        }
        EXPECT_EQ(strings.getCurrentString(), 1);
        voice()->render(none, none, 0, 1);
        EXPECT_EQ(strings.getCurrentString(), -1);
        EXPECT_EQ(strings.getLastFret(), -1);
        EXPECT_EQ(voice()->getFrameCounter(), 0);
    }
}

TEST_F(MidiStringArticulationTest, LongStringNamesSaveWhole) {
    const std::string name(200, 'x');
    settings(R"({"articulation": [")" + name + R"(", "A"]})");
    picojson::value state;
    strings.getStringSettings().getState(state);
    EXPECT_NE(state.serialize().find(name), std::string::npos);
    EXPECT_TRUE(play(40));
    EXPECT_EQ(group(), name.substr(0, Dvk::Midi::MidiLayerGroupSource::kMaxValueBytes));
}

TEST_F(MidiStringArticulationTest, ChoosingAStringAllocatesNothing) {
    settings(R"({"articulation": ["a long string name that does not fit a small buffer", "A", "D", "G"]})");
    ScopedAllocationCounter counter;
    EXPECT_TRUE(play(40));
    EXPECT_TRUE(play(45));
    EXPECT_TRUE(play(40));
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(group(), "a long string name that does not fit a small buffer");
}

// With the articulation in the instrument's rack and a group filter in each layer, every note
// starts a voice only in the layer of its string.
TEST(StringArticulationRendered, EachNoteSoundsOnlyInItsStringsLayer) {
    LayerAudioFixture a;
    auto* strings = new MidiStringArticulation(&a.instrument(), "Articulation");
    a.instrument().getMidiPlayers().addPlugin(strings, false);
    strings->setInstrument(&a.instrument());
    strings->setProcessingLevelRaw(1);
    strings->start();
    strings->rebuildVoices(true, true);

    std::vector<Dvk::DvkLayer*> layers;
    for (const char* name : {"E", "A"}) {
        Dvk::DvkLayer* layer = a.addSineLayer(name);
        auto* filter = new MidiLayerGroupFilter(&a.instrument(), std::string(name) + ".filter");
        layer->getMidiPlayers().addPlugin(filter, false);
        filter->setLayer(layer);
        filter->setProcessingLevelRaw(1);
        filter->start();
        ASSERT_TRUE(filter->setProgramState(
            stateWith(*filter, std::string(R"({"layerGroupSource": "Articulation", "filterValue": ")") + name + "\"}"),
            true));
        filter->syncModulatedValues(true);
        filter->rebuildVoices(true, true);
        layers.push_back(layer);
    }
    const auto voices = [&](size_t i) { return LayerAudioFixture::manager(*layers[i]).getNumActiveVoices(); };

    a.render(512, {LayerAudioFixture::midi(0x90, 40, 100, 10)});
    EXPECT_EQ(voices(0), 1);
    EXPECT_EQ(voices(1), 0);
    a.render(512, {LayerAudioFixture::midi(0x90, 45, 100, 10)});
    EXPECT_EQ(voices(0), 1);
    EXPECT_EQ(voices(1), 1);
    a.render(512, {LayerAudioFixture::midi(0x90, 27, 100, 10)});  // on no string: nowhere
    EXPECT_EQ(voices(0), 1);
    EXPECT_EQ(voices(1), 1);
    bool sounded = false;
    for (float v : a.left)
        sounded = sounded || v != 0.0f;
    EXPECT_TRUE(sounded);
}

} // namespace

} // namespace ZORV_TEST_FILE
