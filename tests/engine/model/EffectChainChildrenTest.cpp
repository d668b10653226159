// Effect chain and its children: the parameter table, a saved state whose real children survive
// reload (in either "fxs" form), preset loads (uids renamed below the chain, the bypass fade
// ended, the root container restarted), removal requests through the engine's event hub, and
// the lifecycle operations the chain passes on to its children.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "EffectTestKinds.h"
#include "ModulatorTestDoubles.h"
#include "engine/model/PluginEvents.h"
#include "engine/model/EffectChain.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::ParallelEffectChain;

// The effect kinds a chain of these tests can hold: "@TestGain" (x2), "@TestGainNP" (x5, its
// output not passed on) and nested chains that know the same kinds.
Dvk::DvkEffect* createTestEffect(std::string_view typeId, Dvk::InstrumentServices* instrument,
                                 const std::string& uid) {
    if (typeId == "@TestGain")
        return new GainTestEffect(instrument, uid, 2.0f);
    if (typeId == "@TestGainNP")
        return new GainTestEffect(instrument, uid, 5.0f, 0.0f, false,
                                  testEffectInfo(Dvk::DvkPluginFlags::kOutputNotPassedOn));
    if (typeId == "@ParallelChain") {
        auto* chain = new ParallelEffectChain(instrument, uid);
        chain->setEffectCreator(&createTestEffect);
        return chain;
    }
    return nullptr;
}

picojson::value parse(const char* text) {
    picojson::value value;
    EXPECT_TRUE(picojson::parse(value, text).empty()) << text;
    return value;
}

std::vector<std::string> childUids(ParallelEffectChain& chain) {
    std::vector<std::string> uids;
    chain.getEffects().forEachChild([&](Dvk::DvkEffect* module) { uids.push_back(module->getUid()); });
    return uids;
}

TEST(EffectChainParameters, NamesDefaultsAndDisplayKinds) {
    FakeInstrument instrument;
    ParallelEffectChain chain(&instrument, "Chain");
    chain.start();
    struct Case {
        int32_t index;
        const char* name;
        float byDefault;
        bool bipolar;
    };
    const Case cases[] = {
        {5, "Mode", 0.0f, false},          {6, "Feedback1", 0.0f, true}, {7, "Feedback1 Mix", 0.0f, true},
        {8, "Feedback2", 0.0f, true},      {9, "Feedback2 Mix", 1.0f, true}, {10, "FX Mix", 0.5f, true},
        {11, "Silent Out", 0.0f, false},
    };
    EXPECT_EQ(chain.getNumParameters(), 12);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chain.getParameterName(c.index), c.name);
        EXPECT_EQ(chain.getParameterDefault(c.index), c.byDefault);
        EXPECT_EQ(chain.isParameterBipolar(c.index), c.bipolar);
        EXPECT_EQ(chain.getParameter(c.index), c.byDefault);  // a new chain starts there
    }
}

// A chain of the test kinds on an instrument whose hub is the engine's. `answerRemovals` makes
// the hub's deletion requests do what the primary instrument does: detach (through
// `moduleRemoved`) and dispose.
struct ChildrenFixture : ::testing::Test {
    FakeInstrument instrument;
    std::unique_ptr<ParallelEffectChain> chain;
    std::vector<std::string> asked;
    Halvern::ScopedCallbackID removals;

    ChildrenFixture() {
        instrument.events = std::make_unique<Dvk::PluginEvents>(instrument.instance.get());
        chain = makeChain("Chain");
    }
    ~ChildrenFixture() override {
        removals.reset();
        chain.reset();
    }

    std::unique_ptr<ParallelEffectChain> makeChain(const std::string& uid) {
        auto made = std::make_unique<ParallelEffectChain>(&instrument, uid);
        made->setEffectCreator(&createTestEffect);
        made->start();
        return made;
    }
    Dvk::PluginEvents& hub() { return *Dvk::PluginEvents::from(instrument.events.get()); }
    void answerRemovals(bool answer) {
        removals = hub().deleteModule.subscribe([this, answer](const std::string& uid) {
            asked.push_back(uid);
            if (!answer)
                return;
            Dvk::DvkPlugin* module = nullptr;
            chain->getEffects().forEachChild([&](Dvk::DvkEffect* child) {
                if (child->getUid() == uid)
                    module = child;
            });
            chain->getModulators().forEachChild([&](Dvk::DvkModulator* child) {
                if (child->getUid() == uid)
                    module = child;
            });
            instrument.moduleEvents.moduleRemoved.raise(uid);
            if (module != nullptr)
                module->dispose();
        });
    }
    TestModulator* addModulator(const std::string& uid, uint8_t level) {
        auto* mod = new TestModulator(&instrument, uid);
        mod->start();
        mod->setProcessingLevelRaw(level);
        mod->rebuildVoices(false, false);
        chain->addModulator(mod);
        return mod;
    }
    // Renders left = xs, right = -xs through the chain's one shared voice; answers left.
    std::vector<float> renderShared(std::vector<float> left) {
        chain->setProcessingLevelRaw(1);
        chain->rebuildVoices(false, true);
        chain->noteOn(0, 60, 100);
        auto* voice = static_cast<ParallelEffectChain::Voice*>(chain->getCurrentVoiceManager()->getActiveVoice(0));
        EXPECT_NE(voice, nullptr);
        if (voice == nullptr)
            return {};
        std::vector<float> right(left.size());
        std::transform(left.begin(), left.end(), right.begin(), [](float x) { return -x; });
        float* io[2] = {left.data(), right.data()};
        voice->render(io, io, 0, static_cast<int32_t>(left.size()));
        return left;
    }
};

TEST_F(ChildrenFixture, ChildrenSurviveAStateRoundTripInEitherEffectsForm) {
    Dvk::DvkEffect* first = chain->createEffect("@TestGain", "Fx1");
    Dvk::DvkEffect* second = chain->createEffect("@TestGainNP", "Fx2");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    first->setInstanceName("First");
    first->setParameter(Dvk::DvkEffect::kDryWetParameter, 0.75f);
    second->setParameter(Dvk::DvkEffect::kDryWetParameter, 0.25f);
    chain->setParameter(ParallelEffectChain::kMode, 1.0f);  // Serial

    picojson::value saved{picojson::object()};
    chain->getState(saved);
    ASSERT_TRUE(saved.get("fxs").is<picojson::array>());  // the bare array of effect states
    ASSERT_EQ(saved.get("fxs").get<picojson::array>().size(), 2u);
    picojson::value wrapped = saved;
    picojson::object inner;
    inner["a"] = saved.get("fxs");
    wrapped.get<picojson::object>()["fxs"] = picojson::value(inner);

    for (const picojson::value* state : {&saved, &wrapped}) {
        SCOPED_TRACE(state == &saved ? "array" : "wrapped");
        chain.reset();
        chain = makeChain("Chain");
        ASSERT_TRUE(chain->setState(*state));
        ASSERT_EQ(childUids(*chain), (std::vector<std::string>{"Fx1", "Fx2"}));
        Dvk::DvkEffect* a = chain->getEffects().getChild(0);
        Dvk::DvkEffect* b = chain->getEffects().getChild(1);
        EXPECT_EQ(a->getInstanceName(), "First");
        EXPECT_EQ(a->getParameter(Dvk::DvkEffect::kDryWetParameter), 0.75f);
        EXPECT_EQ(b->getParameter(Dvk::DvkEffect::kDryWetParameter), 0.25f);
        EXPECT_EQ(a->getParent(), chain.get());
        // They route again: x2, then an effect whose output is not passed on (it still runs).
        EXPECT_EQ(renderShared({1, 2, -3}), (std::vector<float>{2, 4, -6}));
        EXPECT_GT(static_cast<GainTestEffect*>(b)->renderCalls.load(), 0);
    }
}

TEST_F(ChildrenFixture, ChildRemovalIsAskedOfTheHubEffectsFirstThenModulators) {
    chain->createEffect("@TestGain", "Fx1");
    chain->createEffect("@TestGain", "Fx2");
    addModulator("Mod1", 0);
    addModulator("Mod2", 1);
    answerRemovals(false);
    chain->requestChildRemoval();
    EXPECT_EQ(asked, (std::vector<std::string>{"Fx1", "Fx2", "Mod1", "Mod2"}));
    EXPECT_EQ(chain->getEffects().size(), 2u);  // nobody answered: nothing left the chain

    // Answered as the instrument does: every child leaves the chain and is disposed.
    answerRemovals(true);
    asked.clear();
    chain->requestChildRemoval();
    EXPECT_EQ(asked.size(), 4u);
    EXPECT_EQ(chain->getEffects().size(), 0u);
    EXPECT_EQ(chain->getModulators().size(), 0u);
    EXPECT_EQ(chain->getPerVoiceModulators().size(), 0u);
    EXPECT_EQ(chain->getSingleVoiceModulators().size(), 0u);
}

TEST_F(ChildrenFixture, APresetLoadRenamesUidsBelowTheChainAndRemovesTheOldChildrenFirst) {
    answerRemovals(true);
    const picojson::value preset = parse(
        R"({"uid":"Elsewhere","parameters":[1,0,0,1],)"
        R"("fxs":[{"path":"@TestGain","uid":"_7_Fx1"},{"path":"@TestGain","uid":"Fx2"}],"mods":[]})");
    ASSERT_TRUE(chain->setProgramState(preset, false));
    EXPECT_EQ(chain->getUid(), "Chain");
    EXPECT_EQ(childUids(*chain), (std::vector<std::string>{"Chain_Fx1", "Chain_Fx2"}));
    EXPECT_TRUE(asked.empty());

    // Again: the old children are asked away before the new ones take the same uids.
    ASSERT_TRUE(chain->setProgramState(preset, false));
    EXPECT_EQ(asked, (std::vector<std::string>{"Chain_Fx1", "Chain_Fx2"}));
    EXPECT_EQ(childUids(*chain), (std::vector<std::string>{"Chain_Fx1", "Chain_Fx2"}));

    // The engine's own state keeps its uids.
    ASSERT_TRUE(chain->setProgramState(preset, true));
    EXPECT_EQ(childUids(*chain), (std::vector<std::string>{"_7_Fx1", "Fx2"}));
}

TEST_F(ChildrenFixture, APresetLoadEndsTheBypassFadeAtOnce) {
    struct Case {
        const char* name;
        bool keepUids;
        float target;
        bool bypassed;        // after the load
        int32_t remaining;    // after the load
    };
    const Case cases[] = {
        {"fading out", false, 0.0f, true, 0},
        {"fading in", false, 1.0f, false, 0},
    };
    const picojson::value preset = parse(R"({"uid":"Chain","fxs":[],"mods":[]})");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        chain->bypassFadeTarget = c.target;
        chain->bypassFadeGain = 0.5f;
        chain->bypassFadeRemaining = 5;
        chain->bypassFadeIncrement = 0.1f;
        ASSERT_TRUE(chain->setProgramState(preset, c.keepUids));
        EXPECT_EQ(chain->bypassFadeRemaining, c.remaining);
        EXPECT_EQ(chain->isBypassed(), c.bypassed);
        if (c.remaining == 0) {
            EXPECT_EQ(chain->bypassFadeGain, c.target);
            EXPECT_EQ(chain->bypassFadeIncrement, 0.0f);
        }
    }
}

TEST_F(ChildrenFixture, APresetLoadIntoANestedChainRestartsTheRootContainer) {
    auto* inner = dynamic_cast<ParallelEffectChain*>(chain->createEffect("@ParallelChain", "Inner"));
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->getRootContainer(), chain.get());
    EXPECT_EQ(chain->getRootContainer(), chain.get());
    chain->setProcessingLevelRaw(1);
    chain->rebuildVoices(false, true);
    chain->noteOn(0, 60, 100);
    ASSERT_EQ(chain->getCurrentVoiceManager()->getNumActiveVoices(), 1);

    ASSERT_TRUE(inner->setProgramState(parse(R"({"uid":"X","fxs":[{"path":"@TestGain","uid":"Fx1"}]})"), false));
    EXPECT_EQ(childUids(*inner), (std::vector<std::string>{"Inner_Fx1"}));
    // Stopped and started: the root has voices again and the new grandchild has voices.
    ASSERT_NE(chain->getCurrentVoiceManager(), nullptr);
    EXPECT_NE(inner->getEffects().getChild(0)->getCurrentVoiceManager(), nullptr);
    EXPECT_GT(chain->getControlBlockSize(), 0);
}

// A child added to a nested chain has the container at the top rebuild its voices (so that its
// voices, and the nested chain's under them, hold a voice of the new child); stopping the chain's
// voices stops its children's too.
TEST_F(ChildrenFixture, ANewChildRebuildsTheRootAndStoppingReachesTheChildren) {
    auto* inner = dynamic_cast<ParallelEffectChain*>(chain->createEffect("@ParallelChain", "Inner"));
    ASSERT_NE(inner, nullptr);
    chain->setProcessingLevelRaw(1);
    chain->rebuildVoices(false, true);
    const Halvern::IVoiceManager* before = chain->getCurrentVoiceManager();
    ASSERT_NE(before, nullptr);
    auto* fx = inner->createEffect("@TestGain", "Fx1");
    ASSERT_NE(fx, nullptr);
    EXPECT_NE(chain->getCurrentVoiceManager(), before);
    EXPECT_EQ(fx->getProcessingLevel(), 1);

    // The shared voices run (the contextual state); stopping the chain's stops the children's.
    chain->updateContextualState();
    ASSERT_GT(fx->getCurrentVoiceManager()->getNumActiveVoices(), 0);
    chain->stopAllVoices(false);
    EXPECT_EQ(chain->getCurrentVoiceManager()->getNumActiveVoices(), 0);
    EXPECT_EQ(inner->getCurrentVoiceManager()->getNumActiveVoices(), 0);
    EXPECT_EQ(fx->getCurrentVoiceManager()->getNumActiveVoices(), 0);
}

TEST_F(ChildrenFixture, LifecycleOperationsReachTheChildren) {
    auto* fx = static_cast<GainTestEffect*>(chain->createEffect("@TestGain", "Fx1"));
    TestModulator* perVoice = addModulator("PerVoice", 0);
    TestModulator* shared = addModulator("Shared", 1);
    const std::vector<Dvk::DvkPlugin*> children{fx, perVoice, shared};

    chain->setSealed(true);
    for (Dvk::DvkPlugin* child : children)
        EXPECT_TRUE(child->isSealed()) << child->getUid();
    EXPECT_TRUE(chain->isSealed());

    fx->setParameter(Dvk::DvkEffect::kDryWetParameter, 0.3f);
    fx->setModulatedValue(Dvk::DvkEffect::kDryWetParameter, 0.9f);
    chain->syncModulatedValues(true);
    EXPECT_EQ(fx->getModulatedValue(Dvk::DvkEffect::kDryWetParameter), 0.3f);

    chain->suspend();
    chain->resume();

    // Detaching leaves the instrument's registry for the children as for the chain.
    chain->detach();
    for (Dvk::DvkPlugin* child : children)
        EXPECT_EQ(std::count(instrument.registered.begin(), instrument.registered.end(), child), 0)
            << child->getUid();
}

TEST_F(ChildrenFixture, TheChainsOwnRemovalAsksForTheRemovalOfAllItsChildren) {
    chain->createEffect("@TestGain", "Fx1");
    addModulator("Mod1", 0);
    answerRemovals(true);
    instrument.moduleEvents.moduleRemoved.raise("Chain");
    EXPECT_EQ(asked, (std::vector<std::string>{"Fx1", "Mod1"}));
    EXPECT_EQ(chain->getEffects().size(), 0u);
    EXPECT_EQ(chain->getModulators().size(), 0u);
}

TEST_F(ChildrenFixture, AChildModulatorWhoseLevelChangesMovesToTheOtherList) {
    TestModulator* mod = addModulator("Mod1", 0);
    addModulator("Mod2", 0);
    ASSERT_EQ(chain->getPerVoiceModulators().size(), 2u);
    mod->changeProcessingLevel(1);  // raises the hub's modulatorChanged
    EXPECT_EQ(chain->getPerVoiceModulators().size(), 1u);
    ASSERT_EQ(chain->getSingleVoiceModulators().size(), 1u);
    chain->getSingleVoiceModulators().forEachChild([&](Dvk::DvkModulator* m) { EXPECT_EQ(m, mod); });
    mod->changeProcessingLevel(0);
    EXPECT_EQ(chain->getPerVoiceModulators().size(), 2u);
    EXPECT_EQ(chain->getSingleVoiceModulators().size(), 0u);

    // A modulator of no chain changes nothing here.
    TestModulator stranger(&instrument, "Stranger");
    stranger.start();
    stranger.setProcessingLevelRaw(0);
    stranger.changeProcessingLevel(1);
    EXPECT_EQ(chain->getPerVoiceModulators().size(), 2u);
}

TEST_F(ChildrenFixture, TheChainTakesOnItsEffectsMidiAndRateNotifications) {
    using namespace Dvk::DvkPluginFlags;
    static const Dvk::DvkPluginInfo listening{"@TestListening", "Test Listening", "Tests",
                                              kVoiceLevel | kSharedLevel | kReceivesMidi | kReceivesTransportChanges,
                                              0, 0.1f};
    chain->createEffect("@TestGain", "Fx1");
    chain->syncModulatedValues(false);
    EXPECT_FALSE(chain->receivesTransport());
    EXPECT_FALSE(chain->voicesNeedSampleRateRefresh());
    EXPECT_FALSE(chain->voicesNeedBlockSizeRefresh());

    auto* fx = new GainTestEffect(&instrument, "Fx2", 1.0f, 0.0f, false, listening);
    fx->start();
    chain->getEffects().addPlugin(fx, true);
    chain->syncModulatedValues(false);
    EXPECT_TRUE(chain->receivesMidiEvents());  // the chain's own record asks for MIDI too
    EXPECT_TRUE(chain->receivesTransport());
    EXPECT_TRUE(chain->voicesNeedSampleRateRefresh());
    EXPECT_TRUE(chain->voicesNeedBlockSizeRefresh());
}

TEST_F(ChildrenFixture, PanelPresetFolderStaysBelowTheChainsFolder) {
    struct Case {
        const char* stored;
        const char* folder;
    };
    const Case cases[] = {{"", ""}, {"Mine", "Mine"}, {"../x", "x"}, {"/etc/../../x/./y", "etc/x/y"}, {"..", ""}};
    for (const Case& c : cases) {
        ASSERT_TRUE(chain->getChainSettings().setState(parse(
            (std::string(R"({"presetsFolder":")") + c.stored + R"("})").c_str())));
        EXPECT_EQ(chain->getPanelPresetFolder(), c.folder) << c.stored;
    }
    chain->setPanelPresetFolder("Kept");
    EXPECT_EQ(chain->getChainSettings().presetsFolder, "Kept");
}

} // namespace
} // namespace zorv::test
