// The diode ladder swept at high resonance renders the same note alike at every rate: Acid Bass's
// settings ("Rez" 0.6, "LPF4", bass compensation 0.5, the cutoff held at the top, then falling as
// its filter envelope does) on a C8 from its start, at 48 and 96 kHz against 192 kHz, with the
// control ticks at the same times at each rate (64, 128 and 256 frames), so that the cutoff
// follows the same path: what lies away from the harmonics and over the 192 kHz render's
// (FoldedAgainstReference.h) stays 100 dB under the fundamental (-162 dB at 48 kHz, -167 dB at
// 96 kHz). The resonant peak lands, rings and decays alike: its prewarp
// (GarrowLadderPeak.h) holds at the top of the range (prewarped at the cutoff instead, -43 dB),
// and the bandwidth the bilinear transform narrows there (by 14 % at 48 kHz at the peak's
// 7.2 kHz) leaves no trace.
//
// With the ticks 64 frames apart at every rate (as the engine runs them), Acid Bass's own filter
// envelope (an envelope module's voice) driving the cutoff: what lies away from the harmonics
// stays 90 dB under the fundamental at 44.1 and 48 kHz (-98 and -99 dB). Two things made it
// differ: the envelope gave each tick the value at the tick's time, so the cutoff reached each
// value one control block late, 1.45 ms at 44.1 kHz and 0.33 ms at 192 kHz (-65 and -64 dB), and
// the ladder glided straight (in the log of its warped cutoff) between the ticks, a chord of the
// envelope's curve 19 times as far off it at 44.1 kHz as at 192 kHz (-68 dB with the value at the
// block's end); the ladder now glides along the curve of the last three ticks (GarrowGlideCurve.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/modules/filters/garrow/GarrowDiodeFilter.h"
#include "engine/modules/modulators/AdsrVoice.h"
#include "tests/engine/modules/filters/garrow/GarrowSweepRig.h"
#include "tests/engine/modules/modulators/EnvelopeTestFixture.h"
#include "tests/support/FoldedAgainstReference.h"
#include "tests/support/HannBinMagnitude.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/engine/ModuleTestDoubles.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::Filter::DvkGarrowDiodeFilter;

constexpr double kLeadSeconds = 0.02; // silence before the note, inside the window

struct Take {
    double rate;
    int32_t block;   // host block
    int32_t control; // control block: 1.33 ms at each rate
    size_t window;
};
constexpr Take kTakes[] = {{48000.0, 160, 64, 8192}, {96000.0, 320, 128, 16384}};
constexpr Take kReference{192000.0, 512, 256, 32768};

// "Cutoff" as Acid Bass's envelope moves it (measured in the preset): held at the top (12.5 kHz)
// for 10 ms, then down to 0.662 (1.05 kHz), the last at about 0.17 s.
float cutoffAt(double t) {
    return static_cast<float>(std::clamp(0.6 + 0.45 * std::exp(-std::max(t, 0.0) / 0.085), 0.662, 1.0));
}

// The diode ladder with Acid Bass's settings on an instrument at `take`'s rate, its voice started.
struct AcidLadder {
    explicit AcidLadder(const Take& take) {
        instrument.instance->sampleRate = static_cast<float>(take.rate);
        instrument.project.controlBlockSize = take.control;
        module.start();
        voice.start();
        voice.setParameterValue(Dvk::DvkEffect::kDryWetParameter, 1.0f);
        voice.setParameterValue(DvkGarrowDiodeFilter::kRez, 0.6f);
        voice.setParameterValue(DvkGarrowDiodeFilter::kOutput, 3.0f / 7.0f);
        voice.setParameterValue(DvkGarrowDiodeFilter::kBassComp, 0.5f);
    }
    FakeInstrument instrument;
    DvkGarrowDiodeFilter module{&instrument, "diode"};
    DvkGarrowDiodeFilter::Voice voice{&module};
};

// The ladder, a new cutoff every control tick (the host's blocks cutting the control blocks),
// from kLeadSeconds before the note: `take.window` samples, "Cutoff" `cutoff(t)` (t from the
// note's start).
std::vector<float> render(const Take& take, float (*cutoff)(double) = &cutoffAt) {
    AcidLadder ladder(take);
    return renderGarrowSweep(
        ladder.module, ladder.voice, take.rate, take.block, take.window,
        [](double t) { return garrowSweepSaw(t - kLeadSeconds, 0.4); }, [cutoff](double t) { return cutoff(t - kLeadSeconds); });
}

TEST(GarrowDiodeSweep, AResonantSweepFromTheTopRendersAlikeAtEveryRate) {
    const std::vector<float> reference = render(kReference);
    for (const Take& take : kTakes) {
        const ReferenceFolding f = measureFoldingAgainstReference(render(take), take.rate, reference, kReference.rate, kGarrowSweepC8);
        EXPECT_LT(f.foldedDb, -100.0) << take.rate << " Hz: strongest band at " << f.worstHz << " Hz, " << f.worstDb
                                      << " dB (the reference " << f.referenceDb << " dB)";
    }
}

// The ladder's harmonics at 44.1 and 48 kHz are those of the 192 kHz render: a C8 through
// Acid Bass's settings, with the cutoff settled at the bottom of its sweep (1.05 kHz) and while
// it sweeps down from the top, each harmonic's level over the same span of time at every rate
// (a Hann window from `from` to `to` seconds after the note's start). Run at the rate, the
// bilinear transform's squeeze towards half the rate held the second, third and fourth
// harmonics at 44.1 kHz 4, 11 and 25 dB under the 192 kHz render's when settled (while it
// sweeps 2, 7 and 19 dB); run at twice the rate below 88.2 kHz they lie within 0.7, 1.7 and
// 3.9 dB when settled and 0.2, 0.9 and 2.7 dB while sweeping (most of the fourth's the squeeze
// of 88.2 kHz, the rest the interpolated samples' error; 48 kHz a little closer).
float settledCutoff(double /*t*/) {
    return 0.662f;
}

TEST(GarrowDiodeSweep, HarmonicsAtEveryRateAreThoseOf192kHz) {
    struct Span {
        const char* what;
        float (*cutoff)(double);
        double from, to;
    };
    constexpr Span kSpans[] = {{"settled", &settledCutoff, 0.06, 0.1}, {"sweeping", &cutoffAt, 0.005, 0.045}};
    constexpr double kToleranceDb[] = {0.3, 1.0, 2.0, 4.5};  // the fundamental, second, third, fourth
    constexpr Take kLowRates[] = {{44100.0, 128, 59, 8192}, {48000.0, 160, 64, 8192}};  // ticks 1.33 ms apart
    const Take reference{192000.0, 512, 256, 32768};
    const auto level = [](const std::vector<float>& y, double rate, const Span& span, int harmonic) {
        const auto first = static_cast<size_t>((kLeadSeconds + span.from) * rate);
        const auto last = static_cast<size_t>((kLeadSeconds + span.to) * rate);
        const std::vector<float> part(y.begin() + static_cast<std::ptrdiff_t>(first), y.begin() + static_cast<std::ptrdiff_t>(last));
        return 20.0 * std::log10(hannBinMagnitude(part, harmonic * kGarrowSweepC8, rate));
    };
    for (const Span& span : kSpans) {
        const std::vector<float> ideal = render(reference, span.cutoff);
        for (const Take& take : kLowRates) {
            const std::vector<float> y = render(take, span.cutoff);
            for (int harmonic = 1; harmonic <= 4; ++harmonic) {
                const double want = level(ideal, reference.rate, span, harmonic);
                EXPECT_NEAR(level(y, take.rate, span, harmonic), want, kToleranceDb[harmonic - 1])
                    << span.what << ", harmonic " << harmonic << " at " << take.rate << " Hz (the reference " << want << " dB)";
            }
        }
    }
}

// The whole path as the engine runs it: Acid Bass's filter envelope (an envelope module's voice:
// no attack or hold, a decay of 0.18 to 0.1) ticking every 64 frames at every rate, "Cutoff"
// 0.602 + 0.6 x "Env" (its base, velocity and the envelope's depth; clamped at the top), from the
// note's start, the ladder's voice starting with the note; the lead before the note is silence.
std::vector<float> renderWithEnvelope(const Take& take) {
    EnvelopeFixture<Dvk::Mod::DvkADSR> envelope;
    envelope.instrument.instance->sampleRate = static_cast<float>(take.rate);
    envelope.instrument.project.controlBlockSize = take.control;
    using Dvk::Mod::DvkADSR;
    envelope.set(DvkADSR::kAttack, 0.0f);
    envelope.set(DvkADSR::kHold, 0.0f);
    envelope.set(DvkADSR::kDecay, 0.18f);
    envelope.set(DvkADSR::kSustain, 0.1f);
    envelope.set(DvkADSR::kCurve2, 0.5f);
    DvkADSR::Voice* env = nullptr;
    AcidLadder ladder(take);
    const auto lead = static_cast<size_t>(kLeadSeconds * take.rate);
    std::vector<float> out = renderGarrowSweep(
        ladder.module, ladder.voice, take.rate, take.block, take.window - lead, [](double t) { return garrowSweepSaw(t, 0.4); },
        [&](double) {
            if (env == nullptr)
                env = envelope.noteOn();
            else
                env->controlTick();
            return std::min(0.602f + 0.6f * env->getOutput(0), 1.0f);
        });
    out.insert(out.begin(), lead, 0.0f);
    return out;
}

TEST(GarrowDiodeSweep, AnEnvelopeSweepRendersAlikeAtEveryRate) {
    constexpr Take kTicking[] = {{44100.0, 128, 64, 8192}, {48000.0, 160, 64, 8192}};
    const std::vector<float> reference = renderWithEnvelope({192000.0, 512, 64, 32768});
    for (const Take& take : kTicking) {
        const ReferenceFolding f =
            measureFoldingAgainstReference(renderWithEnvelope(take), take.rate, reference, kReference.rate, kGarrowSweepC8);
        EXPECT_LT(f.foldedDb, -90.0) << take.rate << " Hz: strongest band at " << f.worstHz << " Hz, " << f.worstDb
                                     << " dB (the reference " << f.referenceDb << " dB)";
    }
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
