/*
 * Measures the HighpassFilter from its impulse response and checks its cutoff text, its resonance
 * glide and its silent tail. HighpassResponse renders a click once, in its constructor, and then
 * answers for any frequency from the stored samples. Its settings come before prepare so that the
 * render starts settled; the glide test leaves prepare out, because it needs the change to be
 * still under way.
 */
#include "dsp/effects/utility/HighpassFilter.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

#include "tests/dsp/core/MeasuredResponse.h"
#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::LibraryEffectRig;
using zorv::test::peakOf;
using zorv::test::StereoSignal;

// Inverse of 1000^x: 1 Hz gives 0, 100 Hz gives 0.667 and 1000 Hz gives 1. The frequency must be
// above 0, and one outside 1 to 1000 Hz falls outside the 0 to 1 range.
float cutoffValue(double hz) {
    return static_cast<float>(std::log(hz) / std::log(1000.0));
}

// The response of the settled filter (its corner at the cutoff: −3.5 dB without resonance, a
// peak with it; 12 dB an octave below), in dB at `hz`, from its impulse response.
struct HighpassResponse {
    std::vector<double> h;
    HighpassResponse(double cutoffHz, float resonance) {
        LibraryEffectRig<HighpassFilter> rig;
        rig.set(HighpassFilter::kCutoff, cutoffValue(cutoffHz));
        rig.set(HighpassFilter::kResonance, resonance);
        rig.prepare();
        // 262144 frames are about 5.9 s, which gives the ringing at high resonance time to fade; a
        // response cut short would read too low at its peak.
        const StereoSignal out = rig.run(StereoSignal::click(1 << 18, 1.0f, 1.0f), 512);
        h.assign(out.left.begin(), out.left.end());
    }
    // The 44100 has to match the rig's rate, or each frequency would be read at the wrong place.
    double dB(double hz) const {
        return zorv::test::decibels(std::abs(zorv::test::responseAt(h, zorv::test::radiansPerSample(hz, 44100.0))));
    }
};

struct HighpassCase {
    double cutoff;
    float resonance;
    double cornerDb; // at the cutoff
    double tolerance;
};

TEST(HighpassUtility, MeasuredResponses) {
    const HighpassCase cases[] = {
        {100.0, 0.0f, -3.5, 0.5},  {100.0, 0.5f, 8.1, 0.5},  {100.0, 0.9f, 46.0, 2.0},
        {1000.0, 0.0f, -3.5, 0.5}, {1000.0, 0.5f, 8.1, 0.5}, {1000.0, 0.9f, 46.0, 2.0},
    };
    for (const HighpassCase& c : cases) {
        const HighpassResponse r(c.cutoff, c.resonance);
        const std::string where = std::to_string(c.cutoff) + " Hz, resonance " + std::to_string(c.resonance);
        EXPECT_NEAR(c.cornerDb, r.dB(c.cutoff), c.tolerance) << where;
        // The passband is checked three octaves up. The slope is a difference between two points
        // well below the corner, 125 and 62.5 Hz for a 1000 Hz cutoff, so a constant level error
        // cancels out.
        EXPECT_NEAR(0.0, r.dB(c.cutoff * 8.0), 1.0) << where;
        EXPECT_NEAR(12.0, r.dB(c.cutoff / 8.0) - r.dB(c.cutoff / 16.0), 0.5) << where;
    }
}

TEST(HighpassUtility, CutoffOffTextAndTarget) {
    LibraryEffectRig<HighpassFilter> rig;
    char text[16] = {};
    const xrParameterType* type = rig.effect.getParameterInfo(HighpassFilter::kCutoff)->type;
    // 1000^0.0009 would be about 1 Hz, yet both the text and the target below are 0: this low end
    // turns the cutoff off.
    type->valueText(text, sizeof text, 0.0009f);
    EXPECT_STREQ("0", text);
    type->valueText(text, sizeof text, 1.0f);
    EXPECT_STREQ("1000", text);
    rig.set(HighpassFilter::kCutoff, 0.0009f);
    EXPECT_EQ(0.0f, rig.effect.getTargetCutoff());
    rig.set(HighpassFilter::kCutoff, 1.0f);
    // The target is in cycles per sample, here about 0.0227.
    EXPECT_NEAR(1000.0f / 44100.0f, rig.effect.getTargetCutoff(), 1e-6f);
}

// 1 % of the remaining distance each millisecond: 1 − 0.99^100 ≈ 63.4 % after 100 ms.
TEST(HighpassUtility, ResonanceGlidesAtTheControlRate) {
    LibraryEffectRig<HighpassFilter> rig;
    rig.set(HighpassFilter::kResonance, 1.0f);
    // 4410 frames are 100 ms. Blocks of 64 do not line up with the 44.1 samples of a millisecond,
    // so the glide must keep its timing across blocks.
    rig.run(StereoSignal::noise(4410, 0.1f), 64, 3);
    EXPECT_NEAR(0.63f, rig.effect.getCurrentResonance(), 0.02f);
}

TEST(HighpassUtility, TailEndsInSilenceWithClearedMeters) {
    LibraryEffectRig<HighpassFilter> rig;
    rig.flagSilentInput = true;
    // The noise raises the meter first, so the 0 read at the end shows that it was cleared.
    rig.run(StereoSignal::noise(1024, 0.5f));
    rig.silence(static_cast<size_t>(0.25 * 44100.0), 128);
    EXPECT_NE(0u, rig.lastStatus & kOutputSilent);
    int64_t size = 0;
    EXPECT_EQ(0.0f,
              *static_cast<const float*>(rig.effect.getProperty(static_cast<uint64_t>(fourCharCode("imtl")), size)));
}

} // namespace ZORV_TEST_FILE
