// The Garrow filters swept as modulation reaches a voice (a new "Cutoff" at every control tick,
// the host's blocks cutting the control blocks into pieces): the coefficients follow at the
// tick's block and hold through its pieces, at every rate and host block size, so a sweep renders
// what a plain per-channel filter gives with its coefficients recomputed at the ticks; and with
// the cutoff settled the linear kernels (diode, ladder, Korg35) add nothing between a C8's
// harmonics at 44.1 and 48 kHz.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/modules/filters/garrow/GarrowDiodeFilter.h"
#include "engine/modules/filters/garrow/GarrowKorg35Filter.h"
#include "engine/modules/filters/garrow/GarrowMoogFilter.h"
#include "tests/engine/modules/filters/garrow/GarrowSweepRig.h"
#include "tests/support/FoldedEnergy.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/engine/ModuleTestDoubles.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::Filter::DvkGarrowDiodeFilter;
using Dvk::Filter::DvkGarrowKorg35Filter;
using Dvk::Filter::DvkGarrowMoogFilter;

struct Take {
    double rate;
    int32_t block;   // host block
    int32_t control; // control block
};
constexpr Take kTakes[] = {{44100.0, 128, 64}, {48000.0, 160, 64}, {96000.0, 100, 128}};

// A falling filter envelope: "Cutoff" from the top of the range toward 0.66, 85 ms per e-fold.
float cutoffAt(double t) {
    return static_cast<float>(0.66 + 0.34 * std::exp(-t / 0.085));
}

// The diode ladder with a resonant "LPF4" and bass compensation (an acid bass's settings) on an
// instrument at `take`'s rate, its voice started.
struct Ladder {
    explicit Ladder(const Take& take) {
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

TEST(GarrowSweep, TheCoefficientsFollowTheTicksWholeAtEveryRateAndBlockSize) {
    for (const Take& take : kTakes) {
        Ladder swept(take);
        const size_t frames = static_cast<size_t>(0.15 * take.rate);
        const std::vector<float> out = renderGarrowSweep(
            swept.module, swept.voice, take.rate, take.block, frames, [](double t) { return garrowSweepSaw(t, 0.4); },
            [](double t) { return cutoffAt(t); });
        // One sample a call, the cutoff set at each tick.
        Ladder ticked(take);
        for (size_t n = 0; n < frames; ++n) {
            if (n % static_cast<size_t>(take.control) == 0)
                ticked.voice.setParameterValue(Dvk::Filter::GarrowLaws::kCutoff, cutoffAt(double(n) / take.rate));
            float left = garrowSweepSaw(double(n) / take.rate, 0.4), right = left;
            float* io[2] = {&left, &right};
            ticked.voice.render(io, io, 0, 1);
            ASSERT_EQ(out[n], left) << take.rate << " Hz, sample " << n;
        }
    }
}

// A C8 through a resonant low-pass settled near 6 kHz: a linear filter whose coefficients hold
// makes no frequency of its own, so what lies between the harmonics stays 100 dB under the
// fundamental.
template <class Module>
double awayFromTheHarmonicsDb(double rate) {
    FakeInstrument instrument;
    instrument.instance->sampleRate = static_cast<float>(rate);
    Module module(&instrument, "settled");
    typename Module::Voice voice(&module);
    voice.start();
    voice.setParameterValue(Dvk::DvkEffect::kDryWetParameter, 1.0f);
    voice.setParameterValue(Module::kRez, 0.4f);
    voice.setParameterValue(Module::kOutput, 0.0f);
    voice.setParameterValue(Dvk::Filter::GarrowLaws::kCutoff, 0.92f);
    const size_t lead = static_cast<size_t>(0.1 * rate), window = 8192;
    std::vector<float> x(lead + window);
    for (size_t n = 0; n < x.size(); ++n)
        x[n] = garrowSweepSaw(double(n) / rate, 0.4);
    for (size_t at = 0; at < x.size(); at += 64) {
        float* io[2] = {x.data() + at, x.data() + at};
        voice.render(io, io, 0, static_cast<int32_t>(std::min<size_t>(64, x.size() - at)));
    }
    return measureFolding(std::vector<float>(x.begin() + static_cast<std::ptrdiff_t>(lead), x.end()), rate,
                          kGarrowSweepC8)
        .awayDb;
}

TEST(GarrowSweep, SettledLinearFiltersAddNothingBetweenTheHarmonics) {
    for (double rate : {44100.0, 48000.0}) {
        EXPECT_LT(awayFromTheHarmonicsDb<DvkGarrowDiodeFilter>(rate), -100.0) << rate;
        EXPECT_LT(awayFromTheHarmonicsDb<DvkGarrowMoogFilter>(rate), -100.0) << rate;
        EXPECT_LT(awayFromTheHarmonicsDb<DvkGarrowKorg35Filter>(rate), -100.0) << rate;
    }
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
