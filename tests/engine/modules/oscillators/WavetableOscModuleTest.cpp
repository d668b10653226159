// Wavetable oscillator module: registration, parameters and their texts, the settings as a
// preset holds them (kept in range), state, the throttled "WavetableSelect" load on the main
// timer (also when the change comes from the audio thread), and the waveform display.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "engine/modules/oscillators/WavetableOsc.h"
#include "engine/modules/oscillators/WavetableOscVoice.h"
#include "tests/support/engine/ModuleTestDoubles.h"
#include "tests/support/ScopedMainThread.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::Osc::WavetableOsc;
using Dvk::Osc::WavetableOscSettings;
using Dvk::Osc::WavetableSet;
using Dvk::Osc::WavetableSetOptions;

picojson::value json(const char* text) {
    picojson::value v;
    EXPECT_TRUE(picojson::parse(v, text).empty()) << text;
    return v;
}

WavetableSet::Ptr rampSet(int64_t rows, int64_t length) {
    std::vector<float> samples;
    for (int64_t r = 0; r < rows; ++r)
        for (int64_t i = 0; i < length; ++i)
            samples.push_back(static_cast<float>(std::sin(6.283185307179586 * double(r + 1) * double(i) / double(length))));
    WavetableSetOptions options;
    options.numWavetables = rows;
    options.wavetableLength = length;
    options.tablesPerOctaveIndex = 0;
    return WavetableSet::build(samples.data(), samples.size(), options);
}

struct WavetableModuleFixture : ::testing::Test {
    ScopedMainThread mainThread;
    FakeInstrument instrument; // with a plug-in instance: 48 kHz and a hand-driven main timer
    std::unique_ptr<Dvk::DvkOsc> created{Dvk::Osc::createWavetableOsc(&instrument, "Wt")};
    WavetableOsc& osc = static_cast<WavetableOsc&>(*created);

    void advance(int ms) {
        instrument.instance->time += std::chrono::milliseconds(ms);
        instrument.instance->timer.fire();
    }
};

TEST_F(WavetableModuleFixture, RegistrationParametersAndTexts) {
    EXPECT_EQ(osc.getTypeId(), "@WTOSC");
    EXPECT_EQ(osc.getDisplayName(), "Wavetable Osc");
    EXPECT_EQ(osc.getPluginInfo().flags, 0xAu);
    EXPECT_FLOAT_EQ(osc.getPluginInfo().cost, 0.35f);
    EXPECT_EQ(osc.getNumParameters(), 30);
    struct Param { int32_t index; const char* name; float value; bool bipolar; };
    const Param params[] = {
        {11, "Index", 0.0f, false},     {12, "Detune1", 0.5f, true},  {15, "Detune4", 0.75f, true},
        {16, "Pan1", 0.5f, true},       {19, "Pan4", 0.5f, true},     {20, "Volume1", 1.0f, false},
        {21, "Volume2", 0.0f, false},   {24, "XFade", 0.31622776f, false},
        {25, "WavetableSelect", 0.0f, false}, {29, "Phase4", 0.0f, false}, {4, "Pan", 0.5f, true},
    };
    for (const Param& p : params) {
        EXPECT_EQ(osc.getParameterName(p.index), p.name);
        EXPECT_FLOAT_EQ(osc.getParameter(p.index), p.value) << p.name;
        EXPECT_EQ(osc.isParameterBipolar(p.index), p.bipolar) << p.name;
    }
    struct Text { int32_t index; float value; const char* text; };
    const Text texts[] = {
        {11, 1.0f, "127"},   {11, 0.5f, "64"}, // 63.5 rounds to the even row
        {24, 0.31622776f, "10.0 ms"}, {24, 1.0f, "100 ms"}, {24, 0.1f, "1.0 ms"},
        {25, 0.7f, "---"},   {20, 0.5f, "50 %"},
    };
    for (const Text& t : texts)
        EXPECT_EQ(osc.getParameterDisplay(t.index, t.value), t.text) << t.index << " " << t.value;
    EXPECT_EQ(osc.getSystemWavetablePosition("x.dvks"), -1.0f);
    EXPECT_EQ(osc.getSystemWavetableName(0.4f), "---");
}

// What a preset holds is taken into range on reading: every value a voice or a set build
// depends on, so a damaged preset cannot leave a voice without a kernel or a row without the
// samples its analysis reads.
TEST(WavetableOscSettings, PresetValuesAreKeptInRangeOnReading) {
    struct Case {
        const char* text;
        int64_t oversample, interpolation, perOctave, rows, length;
        float levels, phases;
    };
    const Case cases[] = {
        {R"({})", 0, 0, 5, 128, 2048, 20.0f, 20.0f},
        {R"({"oversampleAmount":2,"interpolation":1,"tablesPerOctave":3,"numWavetablesIdx":1,"wavetableLengthIdx":3})",
         2, 1, 3, 32, 4096, 20.0f, 20.0f},
        {R"({"oversampleAmount":7,"interpolation":-3,"tablesPerOctave":40})", 2, 0, 5, 128, 2048, 20.0f, 20.0f},
        {R"({"oversampleAmount":-1,"interpolation":99999999999})", 0, 2, 5, 128, 2048, 20.0f, 20.0f},
        {R"({"numWavetablesIdx":1e300,"wavetableLengthIdx":-7})", 0, 0, 5, 256, 512, 20.0f, 20.0f},
        {R"({"numWavetablesIdx":2.9,"wavetableLengthIdx":"big"})", 0, 0, 5, 64, 2048, 20.0f, 20.0f},
        {R"({"levelsDezipTimeMillis":-5,"phaseDezipTimeMillis":1e30})", 0, 0, 5, 128, 2048, 0.0f, 1e30f},
        {R"({"phaseDezipTimeMillis":1e300})", 0, 0, 5, 128, 2048, 20.0f, 20.0f}, // no float holds it
        {R"({"numWavetablesIdx":2.99999999})", 0, 0, 5, 128, 2048, 20.0f, 20.0f}, // 3.0f as a float
        {R"({"levelsDezipTimeMillis":0,"phaseDezipTimeMillis":3.5,"interpolation":"2"})", 0, 0, 5, 128, 2048, 0.0f, 3.5f},
    };
    for (const Case& c : cases) {
        WavetableOscSettings s;
        s.interpolation = 2; // reading starts from the defaults
        ASSERT_TRUE(s.setState(json(c.text)));
        EXPECT_EQ(s.oversampleAmount, c.oversample) << c.text;
        EXPECT_EQ(s.interpolation, c.interpolation) << c.text;
        EXPECT_EQ(s.tablesPerOctave, c.perOctave) << c.text;
        EXPECT_EQ(s.numWavetables, c.rows) << c.text;
        EXPECT_EQ(s.wavetableLength, c.length) << c.text;
        EXPECT_EQ(s.levelsDezipTimeMillis, c.levels) << c.text;
        EXPECT_EQ(s.phaseDezipTimeMillis, c.phases) << c.text;
        EXPECT_TRUE(s.getSetOptions().isValid()) << c.text;
    }
}

TEST(WavetableOscSettings, WrittenInOrderAndReadBack) {
    WavetableOscSettings s;
    s.oversampleAmount = 1;
    s.interpolation = 2;
    s.removeRipples = false;
    s.levelsDezipTimeMillis = 7.5f;
    picojson::value written;
    s.getState(written);
    const char* keys[] = {"oversampleAmount", "tablesPerOctave", "numWavetablesIdx", "wavetableLengthIdx",
                          "interpolation", "removeRipples", "fixedTableSize", "levelsDezipTimeMillis",
                          "phaseDezipTimeMillis"};
    ASSERT_EQ(written.get<picojson::object>().size(), 9u);
    for (const char* key : keys)
        EXPECT_TRUE(written.contains(key)) << key;
    EXPECT_TRUE(written.get("interpolation").is<int64_t>());
    EXPECT_TRUE(written.get("removeRipples").is<bool>());
    EXPECT_TRUE(written.get("levelsDezipTimeMillis").is<double>());
    WavetableOscSettings read;
    ASSERT_TRUE(read.setState(written));
    EXPECT_EQ(read.oversampleAmount, 1);
    EXPECT_EQ(read.interpolation, 2);
    EXPECT_FALSE(read.removeRipples);
    EXPECT_EQ(read.levelsDezipTimeMillis, 7.5f);
    EXPECT_EQ(read.numWavetables, 128);
    EXPECT_EQ(read.wavetableLength, 2048);
    EXPECT_FALSE(read.setState(picojson::value(2.0)));
}

// A preset with damaged voice settings still gives every voice the kernel of the clamped
// values, at the factor the kernel was made for.
TEST_F(WavetableModuleFixture, DamagedPresetSettingsStillGiveVoicesAKernel) {
    picojson::value state{picojson::object()};
    osc.getProgramState(state, false);
    state.get<picojson::object>()["pluginSettings"] = json(R"({"interpolation":12,"oversampleAmount":40})");
    ASSERT_TRUE(osc.setProgramState(state, false));
    osc.setProcessingLevelRaw(0);
    osc.start();
    osc.rebuildVoices(false, false);
    osc.noteOn(0, 60, 100);
    auto* voice = static_cast<WavetableOsc::Voice*>(osc.getCurrentVoiceManager()->getActiveVoice(0));
    EXPECT_EQ(voice->oversamplingFactor, 4);
    EXPECT_EQ(voice->getCurrentPlayer().kernel, WavetableOsc::TablePlayer::dispatcher(2, 2));
}

TEST_F(WavetableModuleFixture, StateWritesTheNameAndKeepsTheSetForAMissingOne) {
    osc.getLoader().setWavetableSet(rampSet(2, 256));
    const auto set = osc.getLoader().getWavetableSet();
    picojson::value state{picojson::object()};
    osc.getProgramState(state, false);
    EXPECT_EQ(state.get("sample").get<std::string>(), "");
    for (const char* sample : {R"(5)", R"(null)", R"("")"}) {
        state.get<picojson::object>()["sample"] = json(sample);
        ASSERT_TRUE(osc.setProgramState(state, false));
        EXPECT_EQ(osc.getLoader().getWavetableSet(), set) << sample;
    }
    // A name that yields nothing is remembered and written back; the set stays.
    state.get<picojson::object>()["sample"] = picojson::value("missing.wav");
    ASSERT_TRUE(osc.setProgramState(state, false));
    EXPECT_EQ(osc.getLoader().getWavetableSet(), set);
    picojson::value again{picojson::object()};
    osc.getProgramState(again, false);
    EXPECT_EQ(again.get("sample").get<std::string>(), "missing.wav");
    EXPECT_FALSE(osc.isSelectPending()); // the state's "WavetableSelect" started no load
}

// A burst of "WavetableSelect" changes made on the main thread (the editor) loads once, 100 ms
// after its last change (no change of the burst loads at once); a change from another thread
// (host automation on the audio thread) reaches the same throttled load through the main timer,
// never at once.
TEST_F(WavetableModuleFixture, WavetableSelectLoadsOnceAfterABurst) {
    osc.loadWavetable("other");
    osc.setParameter(WavetableOsc::kWavetableSelect, 0.2f);
    EXPECT_EQ(osc.getWavetableName(), "other") << "the first change of a burst waits for its end";
    advance(60);
    osc.setParameter(WavetableOsc::kWavetableSelect, 0.6f);
    EXPECT_EQ(osc.getWavetableName(), "other") << "a change inside the burst waits for its end";
    advance(60);
    EXPECT_TRUE(osc.isSelectPending());
    EXPECT_EQ(osc.getWavetableName(), "other");
    advance(60);
    EXPECT_FALSE(osc.isSelectPending());
    EXPECT_EQ(osc.getWavetableName(), "wavetables/---");

    osc.loadWavetable("other");
    std::thread automation([this] { osc.setParameter(WavetableOsc::kWavetableSelect, 0.9f); });
    automation.join();
    EXPECT_FALSE(osc.isSelectPending());
    advance(10);
    EXPECT_TRUE(osc.isSelectPending());
    advance(100);
    advance(10);
    EXPECT_EQ(osc.getWavetableName(), "wavetables/---");
}

TEST_F(WavetableModuleFixture, WaveformShowsTheFirstTableOfTheSelectedRow) {
    auto provider = osc.getWaveformProvider(0, 100, 1);
    EXPECT_EQ(provider->getLength(), 2048u);
    EXPECT_EQ(provider->getSample(5), 0.0f);
    const int32_t version = osc.waveformVersion;
    osc.getLoader().setWavetableSet(rampSet(4, 256));
    EXPECT_EQ(osc.waveformVersion, version + 1);
    osc.getWavetableSettings().wavetableLength = 256;
    osc.getWavetableSettings().numWavetables = 4;
    osc.setParameter(WavetableOsc::kIndex, 2.0f / 3.0f);
    EXPECT_EQ(osc.waveformVersion, version + 2);
    const auto* table = osc.getLoader().getWavetableSet()->getRow(2)->getTable(0);
    for (uint64_t i : {0u, 17u, 255u})
        EXPECT_EQ(provider->getSample(i), table->samples()[i]);
    EXPECT_EQ(provider->getSample(4000), table->samples()[255]);
}

} // namespace
} // namespace zorv::test
