// Effect kind: parameters, accumulate-only processing, the bypass fade and its edge cases, the
// dry/wet dezipper and the smoothers' settle threshold, the latency voice, and the effects
// stack's JSON forms and order.

#include <gtest/gtest.h>

#include <vector>

#include "EffectTestKinds.h"
#include "engine/model/Dezipper.h"
#include "engine/model/DvkEffectsStack.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::DvkEffect;

struct EffectFixture : ::testing::Test {
    FakeInstrument instrument;
};

TEST_F(EffectFixture, ParametersAndShape) {
    GainTestEffect fx(&instrument, "Fx");
    fx.start();
    EXPECT_EQ(fx.getNumInputs(), 2);
    EXPECT_EQ(fx.getNumOutputs(), 2);
    EXPECT_EQ(fx.getNumParameters(), 5);
    EXPECT_EQ(fx.getParameterName(3), "Dry/Wet");
    EXPECT_EQ(fx.getParameterName(4), "unused");
    EXPECT_EQ(fx.getParameterName(0), "Bypass");
    EXPECT_EQ(fx.getParameterDefault(3), 1.0f);
    EXPECT_EQ(fx.getParameterDefault(4), 0.0f);
    EXPECT_EQ(fx.getParameterDisplay(0, 0.0f), "ON");
    EXPECT_EQ(fx.getParameterDisplay(3, 0.5f), fx.Halvern::InternalPlugin::getParameterDisplay(3, 0.5f));
    // 200 ms at 48 kHz.
    EXPECT_EQ(fx.bypassFadeLength, 9600);
    EXPECT_FLOAT_EQ(fx.bypassFadeInverseLength, 1.0f / 9600.0f);
}

TEST_F(EffectFixture, ProcessVoicesDoesNotZeroTheBuffersFirst) {
    GainTestEffect fx(&instrument, "Fx", 3.0f);
    fx.startWithVoice();
    std::vector<float> left(8, 1.0f), right(8, 2.0f);
    float* io[2] = {left.data(), right.data()};
    EXPECT_TRUE(fx.processVoices(io, io, 2, 4));
    EXPECT_EQ(left, (std::vector<float>{1, 1, 3, 3, 3, 3, 1, 1}));
    EXPECT_EQ(right, (std::vector<float>{2, 2, 6, 6, 6, 6, 2, 2}));
}

TEST_F(EffectFixture, LevelChangeRebuildsEvenAtTheSameLevelAndPostsNoNotice) {
    GainTestEffect fx(&instrument, "Fx");
    fx.startWithVoice();
    instrument.changedReasons.clear();
    Dvk::DvkPlugin& module = fx;  // as scripts reach it
    const Halvern::IVoiceManager* before = fx.getCurrentVoiceManager();
    module.changeProcessingLevel(1);
    EXPECT_EQ(fx.getProcessingLevel(), 1);
    EXPECT_NE(fx.getCurrentVoiceManager(), before);  // rebuilt at the level it had
    module.changeProcessingLevel(0);
    EXPECT_EQ(fx.getProcessingLevel(), 0);
    EXPECT_EQ(fx.getCurrentVoiceManager()->getCapacity(), fx.getNumVoices());
    EXPECT_TRUE(instrument.changedReasons.empty());
}

TEST_F(EffectFixture, BypassFadeOutKeepsTheFlagUntilTheFadeEnds) {
    GainTestEffect fx(&instrument, "Fx", 1.0f, 0.0f, true);
    fx.start();
    fx.setParameter(0, 0.0f);
    EXPECT_FALSE(fx.isBypassed());
    EXPECT_EQ(fx.bypassFadeTarget, 0.0f);
    EXPECT_EQ(fx.bypassFadeRemaining, 9600);
    EXPECT_FLOAT_EQ(fx.bypassFadeIncrement, -1.0f / 9600.0f);

    // A second request during the fade-out finds the target at 0 and sets the flag at once.
    fx.setParameter(0, 0.0f);
    EXPECT_TRUE(fx.isBypassed());

    // Activating clears the flag at once and fades in from the current gain.
    fx.bypassFadeGain = 0.25f;
    fx.setParameter(0, 1.0f);
    EXPECT_FALSE(fx.isBypassed());
    EXPECT_EQ(fx.bypassFadeTarget, 1.0f);
    EXPECT_FLOAT_EQ(fx.bypassFadeIncrement, 0.75f / 9600.0f);

    // Bypassing during the fade-in restarts a fade-out from the current gain, full length.
    fx.bypassFadeRemaining = 100;
    fx.bypassFadeGain = 0.5f;
    fx.setParameter(0, 0.0f);
    EXPECT_FALSE(fx.isBypassed());
    EXPECT_EQ(fx.bypassFadeRemaining, 9600);
    EXPECT_FLOAT_EQ(fx.bypassFadeIncrement, -0.5f / 9600.0f);

    // A fade-out that already reached gain 0 sets the flag when asked again.
    fx.finishBypassFade();
    fx.setBypassed(true);
    EXPECT_TRUE(fx.isBypassed());
}

TEST_F(EffectFixture, KindsWithoutFadeSwitchAtOnce) {
    GainTestEffect fx(&instrument, "Fx", 1.0f, 0.0f, false);
    fx.start();
    fx.setParameter(0, 0.0f);
    EXPECT_TRUE(fx.isBypassed());
    EXPECT_EQ(fx.bypassFadeRemaining, 0);
    fx.setParameter(0, 1.0f);
    EXPECT_FALSE(fx.isBypassed());
}

struct SlowInstance : FakeInstance {
    float getSampleRate() const override { return 4.0f; }
};

TEST_F(EffectFixture, BelowFiveHertzTheFadeHasNoLengthAndSwitchesAtOnce) {
    SlowInstance slow;
    instrument.events = std::make_unique<Halvern::LocalEvents>(&slow);
    GainTestEffect fx(&instrument, "Fx", 1.0f, 0.0f, true);
    fx.start();
    EXPECT_EQ(fx.bypassFadeLength, 0);
    EXPECT_EQ(fx.bypassFadeInverseLength, 0.0f);
    fx.setParameter(0, 0.0f);
    EXPECT_TRUE(fx.isBypassed());
    EXPECT_EQ(fx.bypassFadeGain, 0.0f);
    fx.setParameter(0, 1.0f);
    EXPECT_FALSE(fx.isBypassed());
    EXPECT_EQ(fx.bypassFadeGain, 1.0f);
}

struct LoadingInstrument : FakeInstrument {
    bool loading = true;
    bool isLoadingState() const noexcept override { return loading; }
};

TEST(EffectLoading, WhileTheInstrumentLoadsBypassSwitchesAtOnceEvenWithAFade) {
    LoadingInstrument instrument;
    GainTestEffect fx(&instrument, "Fx", 1.0f, 0.0f, true);
    fx.start();
    fx.setParameter(0, 0.0f);
    EXPECT_TRUE(fx.isBypassed());
    EXPECT_EQ(fx.bypassFadeRemaining, 0);
    // The fade state follows, so that activating after the load fades in.
    instrument.loading = false;
    fx.setParameter(0, 1.0f);
    EXPECT_FALSE(fx.isBypassed());
    EXPECT_EQ(fx.bypassFadeRemaining, 9600);
    EXPECT_FLOAT_EQ(fx.bypassFadeIncrement, 1.0f / 9600.0f);
}

TEST_F(EffectFixture, DezipperTracksParameterThree) {
    GainTestEffect fx(&instrument, "Fx");
    fx.start();
    fx.setParameter(3, 0.4f);
    fx.startWithVoice();
    GainTestEffect::Voice* voice = fx.activeVoice();
    ASSERT_NE(voice, nullptr);
    EXPECT_FLOAT_EQ(voice->dryWet, 0.4f);
    EXPECT_TRUE(voice->dryWetSettled);
    voice->handleParameterChange(3, 0.9f);
    EXPECT_FLOAT_EQ(voice->dryWetTarget, 0.9f);
    EXPECT_FLOAT_EQ(voice->dryWetThreshold, 0.5f * 0.002f);
    EXPECT_FALSE(voice->dryWetSettled);
    voice->handleParameterChange(3, 0.4f);
    EXPECT_FLOAT_EQ(voice->dryWetThreshold, 0.000001f);  // distance 0: the floor
    EXPECT_TRUE(voice->dryWetSettled);
}

TEST(DezipperThreshold, IsFormedInDoublePrecisionWithItsFloor) {
    struct Case {
        float value;
        float current;
        float threshold;
    };
    // 0.002 x |v - c| in double, then rounded once: a float product rounds to the next float up
    // for these pairs. Below the floor: the float nearest 1e-6.
    for (const Case& c : {Case{0.932557344f, 0.00011438108f, 0.00186488591f},
                          Case{0.0923385918f, 0.396580726f, 0.000608484261f}, Case{0.5f, 0.5004f, 9.9999997e-7f},
                          Case{1.0f, 0.0f, 0.002f}}) {
        EXPECT_EQ(Dvk::Dezipper::thresholdFor(c.value, c.current), c.threshold) << c.value << " " << c.current;
        Dvk::Dezipper smoother;
        smoother.current = c.current;
        smoother.setTarget(c.value);
        EXPECT_EQ(smoother.threshold, c.threshold);
    }
}

// ---- latency voice --------------------------------------------------------------------------

class LatencyTestEffect : public DvkEffect {
public:
    class Voice : public DvkEffect::EffectVoiceWithLatency {
    public:
        explicit Voice(LatencyTestEffect* owner) : EffectVoiceWithLatency(owner) {}
        int32_t blocks = 0;
        bool processBlock(float** in, float** out, int32_t length) noexcept override {
            ++blocks;
            for (int32_t c = 0; c < 2; ++c)
                for (int32_t i = 0; i < length; ++i)
                    out[c][i] = in[c][i] * 2.0f;
            return true;
        }
        using EffectVoiceWithLatency::fill;
    };
    using DvkEffect::DvkEffect;
    const Dvk::DvkPluginInfo& getPluginInfo() const override { return testEffectInfo(); }
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override {
        return std::make_unique<Halvern::VoiceManager<Voice>>(this, 2, 1);
    }
};

struct LatencyFixture : ::testing::Test {
    FakeInstrument instrument;
    LatencyTestEffect fx{&instrument, "Lat"};
    LatencyTestEffect::Voice* voice = nullptr;

    void SetUp() override {
        fx.start();
        fx.setProcessingLevelRaw(1);
        fx.rebuildVoices(false, false);
        fx.noteOn(0, 60, 100);
        voice = static_cast<LatencyTestEffect::Voice*>(fx.getCurrentVoiceManager()->getActiveVoice(0));
        ASSERT_NE(voice, nullptr);
    }
    // Renders the ramp 1, 2, 3, ... in place in one call; answers the left channel.
    std::vector<float> renderRamp(int32_t count, float start = 1.0f) {
        std::vector<float> left(static_cast<size_t>(count)), right(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i)
            left[static_cast<size_t>(i)] = right[static_cast<size_t>(i)] = start + static_cast<float>(i);
        float* io[2] = {left.data(), right.data()};
        voice->render(io, io, 0, count);
        EXPECT_EQ(left, right);
        return left;
    }
};

// Until its block size is set a voice has rings of one zeroed sample: fully wet, it plays its
// processed input one frame late.
TEST_F(LatencyFixture, AFreshVoiceHasRingsOfOneSample) {
    EXPECT_EQ(voice->getRingSize(), 1);
    EXPECT_EQ(renderRamp(3), (std::vector<float>{0, 2, 4}));
    EXPECT_EQ(voice->blocks, 3);
}

TEST_F(LatencyFixture, RingsAreSizedToPowersOfTwoAndClearedOnEveryResize) {
    struct Case { int32_t length; int64_t size; };
    for (const Case c : {Case{1000, 512}, Case{0, 1}, Case{1, 1}, Case{64, 64}, Case{65, 64}}) {
        voice->setLatencyBlockSize(c.length);
        EXPECT_EQ(voice->getRingSize(), c.size) << c.length;
    }
    voice->setLatencyBlockSize(4);
    renderRamp(6);  // one block processed, 2 frames collected
    EXPECT_EQ(voice->getFill(), 2);
    voice->setLatencyBlockSize(4);  // same length: nothing
    EXPECT_EQ(voice->getFill(), 2);
    voice->setLatencyBlockSize(5);  // differs from the ring size: resized (to 4) and cleared
    EXPECT_EQ(voice->getRingSize(), 4);
    EXPECT_EQ(voice->getFill(), 0);
    EXPECT_EQ(renderRamp(4), (std::vector<float>{0, 0, 0, 0}));  // fully wet, rings cleared
}

TEST_F(LatencyFixture, ARenderSpanningBlocksProcessesEachAndMixesAgainstTheBlockBefore) {
    voice->setLatencyBlockSize(4);
    // Fully wet (default 1): the output is the input of one block earlier, doubled.
    EXPECT_EQ(renderRamp(10), (std::vector<float>{0, 0, 0, 0, 2, 4, 6, 8, 10, 12}));
    EXPECT_EQ(voice->blocks, 2);
    EXPECT_EQ(renderRamp(2, 11.0f), (std::vector<float>{14, 16}));
    EXPECT_EQ(voice->blocks, 3);
    EXPECT_EQ(voice->render(nullptr, nullptr, 0, 0), true);
}

TEST_F(LatencyFixture, DryWetMixesLiveDryOrDelayedDry) {
    voice->setLatencyBlockSize(4);
    voice->handleParameterChange(3, 0.0f);
    voice->setModulationValue(3, 0.0f);
    EXPECT_EQ(renderRamp(8), (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8}));  // dry, live

    voice->updateVoice();
    voice->setModulationValue(3, 0.5f);
    voice->setLatencyOption(true);
    // Dry delayed by one block, like the wet: (x + 2x) / 2 of the block before.
    EXPECT_EQ(renderRamp(8), (std::vector<float>{0, 0, 0, 0, 1.5f, 3, 4.5f, 6}));
}

// ---- effects stack --------------------------------------------------------------------------

struct StackFixture : ::testing::Test {
    FakeInstrument instrument;
    Dvk::EffectsStack stack{&instrument, nullptr};
    ~StackFixture() override {
        stack.updatePlugins([](Dvk::EffectsStack::Children& list) {
            for (DvkEffect* fx : list)
                fx->dispose();
            list.clear();
        });
    }
};

TEST_F(StackFixture, EmptyStackSavesWrappedAndReadsBothForms) {
    picojson::value state;
    stack.getState(state);
    EXPECT_EQ(state.serialize(), "{\"a\":[]}");
    EXPECT_TRUE(stack.setState(state));
    EXPECT_EQ(stack.size(), 0u);
    EXPECT_TRUE(stack.setState(picojson::value(picojson::array())));
}

TEST_F(StackFixture, ObjectWithoutArrayOrOtherValueLeavesTheStackUnchanged) {
    stack.addPlugin(new GainTestEffect(&instrument, "A"), true);
    EXPECT_FALSE(stack.setState(picojson::value(picojson::object())));
    EXPECT_FALSE(stack.setState(picojson::value(3.0)));
    EXPECT_FALSE(stack.setState(picojson::value("a")));
    EXPECT_EQ(stack.size(), 1u);
    // An unknown effect type in a bare array is dropped.
    picojson::value bad;
    ASSERT_TRUE(picojson::parse(bad, R"([{"path":"@NoSuchEffect","uid":"x"}])").empty());
    EXPECT_TRUE(stack.setState(bad));
    EXPECT_EQ(stack.size(), 0u);
}

TEST_F(StackFixture, EffectsRunInRackOrderInPlace) {
    auto* twice = new GainTestEffect(&instrument, "Twice", 2.0f);
    auto* plusOne = new GainTestEffect(&instrument, "PlusOne", 1.0f, 1.0f);
    auto* minus = new GainTestEffect(&instrument, "Neg", -1.0f);
    for (GainTestEffect* fx : {twice, plusOne, minus})
        fx->startWithVoice();
    stack.addPlugin(twice, true);
    stack.addPlugin(plusOne, true);
    stack.addPluginToFront(minus, true);
    std::vector<float> left{1.0f, 2.0f}, right{3.0f, 4.0f};
    float* io[2] = {left.data(), right.data()};
    stack.forEachChild([&](DvkEffect* fx) { fx->processVoices(io, io, 0, 2); });
    // ((-x) x 2) + 1
    EXPECT_EQ(left, (std::vector<float>{-1.0f, -3.0f}));
    EXPECT_EQ(right, (std::vector<float>{-5.0f, -7.0f}));
}

} // namespace
} // namespace zorv::test
