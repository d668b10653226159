#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/base/Q6Processor.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

namespace {

const xrParameterTypeFloat kPlain("%.2f", nullptr, 0, 0, true, 0.0f, 1.0f);

// Five rows, three listed; "Ratio" is row 3.
const xrParameterEntry kRows[] = {
    {"Mode", "Mode", &kPlain, nullptr, 0, 0, 0.1f, 2},   {"Gain", "Gain", &kPlain, nullptr, 1, 0, 0.2f, 0},
    {"Knee", "Knee", &kPlain, nullptr, 2, 0, 0.3f, 0},   {"Ratio", "Ratio", &kPlain, nullptr, 3, 0, 0.4f, 0},
    {"Punch", "Punch", &kPlain, nullptr, 4, fourCharCode("butn"), 0.5f, 0},
};

struct Recorder : xrObserver {
    std::vector<std::pair<int, int64_t>>* events;
    explicit Recorder(std::vector<std::pair<int, int64_t>>* sink) : events(sink) {}
    void notify(xrDSP*, int event, int64_t index, const void*, int64_t, float) override {
        events->emplace_back(event, index);
    }
};

// Row 1 reports a different default than the static table, as a state-dependent row would.
const xrParameterEntry kAdjusted = {"Gain", "Gain", &kPlain, nullptr, 1, 0, 0.9f, 0};
struct AdjustingProcessor : xrDSP {
    AdjustingProcessor() : xrDSP(nullptr, nullptr) { setParameterTable(kRows, 3, 5); }
    const xrParameterEntry* getParameterInfo(int64_t index) const noexcept override {
        return index == 1 ? &kAdjusted : xrDSP::getParameterInfo(index);
    }
};

} // namespace

TEST(Q6ProcessorTest, TableCountsSearchAndDefaults) {
    AdjustingProcessor dsp;
    EXPECT_EQ(3, dsp.getCount(0));
    EXPECT_EQ(5, dsp.getCount(1));
    EXPECT_FLOAT_EQ(0.9f, dsp.getParameter(1)); // registration reads the adjusted rows
    EXPECT_FLOAT_EQ(0.5f, dsp.getParameter(4)); // unlisted rows are full parameters
    EXPECT_EQ(4, dsp.findParameter("Punch", 0));
    EXPECT_EQ(3, dsp.findParameter("Ratio", 5));
    EXPECT_EQ(3, dsp.findParameter("Ratio", 4)); // wraps around to the start
    EXPECT_EQ(3, dsp.findParameter("Ratio", -1));
    EXPECT_EQ(-1, dsp.findParameter(nullptr, 0));
    EXPECT_EQ(-1, dsp.findParameter("ratio", 0));
    EXPECT_EQ(fourCharCode("butn"), dsp.getParameterGroup(4));
    dsp.loadDefaults(); // static defaults, not the adjusted row
    EXPECT_FLOAT_EQ(0.2f, dsp.getParameter(1));
    dsp.setParameter(0, 0.7f);
    dsp.setParameterTable(kRows, 3, 5); // keeps the array, rewrites the defaults
    EXPECT_FLOAT_EQ(0.1f, dsp.getParameter(0));
}

TEST(Q6ProcessorTest, ObserverHearsSetsAndRelease) {
    std::vector<std::pair<int, int64_t>> events;
    auto* dsp = new AdjustingProcessor;
    dsp->setObserver(new Recorder(&events));
    dsp->setParameter(2, 0.25f);
    dsp->release();
    ASSERT_EQ(2u, events.size());
    EXPECT_EQ(std::make_pair(1, int64_t{2}), events[0]);
    EXPECT_EQ(std::make_pair(0, int64_t{-1}), events[1]);
}

// Hosts and scripts pass indices and values through unchecked: nothing outside the value array
// is read or written, and a value that is not finite never reaches the array or the observer.
TEST(Q6ProcessorTest, IndicesOutsideTheValuesAndNonFiniteValuesAreIgnored) {
    std::vector<std::pair<int, int64_t>> events;
    AdjustingProcessor dsp;
    dsp.setObserver(new Recorder(&events));
    for (const int64_t index : {int64_t{-1}, int64_t{5}, int64_t{1} << 40}) {
        dsp.setParameter(index, 0.7f);
        EXPECT_EQ(0.0f, dsp.getParameter(index)) << index;
        EXPECT_EQ(nullptr, dsp.getParameterInfo(index)) << index;
    }
    for (const float bad : {NAN, INFINITY, -INFINITY})
        dsp.setParameter(3, bad);
    EXPECT_FLOAT_EQ(0.4f, dsp.getParameter(3));
    EXPECT_TRUE(events.empty());
    // Hidden rows (past the listed three, inside the five values) stay reachable.
    dsp.setParameter(4, 0.25f);
    EXPECT_FLOAT_EQ(0.25f, dsp.getParameter(4));
    ASSERT_NE(nullptr, dsp.getParameterInfo(4));
    EXPECT_STREQ("Punch", dsp.getParameterInfo(4)->id);
    EXPECT_EQ(1u, events.size());
    // Without a table nothing is stored and nothing is described.
    xrDSP bare(nullptr, nullptr);
    bare.setParameter(0, 0.5f);
    EXPECT_EQ(0.0f, bare.getParameter(0));
    EXPECT_EQ(nullptr, bare.getParameterInfo(0));
}

TEST(Q6ProcessorTest, BaseProcessClearsSixChannelsOnStatusFour) {
    xrStreamInfo stream;
    stream.numOutputs = 8;
    xrDSP dsp(nullptr, &stream);
    std::vector<std::vector<float>> channels(8, std::vector<float>(16, 1.0f));
    float* outputs[8];
    for (int c = 0; c < 8; ++c)
        outputs[c] = channels[static_cast<std::size_t>(c)].data();
    uint64_t status = 0;
    dsp.process(nullptr, outputs, 8, &status, 4);
    EXPECT_FLOAT_EQ(1.0f, channels[0][5]);
    status = 4;
    dsp.process(nullptr, outputs, 8, &status, 4);
    EXPECT_EQ(0u, status);
    for (std::size_t c = 0; c < 8; ++c) {
        EXPECT_FLOAT_EQ(1.0f, channels[c][3]);
        EXPECT_FLOAT_EQ(c < 6 ? 0.0f : 1.0f, channels[c][4]);
        EXPECT_FLOAT_EQ(c < 6 ? 0.0f : 1.0f, channels[c][11]);
        EXPECT_FLOAT_EQ(1.0f, channels[c][12]);
    }
}

TEST(Q6ProcessorTest, StreamTempoFields) {
    xrStreamInfo stream;
    EXPECT_FALSE(stream.setTempo(120.0));
    EXPECT_EQ(0.0, stream.beatsPerSample);
    EXPECT_TRUE(stream.setTempo(60.0));
    EXPECT_DOUBLE_EQ(1.0 / 44100.0, stream.beatsPerSample);
    EXPECT_DOUBLE_EQ(44100.0, stream.samplesPerBeat);
    stream.setTempo(120.0);
    EXPECT_NEAR(0.02, stream.advance(441), 1e-12);
    stream.setSampleRate(0.0f);
    EXPECT_EQ(0.0f, stream.inverseSampleRate);
    EXPECT_EQ(0.0, stream.beatsPerSample);
    EXPECT_EQ(0.0, stream.samplesPerBeat);
}

// A copy takes every field but the two buffers, which stay with the stream that owns them (a
// copied pointer would be released twice).
TEST(Q6ProcessorTest, StreamCopiesLeaveTheBuffersWithTheirOwner) {
    xrStreamInfo owner;
    owner.setSampleRate(48000.0f);
    owner.setTempo(90.0);
    owner.songPosition = 3.5;
    owner.flagA = 1;
    owner.bufferA = new float[4]();
    {
        const xrStreamInfo copy(owner);
        EXPECT_EQ(nullptr, copy.bufferA);
        EXPECT_EQ(48000.0f, copy.sampleRate);
        EXPECT_EQ(owner.beatsPerSample, copy.beatsPerSample);
        EXPECT_EQ(3.5, copy.songPosition);
        EXPECT_EQ(1, copy.flagA);
        xrStreamInfo assigned;
        assigned.bufferB = new float[2]();
        float* own = assigned.bufferB;
        assigned = owner;
        EXPECT_EQ(nullptr, assigned.bufferA);
        EXPECT_EQ(own, assigned.bufferB);
        EXPECT_EQ(90.0, assigned.tempo);
    }
    EXPECT_NE(nullptr, owner.bufferA);
}

TEST(Q6EffectTest, RateFieldsSmoothingAndTail) {
    struct Case {
        float rate;
        int block;
        float smoothing;
        int64_t tail;
    };
    const Case cases[] = {{44100.0f, 4096, 1.0f / 4096.0f, 8820},
                          {44100.0f, 512, 32.0f / 44100.0f, 8820},
                          {48000.0f, 32, 1.0f / 1500.0f, 9600}};
    for (const Case& c : cases) {
        xrStreamInfo stream;
        stream.setSampleRate(c.rate);
        stream.blockSize = c.block;
        Q6Effect effect(nullptr, &stream);
        EXPECT_FLOAT_EQ(c.smoothing, effect.getSmoothingCoefficient()) << c.block;
        EXPECT_EQ(c.tail, effect.getTailLength());
        EXPECT_EQ(&stream, effect.getStream());
    }
    xrStreamInfo stream;
    Q6Effect effect(nullptr, &stream);
    EXPECT_TRUE(effect.prepare(nullptr)); // keeps the rate fields and the stream
    EXPECT_FLOAT_EQ(44100.0f, effect.getSampleRate());
    EXPECT_EQ(&stream, effect.getStream());
    EXPECT_EQ(0, effect.getTailCounter());
}

TEST(Q6EffectTest, OnePoleCoefficientAndSilenceTest) {
    EXPECT_EQ(0.0f, onePoleCoefficient(0.0f));
    EXPECT_NEAR(0.469f, onePoleCoefficient(0.1f), 0.0005f);
    EXPECT_NEAR(0.001424f, onePoleCoefficient(10.0f / 44100.0f), 0.000001f);
    // Up to half the rate the polynomial's own value; past it (where at about 0.73 the polynomial
    // passes 2, an unstable one-pole) half the rate's: 20 kHz at 32, 22.05 and 16 kHz, and past
    // the rate.
    const float held = onePoleCoefficient(0.5f);
    EXPECT_NEAR(0.929f, held, 0.0005f);
    EXPECT_NEAR(0.911f, onePoleCoefficient(0.49f), 0.0005f);
    EXPECT_LT(onePoleCoefficient(0.4999f), held);
    for (const float x : {0.5f, 20000.0f / 32000.0f, 20000.0f / 22050.0f, 20000.0f / 16000.0f, 3.0f})
        EXPECT_EQ(held, onePoleCoefficient(x)) << x;
    std::vector<float> left(8, 0.000001f), right(8, 0.0f);
    float* inputs[2] = {left.data(), right.data()};
    EXPECT_TRUE(isInputSilent(inputs, 8, 0, 2));
    right[5] = -0.0000011f;
    EXPECT_FALSE(isInputSilent(inputs, 8, 0, 2));
    EXPECT_TRUE(isInputSilent(inputs, 8, 0, 0)); // tests the first channel only
    EXPECT_TRUE(isInputSilent(inputs, 0, 0, 2));
}

TEST(Q6EffectTest, SharedTypesAndCutRanges) {
    // The shared low and high cuts at x = 0.5: the geometric middles of their ranges.
    EXPECT_NEAR(141.42f, sharedLowCutType().normalisedToPlain(0.5f), 0.01f);
    EXPECT_NEAR(4472.1f, sharedHighCutType().normalisedToPlain(0.5f), 0.1f);
    EXPECT_NEAR(0.01f, sharedLfoRateType().normalisedToPlain(0.0f), 1e-6f);
    EXPECT_NEAR(10.0f, sharedLfoRateType().normalisedToPlain(1.0f), 1e-4f);
    EXPECT_NEAR(2.0f, std::exp(12.0f * kSemitone), 1e-6f);
}

} // namespace ZORV_TEST_FILE
