// The macro control: switch and bipolar types, smoothing, linked mode, display texts, the script
// members and the hand-over of control scripts to the main thread.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/modules/modulators/MacroControl.h"
#include "framework/core/MainThread.h"
#include "tests/engine/modules/modulators/ModulatorFixture.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/ScopedMainThread.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using Dvk::Mod::DvkMacroControl;
using F = zorv::test::ModulatorFixture<DvkMacroControl>;
// Control n of the settings keys is parameter kC1 + n - 1 and voice output n - 1, so "t2", kC1 + 1
// and getOutput(1) all mean the same control.
constexpr int32_t kC1 = DvkMacroControl::kControl1;

// Records each evaluated text with whether it ran on the main thread.
class ThreadRecordingContext : public zorv::test::FakeScriptContext {
public:
    // One entry per evaluation, pushed before the base class handles the text, so entry i tells
    // the thread of the i-th evaluation.
    std::vector<bool> onMainThread;
    void evaluate(const std::string& text) override {
        onMainThread.push_back(Halvern::isMainThread());
        FakeScriptContext::evaluate(text);
    }
};

// Runs `work` on another thread, standing for the audio thread.
template <typename Work>
void onAudioThread(Work&& work) {
    // The join ends the work before this returns, so the test thread can read what the work wrote
    // without a lock.
    std::thread(std::forward<Work>(work)).join();
}

TEST(MacroControl, IdentityNamesAndOutputs) {
    F f;
    EXPECT_EQ(f.module.getTypeId(), "lMAC");
    EXPECT_EQ(f.module.getDisplayName(), "Macro");
    EXPECT_EQ(f.module.getNumParameters(), 11);
    EXPECT_EQ(f.module.getNumModulationOutputs(), 4);
    EXPECT_TRUE(f.module.usesCustomOutputNames());
    for (int32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(f.module.getParameterName(kC1 + k), "V" + std::to_string(k + 1));
        EXPECT_EQ(f.module.getParameterDefault(kC1 + k), 0.0f);
    }
    // An empty name, or a list shorter than the four outputs, leaves the default name: the third
    // entry is empty and the fourth is absent, so control 4 stays "V4".
    f.module.setCustomOutputNames({"", "Drive", ""});
    EXPECT_EQ(f.module.getParameterName(kC1), "V1");
    EXPECT_EQ(f.module.getParameterName(kC1 + 1), "Drive");
    EXPECT_EQ(f.module.getParameterName(kC1 + 3), "V4");
}

TEST(MacroControl, SwitchRunsItsScriptOnTheMainThreadEachTimeItSwitchesOn) {
    zorv::test::ScopedMainThread mainThread;
    ThreadRecordingContext context;  // outlives the module, which forgets itself there
    F f;
    f.instrument.scriptContext = &context;
    // Control 1 is a switch (type 1) with a script. Control 2 has an empty script, so moving it
    // must not add an evaluation.
    f.applySettings(R"j({"k1": 1, "s1": "switched()", "k2": 0, "s2": ""})j");
    auto* v = f.startVoice();
    // As a switch, control 1 rounds what it is given: 0.3 becomes 0, 0.7 becomes 1, 0.9 stays 1,
    // 0.2 becomes 0 and 0.8 becomes 1. That is two changes from 0 to 1, hence two queued scripts.
    onAudioThread([&] {
        f.set(kC1, 0.3f);
        EXPECT_EQ(f.module.getParameter(kC1), 0.0f);
        f.set(kC1, 0.7f);
        EXPECT_EQ(f.module.getParameter(kC1), 1.0f);
        EXPECT_EQ(v->getOutput(0), 1.0f);
        f.set(kC1, 0.9f);  // stays 1: no change reaches the voice
        f.set(kC1, 0.2f);
        f.set(kC1, 0.8f);
        f.set(kC1 + 1, 0.9f);  // no script
    });
    EXPECT_TRUE(context.evaluated.empty());  // queued, not run on the audio thread
    f.instrument.instance->toMain.drain();
    EXPECT_EQ(context.evaluated, (std::vector<std::string>{"switched()", "switched()"}));
    EXPECT_EQ(context.onMainThread, (std::vector<bool>{true, true}));

    // On the main thread the script runs at once.
    f.set(kC1, 0.0f);
    // The 0 set just before is needed: the control still stood at 1 from the 0.8, and only a
    // change from 0 to 1 runs the script. No drain precedes the check, so a script that was merely
    // queued would leave the count at 2.
    f.set(kC1, 1.0f);
    EXPECT_EQ(context.evaluated.size(), 3u);
}

TEST(MacroControl, ScriptQueuedForARemovedModuleNeverRuns) {
    zorv::test::ScopedMainThread mainThread;
    zorv::test::FakeInstrument instrument;
    instrument.instance->sampleRate = 44100.0f;
    ThreadRecordingContext context;
    instrument.scriptContext = &context;
    // Built by hand instead of through the fixture, so that the module can be destroyed while the
    // instrument and its queue live on.
    auto module = std::make_unique<DvkMacroControl>(&instrument, "Gone");
    module->start();
    module->getMacroSettings().setScript(0, "late()");
    module->rebuildVoices(false, false);
    module->startVoice(60, 100, 0, nullptr);
    onAudioThread([&] {
        module->setParameter(kC1, 1.0f);
        module->dispatchParameterChanges();
    });
    // The module must be gone before the queue is drained. A queued call that still used it would
    // then reach a destroyed object.
    module->stop();
    module.reset();
    instrument.instance->toMain.drain();
    EXPECT_TRUE(context.evaluated.empty());
}

TEST(MacroControl, AudioThreadPathAllocatesNothing) {
    zorv::test::ScopedMainThread mainThread;
    F f;
    f.applySettings(R"j({"s1": "a()", "t2": 50})j");
    f.startVoice();
    onAudioThread([&] {
        // The counter starts inside the thread's work, after the settings, the voice and the
        // thread itself have been set up, as those may allocate.
        zorv::test::ScopedAllocationCounter counter;
        for (int i = 0; i < 4; ++i) {
            f.set(kC1, i % 2 == 0 ? 1.0f : 0.0f);
            f.set(kC1 + 1, 0.25f * static_cast<float>(i));
            f.tick();
        }
        EXPECT_EQ(counter.count(), 0u);
    });
    f.instrument.instance->toMain.drain();
}

TEST(MacroControl, SmoothingGlidesAndSnapsWithinTheThreshold) {
    F f;
    auto* v = f.startVoice();
    // "t"1 = 0: immediate.
    f.set(kC1, 0.6f);
    EXPECT_EQ(v->getOutput(0), 0.6f);
    f.set(kC1, 0.0f);

    f.applySettings(R"({"t1": 100, "t2": -5})");
    ASSERT_EQ(v->getOutput(0), 0.0f);
    EXPECT_EQ(f.module.getMacroSettings().smoothingMs[1], 0.0f);  // below 0 means 0
    // The smoothing time in control ticks: 100 ms at 44100 Hz and blocks of 128 is about 34.45
    // ticks, which gives a coefficient of exp(-2 pi / 34.45), about 0.833.
    const float ticks = 0.1f * 44100.0f / 128.0f;
    EXPECT_NEAR(v->getSmoother(0).coefficient, std::exp(-2.0f * static_cast<float>(M_PI) / ticks), 1e-6f);
    f.set(kC1, 1.0f);
    EXPECT_EQ(v->getOutput(0), 0.0f);  // the glide starts at the next tick
    std::vector<float> outputs;
    // Stops at the first output that is exactly 1, which the snap supplies. The limit of 200 ticks
    // ends the loop if the glide never gets there.
    for (int32_t t = 0; t < 200 && (outputs.empty() || outputs.back() != 1.0f); ++t) {
        f.tick();
        outputs.push_back(v->getOutput(0));
    }
    const auto snappedAt = static_cast<int32_t>(outputs.size()) - 1;
    ASSERT_EQ(outputs.back(), 1.0f);
    // Rules out an immediate jump and keeps the indices snappedAt - 1 and snappedAt - 2 below
    // valid.
    ASSERT_GT(snappedAt, 5);
    for (int32_t t = 1; t < snappedAt; ++t)
        EXPECT_GT(outputs[static_cast<size_t>(t)], outputs[static_cast<size_t>(t - 1)]);
    // The tick that came within 0.002 of the jump settles the glide; the next one snaps.
    EXPECT_LT(1.0f - outputs[static_cast<size_t>(snappedAt - 1)], 0.002f);
    // One tick earlier the distance was still at least 0.002, so the threshold was crossed exactly
    // one tick before the snap.
    EXPECT_GE(1.0f - outputs[static_cast<size_t>(snappedAt - 2)], 0.002f);
    EXPECT_TRUE(v->getSmoother(0).settled);
    f.tick();
    EXPECT_EQ(v->getOutput(0), 1.0f);
}

TEST(MacroControl, LinkedModeCouplesControlThreeToControlTwo) {
    struct Case {
        const char* name;
        bool disconnect;
    };
    for (const Case& c : {Case{"disconnected", true}, Case{"connected", false}}) {
        SCOPED_TRACE(c.name);
        F f;
        f.applySettings(std::string(R"({"linkedMode": true, "disconnectKnob2InLinkedMode": )") +
                        (c.disconnect ? "true" : "false") + "}");
        auto* v = f.startVoice();
        f.set(kC1 + 1, 0.4f);  // control 1 off: control 3 stays
        EXPECT_EQ(v->getOutput(2), 0.0f);
        f.set(kC1, 1.0f);  // switching control 1 on copies control 2's output
        EXPECT_EQ(v->getOutput(2), 0.4f);
        f.set(kC1 + 1, 0.3f);
        EXPECT_EQ(v->getOutput(1), 0.3f);
        EXPECT_EQ(v->getOutput(2), 0.3f);
        f.set(kC1 + 2, 0.9f);
        // While control 1 is on, the disconnected control 3 ignores its own knob and keeps control
        // 2's 0.3. When connected it takes the 0.9.
        EXPECT_EQ(v->getOutput(2), c.disconnect ? 0.3f : 0.9f);
        // With control 1 off, control 3 follows its own knob again in both cases.
        f.set(kC1, 0.0f);
        f.set(kC1 + 2, 0.1f);
        EXPECT_EQ(v->getOutput(2), 0.1f);
    }
}

TEST(MacroControl, DisplayTexts) {
    F f;
    // Each display text is itself a JSON array held in a string, hence the escaped quotes.
    f.applySettings(R"({"d1": "[\"Low\", \"Mid\", \"High\"]", "d2": "[1, 2, 3, 4, 5]",
                        "d3": "[0.5, 1.5]", "d4": "not json"})");
    struct Case {
        int32_t k;
        float value;
        const char* text;
    };
    // The text is the one nearest to value x (count - 1), with ties going to the even index: of
    // three texts, 0.25 gives 0.5 and so index 0, while 0.75 gives 1.5 and so index 2. Values
    // outside 0 .. 1 take the first or last text. Fractional numbers and unreadable JSON fall back
    // to a percentage.
    const Case cases[] = {
        {0, 0.0f, "Low"},  {0, 0.25f, "Low"}, {0, 0.26f, "Mid"}, {0, 0.74f, "Mid"}, {0, 0.75f, "High"},
        {0, 1.0f, "High"}, {0, 1.7f, "High"}, {0, -3.0f, "Low"}, {1, 0.5f, "3"},     {1, 1.0f, "5"},
        {2, 1.0f, "100 %"}, {3, 0.5f, "50 %"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.k << " " << c.value);
        EXPECT_EQ(f.module.getParameterDisplay(kC1 + c.k, c.value), c.text);
    }
    // The steps are the number of entries less one, even for control 3, whose entries are not used
    // as texts. Unreadable JSON gives 100.
    EXPECT_EQ(f.module.getControlSteps(), (std::vector<int32_t>{2, 4, 1, 100}));

    // Another module's parameter text, when that module exists.
    DvkMacroControl other(&f.instrument, "Other");
    other.getMacroSettings().displayText[0] = R"(["A", "B"])";
    // The text was written straight into the settings, so it has to be parsed by hand here.
    other.getMacroSettings().parseDisplayValues(0);
    // Parameter 7 is the other module's control 1. No module is called "Missing", so control 2
    // falls back to its own single text.
    f.applySettings(R"({"dtu1": "Other", "dtp1": 7, "dtu2": "Missing", "dtp2": 7, "d2": "[\"x\"]"})");
    EXPECT_EQ(f.module.getParameterDisplay(kC1, 1.0f), "B");
    EXPECT_EQ(f.module.getParameterDisplay(kC1 + 1, 1.0f), "x");
}

TEST(MacroControl, ControlTypesSetOnlyTheGivenControlsAndResetTheSmoothers) {
    F f;
    f.applySettings(R"({"k2": 2, "k4": 5, "t1": 500})");
    EXPECT_EQ(f.module.getControlTypes(), (std::vector<int32_t>{0, 2, 0, 5}));
    EXPECT_FALSE(f.module.isParameterBipolar(kC1));
    EXPECT_TRUE(f.module.isParameterBipolar(kC1 + 3));
    auto* v = f.startVoice();
    f.set(kC1, 0.8f);
    f.tick(2);
    ASSERT_LT(v->getOutput(0), 0.8f);

    f.module.setControlTypes({3});
    EXPECT_EQ(f.module.getControlTypes(), (std::vector<int32_t>{3, 2, 0, 5}));
    EXPECT_TRUE(f.module.isParameterBipolar(kC1));
    EXPECT_EQ(v->getOutput(0), 0.8f);  // the glide was reset to its target
    // A fifth entry has no control to go to and is ignored.
    f.module.setControlTypes({0, 0, 0, 0, 7});
    EXPECT_EQ(f.module.getControlTypes(), (std::vector<int32_t>{0, 0, 0, 0}));
}

TEST(MacroControl, SettingsRoundTripAndIllTypedKeysKeepDefaults) {
    F f;
    // The keys for control 2 carry the wrong JSON type and "linkedModeX" is unknown. None of them
    // may disturb the valid keys beside them.
    f.applySettings(R"j({"k1": 2, "d1": "[1]", "s1": "x()", "t1": 12.5, "dt1": true, "dtu1": "U", "dtp1": 3,
                        "linkedMode": true, "disconnectKnob2InLinkedMode": false,
                        "k2": "two", "t2": "slow", "dt2": 1, "linkedModeX": 1})j");
    const picojson::value saved = f.settingsState();
    const picojson::object& o = saved.get<picojson::object>();
    EXPECT_EQ(o.at("k1").get<int64_t>(), 2);
    EXPECT_EQ(o.at("s1").get<std::string>(), "x()");
    EXPECT_EQ(o.at("t1").get<double>(), 12.5);
    EXPECT_EQ(o.at("dtp1").get<int64_t>(), 3);
    EXPECT_EQ(o.at("k2").get<int64_t>(), 0);
    EXPECT_EQ(o.at("t2").get<double>(), 0.0);
    EXPECT_FALSE(o.at("dt2").get<bool>());
    EXPECT_EQ(o.at("dtp2").get<int64_t>(), -1);
    EXPECT_TRUE(o.at("linkedMode").get<bool>());
    EXPECT_FALSE(o.at("disconnectKnob2InLinkedMode").get<bool>());

    F g;
    g.applySettings(saved.serialize());
    // Comparing the serialised text works because picojson keeps object keys sorted.
    EXPECT_EQ(g.settingsState().serialize(), saved.serialize());
    // Absent keys return to their defaults instead of keeping the earlier value: the false loaded
    // above becomes true again.
    g.applySettings("{}");
    EXPECT_TRUE(g.settingsState().get<picojson::object>().at("disconnectKnob2InLinkedMode").get<bool>());
}

} // namespace

} // namespace ZORV_TEST_FILE
