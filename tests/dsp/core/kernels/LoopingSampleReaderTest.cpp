// The looping sample reader: one-shot ends, loop wraps with and without crossfade, reverse
// wraps, ping-pong turns, the equal-power blend, gain smoothing, empty blocks, the guards
// against endless wraps and reads outside the data, and the constant-gain block matching the
// frame-by-frame readers.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dsp/core/kernels/LoopingSampleReader.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using namespace Halvern::Dsp;

// A ramp: frame i holds i (the 4 guard frames continue it), so a read shows its position.
struct Ramp {
    explicit Ramp(int32_t frames, bool stereo = false) : values(static_cast<size_t>(frames + 4) * (stereo ? 2 : 1)) {
        for (int32_t i = 0; i < frames + 4; ++i) {
            if (stereo) {
                values[static_cast<size_t>(2 * i)] = static_cast<float>(i);
                values[static_cast<size_t>(2 * i + 1)] = -static_cast<float>(i);
            } else {
                values[static_cast<size_t>(i)] = static_cast<float>(i);
            }
        }
        reader.data = values.data();
        reader.frames = frames;
        reader.stereo = stereo;
    }
    std::vector<float> values;
    LoopingSampleReader reader;
};

struct Rendered {
    bool result = false;
    std::vector<float> left;
    std::vector<float> right;
};

Rendered render(LoopingSampleReader& reader, SampleBlockRenderer renderer, int32_t frames) {
    Rendered out;
    out.left.assign(static_cast<size_t>(frames), 0.0f);
    out.right.assign(static_cast<size_t>(frames), 0.0f);
    LevelSmoother smoother;
    out.result = renderer(reader, out.left.data(), out.right.data(), smoother, frames, 1.0f, 1.0f);
    return out;
}

struct Case {
    std::string name;
    SampleBlockRenderer renderer;
    int32_t frames;
    int32_t loopStart, loopEnd, crossfade;
    bool reverse;
    double position;
    std::vector<float> expected;  // the outputs; the rest of the block stays 0
    int32_t blockFrames;
    bool result;
    double endPosition;
    bool endReverse;
};

TEST(LoopingSampleReader, PositionsValuesAndWrapsFollowTheRules) {
    const std::vector<Case> cases = {
        // One-shot forwards on 100 frames: positions 0 .. 97, false on the 99th frame at 99.0.
        {"one-shot forwards", &renderOneShot, 100, 0, 0, 0, false, 0.0, {}, 128, false, 99.0, false},
        // One-shot in reverse from 10: 10 .. 2, false when the next position would be 0.
        {"one-shot reverse", &renderOneShot, 100, 0, 0, 0, true, 10.0, {10, 9, 8, 7, 6, 5, 4, 3, 2}, 16, false, 0.0,
         true},
        // Loop 100..199: 199.0 steps to 200.0 and wraps to 100.0.
        {"loop wrap", &renderLoop, 300, 100, 199, 0, false, 198.0, {198, 199, 100, 101}, 4, true, 102.0, false},
        // Read at 199.5: halfway between frame 199 and frame 100.
        {"loop seam", &renderLoop, 300, 100, 199, 0, false, 199.5, {149.5f}, 1, true, 100.5, false},
        // L = 10: weight 0 at 189 (the zone starts at loopEnd - L), 0.1 at 190 toward frame 101.
        {"crossfade zone start", &renderLoopLinear, 300, 100, 199, 10, false, 189.0, {189.0f, 181.1f}, 2, true, 191.0,
         false},
        // At 199.0 the weight is 1 and the output is frame 110; 200.0 wraps to 110.0.
        {"crossfade seam", &renderLoopLinear, 300, 100, 199, 10, false, 199.0, {110.0f, 110.0f}, 2, true, 111.0,
         false},
        // Reverse, L = 10: at 109.9 the weight is 0.01 toward the read at 198.9.
        {"reverse crossfade", &renderLoopLinear, 300, 100, 199, 10, true, 109.9, {110.79f}, 1, true, 108.9, true},
        // Reverse at the loop start: weight 1 toward 189; 99.0 wraps up to 188.0.
        {"reverse wrap", &renderLoopLinear, 300, 100, 199, 10, true, 100.0, {189.0f, 188.0f}, 2, true, 187.0, true},
        // Ping-pong: after 199.0 the cursor turns at 200.0 and reads frame 200, then 199, 198.
        {"ping-pong turn", &renderPingPong, 300, 100, 199, 0, false, 199.0, {199, 200, 199, 198}, 4, true, 197.0,
         true},
        // Read at 199.5: halfway between frames 199 and 198.
        {"ping-pong seam", &renderPingPong, 300, 100, 199, 0, true, 199.5, {198.5f}, 1, true, 198.5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ramp ramp(c.frames);
        LoopingSampleReader& r = ramp.reader;
        r.loopStart = c.loopStart;
        r.loopEnd = c.loopEnd;
        r.crossfadeLength = c.crossfade;
        r.crossfadeInverse = c.crossfade != 0 ? 1.0f / static_cast<float>(c.crossfade) : 1.0f;
        r.reverse = c.reverse;
        r.position = c.position;
        const Rendered out = render(r, c.renderer, c.blockFrames);
        EXPECT_EQ(out.result, c.result);
        std::vector<float> expected = c.expected;
        if (c.name == "one-shot forwards")
            for (int i = 0; i < 98; ++i)
                expected.push_back(static_cast<float>(i));
        expected.resize(static_cast<size_t>(c.blockFrames), 0.0f);
        for (size_t k = 0; k < expected.size(); ++k) {
            EXPECT_NEAR(out.left[k], expected[k], 1e-3) << "frame " << k;
            EXPECT_NEAR(out.right[k], expected[k], 1e-3) << "frame " << k;
        }
        EXPECT_NEAR(r.position, c.endPosition, 1e-9);
        EXPECT_EQ(r.reverse, c.endReverse);
    }
}

TEST(LoopingSampleReader, EqualPowerBlendUsesThePolynomials) {
    // Weight 1: 1.0045248 x partner + 0.0199689 x current; weight 0.5: 0.7074292 x current +
    // 0.7071431 x partner.
    EXPECT_NEAR(equalPowerBlend(0.0f, 1.0f, 1.0f), 1.0045248f, 1e-6f);
    EXPECT_NEAR(equalPowerBlend(1.0f, 0.0f, 1.0f), 0.0199689f, 1e-6f);
    EXPECT_NEAR(equalPowerBlend(1.0f, 0.0f, 0.5f), 0.7074292f, 1e-6f);
    EXPECT_NEAR(equalPowerBlend(0.0f, 1.0f, 0.5f), 0.7071431f, 1e-6f);

    Ramp ramp(300);
    LoopingSampleReader& r = ramp.reader;
    r.loopStart = 100;
    r.loopEnd = 199;
    r.crossfadeLength = 10;
    r.crossfadeInverse = 0.1f;
    r.crossfadeShape = 2;
    r.position = 194.0;  // weight 0.5 toward frame 105
    ASSERT_EQ(selectSampleRenderer(0, r), &renderLoopEqualPower);
    const Rendered out = render(r, &renderLoopEqualPower, 1);
    EXPECT_NEAR(out.left[0], 0.7074292f * 194.0f + 0.7071431f * 105.0f, 1e-3f);
}

TEST(LoopingSampleReader, TheRendererFollowsModeCrossfadeAndShape) {
    LoopingSampleReader r;
    EXPECT_EQ(selectSampleRenderer(0, r), &renderLoop);
    EXPECT_EQ(selectSampleRenderer(1, r), &renderPingPong);
    EXPECT_EQ(selectSampleRenderer(2, r), &renderOneShot);
    EXPECT_EQ(selectSampleRenderer(3, r), nullptr);
    r.crossfadeLength = 5;
    EXPECT_EQ(selectSampleRenderer(0, r), &renderLoopLinear);
    EXPECT_EQ(selectSampleRenderer(1, r), &renderPingPongLinear);
    r.crossfadeShape = 0;
    EXPECT_EQ(selectSampleRenderer(1, r), &renderPingPong);
    r.crossfadeShape = 7;
    EXPECT_EQ(selectSampleRenderer(1, r), &renderPingPongEqualPower);
}

TEST(LoopingSampleReader, StereoGainsSmoothingAndLastValues) {
    Ramp ramp(50, true);
    LoopingSampleReader& r = ramp.reader;
    r.loopStart = 0;
    r.loopEnd = 40;
    r.position = 10.0;
    LevelSmoother smoother{0.5f, 0.0f, 0.0f};
    std::vector<float> left(3, 0.0f), right(3, 0.0f);
    ASSERT_TRUE(renderLoop(r, left.data(), right.data(), smoother, 3, 1.0f, 2.0f));
    // Gains move halfway to their targets per frame before the frame is added.
    EXPECT_FLOAT_EQ(left[0], 10.0f * 0.5f);
    EXPECT_FLOAT_EQ(right[0], -10.0f * 1.0f);
    EXPECT_FLOAT_EQ(left[2], 12.0f * 0.875f);
    EXPECT_FLOAT_EQ(right[2], -12.0f * 1.75f);
    EXPECT_FLOAT_EQ(smoother.left, 0.875f);
    EXPECT_FLOAT_EQ(smoother.right, 1.75f);
    EXPECT_FLOAT_EQ(r.lastLeft, 12.0f);
    EXPECT_FLOAT_EQ(r.lastRight, -12.0f);

    // An empty block stores 0 as last values and leaves the position.
    EXPECT_TRUE(renderLoop(r, left.data(), right.data(), smoother, 0, 1.0f, 1.0f));
    EXPECT_EQ(r.lastLeft, 0.0f);
    EXPECT_EQ(r.lastRight, 0.0f);
    EXPECT_EQ(r.position, 13.0);

    // No data: nothing rendered, false.
    LoopingSampleReader empty;
    EXPECT_FALSE(renderLoop(empty, left.data(), right.data(), smoother, 3, 1.0f, 1.0f));
    EXPECT_FALSE(renderOneShot(empty, left.data(), right.data(), smoother, 3, 1.0f, 1.0f));
}

// A block at constant gains (no smoothing) reads the loop body on a straight path and adds the
// frames four at a time; its output, position and last values must be those of the frame-by-
// frame readers to the bit, across the seam, a crossfade, steps above the loop's length, a
// start before the loop, positions outside the data and blocks longer than one piece.
TEST(LoopingSampleReader, AConstantGainBlockIsTheFrameByFrameReadToTheBit) {
    struct Wave {
        explicit Wave(int32_t frames, bool stereo) : values(static_cast<size_t>(frames + 4) * (stereo ? 2 : 1)) {
            for (size_t i = 0; i < values.size(); ++i)
                values[i] = static_cast<float>(std::sin(0.37 * static_cast<double>(i)) + 0.001 * static_cast<double>(i));
        }
        std::vector<float> values;
    };
    struct Run {
        const char* name;
        int32_t loopStart, loopEnd, crossfade, shape;
        double position, step;
        int32_t blockFrames;
    };
    const Run cases[] = {
        {"plain, unit step", 20, 180, 0, 0, 0.0, 1.0, 300},
        {"plain, fractional step", 20, 180, 0, 0, 5.25, 0.7310001, 257},
        {"plain, start near the seam", 20, 180, 0, 0, 179.9, 1.37, 65},
        {"plain, step over the whole loop", 20, 40, 0, 0, 21.0, 47.3, 130},
        {"plain, eight-frame loop", 100, 108, 0, 0, 90.0, 2.9, 200},
        {"plain, before the data", 20, 180, 0, 0, -3.5, 1.5, 40},
        {"plain, past the data", 20, 250, 0, 0, 10.0, 3.1, 200},
        {"plain, zero step", 20, 180, 0, 0, 50.5, 0.0, 70},
        {"plain, falling step", 20, 180, 0, 0, 30.25, -0.9, 150},
        {"plain, a run of four reaching the seam", 20, 180, 0, 0, 170.2, 2.6, 33},
        {"linear crossfade", 20, 180, 30, 1, 100.0, 1.13, 400},
        {"equal-power crossfade", 20, 180, 30, 2, 100.0, 0.91, 400},
    };
    for (const Run& c : cases) {
        for (bool stereo : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (stereo ? ", stereo" : ", mono"));
            const Wave wave(200, stereo);
            LoopingSampleReader block;
            block.data = wave.values.data();
            block.frames = 200;
            block.stereo = stereo;
            block.loopStart = c.loopStart;
            block.loopEnd = c.loopEnd;
            block.crossfadeShape = c.shape;
            block.crossfadeLength = c.crossfade;
            block.crossfadeInverse = c.crossfade > 0 ? 1.0f / static_cast<float>(c.crossfade) : 1.0f;
            block.position = c.position;
            block.step = c.step;
            LoopingSampleReader frames = block;
            const float gainLeft = 0.8125f, gainRight = 0.3f;
            std::vector<float> left(static_cast<size_t>(c.blockFrames), 0.25f), right = left;
            LevelSmoother smoother{0.0f, 0.5f, 0.5f};
            ASSERT_TRUE(selectSampleRenderer(0, block)(block, left.data(), right.data(), smoother, c.blockFrames,
                                                       gainLeft, gainRight));
            for (int32_t k = 0; k < c.blockFrames; ++k) {
                float l = 0.0f, r = 0.0f;
                if (c.shape == 2)
                    stereo ? readFrameStereoEqualPower(frames, l, r) : readFrameMonoEqualPower(frames, l);
                else
                    stereo ? readFrameStereo(frames, l, r) : readFrameMono(frames, l);
                if (!stereo)
                    r = l;
                ASSERT_EQ(left[static_cast<size_t>(k)], 0.25f + l * gainLeft) << "frame " << k;
                ASSERT_EQ(right[static_cast<size_t>(k)], 0.25f + r * gainRight) << "frame " << k;
                if (k == c.blockFrames - 1) {
                    EXPECT_EQ(block.lastLeft, l);
                    EXPECT_EQ(block.lastRight, r);
                }
            }
            EXPECT_EQ(block.position, frames.position);
            // The smoother ends at the gains, through the block end's flush of denormals.
            EXPECT_EQ(smoother.left, (gainLeft + 1.0f) - 1.0f);
            EXPECT_EQ(smoother.right, (gainRight + 1.0f) - 1.0f);
        }
    }
}

// A crossfade at or beyond the loop's length would make the wrap step 0 or negative; large
// steps would read past the data at a ping-pong turn or below a loop start of 0. The data here
// is exactly frames + 4 long, so a read outside it is caught by the address sanitizer.
TEST(LoopingSampleReader, CrossfadesBeyondTheLoopAndLargeStepsStayInsideTheData) {
    const SampleBlockRenderer renderers[] = {&renderLoop,     &renderLoopLinear,     &renderLoopEqualPower,
                                             &renderPingPong, &renderPingPongLinear, &renderPingPongEqualPower};
    for (SampleBlockRenderer renderer : renderers) {
        for (bool reverse : {false, true}) {
            for (double step : {1.0, 7.5, 40.0}) {
                for (int32_t loopStart : {0, 100}) {
                    Ramp ramp(120);
                    LoopingSampleReader& r = ramp.reader;
                    r.loopStart = loopStart;
                    r.loopEnd = loopStart == 0 ? 10 : 119;
                    r.crossfadeLength = 50;  // beyond the loop
                    r.crossfadeInverse = 1.0f / 50.0f;
                    r.crossfadeShape = renderer == &renderLoopEqualPower || renderer == &renderPingPongEqualPower ? 2 : 1;
                    r.reverse = reverse;
                    r.step = step;
                    r.position = loopStart + 3.0;
                    const Rendered out = render(r, renderer, 2000);
                    EXPECT_TRUE(out.result);
                    // Every read lies in the ramp 0 .. 123; an equal-power blend of two such
                    // values reaches at most sqrt(2) times the larger.
                    for (float v : out.left)
                        ASSERT_TRUE(std::isfinite(v) && v >= 0.0f && v <= 123.0f * 1.42f) << v;
                    EXPECT_TRUE(std::isfinite(r.position));
                }
            }
        }
    }
    // A one-shot read with a huge step ends; a position that is not a number reads frame 0.
    Ramp ramp(100);
    ramp.reader.step = 1e9;
    EXPECT_FALSE(render(ramp.reader, &renderOneShot, 4).result);
    ramp.reader.position = std::nan("");
    ramp.reader.step = 1.0;
    ramp.reader.loopEnd = 50;
    EXPECT_TRUE(render(ramp.reader, &renderLoop, 4).result);
}

// The writing renderers: over a buffer of garbage they leave exactly what the adding renderers
// leave in a zeroed buffer (every frame written; silence after a one-shot's end and without
// data), with the same result, position, direction, smoother and last values. The scaled loop
// renderers add what was written times their outer gains, to the bit.
TEST(LoopingSampleReader, AWritingRendererLeavesWhatTheAddingOneAddsToSilence) {
    struct Run {
        const char* name;
        int32_t mode, crossfade, shape;
        bool reverse;
        double position, step;
        float coefficient;
        bool data;
    };
    const Run cases[] = {
        {"loop, constant gains", 0, 0, 0, false, 3.5, 0.731, 0.0f, true},
        {"loop, smoothed gains", 0, 0, 0, false, 3.5, 1.37, 0.5f, true},
        {"loop, reverse", 0, 0, 0, true, 150.25, 2.1, 0.0f, true},
        {"loop, linear crossfade", 0, 30, 1, false, 100.0, 1.13, 0.0f, true},
        {"loop, equal-power crossfade", 0, 30, 2, false, 100.0, 0.91, 0.0f, true},
        {"ping-pong", 1, 0, 0, false, 150.0, 1.7, 0.0f, true},
        {"ping-pong, linear crossfade", 1, 20, 1, true, 60.0, 2.3, 0.5f, true},
        {"one-shot, ending inside the block", 2, 0, 0, false, 150.0, 1.5, 0.0f, true},
        {"one-shot, reverse", 2, 0, 0, true, 30.0, 0.9, 0.5f, true},
        {"no data", 0, 0, 0, false, 0.0, 1.0, 0.0f, false},
    };
    for (const Run& c : cases) {
        for (bool stereo : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (stereo ? ", stereo" : ", mono"));
            std::vector<float> wave(static_cast<size_t>(204 * (stereo ? 2 : 1)));
            for (size_t i = 0; i < wave.size(); ++i)
                wave[i] = static_cast<float>(std::sin(0.37 * static_cast<double>(i)));
            LoopingSampleReader adding;
            adding.data = c.data ? wave.data() : nullptr;
            adding.frames = 200;
            adding.stereo = stereo;
            adding.loopStart = 20;
            adding.loopEnd = 180;
            adding.crossfadeShape = c.shape;
            adding.crossfadeLength = c.crossfade;
            adding.crossfadeInverse = c.crossfade > 0 ? 1.0f / static_cast<float>(c.crossfade) : 1.0f;
            adding.reverse = c.reverse;
            adding.position = c.position;
            adding.step = c.step;
            LoopingSampleReader writing = adding;
            LoopingSampleReader scaling = adding;
            constexpr int32_t kFrames = 150;
            std::vector<float> addLeft(kFrames, 0.0f), addRight(kFrames, 0.0f);
            std::vector<float> writeLeft(kFrames, 1e30f), writeRight(kFrames, -7.0f);
            LevelSmoother addSmoother{c.coefficient, 0.2f, 0.9f};
            LevelSmoother writeSmoother = addSmoother;
            const bool added = selectSampleRenderer(c.mode, adding)(adding, addLeft.data(), addRight.data(), addSmoother,
                                                                    kFrames, 0.8125f, 0.3f);
            const bool written = selectSampleRenderer(c.mode, writing, BlockOutput::replace)(
                writing, writeLeft.data(), writeRight.data(), writeSmoother, kFrames, 0.8125f, 0.3f);
            EXPECT_EQ(written, added);
            for (size_t k = 0; k < kFrames; ++k) {
                ASSERT_EQ(writeLeft[k], addLeft[k]) << "frame " << k;
                ASSERT_EQ(writeRight[k], addRight[k]) << "frame " << k;
            }
            EXPECT_EQ(writing.position, adding.position);
            EXPECT_EQ(writing.reverse, adding.reverse);
            EXPECT_EQ(writeSmoother.left, addSmoother.left);
            EXPECT_EQ(writeSmoother.right, addSmoother.right);
            EXPECT_EQ(writing.lastLeft, adding.lastLeft);
            EXPECT_EQ(writing.lastRight, adding.lastRight);

            const ScaledBlockRenderer scaledRenderer = selectScaledSampleRenderer(c.mode, scaling);
            if (c.mode != 0) {
                EXPECT_EQ(scaledRenderer, nullptr);
                continue;
            }
            ASSERT_NE(scaledRenderer, nullptr);
            const float outerLeft = 0.61f, outerRight = 1.7f;
            std::vector<float> scaledLeft(kFrames, 0.25f), scaledRight(kFrames, -0.5f);
            LevelSmoother scaledSmoother{c.coefficient, 0.2f, 0.9f};
            EXPECT_EQ(scaledRenderer(scaling, scaledLeft.data(), scaledRight.data(), scaledSmoother, kFrames, 0.8125f,
                                     0.3f, outerLeft, outerRight),
                      added);
            for (size_t k = 0; k < kFrames; ++k) {
                ASSERT_EQ(scaledLeft[k], 0.25f + writeLeft[k] * outerLeft) << "frame " << k;
                ASSERT_EQ(scaledRight[k], -0.5f + writeRight[k] * outerRight) << "frame " << k;
            }
            EXPECT_EQ(scaling.position, adding.position);
            EXPECT_EQ(scaledSmoother.left, addSmoother.left);
            EXPECT_EQ(scaling.lastLeft, adding.lastLeft);
        }
    }
}

} // namespace

} // namespace ZORV_TEST_FILE
