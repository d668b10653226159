// The chorus and the stereo and dynamic delays at Mix 0: once the wet level has settled at 0 the
// output is exactly the dry path, Mix changes allocate nothing, and when Mix rises again the wet
// signal enters without a step. The chorus idles its wet path at Mix 0, and nothing played
// before comes back from it (after a short idle and a long one); the delays keep their echo line
// running at Mix 0, so a raised Mix brings back what was played (EchoAtMixZeroTest). (The stereo
// reverb keeps its room running at Mix 0: StereoReverbTest covers it.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "dsp/effects/delays/Delay.h"
#include "dsp/effects/delays/DynamicDelay.h"
#include "dsp/effects/modulation/Chorus.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::StereoSignal;

namespace {

// Per effect: its Mix row, settings without feedback (so a step where the wet path starts stands
// out) and whether its wet level has settled at Mix 0 (the chorus: its wet path idle; a delay:
// its level glide over); the chorus also settings with a long memory (so stale sound would be
// heard).
template <class T>
struct MixZeroTraits;

template <>
struct MixZeroTraits<Chorus> {
    static constexpr int64_t kMix = Chorus::kMix;
    static void lengthen(zorv::test::LibraryEffectRig<Chorus>& rig) { rig.set(Chorus::kFeedback, 0.9f); }
    static void shorten(zorv::test::LibraryEffectRig<Chorus>& rig) { rig.set(Chorus::kFeedback, 0.0f); }
    static bool settled(const Chorus& e) { return e.isWetIdle(); }
};

template <class T>
struct EchoMixZeroTraits {
    static constexpr int64_t kMix = T::kMix;
    static void shorten(zorv::test::LibraryEffectRig<T>& rig) { rig.set(T::kFeedback, 0.0f); }
    static bool settled(const T& e) { return !e.echoLine().isCrossfading(); }
};
template <>
struct MixZeroTraits<Delay> : EchoMixZeroTraits<Delay> {};
template <>
struct MixZeroTraits<DynamicDelay> : EchoMixZeroTraits<DynamicDelay> {};

template <class T>
class MixZero : public testing::Test {
protected:
    using Traits = MixZeroTraits<T>;
    static constexpr int kBlock = 64;

    MixZero() {
        rig.set(Traits::kMix, 1.0f);
        rig.prepare();
    }
    // Renders `in` block by block until the wet level has settled (at most 2 s); true when it has.
    bool runUntilSettled(const StereoSignal& block) {
        for (int i = 0; i < 2 * 44100 / kBlock; ++i) {
            if (Traits::settled(rig.effect))
                return true;
            rig.run(block, kBlock);
        }
        return Traits::settled(rig.effect);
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

using MixZeroEffects = testing::Types<Chorus, Delay, DynamicDelay>;
TYPED_TEST_SUITE(MixZero, MixZeroEffects);

// A 440 Hz tone of `frames` frames at amplitude 0.5 that is at its peak at frame `peakAt`.
StereoSignal toneWithPeakAt(size_t frames, size_t peakAt) {
    StereoSignal s(frames);
    for (size_t i = 0; i < frames; ++i) {
        const double t = (static_cast<double>(i) - static_cast<double>(peakAt)) / 44100.0;
        s.left[i] = s.right[i] = 0.5f * static_cast<float>(std::cos(2.0 * M_PI * 440.0 * t));
    }
    return s;
}

StereoSignal slice(const StereoSignal& s, size_t from, size_t to) {
    StereoSignal part(to - from);
    std::copy(s.left.begin() + static_cast<std::ptrdiff_t>(from), s.left.begin() + static_cast<std::ptrdiff_t>(to),
              part.left.begin());
    std::copy(s.right.begin() + static_cast<std::ptrdiff_t>(from), s.right.begin() + static_cast<std::ptrdiff_t>(to),
              part.right.begin());
    return part;
}

} // namespace

TYPED_TEST(MixZero, PlaysTheDryPathExactlyOnceSettled) {
    this->rig.run(StereoSignal::noise(44100, 0.5f), this->kBlock);
    this->rig.set(MixZeroTraits<TypeParam>::kMix, 0.0f);
    ASSERT_TRUE(this->runUntilSettled(StereoSignal::noise(this->kBlock, 0.5f, 7)));
    const StereoSignal in = StereoSignal::noise(20000, 0.5f, 9);
    const StereoSignal out = this->rig.run(in, this->kBlock);
    EXPECT_EQ(in.left, out.left);
    EXPECT_EQ(in.right, out.right);
    EXPECT_TRUE(MixZeroTraits<TypeParam>::settled(this->rig.effect));
}

TYPED_TEST(MixZero, WetSignalEntersWithoutAStep) {
    // One continuous tone, played at Mix 0 for about 2 s and then at Mix 0.5; where Mix rises it
    // is at its peak: a wet path that starts recording or playing it without a fade makes a step.
    constexpr size_t kAtMix0 = 1378 * MixZero<TypeParam>::kBlock;
    const StereoSignal tone = toneWithPeakAt(kAtMix0 + 4 * 44100, kAtMix0);
    MixZeroTraits<TypeParam>::shorten(this->rig);
    this->rig.prepare();
    this->rig.run(StereoSignal::noise(44100, 0.5f), this->kBlock); // every input fade has ended
    this->rig.set(MixZeroTraits<TypeParam>::kMix, 0.0f);
    this->rig.run(slice(tone, 0, kAtMix0), this->kBlock);
    ASSERT_TRUE(MixZeroTraits<TypeParam>::settled(this->rig.effect));
    this->rig.set(MixZeroTraits<TypeParam>::kMix, 0.5f);
    const StereoSignal out = this->rig.run(slice(tone, kAtMix0, tone.frames()), this->kBlock);
    // The larger of the tone's own largest step and the steady sound's (after 2 s) bounds the
    // steps while the wet path starts.
    const float steady =
        std::max(this->largestStep(tone, 0, tone.frames()), this->largestStep(out, 2 * 44100, out.frames()));
    EXPECT_LT(this->largestStep(out, 0, 44100), 1.25f * steady);
}

TYPED_TEST(MixZero, MixChangesAllocateNothing) {
    StereoSignal signal = StereoSignal::noise(this->kBlock, 0.5f);
    float* io[2] = {signal.left.data(), signal.right.data()};
    zorv::test::ScopedAllocationCounter counter;
    for (const float mix : {0.0f, 0.5f, 0.0f}) {
        this->rig.set(MixZeroTraits<TypeParam>::kMix, mix);
        for (int block = 0; block < 44100 / this->kBlock; ++block)
            this->rig.effect.process(io, io, this->kBlock, nullptr, 0);
    }
    EXPECT_EQ(0u, counter.count());
}

// The chorus's idle wet path forgets what was played: after a short idle and a long one a raised
// Mix brings nothing of it back.
using ChorusMixZero = MixZero<Chorus>;
TEST_F(ChorusMixZero, NothingPlayedBeforeComesBackWhenMixRises) {
    // Idle for one block (what is left of the line is cleared at once) and for 2 s.
    Traits::lengthen(rig);
    for (const int idleBlocks : {1, 2 * 44100 / kBlock}) {
        SCOPED_TRACE(idleBlocks);
        rig.set(Chorus::kMix, 1.0f);
        rig.run(StereoSignal::noise(44100, 0.9f), kBlock);
        rig.set(Chorus::kMix, 0.0f);
        ASSERT_TRUE(runUntilSettled(StereoSignal(kBlock)));
        rig.run(StereoSignal(static_cast<size_t>(idleBlocks * kBlock)), kBlock);
        rig.set(Chorus::kMix, 0.5f);
        const StereoSignal out = rig.run(StereoSignal(2 * 44100), kBlock);
        EXPECT_LT(zorv::test::peakOf(out.left), 1e-6f);
        EXPECT_LT(zorv::test::peakOf(out.right), 1e-6f);
        EXPECT_FALSE(rig.effect.isWetIdle());
    }
}

} // namespace ZORV_TEST_FILE
