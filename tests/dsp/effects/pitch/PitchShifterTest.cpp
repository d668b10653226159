// The multi-mode pitch shifter on its own: the unshifted two-sample window, the mix ends, the
// transposition of a sawtooth in every mode, the mode-change fade around three idle calls, the
// reverb lock of an embedding owner, the tail, the period detector and the lines allocated once
// per sample rate.
#include "dsp/effects/pitch/PitchShifter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "tests/support/AllocationCounter.h"
#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::LibraryEffectRig;
using zorv::test::StereoSignal;

namespace {

constexpr float kShifterRate = 44100.0f;
constexpr int kFadeSamples = 441; // 10 ms

zorv::test::StereoSignal sawtooth(size_t frames, double hz, float amplitude, double rate) {
    StereoSignal s(frames);
    for (size_t i = 0; i < frames; ++i) {
        const double phase = std::fmod(hz * static_cast<double>(i) / rate, 1.0);
        s.left[i] = s.right[i] = amplitude * static_cast<float>(2.0 * phase - 1.0);
    }
    return s;
}

StereoSignal constant(size_t frames, float value) {
    StereoSignal s(frames);
    std::fill(s.left.begin(), s.left.end(), value);
    std::fill(s.right.begin(), s.right.end(), value);
    return s;
}

float modeValue(int mode) {
    return static_cast<float>(mode) / 4.0f;
}

// Renders one in-place block with the caller's status word.
void renderBlock(PitchShifter& effect, std::vector<float>& left, std::vector<float>& right, uint64_t& status) {
    float* io[2] = {left.data(), right.data()};
    effect.process(io, io, static_cast<int>(left.size()), &status, 0);
}

} // namespace

TEST(PitchShifterSignal, UnshiftedWetIsTheTwoSampleWindowAndTheMixEndsAreExact) {
    const StereoSignal noise = StereoSignal::noise(4096, 0.8f);
    for (const float rate : {44100.0f, 96000.0f}) {
        // Shifted first, then prepared again at 0 semitones: prepare resets the taps.
        LibraryEffectRig<PitchShifter> wet(rate);
        wet.set(PitchShifter::kShift, 0.8f);
        wet.prepare();
        wet.run(noise, 100);
        wet.set(PitchShifter::kShift, 0.5f);
        wet.prepare();
        ASSERT_FLOAT_EQ(wet.effect.rateOffsetTarget(), 0.0f);
        const StereoSignal shifted = wet.run(noise, 100);
        // Gain 2 of the window times the wet gain 0.5 at full mix: 0.75 x[n] + 0.25 x[n − 1].
        for (size_t n = 0; n < noise.frames(); ++n) {
            const float previousLeft = n > 0 ? noise.left[n - 1] : 0.0f;
            const float previousRight = n > 0 ? noise.right[n - 1] : 0.0f;
            ASSERT_NEAR(shifted.left[n], 0.75f * noise.left[n] + 0.25f * previousLeft, 2e-6f) << rate << " " << n;
            ASSERT_NEAR(shifted.right[n], 0.75f * noise.right[n] + 0.25f * previousRight, 2e-6f) << rate << " " << n;
        }
    }

    LibraryEffectRig<PitchShifter> dry(kShifterRate);
    dry.set(PitchShifter::kShift, 0.75f);
    dry.set(PitchShifter::kMix, 0.0f);
    dry.prepare();
    const StereoSignal passed = dry.run(noise, 100);
    EXPECT_EQ(passed.left, noise.left);
    EXPECT_EQ(passed.right, noise.right);
}

TEST(PitchShifterSignal, ShiftEndsGiveTheirRateOffsets) {
    struct Case {
        float shift;
        float offset;
    };
    for (const Case c : {Case{0.5f, 0.0f}, Case{1.0f, 3.0f}, Case{0.0f, -0.75f}, Case{0.75f, 1.0f}}) {
        PitchShifter effect(nullptr, nullptr);
        effect.setParameter(PitchShifter::kShift, c.shift);
        EXPECT_NEAR(effect.rateOffsetTarget(), c.offset, 1e-5f) << c.shift;
    }
}

TEST(PitchShifterSignal, OctavesAndFifthsOfASawtoothLandInEveryMode) {
    // Cents from the shifted pitch, per mode, an octave down and a fifth, an octave and an
    // octave and a fifth up. The splices keep whole detected periods, also where the next period
    // no longer fits the line ("Beats" an octave up: its 10 ms line holds two 4.5 ms periods but
    // not the splice's usual reach; "Chords" at +19): there the crossfade is shortened instead.
    struct Case {
        int mode;
        double downCents;
        double upCents;
    };
    const Case cases[] = {{PitchShifter::kVocal, 10.0, 10.0},
                          {PitchShifter::kBass, 10.0, 10.0},
                          {PitchShifter::kBeats, 10.0, 10.0},
                          {PitchShifter::kChords, 10.0, 10.0},
                          {PitchShifter::kTextures, 10.0, 10.0}};
    const StereoSignal saw = sawtooth(static_cast<size_t>(1.5 * kShifterRate), 220.0, 0.5f, kShifterRate);
    for (const Case& c : cases)
        for (const int semitones : {-12, 7, 12, 19}) {
            LibraryEffectRig<PitchShifter> rig(kShifterRate);
            rig.set(PitchShifter::kMode, modeValue(c.mode));
            rig.set(PitchShifter::kShift, static_cast<float>(semitones) / 48.0f + 0.5f);
            rig.prepare();
            const StereoSignal out = rig.run(saw, 256);
            const double expected = 220.0 * std::exp2(semitones / 12.0);
            const double hz = zorv::test::pitchOf(out.left, static_cast<size_t>(kShifterRate),
                                                  static_cast<size_t>(0.5 * kShifterRate), kShifterRate);
            EXPECT_NEAR(1200.0 * std::log2(hz / expected), 0.0, semitones < 0 ? c.downCents : c.upCents)
                << "mode " << c.mode << " " << semitones;
        }
}

TEST(PitchShifterModeChange, FadesOutWaitsForTheThirdIdleAndFadesIn) {
    // Mix 0 passes the input scaled by the fade gain alone: a constant 1 shows the fade.
    LibraryEffectRig<PitchShifter> rig(kShifterRate);
    rig.set(PitchShifter::kMix, 0.0f);
    rig.prepare();
    rig.set(PitchShifter::kMode, modeValue(PitchShifter::kTextures));
    const StereoSignal fadeOut = rig.run(constant(1024, 1.0f), 64);
    EXPECT_NEAR(fadeOut.left[219], 0.5f, 0.01f);
    EXPECT_GT(fadeOut.left[kFadeSamples - 3], 0.0f);
    EXPECT_EQ(zorv::test::peakOf(fadeOut.left, kFadeSamples + 1), 0.0f);
    EXPECT_EQ(rig.effect.modeChangeState(), PitchShifter::kWaiting);

    // Without idle it stays silent; two idle calls are not enough.
    EXPECT_EQ(zorv::test::peakOf(rig.run(constant(44100, 1.0f), 64).left), 0.0f);
    rig.effect.idle();
    rig.effect.idle();
    EXPECT_EQ(zorv::test::peakOf(rig.run(constant(640, 1.0f), 64).left), 0.0f);
    EXPECT_EQ(rig.effect.lineLength(), static_cast<int>(0.04f * kShifterRate));

    rig.effect.idle();
    EXPECT_EQ(rig.effect.modeChangeState(), PitchShifter::kReconfigured);
    const StereoSignal fadeIn = rig.run(constant(1024, 1.0f), 64);
    EXPECT_EQ(rig.effect.lineLength(), static_cast<int>(0.12f * kShifterRate));
    EXPECT_NEAR(fadeIn.left[0], 1.0f / kFadeSamples, 1e-6f);
    EXPECT_NEAR(fadeIn.left[219], 0.5f, 0.01f);
    EXPECT_LT(fadeIn.left[kFadeSamples - 3], 1.0f);
    EXPECT_EQ(fadeIn.left[kFadeSamples + 1], 1.0f);
    EXPECT_EQ(fadeIn.left.back(), 1.0f);
    EXPECT_EQ(rig.effect.modeChangeState(), PitchShifter::kSteady);
    EXPECT_EQ(rig.effect.appliedMode(), PitchShifter::kTextures);
}

// An owner that embeds two shifters as the library's animated reverb does: its own stream and
// status words, in-place blocks, the reverb mode by property and idle from its own idle.
TEST(PitchShifterModeChange, AnEmbeddingOwnerLocksTheReverbMode) {
    xrStreamInfo stream;
    stream.setSampleRate(kShifterRate);
    stream.blockSize = 128;
    PitchShifter shifters[2] = {PitchShifter(nullptr, &stream), PitchShifter(nullptr, &stream)};
    uint64_t status[2] = {0, 0};
    std::vector<float> left(128), right(128);
    const auto ownerBlocks = [&](int blocks) {
        for (int b = 0; b < blocks; ++b)
            for (int k = 0; k < 2; ++k) {
                std::fill(left.begin(), left.end(), 0.5f);
                std::fill(right.begin(), right.end(), 0.5f);
                renderBlock(shifters[k], left, right, status[k]);
            }
    };
    const auto ownerIdle = [&] {
        for (PitchShifter& s : shifters)
            s.idle();
    };
    for (PitchShifter& s : shifters) {
        s.prepare(&stream);
        s.setParameter(PitchShifter::kShift, 7.0f / 48.0f + 0.5f);
        EXPECT_TRUE(s.setProperty(static_cast<uint64_t>(fourCharCode("revb")), nullptr, 0));
        EXPECT_FALSE(s.setProperty(static_cast<uint64_t>(fourCharCode("ltcy")), nullptr, 0));
    }
    ownerBlocks(8);
    for (int i = 0; i < 3; ++i)
        ownerIdle();
    ownerBlocks(8);
    const int reverbLength = static_cast<int>(0.12f * kShifterRate);
    for (const PitchShifter& s : shifters) {
        EXPECT_EQ(s.appliedMode(), PitchShifter::kReverb);
        EXPECT_EQ(s.lineLength(), reverbLength);
        EXPECT_EQ(s.modeChangeState(), PitchShifter::kSteady);
    }

    // "Mode" is ignored while locked; 'nrvb' alone stays in the reverb mode.
    shifters[0].setParameter(PitchShifter::kMode, modeValue(PitchShifter::kBeats));
    ownerBlocks(8);
    EXPECT_EQ(shifters[0].modeChangeState(), PitchShifter::kSteady);
    EXPECT_TRUE(shifters[0].setProperty(static_cast<uint64_t>(fourCharCode("nrvb")), nullptr, 0));
    ownerBlocks(8);
    EXPECT_EQ(shifters[0].modeChangeState(), PitchShifter::kSteady);
    EXPECT_EQ(shifters[0].appliedMode(), PitchShifter::kReverb);
    EXPECT_EQ(shifters[0].lineLength(), reverbLength);

    // Back to a user mode: "Mode" set again after 'nrvb'.
    shifters[0].setParameter(PitchShifter::kMode, modeValue(PitchShifter::kBeats));
    ownerBlocks(8);
    for (int i = 0; i < 3; ++i)
        ownerIdle();
    ownerBlocks(8);
    EXPECT_EQ(shifters[0].lineLength(), static_cast<int>(0.01f * kShifterRate));
    EXPECT_EQ(shifters[1].lineLength(), reverbLength);
}

TEST(PitchShifterTail, OutputRunsForTheLineLengthThenTurnsSilent) {
    LibraryEffectRig<PitchShifter> rig(kShifterRate);
    rig.set(PitchShifter::kShift, 0.75f);
    rig.prepare();
    rig.run(sawtooth(8192, 220.0, 0.5f, kShifterRate), 64);
    const int lineLength = rig.effect.lineLength();
    ASSERT_EQ(lineLength, static_cast<int>(0.04f * kShifterRate));
    std::vector<float> left(64), right(64);
    int processed = 0;
    uint64_t status = kInputSilent;
    for (int block = 0; block < 100; ++block) {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        renderBlock(rig.effect, left, right, status);
        if ((status & kOutputSilent) != 0)
            break;
        processed += 64;
    }
    EXPECT_NE(status & kOutputSilent, 0u);
    EXPECT_LE(processed, lineLength);
    EXPECT_GT(processed, lineLength - 64);
    // A call of no frames keeps the same protocol: still silent while flagged so, and input
    // present clears the flag.
    std::vector<float> none;
    status = kInputSilent;
    renderBlock(rig.effect, none, none, status);
    EXPECT_NE(status & kOutputSilent, 0u);
    status = kOutputSilent;
    renderBlock(rig.effect, none, none, status);
    EXPECT_EQ(status & kOutputSilent, 0u);
    // Sound again clears the flag.
    status = 0;
    renderBlock(rig.effect, left, right, status);
    EXPECT_EQ(status & kOutputSilent, 0u);
}

TEST(PitchShifterDetector, StartsAtFiveHundredAndIgnoresCrossingsWithinTwoMilliseconds) {
    LibraryEffectRig<PitchShifter> rig(kShifterRate);
    EXPECT_EQ(rig.effect.detectedPeriod(), 500.0f);
    rig.run(StereoSignal::sine(22050, 220.0, 0.5f, kShifterRate), 64);
    EXPECT_NEAR(rig.effect.detectedPeriod(), kShifterRate / 220.0f, 0.5f);

    // 1 kHz crosses every 44.1 samples; only every third crossing is 2 ms (88.2 samples) past
    // the last one taken.
    rig.prepare();
    rig.run(StereoSignal::sine(22050, 1000.0, 0.5f, kShifterRate), 64);
    EXPECT_NEAR(rig.effect.detectedPeriod(), 3.0f * kShifterRate / 1000.0f, 0.5f);
}

TEST(PitchShifterLines, AllocatedOncePerRateAtTheLongestLength) {
    LibraryEffectRig<PitchShifter> rig(kShifterRate);
    EXPECT_EQ(rig.effect.allocatedLineFloats(), static_cast<size_t>(PitchShifter::lineCapacity(kShifterRate)));
    EXPECT_EQ(PitchShifter::lineCapacity(kShifterRate), static_cast<int>(0.12f * kShifterRate) + 3);
    // Every mode prepared, then left for another through the idle calls.
    std::vector<float> left(64, 0.25f), right(64, 0.25f);
    float* io[2] = {left.data(), right.data()};
    uint64_t status = 0;
    {
        zorv::test::ScopedAllocationCounter allocations;
        for (int mode = PitchShifter::kVocal; mode <= PitchShifter::kTextures; ++mode) {
            rig.set(PitchShifter::kMode, modeValue(mode));
            rig.prepare();
            rig.set(PitchShifter::kMode, modeValue((mode + 2) % 5));
            for (int block = 0; block < 16; ++block)
                rig.effect.process(io, io, 64, &status, 0);
            for (int i = 0; i < 3; ++i)
                rig.effect.idle();
            for (int block = 0; block < 16; ++block)
                rig.effect.process(io, io, 64, &status, 0);
            EXPECT_EQ(rig.effect.lineLength(),
                      static_cast<int>(
                          std::array<float, 5>{0.04f, 0.04f, 0.01f, 0.08f, 0.12f}[static_cast<size_t>((mode + 2) % 5)] *
                          kShifterRate));
        }
        rig.effect.setProperty(static_cast<uint64_t>(fourCharCode("revb")), nullptr, 0);
        rig.prepare();
        EXPECT_EQ(allocations.count(), 0u);
    }
    rig.stream.setSampleRate(96000.0f);
    rig.prepare();
    EXPECT_EQ(rig.effect.allocatedLineFloats(), static_cast<size_t>(PitchShifter::lineCapacity(96000.0f)));

    // A rate without a usable line passes the input.
    rig.stream.setSampleRate(100.0f);
    rig.prepare();
    const StereoSignal in = StereoSignal::noise(256, 0.5f);
    EXPECT_EQ(rig.run(in, 64).left, in.left);
}

} // namespace ZORV_TEST_FILE
