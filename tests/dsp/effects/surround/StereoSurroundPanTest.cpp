/*
 * Checks where the stereo panner places its L and R inputs by measuring the gain from each input
 * to each output. stereoPanMatrix() applies a few settings over the defaults and returns the
 * matrix, which the tests index as output first, input second. Some tests need only the set of
 * outputs reached, others compare gains between two settings, and the stream tests hold other
 * channel counts against the six-channel result.
 */
#include "dsp/effects/surround/StereoSurroundPan.h"

#include <gtest/gtest.h>
#include <string>

#include "tests/dsp/effects/surround/SurroundMatrix.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::GainMatrix;
using zorv::test::LibraryEffectRig;
using zorv::test::surroundGainMatrix;

// Short names for matrix indices. reached() labels the outputs 0 to 5 in this same order, so the
// two must change together.
enum { L = kSurroundL, R = kSurroundR, Ls = kSurroundLs, Rs = kSurroundRs, C = kSurroundC, LFE = kSurroundLfe };

// Builds a new rig for each matrix, so no setting or running state carries over from one
// measurement to the next.
GainMatrix stereoPanMatrix(std::initializer_list<std::pair<int, float>> settings) {
    LibraryEffectRig<StereoSurroundPan> rig;
    for (const auto& [row, value] : settings)
        rig.set(row, value);
    return surroundGainMatrix(rig, 6, 6, 1024);
}

// Which outputs an input reaches (gain above 1e-4).
std::string reached(const GainMatrix& m, int in) {
    // Names are joined in channel order with single spaces, so an expected text must read "Ls Rs
    // C" and not "C Ls Rs". A negative gain would not count as reached.
    std::string names;
    const char* name[] = {"L", "R", "Ls", "Rs", "C", "LFE"};
    for (int o = 0; o < 6; ++o)
        if (m[static_cast<size_t>(o)][static_cast<size_t>(in)] > 1e-4f)
            names += std::string(names.empty() ? "" : " ") + name[o];
    return names;
}

TEST(StereoSurroundPanMatrix, WidthPositionAndFrontRearPlaceThePair) {
    struct Case {
        const char* what;
        std::initializer_list<std::pair<int, float>> settings;
        const char* fromL;
        const char* fromR;
    };
    // Values are the normalised parameters: for left-right and front-rear 0 means -100 and 1 means
    // +100. Rows not named keep their defaults, which is why the left-right cases still reach a
    // front and a rear output.
    const Case cases[] = {
        // Width 0 at the centre: both fronts at C, both rears behind the listener.
        {"width 0", {{StereoSurroundPan::kInputWidth, 0.0f}}, "Ls Rs C", "Ls Rs C"},
        {"left-right +100", {{StereoSurroundPan::kLeftRight, 1.0f}}, "R Rs", "R Rs"},
        {"left-right -100", {{StereoSurroundPan::kLeftRight, 0.0f}}, "L Ls", "L Ls"},
        {"front +100, width 100",
         {{StereoSurroundPan::kInputWidth, 1.0f}, {StereoSurroundPan::kFrontRear, 1.0f}},
         "L",
         "R"},
        {"rear -100, width 100",
         {{StereoSurroundPan::kInputWidth, 1.0f}, {StereoSurroundPan::kFrontRear, 0.0f}},
         "Ls",
         "Rs"},
        {"front +100, width 0",
         {{StereoSurroundPan::kInputWidth, 0.0f}, {StereoSurroundPan::kFrontRear, 1.0f}},
         "C",
         "C"},
        {"rear -100, width 0",
         {{StereoSurroundPan::kInputWidth, 0.0f}, {StereoSurroundPan::kFrontRear, 0.0f}},
         "Ls Rs",
         "Ls Rs"},
    };
    for (const Case& c : cases) {
        const GainMatrix m = stereoPanMatrix(c.settings);
        EXPECT_EQ(c.fromL, reached(m, L)) << c.what;
        EXPECT_EQ(c.fromR, reached(m, R)) << c.what;
    }
    // Width 0: the rears sit halfway between Rs and Ls, each input's front fully at C.
    const GainMatrix narrow = stereoPanMatrix({{StereoSurroundPan::kInputWidth, 0.0f}});
    EXPECT_NEAR(narrow[Ls][L], narrow[Rs][L], 1e-6f);
    // Each rear takes about 0.708 of the centre's gain; the squares of the two add up to 1.002, so
    // the rear pair carries nearly the same power as C alone.
    EXPECT_NEAR(narrow[C][L] * 0.7078125f, narrow[Ls][L], 1e-5f);
    EXPECT_NEAR(narrow[C][L], narrow[C][R], 1e-6f);
}

TEST(StereoSurroundPanMatrix, DivergenceCentreRearOrderAndLfe) {
    // At divergence 0 the position no longer matters: each input reaches all five main outputs at
    // the same gain of 0.5.
    const GainMatrix even = stereoPanMatrix({{StereoSurroundPan::kDivergence, 0.0f}});
    for (const int in : {L, R})
        for (const int o : {L, R, Ls, Rs, C})
            EXPECT_NEAR(0.5f, even[static_cast<size_t>(o)][static_cast<size_t>(in)], 1e-5f) << o << " from " << in;

    const GainMatrix noCentre =
        stereoPanMatrix({{StereoSurroundPan::kInputWidth, 0.0f}, {StereoSurroundPan::kCenter, 0.0f}});
    const GainMatrix centre = stereoPanMatrix({{StereoSurroundPan::kInputWidth, 0.0f}});
    EXPECT_NEAR(0.0f, noCentre[C][L], 1e-6f);
    // With the centre off, its share moves to L and R equally. The factor is not the 0.7078 of the
    // rears: at a centre gain of 0.5 the two differ by 0.0004, more than the tolerance here.
    EXPECT_NEAR(0.7087f * centre[C][L], noCentre[L][L], 1e-4f);
    EXPECT_NEAR(0.7087f * centre[C][L], noCentre[R][L], 1e-4f);

    const GainMatrix plain = stereoPanMatrix({{StereoSurroundPan::kLeftRight, 0.0f}});
    const GainMatrix swapped =
        stereoPanMatrix({{StereoSurroundPan::kLeftRight, 0.0f}, {StereoSurroundPan::kRearOrder, 1.0f}});
    // Keeps the comparisons below from passing on zeros. Hard left also makes Ls and Rs unequal,
    // so a rear order that changed nothing would fail.
    EXPECT_GT(plain[Ls][L], 0.1f);
    EXPECT_EQ(plain[Ls][L], swapped[Rs][L]);
    EXPECT_EQ(plain[Rs][L], swapped[Ls][L]);

    const GainMatrix lfe = stereoPanMatrix({{StereoSurroundPan::kLfeLevel, 1.0f}});
    // The top of the level range is a gain of 2 (about +6 dB) for each input, so equal signals on
    // L and R would add up to 4.
    EXPECT_NEAR(2.0f, lfe[LFE][L], 1e-6f);
    EXPECT_NEAR(2.0f, lfe[LFE][R], 1e-6f);
}

// Ls, Rs, C and LFE arrive on their outputs unchanged, added to the panned pair.
TEST(StereoSurroundPanMatrix, OtherInputsPassAndAdd) {
    // Rotation and divergence are moved off their defaults to show that they act on the panned
    // pair only; the other four inputs must keep a gain of exactly 1.
    const GainMatrix m = stereoPanMatrix({{StereoSurroundPan::kRotate, 0.7f}, {StereoSurroundPan::kDivergence, 0.3f}});
    for (const int in : {Ls, Rs, C, LFE})
        for (int o = 0; o < 6; ++o)
            EXPECT_EQ(o == in ? 1.0f : 0.0f, m[static_cast<size_t>(o)][static_cast<size_t>(in)]) << o << " from " << in;
    LibraryEffectRig<StereoSurroundPan> rig;
    zorv::test::ChannelSignal both = zorv::test::ChannelSignal::constantOn(6, 1024, L, 1.0f);
    std::fill(both[C].begin(), both[C].end(), 0.25f);
    const auto out = rig.runChannels(both, 6);
    const GainMatrix defaults = stereoPanMatrix({});
    // L is a constant 1.0, so its part of the centre output equals its gain, and the 0.25 from C
    // comes on top.
    EXPECT_NEAR(defaults[C][L] + 0.25f, out[C].back(), 1e-6f);
}

// The panner's own use: a stereo input placed in a six-channel output.
TEST(StereoSurroundPanStreams, StereoInSixOut) {
    LibraryEffectRig<StereoSurroundPan> rig;
    // An off-centre position makes left and right differ, so mixed-up inputs or outputs would
    // show.
    rig.set(StereoSurroundPan::kLeftRight, 0.7f);
    const GainMatrix m = surroundGainMatrix(rig, 2, 6, 512);
    const GainMatrix full = stereoPanMatrix({{StereoSurroundPan::kLeftRight, 0.7f}});
    for (size_t o = 0; o < 6; ++o)
        for (size_t i = 0; i < 2; ++i)
            EXPECT_NEAR(full[o][i], m[o][i], 1e-6f) << "out " << o << " in " << i;
}

TEST(StereoSurroundPanStreams, AnyChannelCount) {
    for (const size_t n : zorv::test::kSurroundStreamSizes) {
        LibraryEffectRig<StereoSurroundPan> rig;
        const GainMatrix m = surroundGainMatrix(rig, n, n, 512);
        const GainMatrix full = stereoPanMatrix({});
        // Up to six channels, the result is the matching corner of the six-channel matrix, so a
        // stereo stream keeps only the gains among L and R. In a stream of eight, channels 6 and 7
        // pass at 1 and mix with nothing.
        for (size_t o = 0; o < n; ++o)
            for (size_t i = 0; i < n; ++i)
                EXPECT_NEAR(o < 6 ? (i < 6 ? full[o][i] : 0.0f) : (o == i ? 1.0f : 0.0f), m[o][i], 1e-6f)
                    << n << " channels: out " << o << " in " << i;
    }
}

} // namespace ZORV_TEST_FILE
