// Single-cycle oscillator module: registration, parameters, settings, states, the deformer
// workflow with its throttled preview (driven clock), importSample, and publishing new
// definitions while voices render (a deterministic interleaving and a short stress run).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "engine/model/ModuleRegistryTable.h"
#include "tests/engine/modules/oscillators/SingleCycleTestFixture.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using SingleCycleModule = SingleCycleFixture;

TEST_F(SingleCycleModule, RecordParametersAndTexts) {
    const Dvk::ModuleRecord* record = Dvk::findModuleRecord("@SCycle");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->kind, Dvk::ModuleKind::oscillator);
    const Dvk::DvkPluginInfo& info = osc.getPluginInfo();
    EXPECT_EQ(info.typeId, record->info.typeId);
    EXPECT_EQ(info.displayName, record->info.displayName);
    EXPECT_EQ(info.category, record->info.category);
    EXPECT_EQ(info.flags, record->info.flags);
    EXPECT_EQ(info.panelVersion, record->info.panelVersion);
    EXPECT_EQ(info.cost, record->info.cost);
    EXPECT_EQ(osc.getTypeId(), "@SCycle");
    EXPECT_EQ(osc.getDisplayName(), "Additive Osc");
    // Asked of the oscillator base, as its callers do.
    const Dvk::DvkOsc& asOscillator = osc;
    EXPECT_TRUE(asOscillator.providesWavetable());
    EXPECT_TRUE(asOscillator.isSingleCycle());

    EXPECT_EQ(osc.getNumParameters(), 17);
    const char* names[] = {"Sub", "Phase", "Feedback", "Unison mode", "Unison detune", "Random Phase"};
    for (int i = 11; i < 17; ++i) {
        EXPECT_EQ(osc.getParameterName(i), names[i - 11]);
        EXPECT_EQ(osc.getParameterDefault(i), 0.0f);
        EXPECT_FALSE(osc.isParameterBipolar(i));
    }
    EXPECT_EQ(osc.getParameterName(3), "Level");

    struct Text { int index; float value; const char* text; };
    const Text texts[] = {
        {11, 0.0f, "0"}, {11, 0.16f, "0"}, {11, 0.17f, "-1"}, {11, 0.5f, "-2"}, {11, 1.0f, "-3"},
        {14, 0.0f, "-.-.4"}, {14, 0.34f, "-.1.3"}, {14, 0.99f, "-.2.2"}, {14, 1.0f, "1.1.2"},
        {16, 0.5f, "OFF"}, {16, 0.6f, "ON"}, {12, 0.255f, "25 %"}, {13, 1.0f, "100 %"}, {15, 0.5f, "50 %"},
    };
    for (const Text& t : texts)
        EXPECT_EQ(osc.getParameterDisplay(t.index, t.value), t.text) << t.index << " " << t.value;
}

TEST_F(SingleCycleModule, FreshModuleHasNoTablesAndAFlatDisplay) {
    ASSERT_NE(osc.getWavetableDefinition(), nullptr);
    EXPECT_EQ(osc.getWavetableDefinition()->getTableForNote(60), nullptr);
    EXPECT_EQ(osc.waveformVersion, 1);
    auto provider = osc.getWaveformProvider(0, 64, 1);
    ASSERT_NE(provider, nullptr);
    for (uint64_t i = 0; i < provider->getLength(); ++i)
        ASSERT_EQ(provider->getSample(i), 0.0f);
}

TEST_F(SingleCycleModule, SettingsDefaultsRoundTripAndOutOfRangeValues) {
    SingleCycleOsc::SingleCycleOscExtraSettings& s = osc.getExtraSettings();
    EXPECT_EQ(s.phaseDezipperTime.load(), 20.0f);
    EXPECT_EQ(s.interpolationMode.load(), 1);
    EXPECT_EQ(s.tablesPerOctave, 5);
    EXPECT_TRUE(s.fixedTableSize);
    EXPECT_FALSE(s.antiAliased);
    EXPECT_FALSE(s.unison.load());
    EXPECT_FALSE(s.rr);
    EXPECT_TRUE(s.dc);

    picojson::value in;
    ASSERT_TRUE(picojson::parse(in, R"({"phaseDezipperTime":5.5,"interpolationMode":2,"tablesPerOctave":3,
        "fixedTableSize":false,"aa":true,"hu":true,"rr":true,"dc":false})").empty());
    ASSERT_TRUE(s.setState(in));
    picojson::value out{picojson::object()};
    s.getState(out);
    EXPECT_EQ(out.serialize(), in.serialize());
    EXPECT_EQ(osc.getTablesPerOctaveValue(), 4);
    EXPECT_TRUE(osc.isUnisonEnabled());
    EXPECT_EQ(osc.getPhaseDezipperTime(), 5.5f);

    // Reading resets first; values without a table entry or a kernel are brought into range.
    struct Case { const char* json; int64_t tablesPerOctave; int32_t mode; float time; };
    const Case cases[] = {
        {R"({})", 5, 1, 20.0f},
        {R"({"tablesPerOctave":17,"interpolationMode":4})", 5, 3, 20.0f},
        {R"({"tablesPerOctave":-3,"interpolationMode":-1,"phaseDezipperTime":-7})", 0, 0, 20.0f},
        {R"({"tablesPerOctave":"x","phaseDezipperTime":"slow"})", 5, 1, 20.0f},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(picojson::parse(in, c.json).empty());
        EXPECT_TRUE(s.setState(in));
        EXPECT_EQ(s.tablesPerOctave, c.tablesPerOctave) << c.json;
        EXPECT_EQ(s.interpolationMode.load(), c.mode) << c.json;
        EXPECT_EQ(s.phaseDezipperTime.load(), c.time) << c.json;
        EXPECT_FALSE(s.unison.load());
    }
}

TEST_F(SingleCycleModule, StateLoadBuildsTablesAndBaseWaveform) {
    // One cosine cycle at peak 1.
    loadCosine();
    const auto& base = osc.getBaseWaveform();
    for (uint64_t i = 0; i < base.size; i += 64)
        ASSERT_NEAR(base.samples()[i], std::cos(2.0 * 3.141592653589793 * static_cast<double>(i) / 2048.0), 1e-4) << i;
    EXPECT_EQ(osc.waveformVersion, 1);  // state loads leave it alone

    struct Case { const char* settings; size_t tables; };
    for (const Case& c : {Case{R"({"aa":false})", 1u}, Case{R"({"aa":true,"tablesPerOctave":5})", 52u}}) {
        ASSERT_TRUE(osc.setProgramState(spectrumState({{1, 1.0f}, {5, 0.5f}}, c.settings), true));
        const Dvk::Osc::WavetableDefinition* d = osc.getWavetableDefinition();
        EXPECT_EQ(d->getNumTables(), c.tables) << c.settings;
        EXPECT_EQ(d->getTablesPerOctave(), 12);
        EXPECT_TRUE(d->removesDC());
        EXPECT_FALSE(d->removesRipples());
        EXPECT_EQ(d->getObserver(), &osc);
    }

    // The state carries the spectrum and the settings beside the oscillator keys.
    picojson::value saved{picojson::object()};
    osc.getProgramState(saved, true);
    ASSERT_TRUE(saved.get("levels").is<picojson::array>());
    EXPECT_EQ(saved.get("levels").get<picojson::array>().size(), 128u);
    EXPECT_NEAR(saved.get("levels").get<picojson::array>()[5].get<double>(), 0.5, 1e-6);
    EXPECT_TRUE(saved.get("pluginSettings").get("aa").get<bool>());
    EXPECT_TRUE(saved.get("pluginSettings").contains("transposeMin"));

    SingleCycleOsc copy(&instrument, "SC2");
    copy.start();
    ASSERT_TRUE(copy.setProgramState(saved, true));
    EXPECT_EQ(copy.getWavetableDefinition()->getNumTables(), 52u);
    EXPECT_EQ(copy.getWavetableDefinition()->getLevels(), osc.getWavetableDefinition()->getLevels());
}

TEST_F(SingleCycleModule, RejectedStateKeepsTheSound) {
    loadCosine();
    const Dvk::Osc::WavetableDefinition* before = osc.getWavetableDefinition();
    EXPECT_FALSE(osc.setProgramState(picojson::value(3.0), true));
    EXPECT_EQ(osc.getWavetableDefinition(), before);
    EXPECT_NE(osc.getWavetableDefinition()->getTableForNote(60), nullptr);
}

TEST_F(SingleCycleModule, DeformerSelectionAndNames) {
    EXPECT_EQ(osc.getNumDeformers(), 3);
    EXPECT_EQ(osc.getDeformerName(0), "Pwm");
    EXPECT_EQ(osc.getDeformerName(1), "Sync");
    EXPECT_EQ(osc.getDeformerName(2), "Clip");
    EXPECT_EQ(osc.getDeformerName(7), "Pwm");
    osc.selectDeformer(2);
    osc.selectDeformer(3);
    osc.selectDeformer(-1);
    EXPECT_EQ(osc.getSelectedDeformer(), 2);

    // Without a deformer the operations refuse and change nothing.
    EXPECT_FALSE(osc.dragDeformer(0.5f, 0.5f));
    EXPECT_FALSE(osc.endDeformDrag());
    EXPECT_FALSE(osc.isDeformPreviewActive());
    EXPECT_EQ(osc.evaluateDeformer([](float) { return 1.0f; }, 0.3f), 0.0f);
}

TEST_F(SingleCycleModule, ClipDragCommitsARebandLimitedNormalisedCycle) {
    loadCosine();
    osc.selectDeformer(SingleCycleOsc::kClip);
    ASSERT_TRUE(osc.beginDeformDrag(0.2f, 0.9f));
    EXPECT_TRUE(osc.isDeformPreviewActive());
    ASSERT_TRUE(osc.dragDeformer(0.3f, 0.5f));
    EXPECT_EQ(osc.evaluateDeformer([](float) { return 0.8f; }, 0.1f), 0.5f);
    ASSERT_TRUE(osc.endDeformDrag());
    EXPECT_FALSE(osc.isDeformPreviewActive());
    EXPECT_FALSE(osc.isPending());

    // min(cosine, 0.5), DC-free and normalised again: the negative peak reaches 1, and the
    // positive side is a plateau over about a third of the cycle.
    const auto& base = osc.getBaseWaveform();
    float top = 0.0f, highest = -1.0f;
    for (uint64_t i = 0; i < base.size; ++i) {
        top = std::max(top, std::fabs(base.samples()[i]));
        highest = std::max(highest, base.samples()[i]);
    }
    int plateau = 0;
    for (uint64_t i = 0; i < base.size; ++i)
        plateau += base.samples()[i] > highest - 0.05f ? 1 : 0;
    EXPECT_NEAR(top, 1.0f, 1e-3f);
    EXPECT_LT(highest, 0.8f);
    EXPECT_GT(plateau, 2048 / 4);  // a plain cosine stays that close to its peak for 10 % of the cycle

    // Clicking "Clip" without moving clips at level 0: the positive half goes.
    loadCosine();
    ASSERT_TRUE(osc.beginDeformDrag(0.5f, 0.7f));
    ASSERT_TRUE(osc.endDeformDrag());
    const Dvk::Osc::WavetableDefinition* d = osc.getWavetableDefinition();
    EXPECT_GT(d->getLevels()[2], 0.1f);  // a half-wave has even harmonics
}

TEST_F(SingleCycleModule, DragRebuildsThePreviewAtMostTenTimesASecond) {
    loadCosine();
    FakeInstance& host = *instrument.instance;
    osc.selectDeformer(SingleCycleOsc::kClip);
    ASSERT_TRUE(osc.beginDeformDrag(0.5f, 0.0f));
    std::vector<float> baseBefore(osc.getBaseWaveform().samples(), osc.getBaseWaveform().samples() + 2048);
    const uint64_t before = osc.getNumPublished();
    // One second of mouse moves every 5 ms; the main timer fires every 10 ms.
    for (int ms = 0; ms < 1000; ms += 5) {
        ASSERT_TRUE(osc.dragDeformer(0.5f, 0.9f - 0.0008f * static_cast<float>(ms)));
        host.time += std::chrono::milliseconds(5);
        if (ms % 10 == 5)
            host.timer.fire();
    }
    const uint64_t previews = osc.getNumPublished() - before;
    EXPECT_GE(previews, 5u);
    EXPECT_LE(previews, 10u);
    // The published preview is the deformed (clipped) cycle.
    const auto* preview = osc.getWavetableDefinition()->getTableForNote(0);
    ASSERT_NE(preview, nullptr);
    float difference = 0.0f;
    for (size_t i = 0; i < 2048; ++i)
        difference = std::max(difference, std::fabs(preview->samples()[i] - baseBefore[i]));
    EXPECT_GT(difference, 0.05f);
    // The previews play the deformed sound; the base waveform keeps the undeformed cycle.
    EXPECT_EQ(std::vector<float>(osc.getBaseWaveform().samples(), osc.getBaseWaveform().samples() + 2048), baseBefore);
    EXPECT_TRUE(osc.isDeformPreviewActive());
    ASSERT_TRUE(osc.endDeformDrag());
    EXPECT_FALSE(osc.isPending());
    // Ending the drag drops the armed preview: a later firing changes nothing.
    const uint64_t committed = osc.getNumPublished();
    EXPECT_EQ(committed, before + previews + 1);
    host.time += std::chrono::milliseconds(500);
    host.timer.fire();
    EXPECT_EQ(osc.getNumPublished(), committed);
}

TEST_F(SingleCycleModule, ImportingAMissingFilePublishesSilence) {
    loadCosine();
    ScVoice* voice = play(69);
    ASSERT_NE(voice, nullptr);
    EXPECT_GT(peak(render(256)), 0.1f);
    osc.importSample("/nonexistent/folder/none.wav");
    EXPECT_EQ(osc.waveformVersion, 2);
    EXPECT_NE(osc.getWavetableDefinition()->getTableForNote(69), nullptr);
    EXPECT_EQ(peak(render(256)), 0.0f);
    for (uint64_t i = 0; i < 2048; ++i)
        ASSERT_EQ(osc.getBaseWaveform().samples()[i], 0.0f);

    // A definition that is not the published one announces a change: nothing happens.
    Dvk::Osc::WavetableDefinition stray(2048, 128, &osc);
    osc.onWavetableChanged(&stray);
    EXPECT_EQ(osc.waveformVersion, 2);
}

TEST_F(SingleCycleModule, PublicationWaitsForAVoiceThatHoldsTheDefinition) {
    loadCosine();
    const Dvk::Osc::WavetableDefinition* old = osc.getWavetableDefinition();
    std::atomic<bool> published{false};
    std::thread publisher;
    {
        // What a voice holds during noteOn and render.
        Dvk::Osc::WavetableDefinitionSlot::Reader reader(osc.definition);
        ASSERT_EQ(reader.get(), old);
        publisher = std::thread([&] {
            osc.setProgramState(spectrumState({{2, 1.0f}}), true);
            published = true;
        });
        // Wait (on the observable state, not on time) until the exchange has happened: the
        // publisher now spins on the reader count.
        while (osc.definition.get() == old)
            std::this_thread::yield();
        EXPECT_FALSE(published.load());
        // The old definition is intact while it is held.
        const auto* table = reader->getTableForNote(60);
        ASSERT_NE(table, nullptr);
        EXPECT_NEAR(table->samples()[0], 1.0f, 1e-4f);
        EXPECT_FALSE(published.load());
    }
    publisher.join();
    EXPECT_TRUE(published.load());
    EXPECT_NE(osc.getWavetableDefinition()->getTableForNote(60), nullptr);
}

TEST_F(SingleCycleModule, PublishingWhileVoicesRenderIsSafe) {
    loadCosine(R"({"hu":true,"interpolationMode":3})");
    osc.setParameter(SingleCycleOsc::kFeedback, 0.3f);
    std::atomic<bool> stop{false};
    std::atomic<int64_t> rendered{0};
    std::thread audio([&] {
        std::vector<float> left(64), right(64);
        float* outputs[2] = {left.data(), right.data()};
        int note = 40;
        while (!stop.load()) {
            osc.noteOn(0, note, 100);
            note = note >= 90 ? 40 : note + 7;
            for (int b = 0; b < 4; ++b) {
                updatePitches();
                osc.processVoices(nullptr, outputs, 0, 64);
            }
            rendered.fetch_add(1);
        }
    });
    // The main thread publishes deformed cycles and imports while the audio thread renders.
    for (int i = 0; i < 60; ++i) {
        osc.selectDeformer(i % 3);
        ASSERT_TRUE(osc.beginDeformDrag(0.3f, 0.2f));
        ASSERT_TRUE(osc.dragDeformer(0.6f, static_cast<float>(i % 7) / 7.0f));
        ASSERT_TRUE(osc.endDeformDrag());
        if (i % 20 == 19)
            osc.importSample("/nonexistent/none.wav");
    }
    while (rendered.load() < 20)
        std::this_thread::yield();
    stop = true;
    audio.join();
    EXPECT_GE(rendered.load(), 20);
}

} // namespace
} // namespace zorv::test
