// Effect chain module: its settings, its saved state ("fxs", "mods", settings, "Dry/Wet"
// preservation), its modulator racks (filing by level, per-voice children, shared modulators
// linked into every chain voice and into the chain voice itself, control ticks), the
// processing level it hands to its children, and the lookup of children by instance name.

#include <gtest/gtest.h>

#include <memory>

#include "EffectTestKinds.h"
#include "ModulatorTestDoubles.h"
#include "engine/model/EffectChain.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::ParallelEffectChain;
using Dvk::ParallelEffectChainSettings;

// Each case starts from settings that hold no default, so the expected column tells three outcomes
// apart: a value that was read, a field reset to its default, and a field left alone. Only the
// non-object input may leave the old values standing.
TEST(EffectChainSettings, ReadingResetsFirstAndRefusesBadValues) {
    struct Case {
        const char* json;
        bool accepted;
        const char* folder;
        bool preserve;
        bool mutes;
        float time;
    };
    const Case cases[] = {
        {R"({"presetsFolder":"Verbs","preserveDryWetStatus":true,"silentMutesOutput":true,"dryWetDezipperTime":25})",
         true, "Verbs", true, true, 25.0f},
        {R"({})", true, "", false, false, 0.0f},                               // every key missing: defaults
        {R"({"silentMutesOutput":1,"dryWetDezipperTime":"5"})", true, "", false, false, 0.0f},  // wrong kinds
        {R"({"dryWetDezipperTime":-3})", true, "", false, false, 0.0f},        // a negative time is refused
        {R"([1,2])", false, "Keep", true, true, 9.0f},                         // not an object: unchanged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // A fresh object per case, so nothing read by one case can pass for the result of the
        // next.
        ParallelEffectChainSettings settings;
        settings.presetsFolder = "Keep";
        settings.preserveDryWetStatus = settings.silentMutesOutput = true;
        // With 9 here, {} must give 0 because the reset comes first, while [1,2] must still give 9
        // because it is refused before the reset.
        settings.dryWetDezipperTime = 9.0f;
        picojson::value value;
        ASSERT_TRUE(picojson::parse(value, c.json).empty());
        EXPECT_EQ(settings.setState(value), c.accepted);
        EXPECT_EQ(settings.presetsFolder, c.folder);
        EXPECT_EQ(settings.preserveDryWetStatus, c.preserve);
        EXPECT_EQ(settings.silentMutesOutput, c.mutes);
        EXPECT_EQ(settings.dryWetDezipperTime, c.time);

        // What it writes reads back the same.
        picojson::value saved;
        // The value passed in is a JSON null, so getState has to make the object itself; the
        // setState on the copy would refuse anything else. This also runs after the refused case,
        // where the kept values make the round trip.
        settings.getState(saved);
        ParallelEffectChainSettings copy;
        EXPECT_TRUE(copy.setState(saved));
        EXPECT_EQ(copy.presetsFolder, settings.presetsFolder);
        EXPECT_EQ(copy.preserveDryWetStatus, settings.preserveDryWetStatus);
        EXPECT_EQ(copy.silentMutesOutput, settings.silentMutesOutput);
        EXPECT_EQ(copy.dryWetDezipperTime, settings.dryWetDezipperTime);
    }
}

// The instrument is declared before the chain, so it exists when the chain is built with its
// address and is destroyed after the chain.
struct ChainStateFixture : ::testing::Test {
    LinkInstrument instrument;
    std::unique_ptr<ParallelEffectChain> chain = std::make_unique<ParallelEffectChain>(&instrument, "Chain");

    void SetUp() override { chain->start(); }

    // The effect is started, given its level and its voices, and only then put in the rack. The
    // returned pointer is for inspection: a test disposes of the effect only once it has left the
    // chain.
    GainTestEffect* addEffect(const std::string& uid, uint8_t level = 0) {
        auto* fx = new GainTestEffect(&instrument, uid, 2.0f);
        fx->start();
        fx->setProcessingLevelRaw(level);
        fx->rebuildVoices(false, false);
        chain->getEffects().addPlugin(fx, true);
        return fx;
    }
    // The level is set before addModulator because the chain files by it: 0 goes to the per-voice
    // list, 1 to the single-voice list. A later change of the chain's level needs refileModulators
    // before the lists are right again.
    TestModulator* addModulator(const std::string& uid, uint8_t level) {
        auto* mod = new TestModulator(&instrument, uid);
        mod->start();
        mod->setProcessingLevelRaw(level);
        mod->rebuildVoices(false, false);
        chain->addModulator(mod);
        return mod;
    }
    // The index counts active voices, and the chain needs a current voice manager, so voices are
    // built first. The cast is unchecked and hands a null on, so a caller must test the result or
    // know that a voice is running.
    ParallelEffectChain::Voice* chainVoice(int32_t index) {
        return static_cast<ParallelEffectChain::Voice*>(chain->getCurrentVoiceManager()->getActiveVoice(index));
    }
    static picojson::value parse(const char* text) {
        picojson::value value;
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so need
        // a void function.
        EXPECT_TRUE(picojson::parse(value, text).empty());
        return value;
    }
};

TEST_F(ChainStateFixture, ProgramStateCarriesBothRacksAndTheSettings) {
    addEffect("Fx1");
    addModulator("Mod1", 0);
    addModulator("Mod2", 1);
    chain->getChainSettings().dryWetDezipperTime = 12.0f;
    chain->setParameter(ParallelEffectChain::kMode, 1.0f);

    picojson::value saved{picojson::object()};
    chain->getState(saved);
    EXPECT_EQ(saved.get("path").get<std::string>(), "@ParallelChain");
    ASSERT_TRUE(saved.get("fxs").is<picojson::array>());
    EXPECT_EQ(saved.get("fxs").get<picojson::array>().size(), 1u);
    const picojson::array& mods = saved.get("mods").get<picojson::array>();
    ASSERT_EQ(mods.size(), 2u);
    // The two modulators are filed in different level lists but saved in one array, with the first
    // one added in front.
    EXPECT_EQ(mods[0].get("uid").get<std::string>(), "Mod1");
    // picojson keeps numbers as double; 12 is exact in both float and double, so plain equality
    // holds.
    EXPECT_EQ(saved.get("pluginSettings").get("dryWetDezipperTime").get<double>(), 12.0);

    // Another chain reads the settings and parameters; children of kinds no factory knows are
    // dropped, so its racks stay empty.
    saved.get<picojson::object>()["uid"] = picojson::value("Other");
    ParallelEffectChain other(&instrument, "Other");
    other.start();
    // Children that cannot be created do not fail the load: it answers true although both racks
    // end up empty.
    EXPECT_TRUE(other.setState(saved));
    EXPECT_EQ(other.getDryWetDezipperTime(), 12.0f);
    EXPECT_EQ(other.getParameter(ParallelEffectChain::kMode), 1.0f);
    EXPECT_EQ(other.getEffects().size(), 0u);
    EXPECT_EQ(other.getModulators().size(), 0u);

    // A state without "fxs" and "mods" empties both racks and both modulator lists.
    EXPECT_TRUE(chain->setProgramState(parse(R"({"parameters":[]})"), true));
    // The racks held one effect and two modulators, one modulator in each level list, so all four
    // sizes must really drop to 0.
    EXPECT_EQ(chain->getEffects().size(), 0u);
    EXPECT_EQ(chain->getModulators().size(), 0u);
    EXPECT_EQ(chain->getPerVoiceModulators().size(), 0u);
    EXPECT_EQ(chain->getSingleVoiceModulators().size(), 0u);
    EXPECT_EQ(chain->getDryWetDezipperTime(), 0.0f);  // no settings saved: defaults
}

// Live value 0.25 meets a preset whose fourth parameter, Dry/Wet, is 0.75, so the result shows
// which one won.
TEST_F(ChainStateFixture, APresetLoadKeepsDryWetWhenAsked) {
    chain->setParameter(Dvk::DvkEffect::kDryWetParameter, 0.25f);
    const picojson::value preset = parse(
        R"({"uid":"Chain","parameters":[1,0,0,0.75],"pluginSettings":{"preserveDryWetStatus":false}})");
    // The live setting decides, not the preset's: the preset says false, yet 0.25 stays, and the
    // flag itself survives the load as well.
    chain->getChainSettings().preserveDryWetStatus = true;
    EXPECT_TRUE(chain->setProgramState(preset, false));
    EXPECT_EQ(chain->getParameter(Dvk::DvkEffect::kDryWetParameter), 0.25f);
    EXPECT_TRUE(chain->getChainSettings().preserveDryWetStatus);

    // A full state (the engine's own) restores the saved value.
    EXPECT_TRUE(chain->setProgramState(preset, true));
    // Same preset and the flag still set; only the second argument differs, and with true the
    // saved 0.75 wins.
    EXPECT_EQ(chain->getParameter(Dvk::DvkEffect::kDryWetParameter), 0.75f);
}

TEST_F(ChainStateFixture, ModulatorsAreFiledByLevelAndTickWithTheChain) {
    TestModulator* perVoice = addModulator("PerVoice", 0);
    TestModulator* shared = addModulator("Shared", 1);
    EXPECT_EQ(chain->getPerVoiceModulators().getChild(0), perVoice);
    EXPECT_EQ(chain->getSingleVoiceModulators().getChild(0), shared);
    EXPECT_EQ(perVoice->getParent(), chain.get());
    // An unknown kind gives null and leaves the rack as it was, which the size of 2 below
    // confirms.
    EXPECT_EQ(chain->createModulator("@NoSuchModulator", "X"), nullptr);
    EXPECT_EQ(chain->createEffect("@NoSuchEffect", "Y"), nullptr);
    EXPECT_EQ(chain->getModulators().size(), 2u);

    chain->setProcessingLevelRaw(0);
    chain->rebuildVoices(false, false);
    chain->noteOn(0, 60, 100);
    ParallelEffectChain::Voice* voice = chainVoice(0);
    ASSERT_NE(voice, nullptr);
    // One of the two modulators: the shared one is in the rack but does not become a child of a
    // chain voice.
    ASSERT_EQ(voice->getNumChildren(Dvk::MacroVoiceBase::kModulators), 1);
    EXPECT_EQ(&voice->getChild(Dvk::MacroVoiceBase::kModulators, 0)->getModule(), perVoice);
    // The count is taken just before refresh, so updates made while the note started do not count
    // as the control tick.
    const int32_t before = perVoice->activeVoice()->updates;
    chain->refresh();
    EXPECT_GT(perVoice->activeVoice()->updates, before);

    // A single-voice chain makes every modulator single-voice.
    chain->setProcessingLevelRaw(1);
    // The level reaches the child at once, without a rebuild; the lists are read only after
    // refileModulators.
    EXPECT_EQ(perVoice->getProcessingLevel(), 1);
    chain->refileModulators();
    EXPECT_EQ(chain->getPerVoiceModulators().size(), 0u);
    EXPECT_EQ(chain->getSingleVoiceModulators().size(), 2u);
}

TEST_F(ChainStateFixture, SharedModulatorsLinkIntoEveryChainVoiceAndTheChainItself) {
    instrument.makePrimary();
    GainTestEffect* fx = addEffect("Fx1");
    TestModulator* shared = addModulator("Shared", 1);
    // One link goes to a child and one to the chain itself, so both kinds of target are covered
    // below.
    shared->addModulationLink(fx, Dvk::DvkEffect::kDryWetParameter, 0);
    shared->addModulationLink(chain.get(), ParallelEffectChain::kFxMix, 0);
    chain->setProcessingLevelRaw(0);
    chain->rebuildVoices(false, false);
    ASSERT_EQ(shared->getNumLinks(), 2);
    // The shared modulator must be sounding before the chain's notes, since its voice is the
    // source that their links are compared with.
    shared->noteOn(0, 0, 100);
    TestModulator::Voice* source = shared->activeVoice();
    ASSERT_NE(source, nullptr);

    chain->noteOn(0, 60, 100);
    chain->noteOn(0, 62, 100);
    ASSERT_EQ(chain->getCurrentVoiceManager()->getNumActiveVoices(), 2);
    // Two notes give two chain voices, each with its own voice of Fx1, and all of their first
    // links must point to the one shared source.
    for (int32_t i = 0; i < 2; ++i) {
        ParallelEffectChain::Voice* voice = chainVoice(i);
        Dvk::DvkPlugin::DvkVoice* child = voice->getChild(Dvk::MacroVoiceBase::kEffects, 0);
        ASSERT_NE(child, nullptr);
        ASSERT_NE(child->getFirstLink(), nullptr);
        EXPECT_EQ(child->getFirstLink()->source, source);
        ASSERT_NE(voice->getFirstLink(), nullptr);  // the chain's own module is a target too
        EXPECT_EQ(voice->getFirstLink()->source, source);
    }
    chain->stopAllVoices(false);
    EXPECT_EQ(fx->activeVoice(), nullptr);
    instrument.endPrimary();
}

TEST_F(ChainStateFixture, ASingleVoiceChainStartsItsSharedChildrenFirst) {
    GainTestEffect* fx = addEffect("Fx1");
    TestModulator* shared = addModulator("Shared", 1);
    chain->setProcessingLevelRaw(1);
    chain->rebuildVoices(false, true);
    // No noteOn comes before this: rebuildVoices with true as its second argument already leaves
    // the single voice running.
    ParallelEffectChain::Voice* voice = chainVoice(0);
    ASSERT_NE(voice, nullptr);
    ASSERT_NE(shared->activeVoice(), nullptr);
    ASSERT_NE(fx->activeVoice(), nullptr);
    // Checked from both ends: the chain voice's child is the effect's own active voice, and that
    // voice names the chain voice as its container.
    EXPECT_EQ(voice->getChild(Dvk::MacroVoiceBase::kEffects, 0), fx->activeVoice());
    EXPECT_EQ(fx->activeVoice()->container, voice);
}

TEST_F(ChainStateFixture, ARemovedChildLeavesTheChainAndItsVoices) {
    GainTestEffect* fx = addEffect("Fx1");
    addEffect("Fx2");
    TestModulator* mod = addModulator("Mod1", 0);
    chain->setProcessingLevelRaw(0);
    chain->rebuildVoices(false, false);
    chain->noteOn(0, 60, 100);
    ASSERT_EQ(chainVoice(0)->getNumChildren(Dvk::MacroVoiceBase::kEffects), 2);

    // The event carries only a uid, so the chain has to find the child itself, in either rack. The
    // note is still sounding, so the running voices must let go of it too.
    instrument.moduleEvents.moduleRemoved.raise(std::string("Fx1"));
    instrument.moduleEvents.moduleRemoved.raise(std::string("Mod1"));
    instrument.moduleEvents.moduleRemoved.raise(std::string("Chain"));  // its own uid: nothing here
    instrument.moduleEvents.moduleRemoved.raise(std::string("Elsewhere"));
    EXPECT_EQ(chain->getEffects().size(), 1u);
    EXPECT_EQ(chain->getModulators().size(), 0u);
    EXPECT_EQ(chain->getPerVoiceModulators().size(), 0u);
    EXPECT_EQ(fx->activeVoice(), nullptr);
    EXPECT_EQ(fx->getParent(), nullptr);
    fx->dispose();  // the remover owns what left the chain
    mod->dispose();

    // Played after the removed children were disposed of: the voice may hold only what is left,
    // Fx2 and no modulator.
    chain->noteOn(0, 60, 100);
    ASSERT_NE(chainVoice(0), nullptr);
    EXPECT_EQ(chainVoice(0)->getNumChildren(Dvk::MacroVoiceBase::kEffects), 1);
    EXPECT_EQ(chainVoice(0)->getNumChildren(Dvk::MacroVoiceBase::kModulators), 0);
}

TEST_F(ChainStateFixture, ChildrenByInstanceName) {
    GainTestEffect* fx = addEffect("Fx1");
    TestModulator* mod = addModulator("Mod1", 0);
    fx->setInstanceName("Same");
    mod->setInstanceName("Same");
    TestModulator* other = addModulator("Mod2", 0);
    other->setInstanceName("Only Mod");
    EXPECT_EQ(chain->getModuleByName("Same"), fx);  // effects first
    // No effect has this name, so the search goes on to the modulators.
    EXPECT_EQ(chain->getModuleByName("Only Mod"), other);
    EXPECT_EQ(chain->getModuleByName("same"), nullptr);  // byte for byte
    EXPECT_EQ(chain->getModuleByName("Nobody"), nullptr);
}

} // namespace
} // namespace zorv::test
