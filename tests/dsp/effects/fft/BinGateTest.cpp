// The spectral gate on its own stream: the defaults on quiet and loud tones, the inverted band,
// the dissolve probability, the wet and dry delays, notes and the harmonize rule, long calls,
// the per-instance "Rate" row and a stream without a usable tempo.
#include "dsp/effects/fft/BinGate.h"

#include <gtest/gtest.h>

#include <cmath>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::StereoSignal;

namespace {

using GateRig = zorv::test::LibraryEffectRig<BinGate>;

// The normalised value of `hz` on the 20 Hz .. 20 kHz rows.
float freqValue(double hz) {
    return static_cast<float>(std::log(hz / 20.0) / std::log(1000.0));
}

// Output over input level of a tone of `hz` and `amplitude`, once the frames have filled.
double toneGain(GateRig& rig, double hz, float amplitude) {
    const StereoSignal out = rig.run(StereoSignal::sine(32768, hz, amplitude, 44100.0));
    return zorv::test::toneLevel(out.left, 16384, 16384, hz, 44100.0) / amplitude;
}

// The fixed factor 0.5 times the overlap-add gain of three frames: the wet path's plain gain.
constexpr double kPlainWetGain = 1.125;

} // namespace

// Defaults: a −40 dBFS tone passes at the plain wet gain; a full-scale one is turned down hard
// (bins above power 1 scaled by 1 / power).
TEST(SpectralGate, DefaultsPassQuietTonesAndTurnLoudOnesDown) {
    GateRig quiet;
    EXPECT_NEAR(toneGain(quiet, 1000.0, 0.01f), kPlainWetGain, 0.03);
    GateRig loud;
    EXPECT_LT(toneGain(loud, 1000.0, 1.0f), 0.05 * kPlainWetGain);
}

// "Min Freq" above "Max Freq" rejects the band between them.
TEST(SpectralGate, MinAboveMaxRejectsTheBandBetween) {
    struct Case {
        double hz;
        bool passes;
    };
    for (const Case c : {Case{550.0, false}, Case{2500.0, true}, Case{120.0, true}}) {
        GateRig rig;
        rig.set(BinGate::kMinFreq, freqValue(1000.0));
        rig.set(BinGate::kMaxFreq, freqValue(300.0));
        const double gain = toneGain(rig, c.hz, 0.01f);
        if (c.passes) {
            EXPECT_NEAR(gain, kPlainWetGain, 0.05) << c.hz;
        } else {
            EXPECT_LT(gain, 0.01) << c.hz;
        }
    }
}

// "Dissolve" below 1 % never dissolves a bin; at 100 % about 0.999 of the bins of every redrawn
// mask are dissolved.
TEST(SpectralGate, DissolveProbabilityFollowsTheRow) {
    GateRig none;
    none.set(BinGate::kDissolve, 0.009f);
    none.run(StereoSignal::noise(20000, 0.1f));
    int dissolved = 0;
    for (int k = 0; k < 1024; ++k)
        dissolved += none.effect.leftProcessor().isDissolved(k) ? 1 : 0;
    EXPECT_EQ(dissolved, 0);

    GateRig full;
    full.set(BinGate::kDissolve, 1.0f);
    int total = 0;
    for (int pass = 0; pass < 8; ++pass) {
        full.run(StereoSignal::noise(2048, 0.1f, static_cast<uint32_t>(pass + 1)));
        for (int k = 0; k < 1024; ++k)
            total += full.effect.leftProcessor().isDissolved(k) ? 1 : 0;
    }
    EXPECT_NEAR(static_cast<double>(total) / (8.0 * 1024.0), 1.0 - std::exp(-6.9), 0.003);
}

// Wet 2048 samples late, dry 2047; 'ltcy' answers 2048; "Mix" 0 is the dry path alone.
TEST(SpectralGate, WetAndDryDelaysAndTheLatencyProperty) {
    GateRig wet;
    const StereoSignal clickOut = wet.run(StereoSignal::click(8192, 0.01f, 0.01f, 3000));
    const auto echoes = zorv::test::echoFrames(clickOut.left, 0.001f);
    ASSERT_EQ(echoes.size(), 1u);
    EXPECT_EQ(echoes[0], 3000u + 2048u);

    GateRig dry;
    dry.set(BinGate::kMix, 0.0f);
    dry.prepare();
    const StereoSignal in = StereoSignal::noise(6000, 0.5f);
    const StereoSignal out = dry.run(in);
    for (size_t t = 2047; t < in.frames(); t += 97) {
        EXPECT_EQ(out.left[t], in.left[t - 2047]);
        EXPECT_EQ(out.right[t], in.right[t - 2047]);
    }
    int64_t size = 0;
    const void* answer = dry.effect.getProperty(static_cast<uint64_t>(fourCharCode("ltcy")), size);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(*static_cast<const int32_t*>(answer), 2048);
    EXPECT_EQ(dry.effect.getProperty(static_cast<uint64_t>(fourCharCode("note")), size), nullptr);
    EXPECT_EQ(size, 0);
}

// A note-on sets the base frequency of both channels (note 69: 880 Hz); velocity 0 and other
// events leave it.
TEST(SpectralGate, NoteOnsSetTheBaseFrequency) {
    GateRig rig;
    const unsigned char noteOn[20] = {0x90, 69, 100};
    EXPECT_TRUE(rig.effect.processEvent(noteOn));
    EXPECT_NEAR(rig.effect.leftProcessor().getBaseFrequency(), 880.0f, 1e-3f);
    EXPECT_NEAR(rig.effect.rightProcessor().getBaseFrequency(), 880.0f, 1e-3f);
    const unsigned char silentOn[20] = {0x91, 40, 0};
    const unsigned char noteOff[20] = {0x80, 40, 100};
    rig.effect.processEvent(silentOn);
    rig.effect.processEvent(noteOff);
    EXPECT_NEAR(rig.effect.leftProcessor().getBaseFrequency(), 880.0f, 1e-3f);
    const unsigned char typeOne[20] = {0x12, 57, 1};
    EXPECT_TRUE(rig.effect.processEvent(typeOne));
    EXPECT_NEAR(rig.effect.leftProcessor().getBaseFrequency(), 440.0f, 1e-3f);
}

// Harmonizing at tolerance 0 keeps bin 0 and the bins on the second and higher multiples of
// the base index exactly (base 160 Hz at 32768 Hz: float index 20, bin 10).
TEST(SpectralGate, FullHarmonizeKeepsOnlyExactHarmonics) {
    ChannelFrameFFT frames;
    frames.setup(2048, 3);
    frames.reset(1.0f / 32768.0f);
    frames.setBandStart(0);
    frames.setBandEnd(4096);
    frames.setLowerLevel(0.0f);
    frames.setUpperLevel(1.0f);
    frames.setHarmonize(true);
    frames.setHarmonicTolerance(0.0f);
    frames.setBaseFrequency(160.0f);
    std::vector<float> frame(4096, 0.5f);
    frames.processSpectrum(frame.data(), 2048);
    for (int k = 0; k < 1024; ++k) {
        const bool kept = k == 0 || (k >= 20 && k % 10 == 0);
        EXPECT_EQ(frame[static_cast<size_t>(2 * k)] != 0.0f, kept) << "bin " << k;
        EXPECT_EQ(frame[static_cast<size_t>(2 * (2047 - k))] != 0.0f, kept) << "mirror of bin " << k;
    }
}

// A call four block sizes long renders as four calls of one block size.
TEST(SpectralGate, CallsLongerThanTheBlockSizeAreSliced) {
    const StereoSignal in = StereoSignal::noise(8192, 0.3f);
    GateRig blockwise(44100.0f, 64);
    GateRig whole(44100.0f, 64);
    for (GateRig* rig : {&blockwise, &whole}) {
        rig->set(BinGate::kMix, 0.5f);
        rig->set(BinGate::kGain, 0.7f);
        rig->prepare();
    }
    EXPECT_EQ(whole.run(in, 256).left, blockwise.run(in, 64).left);
}

// "Sync" switches only this instance's "Rate" row to the division list; the class's table is
// never written.
TEST(SpectralGate, SyncSwitchesOnlyThisInstancesRateRow) {
    GateRig synced;
    GateRig free;
    const xrParameterType* timeType = free.effect.getParameterInfo(BinGate::kRate)->type;
    synced.set(BinGate::kSync, 1.0f);
    synced.set(BinGate::kRate, 0.3f);
    const xrParameterEntry* row = synced.effect.getParameterInfo(BinGate::kRate);
    EXPECT_EQ(row->type->getKind(), 17);
    char text[32];
    row->type->valueText(text, sizeof text, 0.3f);
    EXPECT_STREQ(text, "1/4");
    EXPECT_EQ(free.effect.getParameterInfo(BinGate::kRate)->type, timeType);
    EXPECT_FLOAT_EQ(synced.effect.divisionBeats(), 1.0f);
    EXPECT_TRUE(synced.effect.isDependentParameter(BinGate::kRate));
    synced.set(BinGate::kSync, 0.0f);
    EXPECT_EQ(synced.effect.getParameterInfo(BinGate::kRate)->type, timeType);
}

// Synced, both channels' rate phases count from the song position together; a stream tempo
// that is no finite number above 0 gives a rate of 0, never a NaN phase.
TEST(SpectralGate, SyncedRateAlignsBothChannelsAndSurvivesABadTempo) {
    GateRig rig;
    rig.set(BinGate::kSync, 1.0f);
    rig.set(BinGate::kRate, 1.0f);
    rig.run(StereoSignal::noise(3000, 0.2f), 100);
    EXPECT_EQ(rig.effect.leftProcessor().getRatePhase(), rig.effect.rightProcessor().getRatePhase());
    EXPECT_GT(rig.effect.leftProcessor().getRatePhase(), 0.0f);

    for (double bad : {std::nan(""), -120.0, 0.0, HUGE_VAL}) {
        GateRig broken;
        broken.stream.beatsPerSample = bad;
        broken.set(BinGate::kSync, 1.0f);
        broken.prepare();
        broken.stream.songPosition = 0.0;
        broken.run(StereoSignal::noise(6000, 0.2f));
        EXPECT_TRUE(std::isfinite(broken.effect.leftProcessor().getRatePhase())) << bad;
        EXPECT_TRUE(std::isfinite(broken.effect.rightProcessor().getRatePhase())) << bad;
    }
}

} // namespace ZORV_TEST_FILE
