// The stereo and dynamic delays keep their echo line running at Mix 0: a click played at Mix 0
// passes dry alone, comes back at the delay time once Mix is raised, and from the end of the
// level glide on the output is, frame for frame, that of a delay that was wet all along. At two
// rates and two block sizes, in Mono and in Cross, and with the input flagged silent after the
// click (the silence protocol keeps the line running through its tail).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "dsp/effects/delays/Delay.h"
#include "dsp/effects/delays/DynamicDelay.h"
#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::StereoSignal;

namespace {

struct EchoCase {
    float rate;
    int block;
    float mode; // the Mode row: 0 Mono, 1 Cross
    bool flagged;
};

const EchoCase kEchoCases[] = {
    {44100.0f, 64, 0.0f, false}, {44100.0f, 512, 0.0f, false}, {96000.0f, 64, 0.0f, false},
    {96000.0f, 512, 0.0f, false}, {44100.0f, 64, 1.0f, true},  {44100.0f, 512, 1.0f, true},
    {96000.0f, 64, 1.0f, true},   {96000.0f, 512, 1.0f, true},
};

size_t wholeBlocks(double frames, int block) {
    return static_cast<size_t>(frames / block) * static_cast<size_t>(block);
}

// The first frame from which either channel exceeds `threshold`, or the length.
size_t firstAbove(const StereoSignal& s, float threshold) {
    for (size_t i = 0; i < s.frames(); ++i)
        if (std::fabs(s.left[i]) > threshold || std::fabs(s.right[i]) > threshold)
            return i;
    return s.frames();
}

float largestDifference(const StereoSignal& a, const StereoSignal& b, size_t from) {
    float d = 0.0f;
    for (size_t i = from; i < a.frames(); ++i)
        d = std::max({d, std::fabs(a.left[i] - b.left[i]), std::fabs(a.right[i] - b.right[i])});
    return d;
}

template <class T>
class EchoAtMixZero : public testing::Test {};
using EchoDelays = testing::Types<Delay, DynamicDelay>;
TYPED_TEST_SUITE(EchoAtMixZero, EchoDelays);

} // namespace

TYPED_TEST(EchoAtMixZero, RaisedMixBringsInTheEchoOfWhatWasPlayed) {
    using Rig = zorv::test::LibraryEffectRig<TypeParam>;
    for (const EchoCase& c : kEchoCases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, blocks of " << c.block << ", mode " << c.mode
                                        << (c.flagged ? ", flagged silent" : ""));
        // 120 bpm: the default "4" is half a second.
        Rig atZero(c.rate, c.block), wetAllAlong(c.rate, c.block);
        for (Rig* rig : {&atZero, &wetAllAlong}) {
            rig->set(TypeParam::kMode, c.mode);
            rig->set(TypeParam::kMix, rig == &atZero ? 0.0f : 1.0f);
            rig->prepare();
            rig->silence(wholeBlocks(0.5 * c.rate, c.block), c.block); // the input fade is over
            rig->flagSilentInput = c.flagged;
        }
        const auto delay = static_cast<size_t>(c.rate / 2);
        // The click, then a quarter second; Mix then set on both, so both start the same glide.
        const size_t raised = wholeBlocks(0.25 * c.rate, c.block);
        const StereoSignal click = StereoSignal::click(raised, 1.0f, 1.0f);
        const StereoSignal before = atZero.run(click, c.block);
        wetAllAlong.run(click, c.block);
        EXPECT_EQ(click.left, before.left);
        EXPECT_EQ(click.right, before.right);
        for (Rig* rig : {&atZero, &wetAllAlong})
            rig->set(TypeParam::kMix, 1.0f);
        const StereoSignal after = atZero.run(StereoSignal(3 * delay), c.block);
        const StereoSignal reference = wetAllAlong.run(StereoSignal(3 * delay), c.block);
        EXPECT_EQ(delay - raised, firstAbove(after, 0.1f));
        // The glide of 1/32 s ends with the block in which it reaches its end.
        const size_t glideOver = wholeBlocks(c.rate / 32.0, c.block) + 2 * static_cast<size_t>(c.block);
        EXPECT_LE(largestDifference(after, reference, glideOver), 1e-6f);
        EXPECT_GT(zorv::test::peakOf(after.left), 0.5f);
    }
}

} // namespace ZORV_TEST_FILE
