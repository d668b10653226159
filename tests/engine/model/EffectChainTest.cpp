// Effect-chain voice: the four routing modes with test effects, parallel with one voice as
// serial, the feedback modes (no feedback, feedback with clamping, a wrong number of effects),
// pass-through and silence without active effects, the bypass fade, "Silent Out", the
// dezipper, and effects whose output is not passed on or that process while bypassed.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "EffectTestKinds.h"
#include "engine/model/EffectChain.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::ParallelEffectChain;

struct ChainFixture : ::testing::Test {
    FakeInstrument instrument;
    std::unique_ptr<ParallelEffectChain> chain = std::make_unique<ParallelEffectChain>(&instrument, "Chain");
    std::vector<GainTestEffect*> effects;

    void SetUp() override { chain->start(); }

    GainTestEffect* addEffect(float gain, float add = 0.0f,
                              const Dvk::DvkPluginInfo& info = testEffectInfo()) {
        auto* fx = new GainTestEffect(&instrument, "Fx" + std::to_string(effects.size()), gain, add, false, info);
        fx->start();
        fx->setProcessingLevelRaw(0);
        fx->rebuildVoices(false, false);
        chain->getEffects().addPlugin(fx, true);
        effects.push_back(fx);
        return fx;
    }
    // Sets the chain's parameters, then starts its one shared voice (which starts the children).
    ParallelEffectChain::Voice* startChain(float mode, float dryWet = 1.0f) {
        chain->setParameter(ParallelEffectChain::kMode, mode);
        chain->setParameter(3, dryWet);
        chain->setProcessingLevelRaw(1);
        chain->rebuildVoices(false, false);
        chain->noteOn(0, 60, 100);
        auto* voice = static_cast<ParallelEffectChain::Voice*>(chain->getCurrentVoiceManager()->getActiveVoice(0));
        EXPECT_NE(voice, nullptr);
        return voice;
    }
    // Renders the two-channel ramp left = 1, 2, ..., right = -left in place; answers left.
    static std::vector<float> render(ParallelEffectChain::Voice* voice, std::vector<float> left) {
        std::vector<float> right(left.size());
        for (size_t i = 0; i < left.size(); ++i)
            right[i] = -left[i];
        float* io[2] = {left.data(), right.data()};
        EXPECT_TRUE(voice->render(io, io, 0, static_cast<int32_t>(left.size())));
        for (size_t i = 0; i < left.size(); ++i)
            EXPECT_FLOAT_EQ(right[i], -left[i]) << i;
        return left;
    }
    static std::vector<float> expect(std::initializer_list<float> xs, float (*f)(float)) {
        std::vector<float> out;
        for (float x : xs)
            out.push_back(f(x));
        return out;
    }
};

constexpr float kParallel = 0.0f;
constexpr float kFeedbackParallel = 1.0f / 3.0f;
constexpr float kFeedbackSerial = 2.0f / 3.0f;
constexpr float kSerial = 1.0f;

TEST_F(ChainFixture, FourRoutingModesWithTwoEffects) {
    // A = 2x, B = x + 1; feedback parameters at 0.5 (no feedback), FX Mix 0.5. The right
    // channel is not antisymmetric with the +1, so only the left channel is compared here.
    struct Case { float mode; float (*expected)(float); };
    const Case cases[] = {
        {kSerial, [](float x) { return 2 * x + 1; }},
        {kParallel, [](float x) { return 2 * x + (x + 1); }},
        {kFeedbackParallel, [](float x) { return 0.5f * (x + 1) + 0.5f * 2 * x; }},
        {kFeedbackSerial, [](float x) { return 0.5f * (2 * x + 1) + 0.5f * 2 * x; }},
    };
    for (const Case& c : cases) {
        chain = std::make_unique<ParallelEffectChain>(&instrument, "Chain");
        chain->start();
        effects.clear();
        addEffect(2.0f);
        addEffect(1.0f, 1.0f);
        chain->setParameter(ParallelEffectChain::kFeedback1, 0.5f);
        chain->setParameter(ParallelEffectChain::kFeedback2, 0.5f);
        ParallelEffectChain::Voice* voice = startChain(c.mode);
        std::vector<float> left{1, 2, 3}, right{-1, -2, -3};
        float* io[2] = {left.data(), right.data()};
        voice->render(io, io, 0, 3);
        EXPECT_EQ(left, expect({1, 2, 3}, c.expected)) << c.mode;
        static const char* const kTexts[] = {"Parallel", "Feedback (//)", "Feedback (==)", "Serial"};
        EXPECT_EQ(chain->getParameterDisplay(5, c.mode), kTexts[ParallelEffectChain::modeOf(c.mode)]);
    }
}

TEST_F(ChainFixture, ParallelWithOneVoiceEqualsSerial) {
    addEffect(3.0f);
    ParallelEffectChain::Voice* voice = startChain(kParallel);
    EXPECT_EQ(render(voice, {1, 2, -4}), (std::vector<float>{3, 6, -12}));
}

TEST_F(ChainFixture, ParallelWithOneActiveOfTwoStillSums) {
    addEffect(2.0f);
    GainTestEffect* b = addEffect(5.0f);
    b->setParameter(0, 0.0f);
    ParallelEffectChain::Voice* voice = startChain(kParallel, 0.5f);
    // wet = 2x (only A added), half wet.
    EXPECT_EQ(render(voice, {2, 4}), (std::vector<float>{3, 6}));
}

TEST_F(ChainFixture, FeedbackModesWithThreeEffectsGiveSilenceAsWet) {
    for (int i = 0; i < 3; ++i)
        addEffect(2.0f);
    ParallelEffectChain::Voice* voice = startChain(kFeedbackSerial, 0.25f);
    EXPECT_EQ(render(voice, {4, 8}), (std::vector<float>{3, 6}));
}

TEST_F(ChainFixture, FeedbackOfTheFirstEffectIsClampedAndDelayedOneFrame) {
    addEffect(0.5f);
    addEffect(1.0f);
    chain->setParameter(ParallelEffectChain::kFeedback1, 1.0f);  // fb1 = +1, only A's own output
    chain->setParameter(ParallelEffectChain::kFxMix, 0.0f);      // wet = A
    ParallelEffectChain::Voice* voice = startChain(kFeedbackParallel);
    // A's input = dry + last A: an impulse decays by halves.
    EXPECT_EQ(render(voice, {1, 0, 0, 0}), (std::vector<float>{0.5f, 0.25f, 0.125f, 0.0625f}));

    effects[0]->gain = 4.0f;
    voice->updateVoice();  // clears the feedback state
    // 4, then (0 + clamp(4) = 1) x 4 = 4 for ever.
    EXPECT_EQ(render(voice, {1, 0, 0}), (std::vector<float>{4, 4, 4}));
    EXPECT_EQ(voice->feedbackState[0], 1.0f);

    // A NaN from the effect is not carried round the loop: anything not above 1 is held to the
    // larger of -1 and itself, which a NaN is not.
    effects[0]->gain = std::nanf("");
    voice->updateVoice();
    std::vector<float> left{1.0f}, right{-1.0f};
    float* io[2] = {left.data(), right.data()};
    voice->render(io, io, 0, 1);
    EXPECT_EQ(voice->feedbackState[0], -1.0f);
    EXPECT_EQ(voice->feedbackState[1], -1.0f);
}

TEST_F(ChainFixture, DefaultFeedbackFeedsTheFirstEffectsOutputBackIntoBothAtGainMinusOne) {
    addEffect(0.5f);  // A
    addEffect(1.0f);  // B
    ParallelEffectChain::Voice* voice = startChain(kFeedbackParallel);
    // A in = x - a', B in = x - a' (Feedback2 Mix 1: A's previous output), wet = (a + b) / 2.
    // Frame 0: a = 0.5, b = 1; frame 1: in = -0.5, a = -0.25, b = -0.5; frame 2: in = 0.25.
    EXPECT_EQ(render(voice, {1, 0, 0}), (std::vector<float>{0.75f, -0.375f, 0.1875f}));
}

TEST_F(ChainFixture, BypassedEffectRendersNothingInFeedbackModes) {
    addEffect(2.0f);
    GainTestEffect* b = addEffect(3.0f);
    b->setParameter(0, 0.0f);
    chain->setParameter(ParallelEffectChain::kFxMix, 1.0f);  // wet = B = 0
    ParallelEffectChain::Voice* voice = startChain(kFeedbackSerial, 0.5f);
    EXPECT_EQ(render(voice, {2, 4}), (std::vector<float>{1, 2}));
}

TEST_F(ChainFixture, WithoutActiveEffectsPassesOrSilencesAndEndsAFadeAtOnce) {
    GainTestEffect* a = addEffect(2.0f);
    a->setParameter(0, 0.0f);
    ParallelEffectChain::Voice* voice = startChain(kSerial);
    EXPECT_EQ(render(voice, {1, 2}), (std::vector<float>{1, 2}));

    chain->setParameter(0, 0.0f);  // a fade-out starts; the flag waits
    EXPECT_FALSE(chain->isBypassed());
    EXPECT_EQ(chain->bypassFadeRemaining, 9600);
    render(voice, {1});
    EXPECT_EQ(chain->bypassFadeRemaining, 0);
    EXPECT_TRUE(chain->isBypassed());

    voice->handleParameterChange(ParallelEffectChain::kSilentOut, 1.0f);
    EXPECT_EQ(render(voice, {1, 2}), (std::vector<float>{0, 0}));
}

TEST_F(ChainFixture, AFadeOutThatReachesZeroSetsTheFlagAtTheEndOfTheBlock) {
    addEffect(0.0f);  // wet is silence: the output shows the fade gain
    ParallelEffectChain::Voice* voice = startChain(kSerial);
    chain->setParameter(0, 0.0f);
    std::vector<float> ones(4800, 1.0f);
    std::vector<float> half = render(voice, ones);
    // Gain g = remaining / 9600, out = 1 - g^2.
    EXPECT_NEAR(half[0], 1.0f - std::pow(9599.0f / 9600.0f, 2.0f), 1e-5f);
    EXPECT_NEAR(half[4799], 1.0f - 0.25f, 1e-3f);
    EXPECT_FALSE(chain->isBypassed());
    std::vector<float> rest = render(voice, ones);
    EXPECT_FLOAT_EQ(rest[4799], 1.0f);
    EXPECT_TRUE(chain->isBypassed());
}

TEST_F(ChainFixture, SilentOutWithoutMutingLeavesTheBuffersUntouched) {
    addEffect(2.0f);
    chain->setParameter(ParallelEffectChain::kSilentOut, 1.0f);
    ParallelEffectChain::Voice* voice = startChain(kSerial);
    EXPECT_EQ(render(voice, {1, 2}), (std::vector<float>{1, 2}));
    chain->getChainSettings().silentMutesOutput = true;
    EXPECT_EQ(render(voice, {1, 2}), (std::vector<float>{0, 0}));
}

TEST_F(ChainFixture, DezipperSmoothsDryWetChanges) {
    addEffect(0.0f);  // wet = 0: out = dry x (1 - amount)
    chain->getChainSettings().dryWetDezipperTime = 1.0f;
    ParallelEffectChain::Voice* voice = startChain(kSerial, 0.0f);
    const float k = std::exp(-2.0f * 3.14159265f / 48.0f);
    EXPECT_FLOAT_EQ(voice->dryWetCoefficient, k);
    chain->setParameter(3, 1.0f);
    chain->refresh();
    EXPECT_FALSE(voice->dryWetSettled);
    std::vector<float> out = render(voice, {1, 1});
    EXPECT_NEAR(out[0], 1.0f - (1.0f - k), 1e-6f);
    EXPECT_NEAR(out[1], 1.0f - (1.0f - k * k), 1e-6f);
    std::vector<float> ones(2000, 1.0f);
    render(voice, ones);
    EXPECT_TRUE(voice->dryWetSettled);
    EXPECT_EQ(voice->dryWet, 1.0f);
}

TEST_F(ChainFixture, OutputNotPassedOnAndProcessingWhenBypassed) {
    using namespace Dvk::DvkPluginFlags;
    addEffect(2.0f);
    GainTestEffect* analysis = addEffect(100.0f, 0.0f, testEffectInfo(kOutputNotPassedOn));
    GainTestEffect* meter = addEffect(7.0f, 0.0f, testEffectInfo(kProcessesWhenBypassed));
    meter->setParameter(0, 0.0f);
    ParallelEffectChain::Voice* voice = startChain(kSerial);
    EXPECT_EQ(render(voice, {1, 2}), (std::vector<float>{2, 4}));
    EXPECT_EQ(analysis->renderCalls.load(), 1);
    EXPECT_EQ(meter->renderCalls.load(), 0);
    EXPECT_EQ(meter->bypassedFrames.load(), 2);

    // In parallel the analysis effect runs but adds nothing.
    ParallelEffectChain::Voice* parallel = voice;
    parallel->handleParameterChange(ParallelEffectChain::kMode, kParallel);
    EXPECT_EQ(render(parallel, {1, 2}), (std::vector<float>{2, 4}));
}

TEST_F(ChainFixture, ModeOutsideTheFourRoutesNothing) {
    addEffect(2.0f);
    ParallelEffectChain::Voice* voice = startChain(kSerial);
    voice->mode = 7;
    EXPECT_EQ(render(voice, {1, 2}), (std::vector<float>{1, 2}));
}

TEST_F(ChainFixture, ReleasingTheChainVoiceReleasesItsChildren) {
    GainTestEffect* a = addEffect(2.0f);
    ParallelEffectChain::Voice* voice = startChain(kSerial);
    EXPECT_EQ(voice->getNumChildren(Dvk::MacroVoiceBase::kEffects), 1);
    EXPECT_EQ(a->getCurrentVoiceManager()->getNumActiveVoices(), 1);
    chain->stopAllVoices(false);
    EXPECT_EQ(a->getCurrentVoiceManager()->getNumActiveVoices(), 0);
}

} // namespace
} // namespace zorv::test

#include "engine/model/FxBus.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

struct BusFixture : ::testing::Test {
    FakeInstrument instrument;
    std::unique_ptr<Dvk::EffectsBus> bus = std::make_unique<Dvk::EffectsBus>(&instrument, "Bus1");

    Dvk::EffectsBus::BusVoice* startBus(std::initializer_list<float> gains, float mode) {
        bus->start();
        for (float gain : gains) {
            auto* fx = new GainTestEffect(&instrument, "Fx" + std::to_string(bus->getEffects().size()), gain, 1.0f);
            fx->start();
            fx->setProcessingLevelRaw(0);
            fx->rebuildVoices(false, false);
            bus->getEffects().addPlugin(fx, true);
        }
        bus->setParameter(Dvk::ParallelEffectChain::kMode, mode);
        bus->setProcessingLevelRaw(0);  // becomes 1: one shared voice
        bus->rebuildVoices(false, false);
        bus->noteOn(0, 60, 100);
        return static_cast<Dvk::EffectsBus::BusVoice*>(bus->getCurrentVoiceManager()->getActiveVoice(0));
    }
};

TEST_F(BusFixture, SendsCollectedInTheBusAreProcessedSeriallyAndAdded) {
    Dvk::EffectsBus::BusVoice* voice = startBus({2.0f, 3.0f}, 0.0f);  // "Parallel" is ignored
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(bus->getProcessingLevel(), 1);
    EXPECT_EQ(voice->mode, Dvk::ParallelEffectChain::kSerial);
    EXPECT_EQ(bus->getZeroedLength(0), 32);  // zeroed over the control block at start

    std::vector<float> left(8, 10.0f), right(8, 20.0f);
    float* out[2] = {left.data(), right.data()};
    bus->preRender(nullptr, nullptr, 0, 4);
    EXPECT_EQ(bus->getZeroedLength(1), 4);
    // A send adds 1 into both channels of the bus over 4 frames.
    for (int32_t c = 0; c < 2; ++c)
        for (int32_t i = 0; i < 4; ++i)
            bus->getBusBuffer().getChannel(c)[i] += 1.0f;
    EXPECT_TRUE(voice->render(nullptr, out, 2, 4));
    // ((1 x 2 + 1) x 3 + 1) = 10 added from frame 2.
    EXPECT_EQ(left, (std::vector<float>{10, 10, 20, 20, 20, 20, 10, 10}));
    EXPECT_EQ(right, (std::vector<float>{20, 20, 30, 30, 30, 30, 20, 20}));
    EXPECT_EQ(bus->getZeroedLength(0), 0);

    bus->preRender(nullptr, nullptr, 0, 4);  // clears what the voice left in the buffer
    EXPECT_EQ(bus->getBusBuffer().getChannel(0)[0], 0.0f);
}

// A send rendering after the bus adds for the slices that follow: with equal slices it is
// heard exactly one slice late; with slices of any length every frame it added is heard
// once and in order (a slice longer than any before it waits for frames with silence).
struct SliceRun {
    std::vector<float> heard;  // what the bus added to the output
    float next = 1.0f;         // the send adds frames numbered from 1 on
};

void runSlices(Dvk::EffectsBus& bus, Dvk::EffectsBus::BusVoice& voice, std::initializer_list<int32_t> slices,
               SliceRun& run) {
    for (int32_t slice : slices) {
        bus.preRender(nullptr, nullptr, 0, slice);
        std::vector<float> left(static_cast<size_t>(slice), 0.0f), right(left);
        float* out[2] = {left.data(), right.data()};
        ASSERT_TRUE(voice.render(nullptr, out, 0, slice));
        run.heard.insert(run.heard.end(), left.begin(), left.end());
        float* l = nullptr;
        float* r = nullptr;
        ASSERT_EQ(bus.getSendTarget(slice, l, r), slice);
        for (int32_t i = 0; i < slice; ++i) {
            l[i] += run.next;
            r[i] += run.next;
            run.next += 1.0f;
        }
    }
}

TEST_F(BusFixture, ASendAfterTheBusIsHeardInTheFollowingSlices) {
    Dvk::EffectsBus::BusVoice* voice = startBus({}, 0.0f);
    ASSERT_NE(voice, nullptr);
    SliceRun equal;
    runSlices(*bus, *voice, {4, 4, 4}, equal);
    EXPECT_EQ(equal.heard, (std::vector<float>{0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}));

    SliceRun varied;
    varied.next = equal.next;
    runSlices(*bus, *voice, {6, 2, 2, 5, 1, 8, 3, 8, 8}, varied);
    std::vector<float> sounding;
    for (float v : varied.heard)
        if (v != 0.0f)
            sounding.push_back(v);
    ASSERT_FALSE(sounding.empty());
    for (size_t i = 0; i < sounding.size(); ++i)
        EXPECT_EQ(sounding[i], 9.0f + static_cast<float>(i)) << i;  // none lost, none twice
    EXPECT_EQ(sounding.back(), varied.next - 9.0f);  // the last slice of 8 is one slice late

    // Before the bus has rendered, a send adds into the slice itself.
    bus->preRender(nullptr, nullptr, 0, 3);
    float* l = nullptr;
    float* r = nullptr;
    ASSERT_EQ(bus->getSendTarget(3, l, r), 3);
    EXPECT_EQ(l, bus->getBusBuffer().getChannel(0));
}

TEST_F(BusFixture, IdentityAndLoadEffects) {
    EXPECT_EQ(bus->getTypeId(), "@FxBus");
    EXPECT_EQ(bus->getDisplayName(), "FX Bus");
    EXPECT_EQ(bus->getPluginInfo().flags, 0xD4u);
    EXPECT_TRUE(bus->usesBypassFade());
    bus->start();
    // Both forms of the effects list are read (the wrapped one and the bare array).
    for (const char* text : {R"({"a":[{"path":"@NoSuchEffect","uid":"x"}]})", R"([{"path":"@NoSuchEffect","uid":"x"}])"}) {
        picojson::value effects;
        ASSERT_TRUE(picojson::parse(effects, text).empty());
        EXPECT_TRUE(bus->loadEffects(effects, "Bus1")) << text;
        EXPECT_EQ(bus->getInstanceName(), "Bus1");
        EXPECT_EQ(bus->getEffects().size(), 0u);
    }
    picojson::value saved{picojson::object()};
    bus->getProgramState(saved, true);
    EXPECT_EQ(saved.get("fxs").serialize(), "[]");  // "fxs" is the bare array
}

} // namespace
} // namespace zorv::test
