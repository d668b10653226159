// The vocoder on its own stream: what the defaults pass, the modulator channel, held envelopes,
// bands started from zero, the decimation per rate (and the block passed unchanged below it),
// the band centres and the formant shift, the digital frame's lag and a silent modulator.
#include "dsp/effects/vocal/Vocoder.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::StereoSignal;

namespace {

// The output leaves 4 dB down (the effect's trim).
constexpr double kVocoderTrimDb = -4.0;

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

// The bands give the carrier the modulator's spectral shape at the carrier's level: the carrier
// 20 dB down takes the output 20 dB down, the modulator 20 dB down leaves it where it was (the
// product of both levels made the defaults +31 dB on noise at -6 dBFS). Two rates and blocks.
TEST(VocoderEffect, OutputFollowsTheCarriersLevelNotTheProduct) {
    struct Case {
        const char* name;
        float modulator, carrier;
        double expectedDb;
    };
    for (const auto& [rateOfCase, blockOfCase] : {std::pair{44100.0f, 128}, std::pair{48000.0f, 512}}) {
        const float rate = rateOfCase; // a structured binding is not captured before C++20
        const int block = blockOfCase;
        const auto levelDb = [&](float modulator, float carrier) {
            VocoderRig rig(rate, block);
            StereoSignal in = StereoSignal::noise(static_cast<size_t>(rate / 2), modulator, 5);
            const StereoSignal carrierNoise = StereoSignal::noise(in.frames(), carrier, 9);
            in.right = carrierNoise.right;
            const StereoSignal out = rig.run(in, block);
            double sum = 0.0;
            for (size_t i = in.frames() / 2; i < in.frames(); ++i)
                sum += static_cast<double>(out.left[i]) * out.left[i];
            return 10.0 * std::log10(sum / static_cast<double>(in.frames() / 2));
        };
        const double reference = levelDb(0.5f, 0.5f);
        EXPECT_NEAR(reference, 20.0 * std::log10(0.5 / std::sqrt(3.0)) + kVocoderTrimDb, 3.0) << rate;
        for (const Case c : {Case{"carrier -20 dB", 0.5f, 0.05f, -20.0}, Case{"modulator -20 dB", 0.05f, 0.5f, 0.0}})
            EXPECT_NEAR(levelDb(c.modulator, c.carrier) - reference, c.expectedDb, 1.5) << c.name << " at " << rate;
    }
}

// The digital engine as the analog bands: one signal as modulator and carrier keeps its level
// under the output's trim (within 1 dB for noise, a saw and a sine at -6 and -26 dBFS, and for noise with the formants
// shifted 6 semitones either way; the prediction error's gain made
// noise +8 dB and a sine +21 dB at -6 dBFS, and the level fell with the input's square), while a
// modulator that falls silent still takes the output down with it.
TEST(VocoderEffect, DigitalKeepsTheLevelOfOneSignalAsBoth) {
    const double rate = 44100.0;
    const size_t frames = 22050;
    for (const float amplitude : {0.5f, 0.05f}) {
        StereoSignal saw(frames), sine = StereoSignal::sine(frames, 440.0, amplitude, rate);
        for (size_t i = 0; i < frames; ++i)
            saw.left[i] = saw.right[i] =
                amplitude * static_cast<float>(2.0 * std::fmod(110.0 * static_cast<double>(i) / rate, 1.0) - 1.0);
        StereoSignal noise = StereoSignal::noise(frames, amplitude, 3);
        noise.right = noise.left;
        for (const auto& [name, in] : {std::pair{"noise", &noise}, std::pair{"saw", &saw}, std::pair{"sine", &sine}}) {
            VocoderRig rig;
            rig.set(Vocoder::kMode, kDigital);
            rig.prepare();
            const StereoSignal out = rig.run(*in);
            double inSum = 0.0, outSum = 0.0;
            for (size_t i = frames / 2; i < frames; ++i) {
                inSum += static_cast<double>(in->left[i]) * in->left[i];
                outSum += static_cast<double>(out.left[i]) * out.left[i];
            }
            EXPECT_NEAR(kVocoderTrimDb, 10.0 * std::log10(outSum / inSum), 1.0) << name << " at " << amplitude;
        }
    }
    for (const float formant : {0.25f, 0.75f}) {
        VocoderRig rig;
        rig.set(Vocoder::kMode, kDigital);
        rig.set(Vocoder::kFormant, formant);
        rig.prepare();
        StereoSignal noise = StereoSignal::noise(frames, 0.5f, 3);
        noise.right = noise.left;
        const StereoSignal out = rig.run(noise);
        double inSum = 0.0, outSum = 0.0;
        for (size_t i = frames / 2; i < frames; ++i) {
            inSum += static_cast<double>(noise.left[i]) * noise.left[i];
            outSum += static_cast<double>(out.left[i]) * out.left[i];
        }
        EXPECT_NEAR(kVocoderTrimDb, 10.0 * std::log10(outSum / inSum), 1.0) << "formant " << formant;
    }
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

} // namespace ZORV_TEST_FILE
