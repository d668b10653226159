// What every member of the chorus family (and the vibrato and the volume drift) shares, over one typed suite: separate output arrays
// give what in-place rendering gives (at an offset, in calls of odd sizes), a second prepare at
// the same rate allocates nothing, and neither does rendering.
#include <gtest/gtest.h>

#include "dsp/core/base/Q6Random.h"
#include "dsp/effects/modulation/Chorus.h"
#include "dsp/effects/modulation/DimensionChorus.h"
#include "dsp/effects/modulation/DoubleVibrato.h"
#include "dsp/effects/modulation/Ensemble.h"
#include "dsp/effects/modulation/MultiChorus.h"
#include "dsp/effects/modulation/TwoModeChorus.h"
#include "dsp/effects/modulation/VintageChorus.h"
#include "dsp/effects/modulation/VolumeMods.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::StereoSignal;

namespace {

template <class T>
class ChorusFamily : public testing::Test {};

using ChorusMembers =
    testing::Types<Chorus, DimensionChorus, DoubleVibrato, Ensemble, MultiChorus, TwoModeChorus, VintageChorus,
                   VolumeMods>;
TYPED_TEST_SUITE(ChorusFamily, ChorusMembers);

// Every row away from its default, so the wet paths run.
template <class T>
void moveEveryRow(zorv::test::LibraryEffectRig<T>& rig) {
    for (int64_t i = 0; i < T::kNumParameters; ++i)
        rig.set(i, 1.0f - rig.effect.getParameter(i) * 0.7f);
    rig.prepare();
}

} // namespace

TYPED_TEST(ChorusFamily, SeparateArraysMatchInPlace) {
    zorv::test::LibraryEffectRig<TypeParam> inPlace, apart;
    moveEveryRow(inPlace);
    moveEveryRow(apart);
    const StereoSignal in = StereoSignal::noise(6000, 0.5f);
    fastRandomSetState(4321); // the two-mode chorus's hiss, the vibrato's and the drift's random steps
    const StereoSignal expected = inPlace.run(in, 100, 7);
    fastRandomSetState(4321);
    StereoSignal source = in, out(in.frames());
    for (size_t done = 0; done < in.frames(); done += 100) {
        float* ins[2] = {source.left.data() + done, source.right.data() + done};
        float* outs[2] = {out.left.data() + done, out.right.data() + done};
        apart.effect.process(ins, outs, 100, nullptr, 0);
    }
    EXPECT_EQ(expected.left, out.left);
    EXPECT_EQ(expected.right, out.right);
    EXPECT_EQ(in.left, source.left); // the inputs stay as they were
}

TYPED_TEST(ChorusFamily, SecondPrepareAndRenderingAllocateNothing) {
    zorv::test::LibraryEffectRig<TypeParam> rig;
    moveEveryRow(rig);
    StereoSignal signal = StereoSignal::noise(128, 0.5f);
    float* io[2] = {signal.left.data(), signal.right.data()};
    zorv::test::ScopedAllocationCounter counter;
    rig.effect.prepare(&rig.stream);
    for (int block = 0; block < 20; ++block)
        rig.effect.process(io, io, 128, nullptr, 0);
    EXPECT_EQ(0u, counter.count());
}

} // namespace ZORV_TEST_FILE
