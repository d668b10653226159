// The chorus and the stereo delay at Mix 0: once the wet path has gone idle the output is exactly
// the dry path, idling and waking allocate nothing, and when Mix rises again nothing played before
// comes back (after a short idle and a long one) and the wet signal enters without a step. (The
// stereo reverb keeps its room running at Mix 0: StereoReverbTest covers it.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "dsp/effects/delays/Delay.h"
#include "dsp/effects/modulation/Chorus.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::StereoSignal;

namespace {

// Per effect: its Mix row, settings with a long memory (so stale sound would be heard), settings
// without feedback (so a step where the wet path starts stands out) and whether its wet path is
// idle.
template <class T>
struct IdleTraits;

template <>
struct IdleTraits<Chorus> {
    static constexpr int64_t kMix = Chorus::kMix;
    static void lengthen(zorv::test::LibraryEffectRig<Chorus>& rig) { rig.set(Chorus::kFeedback, 0.9f); }
    static void shorten(zorv::test::LibraryEffectRig<Chorus>& rig) { rig.set(Chorus::kFeedback, 0.0f); }
    static bool idle(const Chorus& e) { return e.isWetIdle(); }
};

template <>
struct IdleTraits<Delay> {
    static constexpr int64_t kMix = Delay::kMix;
    static void lengthen(zorv::test::LibraryEffectRig<Delay>& rig) { rig.set(Delay::kFeedback, 0.9f); }
    static void shorten(zorv::test::LibraryEffectRig<Delay>& rig) { rig.set(Delay::kFeedback, 0.0f); }
    static bool idle(const Delay& e) { return e.echoLine().isWetIdle(); }
};

template <class T>
class MixZeroIdle : public testing::Test {
protected:
    using Traits = IdleTraits<T>;
    static constexpr int kBlock = 64;

    MixZeroIdle() {
        rig.set(Traits::kMix, 1.0f);
        rig.prepare();
    }
    // Renders `in` block by block until the wet path is idle (at most 2 s); true when it is.
    bool runUntilIdle(const StereoSignal& block) {
        for (int i = 0; i < 2 * 44100 / kBlock; ++i) {
            if (Traits::idle(rig.effect))
                return true;
            rig.run(block, kBlock);
        }
        return Traits::idle(rig.effect);
    }
    // The largest step between neighbouring frames of the left channel in [from, to).
    static float largestStep(const StereoSignal& s, size_t from, size_t to) {
        float step = 0.0f;
        for (size_t i = std::max<size_t>(from, 1); i < to; ++i)
            step = std::max(step, std::fabs(s.left[i] - s.left[i - 1]));
        return step;
    }

    zorv::test::LibraryEffectRig<T> rig{44100.0f, kBlock};
};

using IdleEffects = testing::Types<Chorus, Delay>;
TYPED_TEST_SUITE(MixZeroIdle, IdleEffects);

} // namespace

TYPED_TEST(MixZeroIdle, PlaysTheDryPathExactlyOnceIdle) {
    this->rig.run(StereoSignal::noise(44100, 0.5f), this->kBlock);
    this->rig.set(IdleTraits<TypeParam>::kMix, 0.0f);
    ASSERT_TRUE(this->runUntilIdle(StereoSignal::noise(this->kBlock, 0.5f, 7)));
    const StereoSignal in = StereoSignal::noise(20000, 0.5f, 9);
    const StereoSignal out = this->rig.run(in, this->kBlock);
    EXPECT_EQ(in.left, out.left);
    EXPECT_EQ(in.right, out.right);
    EXPECT_TRUE(IdleTraits<TypeParam>::idle(this->rig.effect));
}

TYPED_TEST(MixZeroIdle, NothingPlayedBeforeComesBackWhenMixRises) {
    // Idle for one block (what is left of the line is cleared at once) and for 2 s.
    IdleTraits<TypeParam>::lengthen(this->rig);
    for (const int idleBlocks : {1, 2 * 44100 / this->kBlock}) {
        SCOPED_TRACE(idleBlocks);
        this->rig.set(IdleTraits<TypeParam>::kMix, 1.0f);
        this->rig.run(StereoSignal::noise(44100, 0.9f), this->kBlock);
        this->rig.set(IdleTraits<TypeParam>::kMix, 0.0f);
        ASSERT_TRUE(this->runUntilIdle(StereoSignal(this->kBlock)));
        this->rig.run(StereoSignal(static_cast<size_t>(idleBlocks * this->kBlock)), this->kBlock);
        this->rig.set(IdleTraits<TypeParam>::kMix, 0.5f);
        const StereoSignal out = this->rig.run(StereoSignal(2 * 44100), this->kBlock);
        EXPECT_LT(zorv::test::peakOf(out.left), 1e-6f);
        EXPECT_LT(zorv::test::peakOf(out.right), 1e-6f);
        EXPECT_FALSE(IdleTraits<TypeParam>::idle(this->rig.effect));
    }
}

TYPED_TEST(MixZeroIdle, WetSignalEntersWithoutAStep) {
    // The tone starts a quarter period in, at its peak: a line that starts recording it without
    // a fade replays a step.
    StereoSignal tone = StereoSignal::sine(4 * 44100 + 25, 440.0, 0.5, 44100.0);
    tone.left.erase(tone.left.begin(), tone.left.begin() + 25);
    tone.right.erase(tone.right.begin(), tone.right.begin() + 25);
    IdleTraits<TypeParam>::shorten(this->rig);
    this->rig.prepare();
    this->rig.run(StereoSignal::noise(44100, 0.5f), this->kBlock); // every input fade has ended
    this->rig.set(IdleTraits<TypeParam>::kMix, 0.0f);
    ASSERT_TRUE(this->runUntilIdle(StereoSignal::sine(this->kBlock, 440.0, 0.5, 44100.0)));
    this->rig.set(IdleTraits<TypeParam>::kMix, 0.5f);
    const StereoSignal out = this->rig.run(tone, this->kBlock);
    // The larger of the tone's own largest step and the steady sound's (after 2 s) bounds the
    // steps while the wet path starts.
    const float steady =
        std::max(this->largestStep(tone, 0, tone.frames()), this->largestStep(out, 2 * 44100, out.frames()));
    EXPECT_LT(this->largestStep(out, 0, 44100), 1.25f * steady);
}

TYPED_TEST(MixZeroIdle, IdlingAndWakingAllocateNothing) {
    StereoSignal signal = StereoSignal::noise(this->kBlock, 0.5f);
    float* io[2] = {signal.left.data(), signal.right.data()};
    zorv::test::ScopedAllocationCounter counter;
    for (const float mix : {0.0f, 0.5f, 0.0f}) {
        this->rig.set(IdleTraits<TypeParam>::kMix, mix);
        for (int block = 0; block < 44100 / this->kBlock; ++block)
            this->rig.effect.process(io, io, this->kBlock, nullptr, 0);
    }
    EXPECT_EQ(0u, counter.count());
}

} // namespace ZORV_TEST_FILE
