/*
 * Subtracts the input from the output to see what the effect adds, and checks the drive and the
 * noise separately by turning the other down or reading its state. The drive is compared with a
 * filter computed here by hand. Pops are followed through their countdown, one frame at a time,
 * and the noise through its envelope and its level after the input stops. Repeatable noise depends
 * on seeding the generator before prepare.
 */
#include "dsp/effects/eq_tone_distortion/Vinyl.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

#include "dsp/core/base/Q6Random.h"
#include "tests/dsp/effects/eq_tone_distortion/ToneDriveTestRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using namespace zorv::test::tonedrive;

namespace {

// A rig with a known random stream from `prepare` on; rows set before it.
struct VinylRig : ToneRig<Vinyl> {
    // The seed is set through a free function, not on the effect, and comes after the rows and
    // directly before prepare, so whatever prepare draws starts from the same state in every rig.
    explicit VinylRig(std::initializer_list<std::pair<int, float>> rows) {
        for (const auto& [row, value] : rows)
            effect.setParameter(row, value);
        fastRandomSetState(4242);
        effect.prepare(&stream);
    }
};

// RMS of out − in over [from, to), which is the part the effect added. `to` must be greater than
// `from`, and both vectors must reach it.
double vinylRms(const std::vector<float>& out, const std::vector<float>& in, size_t from, size_t to) {
    double sum = 0.0;
    for (size_t i = from; i < to; ++i) {
        const double d = static_cast<double>(out[i]) - in[i];
        sum += d * d;
    }
    return std::sqrt(sum / static_cast<double>(to - from));
}

} // namespace

TEST(VinylTest, WithoutNoiseAndDriveTheInputPasses) {
    // Pops and Density are at the top, so Noise at 0 alone has to mute them. The channels carry
    // different tones, so a swap or a mix between them would show.
    VinylRig rig{{Vinyl::kNoise, 0.0f}, {Vinyl::kDrive, 0.0f}, {Vinyl::kPops, 1.0f}, {Vinyl::kDensity, 1.0f}};
    const auto left = toneSine(500.0, 0.7f, 22050, 44100.0f);
    const auto right = toneSine(90.0, 0.2f, 22050, 44100.0f);
    const Stereo out = rig.run({left, right});
    for (size_t i = 0; i < left.size(); ++i) {
        ASSERT_NEAR(left[i], out.left[i], 1e-6f) << i;
        ASSERT_NEAR(right[i], out.right[i], 1e-6f) << i;
    }
}

TEST(VinylTest, SaturationBlendsTheRectifiedHighPassAndItsSquare) {
    // The drive filter by hand (Freq 500 Hz, Reso 0): out − in = 16 × (|hp| or 4 hp²).
    for (const float saturation : {1.0f, 0.0f}) {
        SCOPED_TRACE(saturation);
        VinylRig rig{{Vinyl::kNoise, 0.0f}, {Vinyl::kDrive, 1.0f}, {Vinyl::kReso, 0.0f},
                     {Vinyl::kSaturation, saturation}, {Vinyl::kWide, 0.0f}};
        const auto x = toneSine(300.0, 0.3f, 2000, 44100.0f);
        const Stereo out = rig.runMono(x);
        const float g = std::min(1.0f, 6.2831855f * 500.0f / 44100.0f);
        float band = 0.0f, low = 0.0f;
        for (size_t i = 0; i < x.size(); ++i) {
            // The high-pass uses both states of the previous frame, while `low` takes the band
            // value just updated; another order gives a different filter and misses the tolerance.
            // At 500 Hz g is about 0.0712.
            const float hp = x[i] + 1e-8f - band - low;
            band += g * hp;
            low += g * band;
            const float a = std::fabs(hp);
            // A high-pass value of 0.1 adds 1.6 at saturation 1 and 0.64 at saturation 0. The two
            // curves meet at 0.25.
            const float expected = 16.0f * (saturation == 1.0f ? a : 4.0f * a * a);
            ASSERT_NEAR(expected, out.left[i] - x[i], 1e-5f) << i;
            ASSERT_NEAR(expected, out.right[i] - x[i], 1e-5f) << i;
        }
    }
}

TEST(VinylTest, WideInvertsTheRightDrive) {
    for (const float wide : {0.0f, 1.0f}) {
        VinylRig rig{{Vinyl::kNoise, 0.0f}, {Vinyl::kDrive, 0.8f}, {Vinyl::kWide, wide}};
        const auto x = toneSine(700.0, 0.4f, 4410, 44100.0f);
        const Stereo out = rig.runMono(x);
        const float sign = wide > 0.5f ? -1.0f : 1.0f;
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_NEAR(sign * (out.left[i] - x[i]), out.right[i] - x[i], 1e-6f) << i;
        // The input peaks at 0.4, so a higher peak proves that the drive adds something; with
        // nothing added the sign check would hold for either width.
        EXPECT_GT(peakOf(out.left), 0.45f);
    }
}

TEST(VinylTest, QuietInputCountsAsSilence) {
    struct Case {
        float each;
        bool playing;
    };
    // The limit lies between 0.0014 and 0.0016 with the same value in both channels. The negative
    // case shows that the magnitude decides, not the sign.
    for (const Case& c : {Case{0.001f, false}, Case{0.0014f, false}, Case{0.0016f, true}, Case{-0.002f, true}}) {
        SCOPED_TRACE(c.each);
        VinylRig rig{};
        rig.runMono(std::vector<float>(64, c.each));
        // Playing opens the envelope to the noise level, not to 1, and it must be there exactly
        // within 64 frames.
        EXPECT_EQ(c.playing ? rig.effect.getNoiseLevel() : 0.0f, rig.effect.getEnvelope());
    }
}

TEST(VinylTest, ANoiseLevelOrToneChangeFiresAPopAtTheNextBlock) {
    for (const int row : {Vinyl::kNoise, Vinyl::kTone}) {
        SCOPED_TRACE(row);
        VinylRig rig{{Vinyl::kDensity, 0.0f}};
        rig.runMono(toneSine(200.0, 0.5f, 640, 44100.0f)); // the first pop has come and gone
        int32_t before = rig.effect.getPopCountdown();
        // A count about to run out could restart by itself in the next frame and spoil the
        // comparison without a parameter change.
        ASSERT_GT(before, 1);
        rig.runMono(std::vector<float>(1, 0.5f), 1, 1);
        EXPECT_EQ(before - 1, rig.effect.getPopCountdown()); // no change: counts down
        before = rig.effect.getPopCountdown();
        rig.effect.setParameter(row, 0.7f);
        rig.runMono(std::vector<float>(1, 0.5f), 1, 1);
        EXPECT_NE(before - 1, rig.effect.getPopCountdown()); // a pop restarted the count
    }
}

TEST(VinylTest, DensityOnePopsAtMostFiftyMillisecondsApart) {
    VinylRig rig{{Vinyl::kDensity, 1.0f}};
    const auto x = toneSine(200.0, 0.5f, 44100, 44100.0f);
    int32_t previous = rig.effect.getPopCountdown();
    int lastPop = 0, longest = 0;
    for (int i = 0; i < 44100; ++i) {
        rig.runMono(std::vector<float>(1, x[static_cast<size_t>(i)]), 1, 1);
        const int32_t now = rig.effect.getPopCountdown();
        // The count falls by one per frame between pops, so a value that has not fallen marks a
        // restart. The limit below is 0.05 × 44100 = 2205 frames plus one.
        if (now >= previous) { // restarted by a pop
            longest = std::max(longest, i - lastPop);
            lastPop = i;
        }
        previous = now;
    }
    EXPECT_LE(longest, static_cast<int>(0.05f * 44100.0f) + 1);
    // Without a single pop `longest` would stay 0 and pass the limit above.
    EXPECT_GT(lastPop, 0);
}

TEST(VinylTest, NoiseDiesAwayAfterTheInputStops) {
    VinylRig rig{}; // Hold 0.1 s, Release with a 0.43 s time constant
    EXPECT_NEAR(4410, rig.effect.getHoldLength(), 30); // 0.1005 s
    EXPECT_NEAR(-1.0 / (0.435 * 44100.0), std::log(rig.effect.getReleaseMultiplier()), 2e-6);
    std::vector<float> x = toneSine(440.0, 0.5f, 44100 * 7, 44100.0f);
    std::fill(x.begin() + 2 * 44100, x.end(), 0.0f);
    const Stereo out = rig.runMono(x, 512, 512);
    const double playing = vinylRms(out.left, x, 44100, 88200);
    // This window opens 4 s after the input stops. Less the 0.1 s hold, that is about 9 time
    // constants of 0.435 s, or roughly 78 dB of decay, well past the 60 dB asked for.
    const double later = vinylRms(out.left, x, 6 * 44100, 7 * 44100);
    // Shows that there was noise to decay and keeps the divisor below away from zero.
    EXPECT_GT(playing, 1e-3);
    EXPECT_LT(20.0 * std::log10(later / playing), -60.0);
}

} // namespace ZORV_TEST_FILE
