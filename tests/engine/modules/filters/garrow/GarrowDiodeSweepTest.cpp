// The diode ladder swept at high resonance renders the same note alike at every rate: Acid Bass's
// settings ("Rez" 0.6, "LPF4", bass compensation 0.5, the cutoff held at the top, then falling as
// its filter envelope does) on a C8 from its start, at 48 and 96 kHz against 192 kHz, with the
// control ticks at the same times at each rate (64, 128 and 256 frames), so that the cutoff
// follows the same path: what lies away from the harmonics and over the 192 kHz render's
// (FoldedAgainstReference.h) stays 100 dB under the fundamental (at 48 kHz no band is over the
// reference's, at 96 kHz -152 dB). The resonant peak lands, rings and decays alike: its prewarp
// (GarrowLadderPeak.h) holds at the top of the range (prewarped at the cutoff instead, -43 dB),
// and the bandwidth the bilinear transform narrows there (by 14 % at 48 kHz at the peak's
// 7.2 kHz) leaves no trace.
//
// With the ticks 64 frames apart at every rate (as the engine runs them) the same note reads
// -63.5 dB at 48 kHz, a skirt beside the second harmonic. Here each tick gives the curve's value
// at the tick's time and the filter glides to it over the following block, so the cutoff reaches
// each value one control block late, 1.33 ms at 48 kHz and 0.33 ms at 192 kHz, and the sweep
// meets the note's start at another time; given the value at the block's end instead (as the
// engine's envelopes give it), -86.5 dB.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/modules/filters/garrow/GarrowDiodeFilter.h"
#include "tests/engine/modules/filters/garrow/GarrowSweepRig.h"
#include "tests/support/FoldedAgainstReference.h"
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

// The diode ladder on an instrument at `take`'s rate, a new cutoff every control tick (the host's
// blocks cutting the control blocks), from kLeadSeconds before the note: `take.window` samples.
std::vector<float> render(const Take& take) {
    FakeInstrument instrument;
    instrument.instance->sampleRate = static_cast<float>(take.rate);
    instrument.project.controlBlockSize = take.control;
    DvkGarrowDiodeFilter module(&instrument, "diode");
    module.start();
    DvkGarrowDiodeFilter::Voice voice(&module);
    voice.start();
    voice.setParameterValue(Dvk::DvkEffect::kDryWetParameter, 1.0f);
    voice.setParameterValue(DvkGarrowDiodeFilter::kRez, 0.6f);
    voice.setParameterValue(DvkGarrowDiodeFilter::kOutput, 3.0f / 7.0f);
    voice.setParameterValue(DvkGarrowDiodeFilter::kBassComp, 0.5f);
    return renderGarrowSweep(
        module, voice, take.rate, take.block, take.window, [](double t) { return garrowSweepSaw(t - kLeadSeconds, 0.4); },
        [](double t) { return cutoffAt(t - kLeadSeconds); });
}

TEST(GarrowDiodeSweep, AResonantSweepFromTheTopRendersAlikeAtEveryRate) {
    const std::vector<float> reference = render(kReference);
    for (const Take& take : kTakes) {
        const ReferenceFolding f = measureFoldingAgainstReference(render(take), take.rate, reference, kReference.rate, kGarrowSweepC8);
        EXPECT_LT(f.foldedDb, -100.0) << take.rate << " Hz: strongest band at " << f.worstHz << " Hz, " << f.worstDb
                                      << " dB (the reference " << f.referenceDb << " dB)";
    }
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
