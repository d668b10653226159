// What the flangers, phasers, tremolo, rotary speaker and frequency shifter share, over one typed
// suite: a second prepare at the same rate allocates nothing, whatever the rows were moved to
// since the first (every voice start prepares the effect again on the audio thread), and
// neither does rendering; separate output arrays give what in-place rendering gives.
#include <gtest/gtest.h>

#include "dsp/effects/modulation/Flanger.h"
#include "dsp/effects/modulation/FrequencyShifter.h"
#include "dsp/effects/modulation/Phaser.h"
#include "dsp/effects/modulation/RotarySpeaker.h"
#include "dsp/effects/modulation/VintageFlanger.h"
#include "dsp/effects/modulation/VintagePhaser.h"
#include "dsp/effects/modulation/VintageTremolo.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::StereoSignal;

namespace {

template <class T>
class FlangerPhaserFamily : public testing::Test {};

using FlangerPhaserMembers =
    testing::Types<Flanger, VintageFlanger, VintageTremolo, Phaser, VintagePhaser, RotarySpeaker, FrequencyShifter>;
TYPED_TEST_SUITE(FlangerPhaserFamily, FlangerPhaserMembers);

// Every row (hidden ones too) set to `value`.
template <class T>
void setEveryRow(zorv::test::LibraryEffectRig<T>& rig, float value) {
    for (int64_t i = 0; i < rig.effect.getCount(1); ++i)
        rig.set(i, value);
}

} // namespace

TYPED_TEST(FlangerPhaserFamily, SecondPrepareAtTheSameRateAllocatesNothing) {
    for (const float rate : {44100.0f, 96000.0f}) {
        SCOPED_TRACE(rate);
        zorv::test::LibraryEffectRig<TypeParam> rig(rate, 128);
        StereoSignal signal = StereoSignal::noise(128, 0.5f);
        float* io[2] = {signal.left.data(), signal.right.data()};
        rig.effect.process(io, io, 128, nullptr, 0);
        zorv::test::ScopedAllocationCounter counter;
        for (const float value : {0.0f, 0.5f, 1.0f, 0.25f}) {
            setEveryRow(rig, value);
            rig.effect.prepare(&rig.stream);
            for (int block = 0; block < 8; ++block)
                rig.effect.process(io, io, 128, nullptr, 0);
        }
        EXPECT_EQ(0u, counter.count());
    }
}

TYPED_TEST(FlangerPhaserFamily, SeparateArraysMatchInPlace) {
    zorv::test::LibraryEffectRig<TypeParam> inPlace, apart;
    for (auto* rig : {&inPlace, &apart}) {
        setEveryRow(*rig, 0.7f);
        rig->prepare();
    }
    const StereoSignal in = StereoSignal::noise(6000, 0.5f);
    const StereoSignal expected = inPlace.run(in, 100, 7);
    StereoSignal source = in, out(in.frames());
    for (size_t done = 0; done < in.frames(); done += 100) {
        float* ins[2] = {source.left.data() + done, source.right.data() + done};
        float* outs[2] = {out.left.data() + done, out.right.data() + done};
        // The song position runs on as the rig's does, for the synced sweeps.
        apart.stream.songPosition = apart.position;
        apart.effect.process(ins, outs, 100, nullptr, 0);
        apart.position += 100.0 * apart.stream.beatsPerSample;
    }
    EXPECT_EQ(expected.left, out.left);
    EXPECT_EQ(expected.right, out.right);
    EXPECT_EQ(in.left, source.left); // the inputs stay as they were
}

} // namespace ZORV_TEST_FILE
