// Module base: bypass semantics and bypass modulation, base parameters, processing levels,
// tempo sync hand-over, costs, voice start and parameter hand-over, custom feedback modules,
// uids and "[$]" names, lifecycle subscriptions, and the voice-manager exchange under a reader.

#include <gtest/gtest.h>
#include <picojson.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include "tests/support/engine/ModuleTestDoubles.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::DvkPlugin;

// The module sits in a unique_ptr so that a test can give up ownership and dispose of it early. It
// is not started here, because some tests set a layer, a level or a script context first.
struct ModuleFixture : ::testing::Test {
    FakeInstrument instrument;
    std::unique_ptr<TestModule> module = std::make_unique<TestModule>(&instrument, "Mod");

    // Starts the module with a voice manager and one active voice per note given.
    void startWithVoices(uint8_t level, std::initializer_list<int> notes) {
        module->start();
        module->setProcessingLevelRaw(level);
        module->rebuildVoices(false, false);
        for (int note : notes)
            module->noteOn(0, note, 100);
    }
    // The module must have a voice manager and index must name an active voice, as neither is
    // checked. The cast is unchecked too and relies on the module creating TestVoice objects. A
    // pointer obtained here must not be used after the voice manager has been exchanged.
    TestModule::TestVoice* activeVoice(int32_t index) {
        return static_cast<TestModule::TestVoice*>(module->getCurrentVoiceManager()->getActiveVoice(index));
    }
};

// The stored value works the other way round from the name: 0 means bypassed and 1 means running.
// Anything above 0.5 snaps to 1, while 0.5 itself goes to 0. NaN takes the default 1, so an
// unusable value does not silence the module.
TEST_F(ModuleFixture, BypassParameterSnapsAndBypasses) {
    module->start();
    struct Case { float in; float stored; bool bypassed; };
    const Case cases[] = {{0.3f, 0.0f, true}, {0.5f, 0.0f, true}, {0.51f, 1.0f, false},
                          {0.0f, 0.0f, true}, {std::numeric_limits<float>::quiet_NaN(), 1.0f, false}};
    for (const Case& c : cases) {
        module->setParameter(0, c.in);
        EXPECT_EQ(module->getParameter(0), c.stored) << c.in;
        EXPECT_EQ(module->isBypassed(), c.bypassed) << c.in;
        EXPECT_EQ(module->getModulatedValue(0), c.bypassed ? 0.0f : 1.0f);
    }
    // The bypass switch shows "ON" for 0, because 0 is the bypassed state. Tempo sync at index 1
    // reads the usual way, and the two must not share one display rule.
    EXPECT_EQ(module->getParameterDisplay(0, 0.0f), "ON");
    EXPECT_EQ(module->getParameterDisplay(0, 1.0f), "OFF");
    EXPECT_EQ(module->getParameterDisplay(1, 1.0f), "ON");
    EXPECT_EQ(module->getParameterDisplay(1, 0.0f), "OFF");
}

// Modulation uses the same threshold as the parameter: 0.5 bypasses and 0.6 does not. The result
// is kept apart from the stored value, which stays at 1.0 throughout, so modulation cannot end up
// in a saved state.
TEST_F(ModuleFixture, BypassModulationBypassesWithoutTouchingTheParameter) {
    module->start();
    auto* target = module->getBypassModulationTarget(0);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(module->getBypassModulationTarget(1), nullptr);
    target->setModulationValue(0, 0.5f);
    EXPECT_TRUE(module->isBypassed());
    EXPECT_EQ(module->getParameter(0), 1.0f);
    target->setModulationValue(0, 0.6f);
    EXPECT_FALSE(module->isBypassed());
    target->setModulationValue(1, 0.0f);  // only index 0 counts
    EXPECT_FALSE(module->isBypassed());
    // The base value comes from the parameter and not from the modulation last set.
    EXPECT_EQ(target->getBaseValue(0), 1.0f);
}

// Indexes 0 to 2 are common to all modules and the module's own parameters follow from 3. Saved
// arrays depend on these positions, so inserting a base parameter shifts every later index and
// calls for a conversion on load. The two switches report 2 steps, the others 0.
TEST_F(ModuleFixture, BaseParametersAndWhereKindParametersStart) {
    module->start();
    EXPECT_EQ(DvkPlugin::kFirstKindParameter, 3);
    EXPECT_EQ(module->getNumParameters(), 5);
    EXPECT_EQ(module->getNumStoredValues(), 5);
    EXPECT_EQ(module->getNumModulatedValues(), 5);
    const char* names[] = {"Bypass", "Tempo sync", "Contextual", "Own 0", "Own 1"};
    const float defaults[] = {1.0f, 0.0f, 0.0f, 0.25f, 0.25f};
    const int32_t steps[] = {2, 2, 0, 0, 0};
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(module->getParameterName(i), names[i]);
        EXPECT_EQ(module->getParameterDefault(i), defaults[i]);
        EXPECT_EQ(module->getParameter(i), defaults[i]);
        EXPECT_EQ(module->getParameterNumSteps(i), steps[i]);
    }
    EXPECT_FALSE(module->isBypassed());
    EXPECT_EQ(module->getModulatedValue(3), 0.25f);
    // Reading a modulated value outside the range gives 0 instead of failing.
    EXPECT_EQ(module->getModulatedValue(99), 0.0f);
    module->setParameter(99, 1.0f);  // ignored outside
    module->setParameter(-1, 1.0f);
}

// Finite values are clamped to 0..1, but values that are not finite take the parameter's default.
// Infinity therefore gives 0.25 and not the upper bound 1, whereas 1e30 gives 1.
TEST_F(ModuleFixture, ParameterValuesAreNormalisedWhereTheyEnter) {
    module->start();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const struct {
        float in;
        float stored;  // parameter 3, whose default is 0.25
    } cases[] = {{0.75f, 0.75f}, {1e30f, 1.0f},  {5.0f, 1.0f}, {-5.0f, 0.0f},
                 {kInf, 0.25f},  {-kInf, 0.25f}, {std::numeric_limits<float>::quiet_NaN(), 0.25f},
                 {1.0f, 1.0f},   {0.0f, 0.0f}};
    for (const auto& c : cases) {
        // Starting from 0.5 shows that the value was really written: a refused input that merely
        // kept the old value would read 0.5, not 0.25.
        module->setParameter(3, 0.5f);
        module->setParameter(3, c.in);
        EXPECT_EQ(module->getParameter(3), c.stored) << c.in;
        EXPECT_EQ(module->getModulatedValue(3), c.stored) << c.in;
    }
    // A stored "parameters" array goes the same way, and saves as it now is.
    picojson::value values;
    // 1e308 and -1e39 are finite as doubles but lie outside the range of a float. Narrowed before
    // the clamp they would become infinite and take the default 0.25; the expected 1 and 0 require
    // the clamp to see the double.
    ASSERT_TRUE(picojson::parse(values, "[1.0, 0.0, 0.0, 1e308, -1e39]").empty());
    module->setParameterValues(values);
    EXPECT_EQ(module->getParameter(3), 1.0f);
    EXPECT_EQ(module->getParameter(4), 0.0f);
}

// The three modules differ in the type info they are built with, and the levels they accept follow
// from it: the first takes 0 to 2, the shared one 1 and 2, the plain one none. Level 3 is refused
// by all of them.
TEST_F(ModuleFixture, ProcessingLevelsFollowTheFlags) {
    TestModule shared(&instrument, "S", testInfo("@TestShared"));
    TestModule plain(&instrument, "P", testInfo("@TestPlain"));
    struct Case { TestModule* m; bool l0, l1, l2, l3; uint8_t def; };
    const Case cases[] = {{module.get(), true, true, true, false, 1},
                          {&shared, false, true, true, false, 1},
                          {&plain, false, false, false, false, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.m->canSetProcessingLevel(0), c.l0);
        EXPECT_EQ(c.m->canSetProcessingLevel(1), c.l1);
        EXPECT_EQ(c.m->canSetProcessingLevel(2), c.l2);
        EXPECT_EQ(c.m->canSetProcessingLevel(3), c.l3);
        EXPECT_EQ(c.m->getDefaultProcessingLevel(), c.def);
    }
    plain.start();
    // The plain module accepts no level, so even a request for its own default, 0, leaves it at
    // kLevelNotPlaced.
    plain.changeProcessingLevel(0);
    EXPECT_EQ(plain.getProcessingLevel(), DvkPlugin::kLevelNotPlaced);

    startWithVoices(1, {});
    const auto* before = module->getCurrentVoiceManager();
    // The manager pointer serves as proof that nothing was rebuilt. A rebuild would cut off
    // sounding voices, so setting the same level again must neither exchange the manager nor
    // report a change.
    module->changeProcessingLevel(1);  // unchanged: no rebuild
    EXPECT_EQ(module->getCurrentVoiceManager(), before);
    EXPECT_TRUE(instrument.changedReasons.empty());
    module->changeProcessingLevel(0);
    EXPECT_NE(module->getCurrentVoiceManager(), before);
    EXPECT_EQ(module->getCurrentVoiceManager()->getCapacity(), 8);  // 4 x 2 per-voice voices
    // One entry in total: the real change was reported once and the repeated level not at all.
    EXPECT_EQ(instrument.changedReasons, std::vector<int32_t>{1});
}

// At level 2 the single voice runs without any note being played. Its note, 255, lies outside the
// MIDI range of 0 to 127, so it cannot be mistaken for a played one.
TEST_F(ModuleFixture, SharedLevelKeepsOneContextualVoiceRunning) {
    module->start();
    module->setProcessingLevelRaw(2);
    module->rebuildVoices(true, true);
    ASSERT_NE(module->getCurrentVoiceManager(), nullptr);
    EXPECT_EQ(module->getCurrentVoiceManager()->getCapacity(), 1);
    EXPECT_EQ(module->getCurrentVoiceManager()->getNumActiveVoices(), 1);
    EXPECT_EQ(activeVoice(0)->note, 255);
}

// The second 0.7 equals the stored value, so the refresh after it has nothing to hand over. Both
// counters must stay at 1; a repeat would make a voice apply its sync again although nothing
// changed.
TEST_F(ModuleFixture, TempoSyncReachesVoicesOncePerChange) {
    startWithVoices(0, {60});
    module->setParameter(1, 0.7f);
    module->refresh();
    module->setParameter(1, 0.7f);
    module->refresh();
    EXPECT_EQ(activeVoice(0)->tempoSyncCalls, 1);
    EXPECT_EQ(module->tempoSyncChanges, 1);
    EXPECT_TRUE(module->isTempoSync());
}

// The total is what the module would cost with its voices in use: 0.8 at level 0 is eight times
// the 0.1 of level 1, where voices are not multiplied by the polyphony. The active cost is 0
// because no voice is playing.
TEST_F(ModuleFixture, CostsFollowLevelAndLayerPolyphony) {
    FakeLayer layer(&instrument);
    module->setLayer(&layer);
    module->setProcessingLevelRaw(0);
    EXPECT_FLOAT_EQ(module->getTotalCost(), 0.8f);
    EXPECT_FLOAT_EQ(module->getActiveCost(), 0.0f);
    module->setProcessingLevelRaw(1);
    EXPECT_FLOAT_EQ(module->getTotalCost(), 0.1f);
}

// Counts calls of the voice's parameter hook. The start makes one call for each of the 5
// parameters, an equal value adds none, and 0.9 makes it 6.
TEST_F(ModuleFixture, VoiceStartHandsEveryParameterAndSkipsUnchangedValues) {
    startWithVoices(0, {60});
    TestModule::TestVoice* voice = activeVoice(0);
    EXPECT_EQ(voice->parameterChanges, module->getNumParameters());
    voice->setParameterValue(3, voice->getModulationValue(3));
    EXPECT_EQ(voice->parameterChanges, module->getNumParameters());
    voice->setParameterValue(3, 0.9f);
    EXPECT_EQ(voice->parameterChanges, module->getNumParameters() + 1);
    EXPECT_EQ(module->getModulatedValue(3), 0.9f);  // the most recent voice publishes

    // A restart calls the hook for every parameter again, equal values included.
    module->noteOff(0, 60, 0);
    // Frees the voice so that the next note starts it afresh. The expected count of 11 (5 for the
    // first start, 1 for the change, 5 for the restart) also relies on the same voice object being
    // used again, with its counter carried over.
    module->getCurrentVoiceManager()->stopAllVoices(false);
    module->noteOn(0, 61, 100);
    EXPECT_EQ(activeVoice(0)->parameterChanges, 2 * module->getNumParameters() + 1);

    // A NaN never equals the held value (nor a held NaN): each one goes on to the hook.
    TestModule::TestVoice* restarted = activeVoice(0);
    const auto before = restarted->parameterChanges;
    // Both NaN writes are passed on, and so is the 0.9 after them, since it differs from the held
    // NaN. That makes 3 calls.
    for (int i = 0; i < 2; ++i)
        restarted->setParameterValue(3, std::numeric_limits<float>::quiet_NaN());
    restarted->setParameterValue(3, 0.9f);
    EXPECT_EQ(restarted->parameterChanges, before + 3);
}

// Only the most recently started voice shows its values; when it ends, the one started before
// it takes over.
TEST_F(ModuleFixture, TheNewestVoicePublishesItsModulatedValues) {
    startWithVoices(0, {60, 62, 64});
    Halvern::IVoiceManager* manager = module->getCurrentVoiceManager();
    auto* newest = static_cast<TestModule::TestVoice*>(manager->getLastActiveVoice());
    auto* older = static_cast<TestModule::TestVoice*>(manager->getActiveVoice(1));
    // Checks the premise of the test: the start stamp decides which voice is the newest, not its
    // position in the list.
    ASSERT_GT(newest->startStamp, older->startStamp);
    older->setParameterValue(3, 0.3f);
    // The older voice takes the value for itself, but the module must go on showing that of the
    // newest voice.
    EXPECT_NE(module->getModulatedValue(3), 0.3f);
    newest->setParameterValue(3, 0.6f);
    EXPECT_EQ(module->getModulatedValue(3), 0.6f);
    newest->release();
    // Once the newest voice has ended, the next write by the older one is published. It uses 0.4
    // because the voice already holds 0.3, and an unchanged value would be skipped.
    older->setParameterValue(3, 0.4f);
    EXPECT_EQ(module->getModulatedValue(3), 0.4f);
}

// refresh() is the tick that carries a changed parameter to the voices. The hook count rises by
// exactly 1, so the four unchanged parameters are not sent again, and both voices receive the
// value.
TEST_F(ModuleFixture, ParameterChangesReachVoicesAtTheTick) {
    startWithVoices(0, {60, 62});
    const int32_t before = activeVoice(0)->parameterChanges;
    module->setParameter(4, 0.75f);
    module->refresh();
    EXPECT_EQ(activeVoice(0)->parameterChanges, before + 1);
    EXPECT_EQ(activeVoice(0)->getModulationValue(4), 0.75f);
    EXPECT_EQ(activeVoice(1)->getModulationValue(4), 0.75f);
    EXPECT_EQ(module->getModulatedValue(4), 0.75f);
}

TEST_F(ModuleFixture, CustomFeedbackModuleRunsBesideEveryVoiceAndIsRemovedWithIt) {
    std::string feedbackUid;
    instrument.effectCreator = [&](const std::string& typeId, const std::string& uid) -> DvkPlugin* {
        if (typeId != "@TestFx")
            return nullptr;
        auto* fx = new TestModule(&instrument, uid.empty() ? "fx" : uid, testInfo("@TestFx"));
        // Remembers the uid here because the feedback module is already gone when the removal
        // event is compared with it.
        feedbackUid = fx->getUid();
        return fx;
    };
    startWithVoices(0, {60, 64});
    EXPECT_EQ(activeVoice(0)->feedbackVoice, nullptr);
    EXPECT_EQ(module->createCustomFeedbackPlugin("@Nope"), nullptr);
    // Both notes are already sounding when the feedback module is created, so each running voice
    // has to be given a feedback voice at once, without waiting for a new note.
    DvkPlugin* fx = module->createCustomFeedbackPlugin("@TestFx");
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->getParent(), module.get());
    EXPECT_EQ(fx->getInstanceName(), "Test Effect");
    EXPECT_FLOAT_EQ(module->getCost(), 0.15f);
    for (int32_t i = 0; i < 2; ++i) {
        ASSERT_NE(activeVoice(i)->feedbackVoice, nullptr);
        // The lookup goes by module serial and works from the main voice for both modules: it
        // finds the attached feedback voice as well as the voice itself.
        EXPECT_EQ(activeVoice(i)->findVoiceOfModule(fx->getSerial()), activeVoice(i)->feedbackVoice);
        EXPECT_EQ(activeVoice(i)->findVoiceOfModule(module->getSerial()), activeVoice(i));
    }
    // Freeing a voice releases its feedback voice in the same step.
    auto* fxManager = fx->getCurrentVoiceManager();
    EXPECT_EQ(fxManager->getNumActiveVoices(), 2);
    module->getCurrentVoiceManager()->stopAllVoices(false);
    EXPECT_EQ(fxManager->getNumActiveVoices(), 0);

    std::vector<std::string> removed;
    auto subscription = instrument.moduleEvents.moduleRemoved.subscribe(
        [&](const std::string& uid) { removed.push_back(uid); });
    // The unique_ptr has to let go first, because dispose() takes the module down itself and the
    // fixture must not delete it again. Afterwards module is null. Just one removal is expected,
    // that of the feedback module, and the instrument must have no module left registered.
    module.release()->dispose();
    EXPECT_EQ(removed, std::vector<std::string>{feedbackUid});
    EXPECT_TRUE(instrument.registered.empty());
}

// The creator would return nullptr anyway, so the result alone proves little. The counter shows
// that the refusal comes before the creator is asked, and no effect is built just to be thrown
// away.
TEST_F(ModuleFixture, PlainKindRefusesFeedbackModules) {
    TestModule plain(&instrument, "P", testInfo("@TestPlain"));
    int created = 0;
    instrument.effectCreator = [&](const std::string&, const std::string&) -> DvkPlugin* { ++created; return nullptr; };
    EXPECT_EQ(plain.createCustomFeedbackPlugin("@TestFx"), nullptr);
    EXPECT_EQ(created, 0);
}

TEST_F(ModuleFixture, UidChangesAndDollarInstanceNames) {
    std::vector<std::pair<std::string, std::string>> changes;
    auto subscription = instrument.moduleEvents.moduleUidChanged.subscribe(
        [&](const std::string& from, const std::string& to) { changes.emplace_back(from, to); });
    TestModule other(&instrument, "Taken");
    // Both the module's present uid and one held by another module are refused, and neither
    // attempt may send a change event.
    EXPECT_FALSE(module->changeUid("Mod"));
    EXPECT_FALSE(module->changeUid("Taken"));
    EXPECT_TRUE(changes.empty());

    FakeLayer layer(&instrument);
    module->setInstanceName("[$]Env");
    // Setting the layer resolves the "[$]" marker: the uid becomes "_3_LayerEnv", where "Env" is
    // what followed the marker. The registry must follow in the same step, with the module found
    // under the new uid and the old one free again, and listeners get a single event with the old
    // uid first.
    module->setLayer(&layer);
    EXPECT_EQ(module->getUid(), "_3_LayerEnv");
    EXPECT_EQ(instrument.registry.find("_3_LayerEnv"), module.get());
    EXPECT_FALSE(instrument.registry.contains("Mod"));
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].first, "Mod");

    // Too short, or no owner: nothing.
    TestModule lone(&instrument, "Lone");
    lone.setInstanceName("[$]");
    lone.setInstrument(&instrument);
    EXPECT_EQ(lone.getUid(), "Lone");
}

// The script context is set before the start so that stop() has one to tell. After stop() the
// reload request no longer reaches the module, so the count stays at 1, and the voice manager is
// gone, which means that callers must expect nullptr from then on.
TEST_F(ModuleFixture, StartSubscribesReloadAndStopEndsItAndForgetsTheScriptObject) {
    FakeScriptContext context;
    instrument.scriptContext = &context;
    module->start();
    EXPECT_TRUE(module->receivesMidiEvents());
    EXPECT_TRUE(module->receivesTransport());
    instrument.moduleEvents.reloadDataRequested();
    EXPECT_EQ(module->reloads, 1);
    module->stop();
    instrument.moduleEvents.reloadDataRequested();
    EXPECT_EQ(module->reloads, 1);
    EXPECT_EQ(context.forgotten, std::vector<DvkPlugin*>{module.get()});
    EXPECT_EQ(module->getCurrentVoiceManager(), nullptr);
}

TEST_F(ModuleFixture, ParameterChangesMarkTheLayer) {
    FakeLayer layer(&instrument);
    module->setLayer(&layer);
    module->start();
    module->setParameter(3, 0.1f);
    // A lower bound, because setting the layer or starting the module may mark it as well; what
    // counts is that a parameter change does not go unmarked.
    EXPECT_GE(layer.changedMarks.load(), 1);
}

TEST_F(ModuleFixture, BypassingAVoiceOfABypassedFeedbackIsLeftAlone) {
    startWithVoices(0, {60});
    module->setParameter(0, 0.0f);
    module->refresh();  // bypassed: voices are not ticked, nothing throws
    EXPECT_TRUE(module->isBypassed());
    // The buffer is as long as the 16 passed to processVoices(). The call has to return true for a
    // bypassed module even though no input is given.
    float buffer[16] = {};
    float* outputs[] = {buffer};
    EXPECT_TRUE(module->processVoices(nullptr, outputs, 0, 16));
}

// The voice manager is exchanged while an audio thread renders and plays notes through it;
// the exchange waits for the reader, so the renderer never touches a deleted manager (ASan).
TEST_F(ModuleFixture, VoiceManagerExchangeUnderAConcurrentRenderer) {
    startWithVoices(0, {});
    std::atomic<bool> done{false};
    std::atomic<int64_t> blocks{0};
    std::thread audio([&] {
        float buffer[64] = {};
        float* outputs[] = {buffer};
        int note = 0;
        // Each round plays a note, renders, ticks and releases the same note, cycling through 40
        // to 51. That way the exchange can fall into any of these calls, not just into the
        // rendering.
        while (!done.load()) {
            module->noteOn(0, 40 + (note % 12), 100);
            module->processVoices(nullptr, outputs, 0, 64);
            module->refresh();
            module->noteOff(0, 40 + (note % 12), 0);
            ++note;
            blocks.fetch_add(1);
        }
    });
    // Parameter changes are mixed in, so values are handed over to voices while their manager is
    // being replaced.
    for (int i = 0; i < 300; ++i) {
        module->recreateVoiceManager();
        module->setParameter(3, static_cast<float>(i % 10) / 10.0f);
    }
    // Make sure the renderer really ran alongside at least once more before stopping.
    const int64_t seen = blocks.load();
    // Waits for two more blocks because one may already have been under way when the count was
    // read. The second one must have started after the last exchange, so the final manager has
    // been used as well.
    while (blocks.load() < seen + 2) {
    }
    done = true;
    // The thread uses locals of this test by reference, so it must have ended before they go out
    // of scope. Destroying a std::thread that is still joinable would also terminate the program.
    audio.join();
    // Each reader must have signed off again; a count left above zero would make a later exchange
    // wait for a reader that is no longer there.
    EXPECT_EQ(module->getVoiceReaders().total(), 0u);
    EXPECT_GT(module->renders.load(), 0);
}

} // namespace
} // namespace zorv::test
