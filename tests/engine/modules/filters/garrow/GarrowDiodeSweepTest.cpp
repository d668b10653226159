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
// -63.5 dB at 48 kHz, a skirt beside the second harmonic: the cutoff reaches each tick's value
// one control block late, 1.33 ms at 48 kHz and 0.33 ms at 192 kHz, so the sweep meets the
// note's start at another time (given each tick's value one block early, -86.5 dB).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/modules/filters/garrow/GarrowDiodeFilter.h"
#include "tests/support/FoldedAgainstReference.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/engine/ModuleTestDoubles.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::Filter::DvkGarrowDiodeFilter;

constexpr double kC8 = 4186.009;
constexpr double kLeadSeconds = 0.02; // silence before the note, inside the window

struct Take {
    double rate;
    int32_t block;   // host block
    int32_t control; // control block: 1.33 ms at each rate
    size_t window;
};
constexpr Take kTakes[] = {{48000.0, 160, 64, 8192}, {96000.0, 320, 128, 16384}};
constexpr Take kReference{192000.0, 512, 256, 32768};

// A sawtooth C8 (its harmonics under 20 kHz) from t = 0, faded in over 2 ms.
float saw(double t) {
    if (t < 0.0)
        return 0.0f;
    double v = 0.0;
    for (int k = 1; k * kC8 < 20000.0; ++k)
        v += std::sin(2.0 * M_PI * k * kC8 * t) / k;
    const double fade = t < 0.002 ? 0.5 - 0.5 * std::cos(M_PI * t / 0.002) : 1.0;
    return static_cast<float>(0.4 * fade * v);
}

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
    std::vector<float> out;
    int64_t frame = 0;
    int32_t toTick = 0;
    while (out.size() < take.window) {
        std::vector<float> block(static_cast<size_t>(take.block));
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = saw(double(frame + int64_t(i)) / take.rate - kLeadSeconds);
        for (int32_t done = 0; done < take.block;) {
            if (toTick == 0) {
                voice.setParameterValue(Dvk::Filter::GarrowLaws::kCutoff,
                                        cutoffAt(double(frame + done) / take.rate - kLeadSeconds));
                toTick = module.getCurrentControlBlockSize();
            }
            const int32_t n = std::min(toTick, take.block - done);
            float* io[2] = {block.data(), block.data()};
            voice.render(io, io, done, n);
            done += n;
            toTick -= n;
        }
        out.insert(out.end(), block.begin(), block.end());
        frame += take.block;
    }
    out.resize(take.window);
    return out;
}

TEST(GarrowDiodeSweep, AResonantSweepFromTheTopRendersAlikeAtEveryRate) {
    const std::vector<float> reference = render(kReference);
    for (const Take& take : kTakes) {
        const ReferenceFolding f = measureFoldingAgainstReference(render(take), take.rate, reference, kReference.rate, kC8);
        EXPECT_LT(f.foldedDb, -100.0) << take.rate << " Hz: strongest band at " << f.worstHz << " Hz, " << f.worstDb
                                      << " dB (the reference " << f.referenceDb << " dB)";
    }
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
