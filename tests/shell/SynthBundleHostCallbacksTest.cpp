// The product's bundle under a host written on the bare VST3 interfaces (the bundle's own
// factory, component and controller connected as a host connects them) whose component handler
// serialises its work with one non-recursive lock, as Ardour 7.3 does:
// - a restore (IComponent::setState, then IEditController::setComponentState, inside the host's
//   lock) never calls the host back, neither from inside (a callback on the restoring thread
//   would wait for itself) nor after it: the host set the state and reads its values itself;
// - every call reaches the host on its UI thread (the test's thread), none from a thread of the
//   plug-in's and none after the host terminated the controller, also when the host unloads
//   right after a state load; a host that offers no run loop and makes no further call hears
//   nothing, and reads the right values;
// - a preset loaded inside the plug-in (by a script of the pack) reaches the host: the changed
//   values as a values-changed notice (no edit gestures, which a host in Touch or Latch mode
//   would record), and the new program name through the program list, from the host's run loop
//   or with its next action.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include "tests/shell/LockingVst3Host.h"

namespace {

using namespace zorv::test;
using namespace Steinberg;


// A restore never calls the host: not from inside (the host holds its lock across it), and not
// after it, at the host's next action or a turn of its run loop: the host set the state and
// reads the values itself.
TEST(SynthBundleHostCallbacks, ARestoreNeverCallsTheHost) {
    zorv::test::ProductTestPack pack;
    LockingHost host(true);
    BareHost bare;
    ASSERT_TRUE(bare.open(host)) << dlerror();
    const Vst::ParamID level = bare.parameterId("Level");
    ASSERT_NE(level, Vst::kNoParamId);

    const std::vector<char> saved = savedStateOf(*bare.component.object);
    ASSERT_FALSE(saved.empty());
    const Vst::ParamValue savedLevel = bare.controller->getParamNormalized(level);
    host.turnRunLoop();
    const size_t before = host.calls().size();

    constexpr size_t kRounds = 8;
    for (size_t round = 1; round <= kRounds; ++round) {
        // The host changes the level, then restores the saved state inside its lock.
        bare.controller->setParamNormalized(level, round % 2 == 0 ? 0.1 : 0.9);
        host.locked([&] { restore(bare, saved); });
        // The host reads the values back and shows them; its loop turns.
        EXPECT_NEAR(bare.controller->getParamNormalized(level), savedLevel, 1e-6) << "round " << round;
        Vst::String128 text{};
        bare.controller->getParamStringByValue(level, savedLevel, text);
        host.turnRunLoop();
    }
    for (size_t i = before; i < host.calls().size(); ++i)
        ADD_FAILURE() << "the host was called: " << host.calls()[i].what;
    EXPECT_EQ(host.blocked(), std::vector<std::string>{});
}

// Makes the pack's script load its "Quiet" preset inside the plug-in (on the plug-in's own
// thread), then runs `hostTurn` (an action of the host's own on its UI thread, or a turn of its
// run loop) until the program name's notice has come: true when it came.
template <typename Turn>
bool loadQuietInsideThePlugIn(BareHost& bare, LockingHost& host, Turn&& hostTurn) {
    const Vst::ParamID panSwitch = bare.parameterId("Pan Switch");
    if (panSwitch == Vst::kNoParamId || bare.component->setActive(true) != kResultOk)
        return false;
    bare.controller->setParamNormalized(panSwitch, 1.0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (host.count("notifyProgramListChange") == 0 && std::chrono::steady_clock::now() < deadline) {
        hostTurn();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    bare.component->setActive(false);
    return host.count("notifyProgramListChange") != 0;
}

// A host that offers its run loop gets what the plug-in tells of its own from a timer the
// controller keeps on that loop: on the host's UI thread, with no action of the host's own.
// terminate takes the timer off the loop.
TEST(SynthBundleHostCallbacks, AHostsRunLoopBringsThePlugInsNoticesUntilTerminate) {
    zorv::test::ProductTestPack pack;
    pack.writeQuietPresetLoadedByAScript();
    LockingHost host(true);
    BareHost bare;
    ASSERT_TRUE(bare.open(host)) << dlerror();
    ASSERT_EQ(host.timerCount(), 1u);

    EXPECT_TRUE(loadQuietInsideThePlugIn(bare, host, [&] { host.turnRunLoop(); }));
    EXPECT_GE(host.count("restartComponent"), 1u);

    host.terminating();
    bare.close();
    EXPECT_EQ(host.timerCount(), 0u);
    EXPECT_EQ(host.blocked(), std::vector<std::string>{});
}

// A host that unloads the plug-in right after a state load (pluginval's state test, a session
// closed while loading): a hundred times, each instance restored and terminated at once, with
// the plug-in's own message thread running meanwhile, with and without a run loop. Nothing
// crashes, and no call comes at all: not off the host's UI thread, not after terminate, and no
// notice for the state the host set.
TEST(SynthBundleHostCallbacks, UnloadingRightAfterAStateLoadCallsTheHostNoMore) {
    zorv::test::ProductTestPack pack;
    LockingHost host;
    BareHost bare;
    ASSERT_TRUE(bare.open(host)) << dlerror();
    const std::vector<char> saved = savedStateOf(*bare.component.object);
    ASSERT_FALSE(saved.empty());

    for (const bool withRunLoop : {true, false}) {
        // One handler per instance, kept until the end: a late call finds it and is reported.
        std::vector<std::unique_ptr<LockingHost>> handlers;
        for (int cycle = 0; cycle < (withRunLoop ? 20 : 100); ++cycle) {
            auto& handler = *handlers.emplace_back(std::make_unique<LockingHost>(withRunLoop));
            BareInstance instance;
            ASSERT_TRUE(bare.openAnother(instance, handler)) << "cycle " << cycle;
            restore(instance, saved);
            if (cycle % 2 == 0)
                instance.controller->setParamNormalized(0, 0.5); // a host action
            if (withRunLoop)
                handler.turnRunLoop();
            instance.close(&handler);
        }
        for (size_t cycle = 0; cycle < handlers.size(); ++cycle) {
            EXPECT_EQ(handlers[cycle]->blocked(), std::vector<std::string>{})
                << "cycle " << cycle << (withRunLoop ? " with" : " without") << " a run loop";
            EXPECT_EQ(handlers[cycle]->count("restartComponent"), 0u) << "cycle " << cycle;
        }
    }
    EXPECT_EQ(host.blocked(), std::vector<std::string>{});
}

// Ardour 7.3 without an editor: no run loop, a recall inside its lock and no further call to the
// controller. It hears nothing and needs nothing: the values it reads are the recalled ones, and
// so is the state it saves. While the plug-in's own thread works (a preset the pack's script
// loads), what it tells reaches the host only with the host's next action, on its UI thread.
TEST(SynthBundleHostCallbacks, ANoRunLoopHostReadsARecallWithoutANotice) {
    zorv::test::ProductTestPack pack;
    pack.writeQuietPresetLoadedByAScript();
    LockingHost host;
    BareHost bare;
    ASSERT_TRUE(bare.open(host)) << dlerror();
    const Vst::ParamID level = bare.parameterId("Level");
    ASSERT_NE(level, Vst::kNoParamId);
    const std::vector<char> saved = savedStateOf(*bare.component.object);
    ASSERT_FALSE(saved.empty());
    const Vst::ParamValue savedLevel = bare.controller->getParamNormalized(level);

    for (size_t recall = 1; recall <= 3; ++recall) {
        bare.controller->setParamNormalized(level, 0.9);
        host.locked([&] { restore(bare, saved); });
        EXPECT_NEAR(bare.controller->getParamNormalized(level), savedLevel, 1e-6) << "recall " << recall;
        EXPECT_EQ(savedStateOf(*bare.component.object), saved) << "recall " << recall;
    }
    EXPECT_TRUE(loadQuietInsideThePlugIn(bare, host, [&] {
        Vst::String128 text{};
        bare.controller->getParamStringByValue(level, bare.controller->getParamNormalized(level), text);
    }));
    for (const auto& call : host.calls())
        EXPECT_TRUE(call.onUiThread) << call.what;

    bare.close(&host);
    EXPECT_EQ(host.blocked(), std::vector<std::string>{});
}


// Ardour 7.3 recalling a preset: its values go to the processor in blocks, and to the controller
// only when it next reads them, which the recall does after its restore. Values set twice before
// the recall and never told to the controller, the recall inside the host's lock, then the host
// hands the controller the values it sent: the parameter reads the recalled value in the
// processor and in the controller, and the host hears at the end of that call, on its UI thread,
// that the values changed (it then reads them again). A value set after the recall wins.
TEST(SynthBundleHostCallbacks, ARecallKeepsItsValuesWhenTheHostHandsOverOlderOnesAfterIt) {
    zorv::test::ProductTestPack pack;
    LockingHost host;
    BareHost bare;
    ASSERT_TRUE(bare.open(host)) << dlerror();
    const Vst::ParamID level = bare.parameterId("Level");
    ASSERT_NE(level, Vst::kNoParamId);
    BareProcessing play(*bare.component.object);
    ASSERT_TRUE(play.isReady());

    ASSERT_TRUE(play.block({zorv::test::PointQueue(level, {{0, 0.3}})}));
    const std::vector<char> preset = savedStateOf(*bare.component.object);
    ASSERT_FALSE(preset.empty());
    for (const double value : {0.5, 0.9})
        ASSERT_TRUE(play.block({zorv::test::PointQueue(level, {{0, value}})}));
    ASSERT_NE(savedStateOf(*bare.component.object), preset);

    host.locked([&] { restore(bare, preset); });
    EXPECT_EQ(host.calls().size(), 0u);
    EXPECT_NEAR(bare.controller->getParamNormalized(level), 0.3, 1e-6);

    bare.controller->setParamNormalized(level, 0.9); // the host hands over what it sent before
    EXPECT_NEAR(bare.controller->getParamNormalized(level), 0.3, 1e-6);
    EXPECT_EQ(savedStateOf(*bare.component.object), preset);
    ASSERT_EQ(host.count("restartComponent"), 1u);
    EXPECT_EQ(static_cast<int32>(host.calls().back().value) & Vst::kParamValuesChanged, Vst::kParamValuesChanged);
    ASSERT_TRUE(play.block());
    EXPECT_EQ(savedStateOf(*bare.component.object), preset);

    bare.controller->setParamNormalized(level, 0.6); // the host's own value after the recall
    EXPECT_NEAR(bare.controller->getParamNormalized(level), 0.6, 1e-6);
    BareInstance check;
    ASSERT_TRUE(bare.openAnother(check, host));
    restore(check, savedStateOf(*bare.component.object));
    EXPECT_NEAR(check.controller->getParamNormalized(level), 0.6, 1e-6);
    check.close();
    EXPECT_EQ(host.blocked(), std::vector<std::string>{});
}

TEST(SynthBundleHostCallbacks, APresetLoadedInsideThePlugInTellsTheHostItsValuesAndName) {
    zorv::test::ProductTestPack pack;
    pack.writeQuietPresetLoadedByAScript();
    LockingHost host;
    BareHost bare;
    ASSERT_TRUE(bare.open(host)) << dlerror();
    const Vst::ParamID level = bare.parameterId("Level");
    const Vst::ParamID panSwitch = bare.parameterId("Pan Switch");
    ASSERT_NE(level, Vst::kNoParamId);
    ASSERT_NE(panSwitch, Vst::kNoParamId);
    Released<Vst::IUnitInfo> units;
    ASSERT_EQ(bare.controller->queryInterface(Vst::IUnitInfo::iid, reinterpret_cast<void**>(&units.object)), kResultOk);
    Vst::ProgramListInfo list{};
    ASSERT_EQ(units->getProgramListInfo(0, list), kResultOk);
    auto programName = [&] {
        Vst::String128 name{};
        units->getProgramName(list.id, 0, name);
        return BareHost::title(name);
    };
    EXPECT_EQ(programName(), "Init");

    // The load runs on the plug-in's own thread; the controller takes its values there and
    // tells the host nothing until the host's next action on its UI thread: a host refreshing
    // the level it shows, here every few milliseconds.
    EXPECT_TRUE(loadQuietInsideThePlugIn(bare, host, [&] {
        Vst::String128 text{};
        bare.controller->getParamStringByValue(level, bare.controller->getParamNormalized(level), text);
    }));
    EXPECT_EQ(host.count("notifyProgramListChange"), 1u);

    EXPECT_EQ(programName(), "Quiet");
    EXPECT_NEAR(bare.controller->getParamNormalized(level), 0.2, 1e-6);
    bool valuesChanged = false;
    for (const auto& call : host.calls())
        valuesChanged = valuesChanged || (call.what == "restartComponent" &&
                                          (static_cast<int32>(call.value) & Vst::kParamValuesChanged) != 0);
    EXPECT_TRUE(valuesChanged) << "the host was not told that the values changed";
    // No gesture: the user moved nothing, and a host in Touch or Latch mode would record one.
    EXPECT_EQ(host.count("beginEdit"), 0u);
    EXPECT_EQ(host.count("endEdit"), 0u);
    for (const auto& call : host.calls())
        EXPECT_NE(call.what.rfind("performEdit", 0), 0u) << call.what;
    EXPECT_EQ(host.blocked(), std::vector<std::string>{});
}

} // namespace
