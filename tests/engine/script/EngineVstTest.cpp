// The engine face driven through the VST 2.4 interface by a fake host: first open, inert
// engine, parameters and edits, state chunks across threads, the editor idle, the vendor
// request and processing failures.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/instrument/DvkInstrument.h"
#include "engine/instrument/DvkLayer.h"
#include "engine/model/PluginEvents.h"
#include "engine/project/DvkProject.h"
#include "framework/core/Alerts.h"
#include "tests/engine/script/fixtures/EngineTestProduct.h"
#include "tests/support/PitchMeter.h"
#include "framework/core/Realtime.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {


TEST(EngineVst, FirstOpenBuildsProjectScriptsInstrumentAndInitialPreset) {
    Halvern::ScopedAlertCapture alerts;
    EngineTestRig rig;
    EXPECT_EQ(rig.engine->getInstrument(), nullptr);
    EXPECT_EQ(rig.engine->getKeyboardState(), nullptr);
    EXPECT_EQ(rig.engine->getModWheelValue(), 0.0f);
    EXPECT_EQ(rig.engine->getPitchBendValue(), 0.5f);

    rig.dispatch(effOpen);
    ASSERT_NE(rig.engine->getProject(), nullptr);
    Dvk::DvkInstrument* instrument = rig.engine->getInstrument();
    ASSERT_NE(instrument, nullptr);
    // Created as "@DvInstrument"; the initial preset is a full document, whose read gives the
    // instrument its lasting unique id "Instrument".
    EXPECT_EQ(instrument->getUid(), "Instrument");
    EXPECT_TRUE(instrument->getIsPrimary());
    EXPECT_EQ(rig.engine->getHostSampleRate(), 44100.0f);
    EXPECT_EQ(rig.engine->getHostBlockSize(), 512);
    // Parameter globals were published before the pack's scripts ran.
    EXPECT_EQ(rig.script("opened"), "true");
    EXPECT_EQ(rig.script("level + ',' + pan + ',' + locked"), "0,1,2");
    EXPECT_EQ(rig.engine->getNumEngineParameters(), 3);
    // The initial preset (the pack's first) was loaded and told to the scripts.
    EXPECT_EQ(instrument->getPresetName(), "Init");
    EXPECT_NE(rig.engine->findPluginByName("layer1"), nullptr);
    EXPECT_EQ(rig.script("presetChanges"), "1");
    ASSERT_NE(rig.engine->getKeyboardState(), nullptr);
    EXPECT_TRUE(rig.engine->getKeyboardState()->keyboardChanged.load());
    for (const Halvern::AlertRequest& alert : alerts.alerts())
        ADD_FAILURE() << alert.title << ": " << alert.message;

    // A second open changes nothing, also after close.
    rig.dispatch(effOpen);
    EXPECT_EQ(rig.engine->getInstrument(), instrument);
    rig.engine->close();
    EXPECT_EQ(rig.engine->getContext(), nullptr);
    EXPECT_FALSE(instrument->getIsPrimary());
    rig.dispatch(effOpen);
    EXPECT_EQ(rig.engine->getInstrument(), instrument);
    EXPECT_EQ(rig.engine->getContext(), nullptr);
}

TEST(EngineVst, AnEngineScriptThatKeepsAllocatingEndsWithTheTimeoutAndTheEngineIsBuilt) {
    // Each turn allocates megabytes inside Duktape's own functions and runs only a few
    // instructions; the loop is bounded only so that it would end without the deadline.
    Halvern::ScopedAlertCapture alerts;
    EngineTestRig rig(true, false, "for (var i = 0; i < 200; i++) { new ArrayBuffer(1 << 22); } var ended = true;");
    rig.engine->setScriptDeadlineClock([ms = int64_t{0}]() mutable { return ms += 1000; });
    rig.dispatch(effOpen);
    ASSERT_NE(rig.engine->getInstrument(), nullptr);
    EXPECT_EQ(rig.engine->getInstrument()->getPresetName(), "Init");
    EXPECT_EQ(rig.script("typeof ended + ' ' + opened"), "undefined true");
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_EQ(alerts.alerts()[0].title, "Script Error");
    EXPECT_EQ(alerts.alerts()[0].message.rfind("RangeError: execution timeout", 0), 0u) << alerts.alerts()[0].message;
}

TEST(EngineVst, KeyboardRecordFollowsNotesAndControllers) {
    EngineTestRig rig;
    rig.dispatch(effOpen);
    auto* hosted = dynamic_cast<Dvk::EngineVst::HostedInstrument*>(rig.engine->getEngine());
    ASSERT_NE(hosted, nullptr);
    Halvern::MidiKeyboardState& keys = *rig.engine->getKeyboardState();
    keys.keyboardChanged = false;
    hosted->noteOn(0, 60, 100);
    hosted->noteOn(0, 64, 90);
    EXPECT_TRUE(keys.keyboardChanged.load());
    EXPECT_TRUE(keys.isKeyDown(60));
    EXPECT_EQ(keys.lastNote, 64);
    hosted->noteOn(0, 60, 0);  // velocity 0 releases
    EXPECT_FALSE(keys.isKeyDown(60));
    hosted->noteOn(0, 200, 100);  // outside the keyboard: ignored
    hosted->modWheel(0, 0.25f);
    hosted->pitchBend(0, 0.75f);
    EXPECT_EQ(rig.engine->getModWheelValue(), 0.25f);
    EXPECT_EQ(rig.engine->getPitchBendValue(), 0.75f);
    hosted->allNotesOff(0);
    EXPECT_FALSE(keys.isKeyDown(64));
    EXPECT_EQ(keys.keyVelocity[64], 0);
}

TEST(EngineVst, InertEngineBuildsNothingAndStaysSilent) {
    EngineTestRig rig(false);
    rig.openAndResume();
    EXPECT_TRUE(rig.engine->isInert());
    EXPECT_EQ(rig.engine->getProject(), nullptr);
    EXPECT_EQ(rig.engine->getInstrument(), nullptr);
    for (VstInt32 index : {-1, 0, 1, 2, 3})
        EXPECT_EQ(rig.engine->getParameter(index), 0.0f) << index;
    rig.engine->setParameter(0, 0.5f);
    EXPECT_EQ(rig.engine->getParameter(0), 0.0f);

    std::vector<float> left(64, 1.0f), right(64, 1.0f);
    float* outputs[] = {left.data(), right.data()};
    rig.engine->processReplacing(nullptr, outputs, 64);
    for (float sample : left)
        ASSERT_EQ(sample, 0.0f);
    EXPECT_EQ(chunkText(*rig.engine), Halvern::VstPlugin::dummyChunk());
}

TEST(EngineVst, HostParameterMovesModuleParameterAndBadInputIsIgnored) {
    EngineTestRig rig;
    rig.dispatch(effOpen);
    rig.engine->setParameter(0, 0.25f);
    EXPECT_FLOAT_EQ(rig.engine->getParameter(0), 0.25f);
    EXPECT_NEAR(layerParameter(rig, 3), 0.25f, 1e-6f);

    // Indices outside the list and values that are not numbers change nothing.
    for (VstInt32 index : {-1, 3, 1000000})
        rig.engine->setParameter(index, 0.75f);
    rig.engine->setParameter(0, std::nanf(""));
    rig.engine->setParameter(0, INFINITY);
    EXPECT_FLOAT_EQ(rig.engine->getParameter(0), 0.25f);
    EXPECT_NEAR(layerParameter(rig, 3), 0.25f, 1e-6f);
    EXPECT_EQ(rig.engine->getParameter(-1), 0.0f);
    EXPECT_EQ(rig.engine->getParameter(3), 0.0f);
}

TEST(EngineVst, ParameterSetBeforeAnyStateIsOnlyStored) {
    EngineTestRig rig;
    rig.pack.folder.write("pack/presets/Init.dvkp", "");  // no usable preset: nothing loaded
    rig.dispatch(effOpen);
    rig.engine->setParameter(1, 0.75f);
    EXPECT_FLOAT_EQ(rig.engine->getParameter(1), 0.75f);
    EXPECT_EQ(rig.engine->findPluginByName("layer1"), nullptr);
}

TEST(EngineVst, DisplayTextStaysWithinTheHostBuffer) {
    EngineTestRig rig;
    rig.dispatch(effOpen);
    rig.engine->setParameter(0, 0.123456f);
    for (VstInt32 index : {-1, 0, 1, 2, 99}) {
        char buffer[kVstMaxParamStrLen + 8];
        std::memset(buffer, '#', sizeof(buffer));
        rig.engine->getParameterDisplay(index, buffer);
        EXPECT_LT(std::strlen(buffer), static_cast<size_t>(kVstMaxParamStrLen)) << index;
        for (size_t i = kVstMaxParamStrLen; i < sizeof(buffer); ++i)
            ASSERT_EQ(buffer[i], '#') << index;
    }
}

TEST(EngineVst, EditsAreBracketedTowardsHostAndScripts) {
    EngineTestRig rig;
    rig.openAndResume();
    rig.engine->setWantParametersNotifications(true);
    rig.host.clear();

    rig.engine->beginEdit(0);
    rig.engine->setParameterAutomated(0, 0.5f);
    rig.engine->endEdit(0);
    std::vector<VstInt32> opcodes;
    for (const FakeVstHost::Call& call : rig.host.calls())
        if (call.opcode == audioMasterBeginEdit || call.opcode == audioMasterAutomate ||
            call.opcode == audioMasterEndEdit)
            opcodes.push_back(call.opcode);
    EXPECT_EQ(opcodes, (std::vector<VstInt32>{audioMasterBeginEdit, audioMasterAutomate, audioMasterEndEdit}));
    EXPECT_EQ(rig.script("edits.join()"), "0");
    EXPECT_EQ(rig.script("changes.join()"), "0:0.500000");
    EXPECT_NEAR(layerParameter(rig, 3), 0.5f, 1e-6f);

    // A parameter that may not be automated is set, and the host hears of the edit too (its
    // value and its project's changed flag follow); it records no automation for it.
    rig.host.clear();
    rig.engine->beginEdit(2);
    rig.engine->setParameterAutomated(2, 0.125f);
    rig.engine->endEdit(2);
    ASSERT_EQ(rig.host.count(audioMasterAutomate), 1u);
    EXPECT_FLOAT_EQ(rig.host.callsOf(audioMasterAutomate)[0].opt, 0.125f);
    EXPECT_EQ(rig.host.count(audioMasterBeginEdit), 1u);
    EXPECT_EQ(rig.host.count(audioMasterEndEdit), 1u);
    EXPECT_EQ(rig.script("edits.join()"), "0,2");

    // Out of range: true, and no script text.
    EXPECT_TRUE(rig.engine->beginEdit(-1));
    EXPECT_TRUE(rig.engine->endEdit(3));
    EXPECT_EQ(rig.script("edits.join()"), "0,2");
}

TEST(EngineVst, OffMainThreadNotificationsRunOnTheMainThreadInOrder) {
    EngineTestRig rig;
    rig.openAndResume();
    rig.engine->setWantParametersNotifications(true);
    std::thread automation([&] {
        rig.engine->setParameter(0, 0.25f);
        rig.engine->setParameter(1, 0.5f);
        rig.engine->setParameter(0, std::nanf(""));
    });
    automation.join();
    EXPECT_EQ(rig.script("changes.join()"), "");
    rig.advance(1);
    EXPECT_EQ(rig.script("changes.join()"), "0:0.250000,1:0.500000");
}

TEST(EngineVst, CallbackTextErrorsAreShownAsScriptErrors) {
    EngineTestRig rig(true, false, "plugin.whenParameterChanged = function () { throw new Error('broken'); };");
    rig.openAndResume();
    rig.engine->setWantParametersNotifications(true);
    Halvern::ScopedAlertCapture alerts;
    // Each notification text goes to the evaluation event, whose listener shows the error.
    for (int step = 0; step < 5; ++step)
        rig.engine->setParameter(0, 0.1f * static_cast<float>(step));
    ASSERT_EQ(alerts.count(), 5u);
    for (const Halvern::AlertRequest& alert : alerts.alerts()) {
        EXPECT_EQ(alert.title, "Script Error");
        EXPECT_NE(alert.message.find("broken"), std::string::npos) << alert.message;
    }
    // A disabled evaluation event takes no text: nothing is evaluated.
    rig.engine->getPluginEvents()->evaluateScript.setEnabled(false);
    rig.engine->setParameter(0, 0.5f);
    rig.engine->getPluginEvents()->evaluateScript.setEnabled(true);
    EXPECT_EQ(alerts.count(), 5u);

    // A failing beginEdit text is shown as the script context shows its errors.
    rig.script("beginEdit = function () { throw new Error('edit'); }");
    rig.engine->beginEdit(0);
    EXPECT_EQ(alerts.count(), 6u);
}

struct ChunkCase {
    const char* name;
    bool compressed;
    bool fromWorker;
};

class EngineChunks : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(EngineChunks, RoundTripKeepsModuleValues) {
    const ChunkCase& c = GetParam();
    std::string saved;
    {
        EngineTestRig source(true, c.compressed);
        source.dispatch(effOpen);
        source.engine->setParameter(0, 0.25f);
        std::thread saver;
        if (c.fromWorker)
            std::thread([&] { saved = chunkText(*source.engine); }).join();
        else
            saved = chunkText(*source.engine);
    }
    ASSERT_GT(saved.size(), 2u);
    EXPECT_EQ(saved[0] == 'x', c.compressed);

    EngineTestRig target(true, c.compressed);
    target.dispatch(effOpen);
    EXPECT_NEAR(layerParameter(target, 3), 1.0f, 1e-6f);  // the layer's default level
    if (c.fromWorker) {
        VstInt32 answer = 0;
        std::thread([&] { answer = target.engine->setChunk(saved.data(), static_cast<VstInt32>(saved.size())); })
            .join();
        EXPECT_EQ(answer, 1);
        EXPECT_TRUE(target.engine->hasPendingChunk());
        // Saved before it was applied: the parked chunk, not the older state.
        EXPECT_EQ(chunkText(*target.engine), saved);
        EXPECT_NEAR(layerParameter(target, 3), 1.0f, 1e-6f);
        // The engine's main-thread timer applies it without an editor.
        target.advance(Dvk::EngineVst::kPendingStateIntervalMs);
        EXPECT_FALSE(target.engine->hasPendingChunk());
    } else {
        EXPECT_EQ(target.engine->setChunk(saved.data(), static_cast<VstInt32>(saved.size())), 0);
    }
    EXPECT_NEAR(layerParameter(target, 3), 0.25f, 1e-6f);
}

INSTANTIATE_TEST_SUITE_P(PlainAndCompressed, EngineChunks,
                         ::testing::Values(ChunkCase{"PlainMain", false, false}, ChunkCase{"PlainWorker", false, true},
                                           ChunkCase{"CompressedMain", true, false},
                                           ChunkCase{"CompressedWorker", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EngineVst, DamagedChunksAreRefusedAndTheStateKept) {
    EngineTestRig rig;
    rig.dispatch(effOpen);
    rig.engine->setParameter(0, 0.25f);
    const std::string good = chunkText(*rig.engine);
    const std::string cases[] = {
        "not json at all",
        good.substr(0, good.size() / 2),                 // cut short
        std::string("x\x9c\x01\x02\x03garbage", 12),   // a broken deflate stream
        R"({"path": "@Gain", "layers": []})",            // not an instrument document
    };
    for (const std::string& damaged : cases) {
        std::string copy = damaged;
        EXPECT_EQ(rig.engine->setChunk(copy.data(), static_cast<VstInt32>(copy.size())), 0);
        EXPECT_NEAR(layerParameter(rig, 3), 0.25f, 1e-6f) << damaged;
    }
}

// A relation of the parameter list acts at the instrument's control ticks: it waits its delay
// in ticks, then tells the host of its destination's value; one that asks for a display update
// gets it at the next UI idle.
TEST(EngineVst, ParameterRelationsActAtTheControlTicks) {
    EngineTestRig rig;
    const std::string withRelations = R"({"p": [
        {"id": "level", "n": "Level", "m": {"t": "layer1", "p": 3}},
        {"id": "pan", "n": "Pan", "m": {"t": "layer1", "p": 4}},
        {"id": "locked", "n": "Locked", "cba": false, "m": {"t": "layer1", "p": 3}}],
        "pr": [{"src": "level", "dst": "pan", "mode": 2, "delay": 1}]})";
    rig.pack.folder.write("pack/parameters.json", withRelations);
    rig.parameters.setState(withRelations);
    rig.openAndResume();
    std::vector<float> left(64), right(64);
    float* outputs[] = {left.data(), right.data()};
    rig.engine->processReplacing(nullptr, outputs, 64);  // the full tick after the initial preset
    rig.engine->setParameter(1, 0.25f);
    rig.engine->setParameter(0, 0.5f);
    rig.host.clear();
    auto automatedPan = [&] {
        size_t count = 0;
        for (const FakeVstHost::Call& call : rig.host.callsOf(audioMasterAutomate))
            if (call.index == 1 && call.opt == 0.25f)
                ++count;
        return count;
    };
    // One control block (the description's "controlRate" of 64) per call: the first tick counts
    // the delay down, the second carries the relation out.
    rig.engine->processReplacing(nullptr, outputs, 64);
    EXPECT_EQ(automatedPan(), 0u);
    rig.engine->processReplacing(nullptr, outputs, 64);
    EXPECT_EQ(automatedPan(), 1u);
    rig.engine->processReplacing(nullptr, outputs, 64);
    EXPECT_EQ(automatedPan(), 1u);
    const size_t updates = rig.host.count(audioMasterUpdateDisplay);
    void* data = nullptr;
    rig.engine->onUiIdle(data);
    EXPECT_EQ(rig.host.count(audioMasterUpdateDisplay), updates + 1);
    rig.engine->onUiIdle(data);
    EXPECT_EQ(rig.host.count(audioMasterUpdateDisplay), updates + 1);
}

TEST(EngineVst, DamagedInitialPresetLeavesAnEmptyWorkingEngine) {
    EngineTestRig rig;
    rig.pack.folder.write("pack/presets/Init.dvkp", R"({"path": "@DvkInstrument", "layers": [{"path": )");
    rig.openAndResume();
    ASSERT_NE(rig.engine->getInstrument(), nullptr);
    EXPECT_EQ(rig.engine->findPluginByName("layer1"), nullptr);
    std::vector<float> left(64), right(64);
    float* outputs[] = {left.data(), right.data()};
    rig.engine->processReplacing(nullptr, outputs, 64);
    EXPECT_EQ(rig.script("opened"), "true");
}

TEST(EngineVst, WorkerChunksNewestWinsAndMainThreadChunkAppliesPendingFirst) {
    EngineTestRig rig;
    rig.dispatch(effOpen);
    rig.engine->setParameter(0, 0.25f);
    const std::string quarter = chunkText(*rig.engine);
    rig.engine->setParameter(0, 0.5f);
    const std::string half = chunkText(*rig.engine);

    std::thread([&] {
        rig.engine->setChunk(const_cast<char*>(quarter.data()), static_cast<VstInt32>(quarter.size()));
        rig.engine->setChunk(const_cast<char*>(half.data()), static_cast<VstInt32>(half.size()));
    }).join();
    EXPECT_EQ(chunkText(*rig.engine), half);
    // A main-thread "{}" applies the parked chunk, then loads the initial preset.
    std::string empty = "{}";
    rig.engine->setChunk(empty.data(), 2);
    EXPECT_FALSE(rig.engine->hasPendingChunk());
    EXPECT_EQ(rig.engine->getInstrument()->getPresetName(), "Init");
}

TEST(EngineVst, WorkerGetChunkRunsNoScript) {
    EngineTestRig rig;
    rig.openAndResume();
    rig.engine->setWantParametersNotifications(true);
    std::thread([&] {
        rig.engine->setParameter(0, 0.25f);
        chunkText(*rig.engine);
    }).join();
    EXPECT_EQ(rig.script("changes.length"), "0");
    rig.advance(1);
    EXPECT_EQ(rig.script("changes.length"), "1");
}

TEST(EngineVst, EditorIdleReportsChangedParametersAndAppliesParkedChunks) {
    EngineTestRig rig;
    rig.openAndResume();
    auto* editor = new EditorStandIn;
    rig.engine->installEditor(editor);
    std::vector<std::pair<int32_t, float>> reported;
    auto subscription = rig.engine->getEvents()->parameterChanged.subscribe(
        [&](int32_t index, float value) { reported.emplace_back(index, value); });

    // Refreshed twice while the editor is closed: reported once, at the first idle after it opens.
    auto* layer = dynamic_cast<Dvk::DvkLayer*>(rig.engine->findPluginByName("layer1"));
    ASSERT_NE(layer, nullptr);
    layer->setParameter(4, 0.25f);
    rig.engine->refreshParameter(1);
    layer->setParameter(4, 0.75f);
    rig.engine->refreshParameter(1);
    rig.advance(Halvern::VstPlugin::kUiIdleIntervalMs);
    EXPECT_TRUE(reported.empty());
    int window = 0;
    EXPECT_EQ(rig.dispatch(effEditOpen, 0, 0, &window), 1);
    rig.advance(Halvern::VstPlugin::kUiIdleIntervalMs);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].first, 1);
    EXPECT_NEAR(reported[0].second, 0.75f, 1e-6f);
    EXPECT_GE(editor->idles, 1);

    // A chunk parked from another thread is applied by the next editor idle.
    rig.engine->setParameter(0, 0.5f);
    const std::string half = chunkText(*rig.engine);
    rig.engine->setParameter(0, 0.25f);
    std::thread([&] { rig.engine->setChunk(const_cast<char*>(half.data()), static_cast<VstInt32>(half.size())); })
        .join();
    rig.advance(Halvern::VstPlugin::kUiIdleIntervalMs);
    EXPECT_FALSE(rig.engine->hasPendingChunk());
    EXPECT_NEAR(layerParameter(rig, 3), 0.5f, 1e-6f);
    rig.dispatch(effEditClose);
}

// A host that closes the plug-in with its editor still open: the editor closes first, while the
// engine still has its script context (the front panel's scripts run as it closes).
TEST(EngineVst, ClosingWithTheEditorOpenClosesTheEditorWhileTheEngineIsWhole) {
    struct ClosingEditor : EditorStandIn {
        void close() override {
            closes.push_back(engine->getContext() != nullptr);
            EditorStandIn::close();
        }
        Dvk::EngineVst* engine = nullptr;
        std::vector<bool>& closes;
        explicit ClosingEditor(std::vector<bool>& log) : closes(log) {}
    };
    std::vector<bool> closes;
    EngineTestRig rig;
    rig.openAndResume();
    auto* editor = new ClosingEditor(closes);
    editor->engine = rig.engine;
    rig.engine->installEditor(editor);
    int window = 0;
    ASSERT_EQ(rig.dispatch(effEditOpen, 0, 0, &window), 1);
    rig.dispatch(effClose);
    EXPECT_EQ(closes, std::vector<bool>{true}) << "closed once, with the context";
}

// The product gives the engine its editor; until it does, the editor requests of the shell are
// answered without one: no window, no size, idles that do nothing, and the idle timer that an
// open schedules stops at its first call.
TEST(EngineVst, EditorRequestsWithoutAnEditorAreAnsweredSafely) {
    EngineTestRig rig;
    rig.openAndResume();
    int window = 0;
    EXPECT_EQ(rig.dispatch(effEditOpen, 0, 0, &window), 0);
    ERect* rect = nullptr;
    EXPECT_EQ(rig.dispatch(effEditGetRect, 0, 0, &rect), 0);
    EXPECT_EQ(rect, nullptr);
    EXPECT_EQ(rig.dispatch(effEditIdle), 0);
    rig.advance(Halvern::VstPlugin::kUiIdleIntervalMs);
    rig.advance(Halvern::VstPlugin::kUiIdleIntervalMs);
    EXPECT_EQ(rig.dispatch(effEditClose), 0);
    // The engine goes on: a chunk parked meanwhile is applied by its own timer.
    rig.engine->setParameter(0, 0.5f);
    const std::string half = chunkText(*rig.engine);
    rig.engine->setParameter(0, 0.25f);
    std::thread([&] { rig.engine->setChunk(const_cast<char*>(half.data()), static_cast<VstInt32>(half.size())); })
        .join();
    rig.advance(Dvk::EngineVst::kPendingStateIntervalMs);
    EXPECT_NEAR(layerParameter(rig, 3), 0.5f, 1e-6f);
}

TEST(EngineVst, DataFolderVendorRequest) {
    EngineTestRig rig;
    rig.dispatch(effOpen);
    std::vector<char> buffer(kDvkPathBufferSize, '\0');
    EXPECT_EQ(rig.dispatch(effVendorSpecific, kDvkRequest, kDvkGetDataFolder, buffer.data()), kDvkAnswer);
    const std::string path(buffer.data());
    EXPECT_EQ(path, rig.pack.dataFolder());
    EXPECT_EQ(path.back(), '/');
    EXPECT_EQ(rig.dispatch(effVendorSpecific, kDvkRequest, kDvkListMidiInputs, buffer.data()), 0);
    EXPECT_EQ(rig.dispatch(effVendorSpecific, kDvkRequest, kDvkGetDataFolder, nullptr), 0);
}

TEST(EngineVst, DataFolderTooLongForTheBufferIsNotWritten) {
    Halvern::JsonPluginDescription description(engineTestDescription(true, false));
    Halvern::JsonParametersDescription parameters;
    FakeVstHost host;
    EngineTestProduct::Clock::time_point now{};
    auto* engine = new EngineTestProduct(std::string(kDvkPathBufferSize + 10, 'a') + "/", &description,
                                         &parameters, &now);
    std::vector<char> buffer(kDvkPathBufferSize + 64, '#');
    AEffect* effect = engine->getAeffect();
    EXPECT_EQ(effect->dispatcher(effect, effVendorSpecific, kDvkRequest, kDvkGetDataFolder, buffer.data(), 0), 0);
    EXPECT_EQ(buffer[0], '\0');
    for (size_t i = kDvkPathBufferSize; i < buffer.size(); ++i)
        ASSERT_EQ(buffer[i], '#');
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0);
}

TEST(EngineVst, ExceptionInsideProcessingIsSwallowed) {
    EngineTestRig rig;
    rig.openAndResume();
    std::vector<float> left(128, 0.0f), right(128, 0.0f);
    float* outputs[] = {left.data(), right.data()};
    rig.engine->throwInNextBlock = true;
    {
        // A thrown exception allocates; this block breaks the real-time rules on purpose.
        const Halvern::RealtimeCheckPause throwing;
        rig.engine->processReplacing(nullptr, outputs, 128);
    }
    EXPECT_FALSE(rig.engine->throwInNextBlock);
    rig.engine->processReplacing(nullptr, outputs, 128);  // the next block runs normally
    SUCCEED();
}

TEST(EngineVst, HubHandlersAnswerProjectPadsAndScripts) {
    Halvern::ScopedAlertCapture alerts;
    EngineTestRig rig;
    rig.dispatch(effOpen);
    Dvk::PluginEvents& hub = *rig.engine->getPluginEvents();
    Dvk::DvkProject* project = nullptr;
    hub.getCurrentProject.raise(project);
    EXPECT_EQ(project, rig.engine->getProject());

    hub.padLearned.raise("Pad 3");
    EXPECT_EQ(rig.script("pads.join()"), "Pad 3");

    std::string text = "6 * 7";
    hub.evaluateScript.raise(text);
    EXPECT_EQ(text, "42");
    text = "throw new Error('no')";
    hub.evaluateScript.raise(text);
    EXPECT_EQ(text, "throw new Error('no')");
    EXPECT_EQ(alerts.count(), 1u);

    // randomizeParameters changes nothing: the engine gives no parameter properties.
    rig.engine->setParameter(0, 0.25f);
    hub.randomizeParameters.raise("*", 1.0f);
    EXPECT_FLOAT_EQ(rig.engine->getParameter(0), 0.25f);

    // presetLoaded stays silent during a queued load and is raised once at its end.
    int loads = 0;
    auto counter = hub.presetLoaded.subscribe([&] { ++loads; });
    hub.loadExpansionPreset.raise(rig.engine->getProject()->getExpansion(0), "Init.dvkp");
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(rig.script("presetChanges"), "2");
}

// A held note of the initial preset (one layer, one sine oscillator) sounds at its pitch.
TEST(EngineVst, NoteGivesAudioAtTheRightPitch) {
    EngineTestRig rig;
    rig.openAndResume();
    VstMidiEvent noteOn{};
    noteOn.type = kVstMidiType;
    noteOn.byteSize = sizeof(VstMidiEvent);
    noteOn.midiData[0] = static_cast<char>(0x90);
    noteOn.midiData[1] = 69;
    noteOn.midiData[2] = 100;
    VstEvents events{};
    events.numEvents = 1;
    events.events[0] = reinterpret_cast<VstEvent*>(&noteOn);
    rig.engine->processEvents(&events);
    std::vector<float> signal;
    std::vector<float> left(512), right(512);
    float* outputs[] = {left.data(), right.data()};
    for (int block = 0; block < 64; ++block) {
        rig.engine->processReplacing(nullptr, outputs, 512);
        signal.insert(signal.end(), left.begin(), left.end());
    }
    float peak = 0.0f;
    for (float sample : signal)
        peak = std::max(peak, std::fabs(sample));
    EXPECT_GT(peak, 0.01f);
    PitchMeter meter(44100.0);
    const auto result = meter.measure(signal.data() + 8192, signal.size() - 8192);
    ASSERT_TRUE(result.valid);
    EXPECT_NEAR(1200.0 * std::log2(result.hz / 440.0), 0.0, 1.0) << result.hz << " Hz";
}

} // namespace
} // namespace zorv::test
