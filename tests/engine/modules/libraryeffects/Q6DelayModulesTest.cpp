// The library's delays through the engine's wrapper: their parameters as the engine numbers
// them, "Dry/Wet" without effect, a host tempo change reaching a synced delay at the next
// control block, and full feedback over a long run (rows, bounds, tails and allocation:
// LibraryEffectsTest.cpp; in an instrument: Q6DelaysInInstrumentTest.cpp).
#include "engine/modules/libraryeffects/Q6DelayModules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "tests/engine/modules/effects/EffectVoiceRig.h"
#include "tests/engine/modules/libraryeffects/WrappedLibraryEffect.h"
#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::AnyWrappedEffect;
using zorv::test::StereoSignal;
using zorv::test::wrappedEffectOf;

namespace {

struct DelayMember {
    const char* typeId;
    std::unique_ptr<AnyWrappedEffect> (*make)();
    int32_t parameters;
    int32_t mix;        // the module parameter of the class's own mix
    bool loopHolds;     // at full feedback the loop holds (the final delay: unity at low
                        // frequencies, its limiter keeping it below 1) or decays
};

const DelayMember kDelayMembers[] = {
    {"@Q6Delay", wrappedEffectOf<Delay, 128>, 14, 5 + Delay::kMix, false},
    {"@Q6DynamicDelay", wrappedEffectOf<DynamicDelay, 128>, 17, 5 + DynamicDelay::kMix, false},
    {"@Q6FinalDelay", wrappedEffectOf<FinalDelay, 128>, 15, 5 + FinalDelay::kMix, true},
    {"@Q6PlenoxDelay", wrappedEffectOf<PlenoxDelay, 128>, 12, 5 + PlenoxDelay::kMix, false},
};

std::string memberName(const testing::TestParamInfo<DelayMember>& info) { return info.param.typeId + 3; }

class Q6DelayModules : public testing::TestWithParam<DelayMember> {};

} // namespace

TEST_P(Q6DelayModules, ParametersAndTheEffectKindsDryWet) {
    const DelayMember& member = GetParam();
    auto delay = member.make();
    EXPECT_EQ(member.typeId, delay->module().getPluginInfo().typeId);
    EXPECT_EQ(member.parameters, delay->module().getNumParameters());
    // "Dry/Wet" 0 is not passed on: the output is that of a module left at its default.
    auto reference = member.make();
    delay->module().setParameter(3, 0.0f);
    delay->voice().handleParameterChange(3, 0.0f);
    for (AnyWrappedEffect* d : {delay.get(), reference.get()})
        d->voice().handleParameterChange(member.mix, 0.5f);
    const StereoSignal noise = StereoSignal::noise(44100, 0.5f);
    const StereoSignal a = delay->run(noise), b = reference->run(noise);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
    EXPECT_NE(noise.left, a.left);
}

TEST_P(Q6DelayModules, FullFeedbackAfterTenSecondsOfNoise) {
    const DelayMember& member = GetParam();
    auto delay = member.make();
    delay->voice().handleParameterChange(5 + 3, 1.0f); // "Feedback" is row 3 of each
    delay->voice().handleParameterChange(member.mix, 1.0f);
    delay->run(StereoSignal::noise(44100 * 10, 0.5f));
    const StereoSignal tail = delay->run(StereoSignal(44100 * 10));
    const float first = zorv::test::peakOf(tail.left, 0, 44100);
    const float last = zorv::test::peakOf(tail.left, 44100 * 9);
    for (const float v : tail.left)
        ASSERT_TRUE(std::isfinite(v));
    if (member.loopHolds) {
        // The limiter holds the loop near 0.7 (a peak passes before it pulls); the damping
        // takes the highest partials of the noise over the many passes.
        EXPECT_LT(zorv::test::peakOf(tail.left), 1.0f);
        EXPECT_GT(last, 0.4f);
    } else {
        EXPECT_GT(first, 0.05f);
        EXPECT_LT(last, 0.7f * first);
    }
}

INSTANTIATE_TEST_SUITE_P(Q6, Q6DelayModules, testing::ValuesIn(kDelayMembers), memberName);

TEST(Q6DelayModulesTest, StereoDelayNames) {
    zorv::test::WrappedEffectOf<Delay> delay(128);
    EXPECT_EQ("Mode", delay.module().getParameterName(5));
    EXPECT_EQ("Delay", delay.module().getParameterName(7));
    // The library list's own text: "4" is the quarter note.
    EXPECT_EQ("4 ", delay.module().getParameterDisplay(7, delay.module().getParameterDefault(7)));
    EXPECT_FLOAT_EQ(6.0f / 16.0f, delay.module().parseParameterText(7, "4"));
    EXPECT_FLOAT_EQ(6.0f / 16.0f, delay.module().parseParameterText(7, "1/4"));
    EXPECT_FLOAT_EQ(12.0f / 16.0f, delay.module().parseParameterText(7, "4/4"));
}

TEST(Q6DelayModulesTest, HostTempoChangeMovesSyncedTapsAtTheNextControlBlock) {
    for (const bool synced : {true, false}) {
        SCOPED_TRACE(synced);
        zorv::test::WrappedEffectOf<Delay> delay(128);
        delay.voice().handleParameterChange(5 + Delay::kSync, synced ? 1.0f : 0.0f);
        const EchoLine& line = delay.rig.module->getLibraryEffect().echoLine();
        delay.run(StereoSignal(4096));
        const int32_t before = line.leftOffset() / 2;
        EXPECT_EQ(synced ? 22050 : 22044, before);
        delay.rig.instrument.instance->tempo = 240.0f;
        delay.rig.instrument.instance->changed = true;
        delay.module().refresh(); // the control tick after the block in which the tempo changed
        EXPECT_EQ(synced ? 11025 : before, line.targetLeftOffset() / 2);
        delay.run(StereoSignal(4096)); // the crossfade to the new taps
        EXPECT_EQ(synced ? 11025 : before, line.leftOffset() / 2);
    }
}

// The echo delays tell the layer how long their output may stay silent before an echo comes: the
// time to their echo, not their whole 8 s line, and never less than the first echo of a click
// takes to come out; the same at Mix 0, where the line runs on unheard.
TEST(Q6DelayModulesTest, TailIsTheTimeToTheEcho) {
    for (const float time : {0.1f, 0.5f}) {
        SCOPED_TRACE(time);
        zorv::test::WrappedEffectOf<Delay> delay(128);
        delay.voice().handleParameterChange(5 + Delay::kSync, 0.0f);
        delay.voice().handleParameterChange(5 + Delay::kTime, time);
        delay.voice().handleParameterChange(5 + Delay::kMix, 1.0f);
        delay.run(StereoSignal(44100)); // the taps settle
        const StereoSignal out = delay.run(StereoSignal::click(44100 * 3, 1.0f, 1.0f));
        size_t echo = 0;
        while (echo < out.left.size() && std::fabs(out.left[echo]) < 1e-3f && std::fabs(out.right[echo]) < 1e-3f)
            ++echo;
        ASSERT_LT(echo, out.left.size()) << "no echo";
        const int64_t tail = delay.rig.module->getTailFrames();
        EXPECT_GE(tail, static_cast<int64_t>(echo));
        EXPECT_LE(tail, static_cast<int64_t>(echo) + 64);
        // At "Mix" 0 the line runs on unheard and a raised Mix brings its echo in: the same tail.
        delay.voice().handleParameterChange(5 + Delay::kMix, 0.0f);
        delay.run(StereoSignal(44100));
        EXPECT_EQ(tail, delay.rig.module->getTailFrames());
    }
}

} // namespace ZORV_TEST_FILE
