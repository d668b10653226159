// The modulator kind and its voice: parameters, outputs driving a target at control ticks,
// depth modes, freeze and the saved state.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "framework/core/ModulationTarget.h"
#include "tests/engine/model/ModulatorTestDoubles.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace zorv::test;

namespace {

// A modulator and a target module on one instrument, set up so that link requests raised in a test
// are answered. The instrument is declared first and so destroyed last, because both modules are
// built with a pointer to it.
struct ModulatorFixture : ::testing::Test {
    LinkInstrument instrument;
    std::unique_ptr<TestModulator> modulator = std::make_unique<TestModulator>(&instrument, "Mod");
    std::unique_ptr<TestModule> target = std::make_unique<TestModule>(&instrument, "Target", testInfo("@TestShared"));

    void SetUp() override { instrument.makePrimary(); }
    void TearDown() override {
        modulator->stop();
        target->stop();
    }

    // Both modules started with one shared, active voice.
    void startShared() {
        // Level 1 makes TestModulator::createVoiceManager build a single voice, so the level has
        // to be set before rebuildVoices.
        modulator->start();
        modulator->setProcessingLevelRaw(1);
        modulator->rebuildVoices(false, true);
        target->start();
        target->setProcessingLevelRaw(1);
        target->rebuildVoices(false, true);
        ASSERT_NE(modulator->activeVoice(), nullptr);
        ASSERT_EQ(target->getCurrentVoiceManager()->getNumActiveVoices(), 1);
    }
    // Sets a parameter and hands it to the voices (as the module's refresh does).
    static void setParameter(Dvk::DvkPlugin& module, int32_t index, float value) {
        module.setParameter(index, value);
        module.refresh();
    }
    // Needs startShared first: it casts active voice 0 without checking that there is one.
    Dvk::DvkPlugin::DvkVoice* targetVoice() {
        return static_cast<Dvk::DvkPlugin::DvkVoice*>(target->getCurrentVoiceManager()->getActiveVoice(0));
    }
};

TEST_F(ModulatorFixture, ParametersOfTheKind) {
    EXPECT_EQ(modulator->getParameterName(3), "Mod amount");
    EXPECT_EQ(modulator->getParameterName(4), "Freeze");
    EXPECT_EQ(modulator->getParameterName(5), "unused");
    EXPECT_EQ(modulator->getParameterName(6), "unused");
    EXPECT_EQ(modulator->getParameterDefault(3), 1.0f);
    // The switch turns on strictly above one half: 0.5 still reads OFF, 0.51 reads ON.
    EXPECT_EQ(modulator->getParameterDisplay(4, 0.5f), "OFF");
    EXPECT_EQ(modulator->getParameterDisplay(4, 0.51f), "ON");
    EXPECT_EQ(modulator->getNumInputs(), 0);
    EXPECT_EQ(modulator->getNumOutputs(), 1);
    EXPECT_FALSE(modulator->isParameterBipolar(3));
    // Whether the amount is bipolar depends on the depth mode, so the same query is made before
    // and after the change; the freeze switch stays unipolar.
    modulator->setDepthMode(1);
    EXPECT_TRUE(modulator->isParameterBipolar(3));
    EXPECT_FALSE(modulator->isParameterBipolar(4));
    EXPECT_EQ(modulator->getCustomOutputName(0), "");
    EXPECT_EQ(modulator->getOutputValue(0), 0.0f);  // no voice: the idle value
    // 0.5 is the last value in the record of testModulatorInfo.
    EXPECT_FLOAT_EQ(modulator->getCost(), 0.5f * modulator->getControlRate());
}

TEST_F(ModulatorFixture, OutputDrivesTheTargetAtEachControlTick) {
    startShared();
    // The handler from makePrimary runs inside raise and calls addModulationLink, so the link can
    // be checked at once. The numbers are target parameter 3 and output 0.
    instrument.modulatorEvents.linkRequested.raise(modulator.get(), target.get(), 3, 0);
    ASSERT_EQ(modulator->getNumLinks(), 1);
    // The qualified name asks for the links this voice drives as a source, not those that arrive
    // at it as a target.
    Halvern::ModulationLink* link = modulator->activeVoice()->Halvern::ModulationSource::getFirstLink();
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->target, static_cast<Halvern::ModulationTarget*>(targetVoice()));

    for (float level : {0.0f, 1.0f, 0.4f}) {
        setParameter(*modulator, TestModulator::kLevel, level);
        // The modulator ticks first: its voice copies Level into its output there, and the
        // target's tick then reads that output. In the other order the target would see the level
        // of the previous pass.
        modulator->activeVoice()->controlTick();
        targetVoice()->controlTick();
        EXPECT_EQ(modulator->getOutputValue(0), level);
        // The expected value is rebuilt by hand from a neutral start, multiplier 1 and offset 0,
        // so that only this link shapes it, then clamped to 0..1.
        float multiplier = 1.0f;
        float offset = 0.0f;
        Halvern::ModulationTarget::applyLink(*link, multiplier, offset, level);
        const float expected = std::clamp(target->getParameter(3) * multiplier + offset, 0.0f, 1.0f);
        EXPECT_FLOAT_EQ(targetVoice()->getModulationValue(3), expected) << level;
    }
}

// A module voice walks its links with its own final parameter access; the values must be those
// of the generic walk over the virtual calls, bit for bit, whatever the modes, depth and sum.
TEST_F(ModulatorFixture, TheVoiceWalkGivesTheGenericWalksValues) {
    startShared();
    Dvk::DvkPlugin::DvkVoice* voice = targetVoice();
    // Compares bit patterns because float equality would let 0.0 pass for -0.0.
    const auto bits = [](float v) {
        uint32_t b = 0;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    setParameter(*target, 3, 0.35f);
    // One link (its own short walk), then three: two summed on one parameter, one on another.
    const auto sweep = [&](Halvern::ModulationLink* newest, bool secondParameter) {
        // Each mapping mode runs with 3 depth modes, 3 levels and 2 depths, 18 combinations. Only
        // the link passed in is reshaped; any others keep their settings throughout the sweep.
        for (uint32_t mode = 0; mode < Halvern::ModulationLinkModel::kNumMappingModes; ++mode)
            for (int32_t depthMode : {0, 1, 2})
                for (float level : {0.0f, 0.3f, 1.0f})
                    for (float depth : {0.2f, 0.8f}) {
                        modulator->setDepthMode(depthMode);
                        setParameter(*modulator, 3, depth);
                        setParameter(*modulator, TestModulator::kLevel, level);
                        // Refreshes the modulator's output before either walk, so both read the
                        // same source value.
                        modulator->activeVoice()->controlTick();
                        newest->model->mappingMode = mode;
                        newest->model->shape = Halvern::ModulationLinkModel::Square;
                        newest->model->amount = 0.6f;
                        voice->computeModulations();
                        const float own[2] = {voice->getModulationValue(3), voice->getModulationValue(4)};
                        // Overwrites the first result with -1, so a generic walk that failed to
                        // write the parameter could not pass on the value left by the voice's own
                        // walk.
                        voice->Halvern::ModulationTarget::setModulationValue(3, -1.0f);
                        // Parameter 4 is marked only once a link drives it. Without a link the
                        // walk has no reason to write it, and the -1 would stay and break the
                        // comparison.
                        if (secondParameter)
                            voice->Halvern::ModulationTarget::setModulationValue(4, -1.0f);
                        // The qualified call skips virtual dispatch and so forces the base class
                        // walk.
                        voice->Halvern::ModulationTarget::computeModulations();
                        EXPECT_EQ(bits(own[0]), bits(voice->getModulationValue(3))) << mode << depthMode << level;
                        EXPECT_EQ(bits(own[1]), bits(voice->getModulationValue(4))) << mode << depthMode << level;
                    }
    };
    instrument.modulatorEvents.linkRequested.raise(modulator.get(), target.get(), 3, 0);
    ASSERT_NE(voice->getFirstLink(), nullptr);
    sweep(voice->getFirstLink(), false);
    instrument.modulatorEvents.linkRequested.raise(modulator.get(), target.get(), 4, 0);
    instrument.modulatorEvents.linkRequested.raise(modulator.get(), target.get(), 3, 0);
    ASSERT_EQ(modulator->getNumLinks(), 3);
    // The first link is fetched again, since the two new links may have changed the head of the
    // list.
    sweep(voice->getFirstLink(), true);
}

TEST_F(ModulatorFixture, DepthFollowsBypassAndMode) {
    startShared();
    auto* voice = modulator->activeVoice();
    setParameter(*modulator, 3, 0.7f);
    EXPECT_FLOAT_EQ(voice->getDepth(), 0.7f);
    struct Case { int32_t mode; float depth; };
    // While bypassed, the depth comes from the mode and not from the parameter, which stays at
    // 0.7: mode 0 gives 0, modes 1 and 2 give 0.5.
    for (const Case& c : {Case{0, 0.0f}, Case{1, 0.5f}, Case{2, 0.5f}}) {
        modulator->setDepthMode(c.mode);
        // Parameter 0 works inverted: 0 bypasses the module and 1 makes it active. Each pass ends
        // on 1, so the next case starts active.
        setParameter(*modulator, 0, 0.0f);
        EXPECT_TRUE(modulator->isBypassed());
        EXPECT_EQ(voice->getDepth(), c.depth) << c.mode;
        EXPECT_FALSE(voice->isActive());
        EXPECT_EQ(voice->getDepthMode(), c.mode);
        setParameter(*modulator, 0, 1.0f);
        EXPECT_TRUE(voice->isActive());  // active again without a restart
    }
}

TEST_F(ModulatorFixture, FreezeHoldsTheOutputs) {
    startShared();
    auto* voice = modulator->activeVoice();
    setParameter(*modulator, TestModulator::kLevel, 0.3f);
    // This tick puts 0.3 into the output before the freeze; setting the parameter alone doesn't
    // change the output.
    voice->controlTick();
    setParameter(*modulator, 4, 1.0f);
    // Taken after freezing. If it is unchanged after three more ticks, updateOutputs was not
    // called at all, which the held value alone would not show.
    const int32_t updates = voice->updates;
    for (float level : {0.9f, 0.1f, 0.6f}) {
        setParameter(*modulator, TestModulator::kLevel, level);
        voice->controlTick();
    }
    EXPECT_EQ(voice->updates, updates);
    EXPECT_FLOAT_EQ(modulator->getOutputValue(0), 0.3f);
    setParameter(*modulator, 4, 0.0f);
    // The first tick after release takes the current level, 0.6, the last one written during the
    // freeze.
    voice->controlTick();
    EXPECT_FLOAT_EQ(modulator->getOutputValue(0), 0.6f);
}

TEST_F(ModulatorFixture, FreeingAVoiceLeavesNoLinkAtTheTarget) {
    startShared();
    instrument.modulatorEvents.linkRequested.raise(modulator.get(), target.get(), 3, 0);
    // Parameter 0 is linked as well because bypass links hang on a target of their own, not on the
    // voice, and freeing has to clear both lists.
    instrument.modulatorEvents.linkRequested.raise(modulator.get(), target.get(), 0, 0);
    ASSERT_NE(targetVoice()->getFirstLink(), nullptr);
    ASSERT_NE(target->getBypassModulationTarget(0)->getFirstLink(), nullptr);
    modulator->activeVoice()->onFreed();
    EXPECT_EQ(targetVoice()->getFirstLink(), nullptr);
    EXPECT_EQ(target->getBypassModulationTarget(0)->getFirstLink(), nullptr);
    EXPECT_EQ(modulator->getNumLinks(), 2);  // the model keeps them
}

TEST_F(ModulatorFixture, StateRoundTripAndDepthModeValues) {
    struct Case { picojson::value bp; int32_t mode; };
    // A depth mode may be stored as a boolean or a number: true loads as 1, false as 0, 2 as
    // itself. The null entry stands for a state without the key, which loads as 0.
    const Case cases[] = {{picojson::value(true), 1}, {picojson::value(false), 0},
                          {picojson::value(int64_t(2)), 2}, {picojson::value(), 0}};
    for (const Case& c : cases) {
        picojson::object state;
        state["uid"] = picojson::value("Mod");
        if (!c.bp.is<picojson::null>())
            state["bp"] = c.bp;
        state["o"] = picojson::value(int64_t(42));
        state["customOutputs"] = picojson::value(picojson::array{picojson::value("A"), picojson::value("B"),
                                                                 picojson::value("C")});
        // 7 is expected by no case, so a setState that left the old mode in place would fail, also
        // when the key is absent.
        modulator->setDepthMode(7);
        ASSERT_TRUE(modulator->setState(picojson::value(state)));
        EXPECT_EQ(modulator->getDepthMode(), c.mode);
        picojson::value saved;
        modulator->getState(saved);
        // The mode is written back as an integer even when it was read from a boolean.
        EXPECT_EQ(saved.get("bp").get<int64_t>(), c.mode);
        EXPECT_EQ(saved.get("o").get<int64_t>(), 42);
        ASSERT_TRUE(saved.get("customOutputs").is<picojson::array>());
        EXPECT_EQ(saved.get("customOutputs").serialize(), "[\"A\",\"B\",\"C\"]");
        // All three names are kept although the module has one output; an index past the list
        // gives an empty string.
        EXPECT_EQ(modulator->getCustomOutputName(2), "C");
        EXPECT_EQ(modulator->getCustomOutputName(3), "");
    }
    // The modulator still holds A, B and C from the loop, so this also shows that a state without
    // names clears them and that an empty list isn't saved.
    picojson::object bare;
    bare["uid"] = picojson::value("Mod");
    ASSERT_TRUE(modulator->setState(picojson::value(bare)));
    picojson::value saved;
    modulator->getState(saved);
    EXPECT_FALSE(saved.contains("customOutputs"));
}

TEST_F(ModulatorFixture, EnvelopeClaimsTheLayerOnlyWhenItHasNone) {
    // Remembers the module that claimed it and reports it through getMainEnvelope, so a second
    // envelope can find the place taken.
    struct EnvelopeLayer : FakeLayer {
        using FakeLayer::FakeLayer;
        Dvk::DvkPlugin* envelope = nullptr;
        Dvk::DvkPlugin* getMainEnvelope() const noexcept override { return envelope; }
        void setMainEnvelope(Dvk::DvkPlugin* module) override { envelope = module; }
    } layer(&instrument);
    // Set before the module gets its layer and starts, so that isEnvelope already answers true
    // when the claim is made.
    modulator->envelope = true;
    modulator->setLayer(&layer);
    modulator->start();
    EXPECT_EQ(layer.envelope, modulator.get());
    TestModulator second(&instrument, "Env2");
    second.envelope = true;
    second.setLayer(&layer);
    second.start();
    EXPECT_EQ(layer.envelope, modulator.get());
    // TearDown stops only the fixture's own modules, so this local one is stopped here before it
    // is destroyed.
    second.stop();
}

} // namespace

} // namespace ZORV_TEST_FILE
