/*
 * Checks a rotary-speaker convolution by feeding it impulses, constant fills and silence and
 * reading the delay of the echoes that come out. The fixture registers a synthetic impulse file
 * with a test content parent, then builds and prepares the effect. Its run method processes a
 * signal in place, returns the left channel, and leaves the right channel and the last status word
 * in the fixture for the tests to read.
 */
#include "dsp/effects/utility/ConvolutionLeslie.h"

#include "dsp/core/base/Q6TailProtocol.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/dsp/KeysOrganFixtures.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

constexpr int kLeslieTaps = 32;
constexpr int kLeslieResponses = 8;
// Response n delays by n + 3 samples.
int leslieDelay(int n) {
    // The eight responses get delays 3 to 10, all different and all inside the 32 taps, so the
    // delay of an echo tells which response produced it.
    return n + 3;
}

struct LeslieFixture {
    explicit LeslieFixture(const std::string& file = zorv::test::makeRotaryImpulses(kLeslieTaps, kLeslieResponses,
                                                                                    leslieDelay)) {
        if (!file.empty())
            content.add(ConvolutionLeslie::kImpulsePath, file);
        stream.setSampleRate(44100.0f);
        stream.blockSize = 256;
        leslie = std::make_unique<ConvolutionLeslie>(&content.parent, &stream);
        leslie->prepare(&stream);
    }
    // Runs `input` (left channel; right silent) through in place in blocks of 256.
    std::vector<float> run(const std::vector<float>& input, uint64_t flags = 0) {
        std::vector<float> l = input, r(input.size(), 0.0f);
        for (size_t at = 0; at < l.size(); at += 256) {
            const int n = static_cast<int>(std::min<size_t>(256, l.size() - at));
            float* io[2] = {l.data() + at, r.data() + at};
            // The status word goes in by pointer and may come back changed, so the input flags are
            // set again for each block. After the loop it holds what the last block left.
            status = flags;
            leslie->process(io, io, n, &status, 0);
        }
        right = r;
        return l;
    }
    // The effect is built from pointers to the content parent and the stream; declared before it,
    // both are destroyed after it.
    zorv::test::ContentTestParent content;
    xrStreamInfo stream;
    std::unique_ptr<ConvolutionLeslie> leslie;
    std::vector<float> right;
    uint64_t status = 0;
};

// A delayed-impulse set with one value replaced.
std::string leslieSetWith(double value) {
    zorv::test::wav::WavSpec spec;
    spec.format = 3;
    spec.bits = 32;
    spec.samples.assign(kLeslieTaps * 4, 0.0);
    // The other 127 samples are zero, so this one value decides whether the set is accepted.
    spec.samples[5] = value;
    spec.sampler = true;
    spec.loops.push_back({0, 0, 0, kLeslieTaps - 1, 0, 0});
    return zorv::test::wav::makeWav(spec);
}

TEST(LibraryConvolutionLeslie, WithoutAUsableFileTheOutputsStayAsPassed) {
    struct Case {
        const char* name;
        std::string file;
    };
    const Case cases[] = {
        {"no file", ""},
        {"no loop", zorv::test::makeRotaryImpulses(kLeslieTaps, 4, leslieDelay, 32, 3, 0)},
        {"loop above 1024", zorv::test::makeRotaryImpulses(1100, 2, leslieDelay, 32, 3, 1100)},
        {"loop longer than the file", zorv::test::makeRotaryImpulses(16, 1, leslieDelay, 32, 3, 16)},
        {"16-bit", zorv::test::makeRotaryImpulses(kLeslieTaps, 4, leslieDelay, 16, 1)},
        {"not a number", leslieSetWith(std::nan(""))},
        {"infinite", leslieSetWith(HUGE_VAL)},
        {"far too loud", leslieSetWith(1e6)},
    };
    for (const Case& c : cases) {
        LeslieFixture f(c.file);
        const bool usable = std::string(c.name) == "loop longer than the file";
        if (usable)
            continue; // a loop as long as the file is one whole response: checked below
        EXPECT_FALSE(f.leslie->hasImpulses()) << c.name;
        // A non-zero fill shows up an output that was cleared as well as one that was written.
        std::vector<float> l(64, 7.0f), r(64, 7.0f);
        float* io[2] = {l.data(), r.data()};
        f.leslie->process(io, io, 64, &f.status, 0);
        EXPECT_EQ(std::vector<float>(64, 7.0f), l) << c.name;
        EXPECT_EQ(std::vector<float>(64, 7.0f), r) << c.name;
    }
    LeslieFixture single(zorv::test::makeRotaryImpulses(16, 1, leslieDelay, 32, 3, 16));
    EXPECT_TRUE(single.leslie->hasImpulses());
    EXPECT_EQ(1, single.leslie->getImpulseCount());
}

TEST(LibraryConvolutionLeslie, OutputIsTheDelayedMonoSumAtTheCurrentAngle) {
    LeslieFixture f;
    ASSERT_TRUE(f.leslie->hasImpulses());
    EXPECT_EQ(kLeslieTaps, f.leslie->getTapCount());
    EXPECT_EQ(kLeslieResponses, f.leslie->getImpulseCount());
    // "Speed" 0 holds the angle at response 0.
    f.leslie->setParameter(ConvolutionLeslie::kSpeed, 0.0f);
    std::vector<float> in(1024, 0.0f);
    in[100] = 1.0f;
    const std::vector<float> out = f.run(in);
    for (size_t i = 0; i < out.size(); ++i) {
        // The left output is the dry input plus the echo: 1 at sample 100 and 0.1 at 103. The
        // right input is silent, so the right output is the echo alone.
        const float expected = in[i] + (i == 100u + static_cast<size_t>(leslieDelay(0)) ? 0.1f : 0.0f);
        EXPECT_NEAR(expected, out[i], 1e-4f) << i;
        EXPECT_NEAR(expected - in[i], f.right[i], 1e-4f) << i;
    }
    EXPECT_EQ(0.0f, f.leslie->getRotorPhase());
}

TEST(LibraryConvolutionLeslie, RotorStepsThroughTheResponsesAtTenXSquaredTurns) {
    LeslieFixture f;
    const float x = 0.8f;
    f.leslie->setParameter(ConvolutionLeslie::kSpeed, x);
    // The speed scales with the response count plus one, while the phase wraps at the count. Here
    // that is 9 × 10 × 0.64 = 57.6 responses a second, so one response lasts about 766 samples, or
    // about six impulses.
    const double perSample = (kLeslieResponses + 1) * 10.0 * x * x / 44100.0;
    EXPECT_NEAR(perSample, f.leslie->getRotorSpeed(), 1e-9);
    // An impulse every 128 samples: the delay of its echo names the response in use.
    std::vector<float> in(44100, 0.0f);
    for (size_t at = 0; at + 64 < in.size(); at += 128)
        in[at] = 1.0f;
    const std::vector<float> out = f.run(in);
    int checked = 0, matched = 0;
    for (size_t at = 0; at + 64 < in.size(); at += 128) {
        int delay = -1;
        // The search starts at 1 to skip the dry impulse, and 0.05 is half the echo's height.
        // Without an echo the delay stays −1 and matches nothing.
        for (int d = 1; d < 40; ++d)
            if (std::fabs(out[at + static_cast<size_t>(d)]) > 0.05f)
                delay = d;
        // The + 1 counts the impulse's own sample as already turned. At 768 the phase is 769 ×
        // 0.001306 ≈ 1.004, so response 1 with delay 4 is expected.
        const double phase = std::fmod(perSample * static_cast<double>(at + 1), kLeslieResponses);
        const int expected = leslieDelay(static_cast<int>(phase));
        ++checked;
        matched += delay == expected ? 1 : 0;
    }
    EXPECT_GE(matched, checked - 2); // a step may fall on the sample a response is read
}

TEST(LibraryConvolutionLeslie, SilentTailStillTurnsTheRotor) {
    LeslieFixture f;
    f.leslie->setParameter(ConvolutionLeslie::kSpeed, 1.0f);
    const double perSample = f.leslie->getRotorSpeed();
    const int frames = 44100; // far past the 200 ms tail
    const std::vector<float> out = f.run(std::vector<float>(static_cast<size_t>(frames), 0.0f), kInputSilent);
    EXPECT_EQ(kOutputSilent, f.status & kOutputSilent);
    // At full speed one second covers 90 responses: eleven wraps of 8, leaving a phase near 2. A
    // rotor that stopped with the tail would miss it.
    const double expected = std::fmod(perSample * frames, kLeslieResponses);
    EXPECT_NEAR(expected, f.leslie->getRotorPhase(), 1e-2);
}

} // namespace ZORV_TEST_FILE
