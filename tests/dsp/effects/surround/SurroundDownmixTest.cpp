#include "dsp/effects/surround/SurroundDownmix.h"

#include <gtest/gtest.h>
#include <string>

#include "tests/dsp/effects/surround/SurroundMatrix.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::ChannelSignal;
using zorv::test::GainMatrix;
using zorv::test::LibraryEffectRig;
using zorv::test::surroundGainMatrix;

enum { L = kSurroundL, R = kSurroundR, Ls = kSurroundLs, Rs = kSurroundRs, C = kSurroundC, LFE = kSurroundLfe };
constexpr uint64_t kLayout = kRearPairPresent | kCentrePresent | kLfePresent | kExtraPairPresent;

void expectMatrixNear(const GainMatrix& expected, const GainMatrix& actual, const std::string& what) {
    for (size_t o = 0; o < expected.size(); ++o)
        for (size_t i = 0; i < expected[o].size(); ++i)
            EXPECT_NEAR(expected[o][i], actual[o][i], 1e-4f) << what << ": out " << o << " in " << i;
}

TEST(SurroundDownmixFold, DefaultsFoldEverythingIntoTheFrontPair) {
    LibraryEffectRig<SurroundDownmix> rig;
    const GainMatrix m = surroundGainMatrix(rig, 6, 6, 512, kLayout);
    const float c = 0.708f * 0.708f, lfe = 0.316f * 0.316f; // −6 dB and −20 dB
    GainMatrix expected(6, std::vector<float>(6, 0.0f));
    expected[L] = {1, 0, 1, 0, c, lfe};
    expected[R] = {0, 1, 0, 1, c, lfe};
    expectMatrixNear(expected, m, "defaults");
    // The folded channels' bits are cleared; the extra pair's is left alone.
    EXPECT_EQ(kExtraPairPresent, rig.lastStatus);
}

// With every fold off: a trim per channel and the two pairs' widths.
TEST(SurroundDownmixFold, SwitchesOffLeaveTrimAndWidth) {
    LibraryEffectRig<SurroundDownmix> rig;
    for (const int row : {SurroundDownmix::kDownmixLsRs, SurroundDownmix::kDownmixC, SurroundDownmix::kDownmixLfe})
        rig.set(row, 0.0f);
    rig.set(SurroundDownmix::kWidthLR, 1.0f);   // 200 %: 1.5 L − 0.5 R
    rig.set(SurroundDownmix::kWidthLsRs, 0.0f); // 0 %: the mono sum on both sides
    rig.set(SurroundDownmix::kLevelR, 0.5f);    // −12 dB
    rig.prepare();
    const GainMatrix m = surroundGainMatrix(rig, 6, 6, 512, kLayout);
    GainMatrix expected(6, std::vector<float>(6, 0.0f));
    expected[L] = {1.5f, -0.5f, 0, 0, 0, 0};
    expected[R] = {-0.125f, 0.375f, 0, 0, 0, 0};
    expected[Ls] = {0, 0, 0.5f, 0.5f, 0, 0};
    expected[Rs] = {0, 0, 0.5f, 0.5f, 0, 0};
    expected[C][C] = 0.708f * 0.708f;
    expected[LFE][LFE] = 0.316f * 0.316f;
    expectMatrixNear(expected, m, "no folds");
    EXPECT_EQ(kLayout, rig.lastStatus);
}

// +20 dB multiplies every level target by ten (exp(0.5 × 4.605) = 9.9991; the folded sums are not
// scaled again).
TEST(SurroundDownmixFold, OutputScalesEveryLevel) {
    LibraryEffectRig<SurroundDownmix> unity, boosted;
    boosted.set(SurroundDownmix::kOutput, 1.0f);
    const GainMatrix a = surroundGainMatrix(unity, 6, 6, 512);
    const GainMatrix b = surroundGainMatrix(boosted, 6, 6, 44100);
    for (size_t o = 0; o < 6; ++o)
        for (size_t i = 0; i < 6; ++i)
            EXPECT_NEAR(10.0f * a[o][i], b[o][i], 2e-3f * (1.0f + b[o][i])) << o << " from " << i;
    for (const auto g : {SurroundDownmix::kGainL, SurroundDownmix::kGainC, SurroundDownmix::kGainLfe})
        EXPECT_NEAR(10.0f * unity.effect.getTarget(g), boosted.effect.getTarget(g),
                    1e-3f * boosted.effect.getTarget(g));
}

// A change glides per sample over the following blocks; when it comes after the input has been
// silent past the tail, the blocks are still rendered (flagged silent) until the glide ends.
TEST(SurroundDownmixGlide, AGlideOutlastsTheSilentTail) {
    LibraryEffectRig<SurroundDownmix> rig;
    rig.flagSilentInput = true;
    const ChannelSignal silence(6, 44100);
    ChannelSignal out = rig.runChannels(silence, 6);
    EXPECT_NE(0u, rig.lastStatus & kOutputSilent);
    EXPECT_EQ(7.0f, out[L].back()); // skipped: left alone

    rig.set(SurroundDownmix::kLevelL, 0.5f);
    out = rig.runChannels(ChannelSignal(6, 128), 6);
    EXPECT_NE(0u, rig.lastStatus & kOutputSilent);
    EXPECT_EQ(0.0f, out[L].back()); // rendered while gliding
    EXPECT_TRUE(rig.effect.isGliding());
    EXPECT_LT(rig.effect.getCurrent(SurroundDownmix::kGainL), 1.0f);

    out = rig.runChannels(ChannelSignal(6, 44100), 6);
    EXPECT_FALSE(rig.effect.isGliding());
    EXPECT_FLOAT_EQ(0.25f, rig.effect.getCurrent(SurroundDownmix::kGainL));
    EXPECT_EQ(7.0f, out[L].back()); // the glide has ended: skipped again
}

TEST(SurroundDownmixStreams, AnyChannelCount) {
    for (const size_t n : zorv::test::kSurroundStreamSizes) {
        LibraryEffectRig<SurroundDownmix> rig;
        const GainMatrix m = surroundGainMatrix(rig, n, n, 512);
        LibraryEffectRig<SurroundDownmix> full;
        const GainMatrix f = surroundGainMatrix(full, 6, 6, 512);
        for (size_t o = 0; o < n; ++o)
            for (size_t i = 0; i < n; ++i)
                EXPECT_NEAR(o < 6 ? (i < 6 ? f[o][i] : 0.0f) : (o == i ? 1.0f : 0.0f), m[o][i], 1e-6f)
                    << n << " channels: out " << o << " in " << i;
    }
}

} // namespace ZORV_TEST_FILE
