// The profiled distortion on its own stream: the dry paths (depth 0, mix 0, outside the input
// band), the model switch and its timing, oversampling per model, the fade-in after prepare, and
// every model driven hard by full-scale noise.
#include "dsp/effects/eq_tone_distortion/ProfiledDistortion.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <vector>

#include "dsp/core/base/Q6ParameterTypeExp.h"
#include "dsp/core/base/Q6Random.h"
#include "tests/dsp/effects/eq_tone_distortion/ToneDriveTestRig.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using namespace zorv::test::tonedrive;

namespace {

using Rig = ToneRig<ProfiledDistortion>;

float modelValue(int model) { return static_cast<float>(model) / 8.0f; }

std::vector<float> noise(int frames, float amplitude, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-amplitude, amplitude);
    std::vector<float> v(static_cast<size_t>(frames));
    for (float& x : v)
        x = uniform(generator);
    return v;
}

// A rig with rows set before prepare (the model and row 61 are taken by prepare).
struct DistortionRig : Rig {
    DistortionRig(int model, float depth, float mix = 1.0f) {
        fastRandomSetState(12345u);
        effect.setParameter(ProfiledDistortion::kModel, modelValue(model));
        effect.setParameter(ProfiledDistortion::kDepth, depth);
        effect.setParameter(ProfiledDistortion::kMix, mix);
        effect.prepare(&stream);
    }
    float splitValue(float hz) const {
        const auto* type = static_cast<const xrParameterTypeExp*>(effect.getParameterInfo(ProfiledDistortion::kSplitHP)->type);
        return type->plainToNormalised(hz);
    }
    // Renders one block of `frames` from x[at..]; answers the outputs (left, right).
    Stereo block(const std::vector<float>& x, size_t at, int frames) {
        Stereo io{{x.begin() + static_cast<long>(at), x.begin() + static_cast<long>(at) + frames},
                  {x.begin() + static_cast<long>(at), x.begin() + static_cast<long>(at) + frames}};
        float* p[2] = {io.left.data(), io.right.data()};
        uint64_t flags = 0;
        effect.process(p, p, frames, &flags, 0);
        return io;
    }
};

double rmsFrom(const std::vector<float>& v, size_t from) {
    double sum = 0.0;
    for (size_t i = from; i < v.size(); ++i)
        sum += static_cast<double>(v[i]) * v[i];
    return std::sqrt(sum / static_cast<double>(v.size() - from));
}

// Renders the pair in place in blocks of 64 without allocating.
template <class Effect>
void renderInPlace(Effect& effect, Stereo& io) {
    for (size_t at = 0; at < io.left.size(); at += 64) {
        float* p[2] = {io.left.data() + at, io.right.data() + at};
        uint64_t flags = 0;
        effect.process(p, p, static_cast<int>(std::min<size_t>(64, io.left.size() - at)), &flags, 0);
    }
}

} // namespace

TEST(ProfiledDistortionTest, TableHasItsRowsAndEveryProfileItsValues) {
    Rig rig;
    EXPECT_EQ(7, rig.effect.getCount(0));
    EXPECT_EQ(72, rig.effect.getCount(1));
    EXPECT_STREQ("DistWriteAction", rig.effect.getParameterInfo(71)->id);
    EXPECT_STREQ("DistTubeDrive", rig.effect.getParameterInfo(18)->name);
    EXPECT_STREQ("DistDummy14", rig.effect.getParameterInfo(70)->id);
    EXPECT_FLOAT_EQ(0.708f, rig.effect.getParameterInfo(55)->defaultValue);
    // Row 46 picks stage 3's shape: Tubes "Uni-Tube+", Diodes "Diodes", Synth "Sine".
    struct Case {
        int model;
        TubeShape shape;
    };
    for (const Case c : {Case{ProfiledDistortion::kAmpClassic, TubeShape::BiTube},
                         Case{ProfiledDistortion::kTubes, TubeShape::UniTubePlus},
                         Case{ProfiledDistortion::kTransformer, TubeShape::Integrate},
                         Case{ProfiledDistortion::kVinyl, TubeShape::Vinyl},
                         Case{ProfiledDistortion::kSpeaker, TubeShape::Differentiate},
                         Case{ProfiledDistortion::kDiodes, TubeShape::Diodes},
                         Case{ProfiledDistortion::kSynth, TubeShape::Sine},
                         Case{ProfiledDistortion::kDigital, TubeShape::Wrapped}}) {
        SCOPED_TRACE(c.model);
        DistortionRig model(c.model, 0.0f);
        EXPECT_EQ(c.shape, model.effect.getStage(2).shape);
        for (int row = ProfiledDistortion::kFirstProfileRow; row <= ProfiledDistortion::kLastProfileRow; ++row)
            ASSERT_EQ(ProfiledDistortion::profile(c.model)[static_cast<size_t>(row - 8)], model.effect.getParameter(row));
    }
}

TEST(ProfiledDistortionTest, DepthZeroPassesTheInputExactlyInEveryModel) {
    const std::vector<float> x = noise(8192, 0.8f, 1);
    for (int model = 0; model < ProfiledDistortion::kNumModels; ++model) {
        SCOPED_TRACE(model);
        DistortionRig rig(model, 0.0f);
        const Stereo out = rig.run({x, x});
        ASSERT_EQ(x, out.left);
        ASSERT_EQ(x, out.right);
    }
    // Falling back to depth 0: once the drive has settled at 0 the input passes exactly again.
    DistortionRig rig(ProfiledDistortion::kAmpHeavy, 1.0f);
    const std::vector<float> y = noise(44100 * 4, 0.5f, 2);
    rig.run({std::vector<float>(y.begin(), y.begin() + 22050), std::vector<float>(y.begin(), y.begin() + 22050)});
    rig.effect.setParameter(ProfiledDistortion::kDepth, 0.0f);
    const Stereo out = rig.run({y, y});
    EXPECT_EQ(0.0f, rig.effect.getSampleDrive());
    for (size_t i = y.size() - 4096; i < y.size(); ++i)
        ASSERT_EQ(y[i], out.left[i]) << i;
}

// At depth 0 the output is the input, but the filters and stages keep following it: a depth
// raised afterwards sounds as if it had been raised from a depth just above 0.
TEST(ProfiledDistortionTest, AtDepthZeroThePathKeepsFollowingTheInput) {
    const std::vector<float> x = noise(44100, 0.5f, 11);
    for (const int model : {ProfiledDistortion::kAmpClassic, ProfiledDistortion::kTransformer, ProfiledDistortion::kDiodes}) {
        SCOPED_TRACE(model);
        DistortionRig still(model, 0.0f);
        DistortionRig barely(model, 1e-7f);
        for (size_t at = 0; at < 22016; at += 64) {
            still.block(x, at, 64);
            barely.block(x, at, 64);
        }
        still.effect.setParameter(ProfiledDistortion::kDepth, 0.6f);
        barely.effect.setParameter(ProfiledDistortion::kDepth, 0.6f);
        for (size_t at = 22016; at + 64 <= x.size(); at += 64) {
            const Stereo a = still.block(x, at, 64);
            const Stereo b = barely.block(x, at, 64);
            for (size_t i = 0; i < 64; ++i)
                ASSERT_NEAR(a.left[i], b.left[i], 1e-4f) << at + i;
        }
    }
}

// prepare is the engine's reset after a block that came out not finite: no NaN survives it, at
// depth 0 (the add-low-pass enters the wet signal at a gain of 0) and driven.
TEST(ProfiledDistortionTest, APrepareClearsWhatANonFiniteBlockLeft) {
    const std::vector<float> x = noise(4096, 0.5f, 12);
    for (const int model : {ProfiledDistortion::kAmpClassic, ProfiledDistortion::kDiodes}) {
        for (const float depth : {0.0f, 0.8f}) {
            SCOPED_TRACE(testing::Message() << model << ", depth " << depth);
            DistortionRig rig(model, depth);
            rig.block(x, 0, 2048);
            rig.block(std::vector<float>(64, std::numeric_limits<float>::quiet_NaN()), 0, 64);
            rig.effect.prepare(&rig.stream);
            for (size_t at = 2048; at < x.size(); at += 64) {
                const Stereo out = rig.block(x, at, 64);
                for (size_t i = 0; i < 64; ++i)
                    ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << at + i;
            }
        }
    }
}

TEST(ProfiledDistortionTest, MixZeroAboveATenthOfDepthPassesTheInput) {
    const std::vector<float> x = noise(22050, 0.9f, 3);
    for (const int model : {ProfiledDistortion::kAmpClassic, ProfiledDistortion::kDiodes, ProfiledDistortion::kDigital}) {
        SCOPED_TRACE(model);
        DistortionRig rig(model, 0.8f, 0.0f);
        const Stereo out = rig.run({x, x});
        ASSERT_GT(rig.effect.getSampleDrive(), 0.1f);
        for (size_t i = 11025; i < x.size(); ++i)
            ASSERT_EQ(x[i], out.left[i]) << i;
    }
}

TEST(ProfiledDistortionTest, OpenBandBypassesTheInputHighPassAndDistortsEverything) {
    DistortionRig rig(ProfiledDistortion::kAmpClassic, 1.0f);
    EXPECT_EQ(1.0f, rig.effect.getHighPassBlend());
    const std::vector<float> x = toneSine(100.0, 0.5f, 44100, 44100.0f);
    const Stereo out = rig.runMono(x);
    // The wet signal replaces the input: harmonics of 100 Hz appear.
    EXPECT_GT(bandEnergy(out.left, 22050, 290.0, 310.0, 44100.0), 1e-3 * bandEnergy(out.left, 22050, 90.0, 110.0, 44100.0));
    // From a high-pass row of 0.05 up, the input high-pass is fully in the path.
    rig.effect.setParameter(ProfiledDistortion::kSplitHP, 0.05f);
    rig.effect.prepare(&rig.stream);
    EXPECT_EQ(0.0f, rig.effect.getHighPassBlend());
}

TEST(ProfiledDistortionTest, OutsideANarrowBandTheInputPassesDry) {
    // Just above the depth where the wet path is fully in (0.1): deeper, the stages' gain lifts
    // what the band filters leave of the outside (−24 dB at 8 kHz) into the wet signal.
    for (const int model : {ProfiledDistortion::kAmpClassic, ProfiledDistortion::kTubes, ProfiledDistortion::kDiodes,
                            ProfiledDistortion::kDigital}) {
        for (const double hz : {100.0, 8000.0}) {
            SCOPED_TRACE(testing::Message() << model << ", " << hz << " Hz");
            DistortionRig rig(model, 0.11f);
            rig.effect.setParameter(ProfiledDistortion::kSplitHP, rig.splitValue(1000.0f));
            rig.effect.setParameter(ProfiledDistortion::kSplitLP, rig.splitValue(2000.0f));
            rig.effect.prepare(&rig.stream);
            const std::vector<float> x = toneSine(hz, 0.25f, 44100, 44100.0f);
            const Stereo out = rig.runMono(x);
            ASSERT_GT(rig.effect.getSampleDrive(), 0.1f);
            EXPECT_NEAR(0.0, 20.0 * std::log10(rmsFrom(out.left, 22050) / rmsFrom(x, 22050)), 0.5);
        }
    }
}

TEST(ProfiledDistortionTest, HiddenRowsAtTheirLimitsKeepTheOutputFinite) {
    // Shelf and low-pass Q rows at 0 and a low-shelf link of 0 would divide by zero in the designs.
    const std::vector<float> x = noise(8192, 0.8f, 9);
    for (const int model : {ProfiledDistortion::kAmpClassic, ProfiledDistortion::kDiodes, ProfiledDistortion::kVinyl}) {
        SCOPED_TRACE(model);
        DistortionRig rig(model, 1.0f);
        for (const int row : {35, 38, 41, 44, 48, 57})
            rig.effect.setParameter(row, 0.0f);
        for (const int row : {31, 22, 13, 56, 58, 59, 60})
            rig.effect.setParameter(row, 1.0f);
        const Stereo out = rig.run({x, x});
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << i;
    }
}

TEST(ProfiledDistortionTest, ModelChangeFadesToDryWaitsThreeBlocksAndFadesBack) {
    DistortionRig rig(ProfiledDistortion::kAmpClassic, 1.0f);
    const std::vector<float> x = noise(44100 * 2, 0.5f, 4);
    constexpr int kBlock = 64;
    size_t at = 0;
    for (; at < 22050; at += kBlock)
        rig.block(x, at, kBlock);
    ASSERT_EQ(ProfiledDistortion::kRunning, rig.effect.getSwitchState());
    rig.effect.setParameter(ProfiledDistortion::kModel, modelValue(ProfiledDistortion::kTransformer));
    rig.effect.setParameter(ProfiledDistortion::kModel, modelValue(ProfiledDistortion::kTransformer)); // repeated: no restart

    // 200 ms down: 8820 samples at 44.1 kHz.
    int blocks = 0;
    while (rig.effect.getSwitchState() != ProfiledDistortion::kMuted && blocks < 200) {
        rig.block(x, at, kBlock);
        at += kBlock;
        ++blocks;
        if (blocks == 2) // a second request during the switch waits for its end
            rig.effect.setParameter(ProfiledDistortion::kModel, modelValue(ProfiledDistortion::kSpeaker));
    }
    EXPECT_EQ(8820 / kBlock + 1, blocks);
    EXPECT_EQ(ProfiledDistortion::kTransformer, rig.effect.getCurrentModel());
    // Two more blocks pass the input unchanged, the old profile still in place.
    for (int k = 0; k < 2; ++k) {
        const Stereo out = rig.block(x, at, kBlock);
        for (int i = 0; i < kBlock; ++i)
            ASSERT_EQ(x[at + static_cast<size_t>(i)], out.left[static_cast<size_t>(i)]);
        at += kBlock;
    }
    EXPECT_EQ(ProfiledDistortion::profile(ProfiledDistortion::kAmpClassic)[19], rig.effect.getParameter(27));
    // The next block loads the new profile and starts the 200 ms fade back.
    rig.block(x, at, kBlock);
    at += kBlock;
    EXPECT_EQ(ProfiledDistortion::kFadingIn, rig.effect.getSwitchState());
    for (int row = 8; row <= 60; ++row)
        ASSERT_EQ(ProfiledDistortion::profile(ProfiledDistortion::kTransformer)[static_cast<size_t>(row - 8)],
                  rig.effect.getParameter(row));
    blocks = 1;
    while (rig.effect.getSwitchState() == ProfiledDistortion::kFadingIn && blocks < 200) {
        rig.block(x, at, kBlock);
        at += kBlock;
        ++blocks;
    }
    EXPECT_EQ(8820 / kBlock + 1, blocks);
    // Then the waiting request starts its own switch.
    rig.block(x, at, kBlock);
    EXPECT_EQ(ProfiledDistortion::kFadingOut, rig.effect.getSwitchState());
    EXPECT_EQ(ProfiledDistortion::kSpeaker, rig.effect.getCurrentModel());
}

TEST(ProfiledDistortionTest, SomeModelsNeverOversample) {
    const std::vector<float> x = noise(8192, 0.7f, 5);
    for (const int model : {ProfiledDistortion::kTransformer, ProfiledDistortion::kVinyl, ProfiledDistortion::kSynth,
                            ProfiledDistortion::kAmpClassic}) {
        SCOPED_TRACE(model);
        std::vector<float> out[2];
        for (const int oversample : {0, 1}) {
            DistortionRig rig(model, 1.0f);
            rig.effect.setParameter(ProfiledDistortion::kOversample, static_cast<float>(oversample));
            rig.effect.prepare(&rig.stream);
            out[oversample] = rig.run({x, x}).left;
            EXPECT_EQ(oversample == 1 && model == ProfiledDistortion::kAmpClassic, rig.effect.isOversampling());
        }
        if (model == ProfiledDistortion::kAmpClassic)
            EXPECT_NE(out[0], out[1]);
        else
            EXPECT_EQ(out[0], out[1]);
    }
}

TEST(ProfiledDistortionTest, AfterPrepareItFadesInOverFiftyMillisecondsWhileTheDriveRises) {
    DistortionRig rig(ProfiledDistortion::kAmpClassic, 1.0f);
    EXPECT_EQ(ProfiledDistortion::kFadingIn, rig.effect.getSwitchState());
    EXPECT_EQ(0.0f, rig.effect.getFadeGain());
    EXPECT_EQ(0.0f, rig.effect.getSampleDrive());
    const std::vector<float> x = noise(4410, 0.5f, 6);
    rig.block(x, 0, 1100);
    EXPECT_NEAR(0.5f, rig.effect.getFadeGain(), 0.01f);
    const float early = rig.effect.getSampleDrive();
    EXPECT_GT(early, 0.0f);
    EXPECT_LT(early, 0.2f);
    rig.block(x, 1100, 1110);
    EXPECT_EQ(ProfiledDistortion::kRunning, rig.effect.getSwitchState());
    EXPECT_EQ(1.0f, rig.effect.getFadeGain());
    EXPECT_GT(rig.effect.getSampleDrive(), early);
}

TEST(ProfiledDistortionTest, EveryModelAtFullDepthAndVaryStaysFiniteOnFullScaleNoise) {
    const std::vector<float> x = noise(44100, 1.0f, 7);
    for (int model = 0; model < ProfiledDistortion::kNumModels; ++model) {
        SCOPED_TRACE(model);
        DistortionRig rig(model, 1.0f);
        rig.effect.setParameter(ProfiledDistortion::kVary, 1.0f);
        const Stereo out = rig.run({x, x}, 512, 512);
        for (size_t i = 0; i < x.size(); ++i) {
            ASSERT_TRUE(std::isfinite(out.left[i])) << i;
            ASSERT_LT(std::fabs(out.right[i]), 50.0f) << i;
        }
    }
}

TEST(ProfiledDistortionTest, WriteActionIsStoredOnlyAndPrepareAllocatesNothing) {
    DistortionRig rig(ProfiledDistortion::kDigital, 0.7f);
    const std::vector<float> x = noise(4096, 0.5f, 8);
    Stereo io{x, x};
    renderInPlace(rig.effect, io);
    zorv::test::ScopedAllocationCounter counter;
    rig.effect.setParameter(ProfiledDistortion::kWriteAction, 1.0f);
    renderInPlace(rig.effect, io);
    rig.effect.prepare(nullptr);
    rig.effect.prepare(&rig.stream);
    renderInPlace(rig.effect, io);
    EXPECT_EQ(0u, counter.count());
    EXPECT_EQ(1.0f, rig.effect.getParameter(ProfiledDistortion::kWriteAction));
}

} // namespace ZORV_TEST_FILE
