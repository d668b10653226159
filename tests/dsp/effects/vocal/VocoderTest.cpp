// The vocoder on its own stream: what the defaults pass, the level law of both engines, the
// modulator channel, held envelopes, bands started from zero, the decimation per rate (and the
// block passed unchanged below it), the band centres and the formant shift, the digital frame's
// lag, a silent modulator, and the progressive clearing after a mode change.
#include "dsp/effects/vocal/Vocoder.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::StereoSignal;

namespace {

using VocoderRig = zorv::test::LibraryEffectRig<Vocoder>;

constexpr float kDigital = 0.0f;
constexpr float kAnalog = 1.0f;

// Modulator noise on the left, a carrier sawtooth (220 Hz) on the right.
StereoSignal voiceAndSaw(size_t frames, float modulatorLevel = 0.3f) {
    StereoSignal s = StereoSignal::noise(frames, modulatorLevel);
    for (size_t i = 0; i < frames; ++i)
        s.right[i] = 0.5f * static_cast<float>(std::fmod(static_cast<double>(i) * 220.0 / 44100.0, 1.0) * 2.0 - 1.0);
    return s;
}

// 1 − cos ω of a stage from its coefficient g and damping K (g = √((Kc/2)² + 2c) − Kc/2
// solved for c; ω itself is ambiguous above π).
double oneMinusCosOf(double g, double K) {
    return g * g / (2.0 - K * g);
}

} // namespace

// Defaults: the vocoded low part plus the carrier's high part gated by the modulator's high band;
// the outputs are equal. With no modulator in either mode, the output is silent.
TEST(VocoderEffect, DefaultsVocodeAndASilentModulatorSilences) {
    for (const float mode : {kAnalog, kDigital}) {
        VocoderRig rig;
        rig.set(Vocoder::kMode, mode);
        const StereoSignal out = rig.run(voiceAndSaw(44100));
        EXPECT_EQ(out.left, out.right);
        EXPECT_GT(zorv::test::peakOf(out.left, 22050), 0.01f) << mode;

        VocoderRig quiet;
        quiet.set(Vocoder::kMode, mode);
        StereoSignal noModulator = voiceAndSaw(44100);
        std::fill(noModulator.left.begin(), noModulator.left.end(), 0.0f);
        EXPECT_LT(zorv::test::peakOf(quiet.run(noModulator).left, 4410), 1e-3f) << mode;
    }
}

// The mean level (dB) of the output's second half, with modulator and carrier noise of the
// given amplitudes.
double vocodedLevelDb(float mode, float rate, int block, float modulator, float carrier) {
    VocoderRig rig(rate, block);
    rig.set(Vocoder::kMode, mode);
    rig.prepare();
    StereoSignal in = StereoSignal::noise(static_cast<size_t>(rate / 2), modulator, 5);
    in.right = StereoSignal::noise(in.frames(), carrier, 9).right;
    const StereoSignal out = rig.run(in, block);
    double sum = 0.0;
    for (size_t i = in.frames() / 2; i < in.frames(); ++i)
        sum += static_cast<double>(out.left[i]) * out.left[i];
    return 10.0 * std::log10(sum / static_cast<double>(in.frames() / 2));
}

// Both engines impose the modulator's band levels (Analog) or its residual amplitude (Digital)
// on the carrier: the vocoded level follows the product of both inputs, so either input 20 dB
// down takes the output 20 dB down. Two rates and block sizes.
TEST(VocoderEffect, VocodedLevelFollowsBothInputs) {
    struct Case {
        const char* name;
        float modulator, carrier;
    };
    for (const float mode : {kAnalog, kDigital}) {
        for (const auto& [rate, block] : {std::pair{44100.0f, 128}, std::pair{96000.0f, 512}}) {
            const double reference = vocodedLevelDb(mode, rate, block, 0.5f, 0.5f);
            for (const Case c : {Case{"carrier -20 dB", 0.5f, 0.05f}, Case{"modulator -20 dB", 0.05f, 0.5f}})
                EXPECT_NEAR(vocodedLevelDb(mode, rate, block, c.modulator, c.carrier) - reference, -20.0, 1.0)
                    << c.name << ", mode " << mode << " at " << rate;
        }
    }
}

// The digital engine drives each frame's prediction filter at the modulator frame's residual
// amplitude times 28 × "Vocoder Mix": the same signal 20 dB down as both inputs comes out 40 dB
// down, and a modulator that falls silent takes the output down with it.
TEST(VocoderEffect, DigitalFramesScaleWithTheModulatorsResidual) {
    const size_t frames = 22050;
    const auto levelDb = [&](float amplitude) {
        VocoderRig rig;
        rig.set(Vocoder::kMode, kDigital);
        rig.prepare();
        StereoSignal in = StereoSignal::noise(frames, amplitude, 3);
        in.right = in.left;
        const StereoSignal out = rig.run(in);
        double sum = 0.0;
        for (size_t i = frames / 2; i < frames; ++i)
            sum += static_cast<double>(out.left[i]) * out.left[i];
        return 10.0 * std::log10(sum / static_cast<double>(frames / 2));
    };
    EXPECT_NEAR(levelDb(0.05f) - levelDb(0.5f), -40.0, 1.0);
    // The modulator's noise falls 80 dB in the middle: the output falls more than 20 dB with it.
    VocoderRig rig;
    rig.set(Vocoder::kMode, kDigital);
    rig.prepare();
    StereoSignal in = voiceAndSaw(44100);
    for (size_t i = 22050; i < in.frames(); ++i)
        in.left[i] *= 1e-4f;
    const StereoSignal out = rig.run(in);
    EXPECT_LT(zorv::test::peakOf(out.left, 33075), 0.1f * zorv::test::peakOf(out.left, 11025, 22050));
}

// With the vocoded part muted ("Vocoder Mix" -Inf), what remains is the carrier's high part,
// gated by the modulator's high band: open for a noisy modulator, shut for a low hum.
TEST(VocoderEffect, CarrierHighPartIsGatedByTheModulatorsHighBand) {
    struct Case {
        bool noisy;
        float minPeak, maxPeak;
    };
    for (const Case c : {Case{true, 0.1f, 100.0f}, Case{false, 0.0f, 0.01f}}) {
        VocoderRig rig;
        rig.set(Vocoder::kVocMix, 0.0f);
        StereoSignal in = voiceAndSaw(44100);
        if (!c.noisy)
            in.left = StereoSignal::sine(44100, 150.0, 0.3f, 44100.0).left;
        const float peak = zorv::test::peakOf(rig.run(in).left, 22050);
        EXPECT_GE(peak, c.minPeak) << c.noisy;
        EXPECT_LE(peak, c.maxPeak) << c.noisy;
    }
}

// "Right" swaps the roles: the swapped input renders the same output.
TEST(VocoderEffect, RightModulatorSwapsTheRoles) {
    VocoderRig left;
    VocoderRig right;
    right.set(Vocoder::kModulator, 1.0f);
    const StereoSignal in = voiceAndSaw(22050);
    StereoSignal swapped = in;
    std::swap(swapped.left, swapped.right);
    EXPECT_EQ(left.run(in).left, right.run(swapped).left);
}

// "Release" at 0.99 and above holds every band envelope and the high envelope at their peaks.
TEST(VocoderEffect, FullReleaseHoldsTheEnvelopes) {
    VocoderRig rig;
    rig.set(Vocoder::kRelease, 0.99f);
    rig.run(voiceAndSaw(22050));
    std::vector<float> envelopes;
    for (int j = 0; j < rig.effect.activeBands(); ++j)
        envelopes.push_back(rig.effect.band(j).envelope);
    const float high = rig.effect.highEnvelope();
    EXPECT_GT(high, 0.0f);
    rig.run(StereoSignal(22050));
    for (int j = 0; j < rig.effect.activeBands(); ++j) {
        EXPECT_GT(envelopes[static_cast<size_t>(j)], 0.0f) << j;
        EXPECT_EQ(rig.effect.band(j).envelope, envelopes[static_cast<size_t>(j)]) << j;
    }
    EXPECT_EQ(rig.effect.highEnvelope(), high);
}

// Raising "Bands" from 14 to 20 starts bands 14..19 from zero; lowering keeps their states.
TEST(VocoderEffect, AddedBandsStartFromZero) {
    VocoderRig rig;
    rig.set(Vocoder::kBands, 0.8f); // 20
    rig.run(voiceAndSaw(8192));
    ASSERT_EQ(rig.effect.activeBands(), 20);
    const float kept = rig.effect.band(17).bp1;
    EXPECT_NE(kept, 0.0f);
    rig.set(Vocoder::kBands, 0.5f); // 14
    rig.run(StereoSignal(64));
    EXPECT_EQ(rig.effect.activeBands(), 14);
    EXPECT_EQ(rig.effect.band(17).bp1, kept);
    rig.set(Vocoder::kBands, 0.8f);
    std::vector<float> left(1), right(1);
    float* io[2] = {left.data(), right.data()};
    uint64_t status = 0;
    rig.effect.process(io, io, 0, &status, 0);
    for (int j = 14; j < 20; ++j) {
        const Vocoder::Band& b = rig.effect.band(j);
        EXPECT_EQ(b.bp1, 0.0f) << j;
        EXPECT_EQ(b.lpm2, 0.0f) << j;
        EXPECT_EQ(b.envelope, 0.0f) << j;
    }
}

// ⌊rate / 22000⌋; below 22 kHz neither engine runs and the block passes unchanged.
TEST(VocoderEffect, DecimationPerRateAndPassThroughBelowIt) {
    struct Case {
        float rate;
        int factor;
    };
    for (const Case c : {Case{44100.0f, 2}, Case{48000.0f, 2}, Case{88200.0f, 4}, Case{96000.0f, 4}, Case{176400.0f, 8},
                         Case{192000.0f, 8}, Case{16000.0f, 0}}) {
        VocoderRig rig(c.rate);
        EXPECT_EQ(rig.effect.decimationFactor(), c.factor) << c.rate;
    }
    VocoderRig low(16000.0f);
    const StereoSignal in = voiceAndSaw(1000);
    const StereoSignal out = low.run(in, 100, 7);
    EXPECT_EQ(out.left, in.left);
    EXPECT_EQ(out.right, in.right);
}

// Band centres run logarithmically ("Log / Lin" 0) or linearly (100 %) from "Low Band" to
// "High Band", in radians per reduced-rate sample; "Formant Shift" +12 puts the modulator filters
// an octave below, −12 an octave above (at most 6 radians).
TEST(VocoderEffect, BandCentresAndFormantShift) {
    const double D = 2.0;
    const double lo = 100.0 * 2.0 * M_PI / 44100.0 * D;
    const double hi = 6000.0 * 2.0 * M_PI / 44100.0 * D;
    for (const float spacing : {0.0f, 1.0f}) {
        for (const float shift : {0.5f, 1.0f, 0.0f}) {
            VocoderRig rig;
            rig.set(Vocoder::kLowBand, 0.25f);
            rig.set(Vocoder::kHighBand, static_cast<float>(std::log(3.0) / std::log(4.0)));
            rig.set(Vocoder::kLogLin, spacing);
            rig.set(Vocoder::kFormant, shift);
            rig.run(StereoSignal(64));
            const int b = rig.effect.activeBands();
            ASSERT_EQ(b, 14);
            const double factor = shift == 1.0f ? 0.5 : shift == 0.0f ? 2.0 : 1.0;
            for (int j = 0; j < b; ++j) {
                const double expected =
                    spacing == 0.0f ? lo * std::pow(hi / lo, j / (b - 1.0)) : lo + j * (hi - lo) / (b - 1.0);
                const Vocoder::Band& band = rig.effect.band(j);
                const double carrier = 1.0 - std::cos(expected);
                const double modulator = 1.0 - std::cos(std::min(6.0, expected * factor));
                EXPECT_NEAR(oneMinusCosOf(band.g, band.damping), carrier, 1e-3 * carrier) << j;
                EXPECT_NEAR(oneMinusCosOf(band.gm, band.damping), modulator, 1e-3 * modulator) << j;
            }
        }
    }
}

// Digital: a carrier click comes out one frame (720 reduced-rate samples, 1440 at 44.1 kHz)
// later.
TEST(VocoderEffect, DigitalLagsOneFrame) {
    VocoderRig rig;
    rig.set(Vocoder::kMode, kDigital);
    rig.set(Vocoder::kVocHigh, 0.0f);
    StereoSignal in = StereoSignal::noise(20000, 0.3f);
    std::fill(in.right.begin(), in.right.end(), 0.0f);
    in.right[10000] = 1.0f;
    const StereoSignal out = rig.run(in);
    size_t loudest = 0;
    for (size_t i = 1; i < out.frames(); ++i)
        if (std::fabs(out.left[i]) > std::fabs(out.left[loudest]))
            loudest = i;
    EXPECT_NEAR(static_cast<double>(loudest), 10000.0 + 1440.0, 24.0);
}

// A mode change clears the other engine's state a piece at a time and keeps the rest: in analog
// mode frame entries 44 down to 0 (one a sample), in digital mode bands 23 down to 0 (one at the
// end of each block).
TEST(VocoderEffect, AModeChangeClearsTheOtherEnginesStateProgressively) {
    VocoderRig rig;
    rig.set(Vocoder::kMode, kDigital);
    rig.run(voiceAndSaw(8192));
    rig.set(Vocoder::kMode, kAnalog);
    rig.run(voiceAndSaw(30), 30);
    for (int buffer = 0; buffer < 4; ++buffer) {
        EXPECT_NE(rig.effect.frameSample(buffer, 14), 0.0f) << "not reached after 30 samples, buffer " << buffer;
        EXPECT_EQ(rig.effect.frameSample(buffer, 15), 0.0f) << buffer;
        EXPECT_EQ(rig.effect.frameSample(buffer, 44), 0.0f) << buffer;
    }
    rig.run(voiceAndSaw(4096));
    std::vector<float> kept;
    for (int buffer = 0; buffer < 4; ++buffer) {
        for (int n = 0; n < 45; ++n)
            EXPECT_EQ(rig.effect.frameSample(buffer, n), 0.0f) << buffer << " " << n;
        EXPECT_NE(rig.effect.frameSample(buffer, 45), 0.0f) << "the earlier frame stays, buffer " << buffer;
        kept.push_back(rig.effect.frameSample(buffer, 45));
    }
    ASSERT_EQ(rig.effect.activeBands(), 14);
    EXPECT_NE(rig.effect.band(13).bp1, 0.0f);
    rig.set(Vocoder::kMode, kDigital);
    std::vector<float> left(64), right(64);
    float* io[2] = {left.data(), right.data()};
    const auto blocks = [&](int count) {
        for (int i = 0; i < count; ++i) {
            uint64_t status = 0;
            rig.effect.process(io, io, 64, &status, 0);
        }
    };
    blocks(11); // bands 23 .. 13 cleared
    EXPECT_EQ(rig.effect.band(13).bp1, 0.0f);
    EXPECT_NE(rig.effect.band(12).bp1, 0.0f) << "not yet reached";
    blocks(13);
    for (int j = 0; j < Vocoder::kMaxBands; ++j) {
        const Vocoder::Band& b = rig.effect.band(j);
        EXPECT_EQ(b.bp1, 0.0f) << j;
        EXPECT_EQ(b.lpm2, 0.0f) << j;
        EXPECT_EQ(b.envelope, 0.0f) << j;
    }
}

} // namespace ZORV_TEST_FILE
