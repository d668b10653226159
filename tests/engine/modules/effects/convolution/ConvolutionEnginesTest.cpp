// Convolution engines: every kind against a double-precision direct convolution for impulses
// from 1 to 40,000 samples in calls of random length; unit impulses, tail trimming, block sizes,
// the two-stage split points, swapped sizes, and silence after a reset.

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "tests/engine/modules/effects/convolution/ConvolutionTestRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using namespace zorv::test::convolution;
using Dvk::Conv::DirectConvolver;
using Dvk::Conv::FftConvolver;
using Dvk::Conv::TwoStageConvolver;

// Runs the convolution engines on seeded impulses and inputs and holds their output to a
// double-precision reference. The EveryEngine tests run once for each kind listed here, so a new
// kind is covered once it is added; each test builds its engine with makeEngine and mostly feeds
// it through runInCalls, whose random call lengths cut across block borders. The tests after them
// use the block classes directly, to check partition counts, rounding of sizes and the points
// where tails begin. init has to succeed before output is compared.
constexpr EngineKind kAllKinds[] = {EngineKind::direct,         EngineKind::fft,
                                    EngineKind::twoStageDirect, EngineKind::twoStageFft,
                                    EngineKind::backgroundDirect, EngineKind::backgroundFft};

// Carries just the kind. Each test makes its own engine, so no audio history passes from one to
// the next.
class EveryEngine : public ::testing::TestWithParam<EngineKind> {};

// The reference of one impulse length, computed once for every engine kind (the same impulse and
// input for each): the direct double-precision sum dominates the test's time.
const std::vector<double>& referenceForLength(size_t length, const std::vector<float>& x,
                                              const std::vector<float>& h) {
    // Keyed by length alone, which holds because the caller derives both seeds from the length;
    // another input of the same length would get the wrong reference. Map entries do not move, so
    // returned references stay valid as more are added.
    static std::map<size_t, std::vector<double>> references;
    auto found = references.find(length);
    if (found == references.end())
        found = references.emplace(length, referenceConvolution(x, h)).first;
    return found->second;
}

TEST_P(EveryEngine, MatchesTheReferenceForImpulsesOfEveryLength) {
    // The default blocks are 64 and 1024. 64 fills one head block and 65 starts a second; 1000
    // stays within the first stage, and 2049 reaches one sample past two tail blocks, where the
    // far tail begins.
    for (size_t length : {size_t{1}, size_t{5}, size_t{64}, size_t{65}, size_t{1000}, size_t{2049}, size_t{9000},
                          size_t{40000}}) {
        const auto seed = static_cast<uint32_t>(length);
        const std::vector<float> h = seededImpulse(length, seed);
        // 3000 samples more than the impulse, so its last sample takes part and the input has both
        // its dense and its sparse section.
        const std::vector<float> x = seededInput(length + 3000, seed + 1);
        auto engine = makeEngine(GetParam());
        ASSERT_TRUE(engine->init(h));
        EXPECT_TRUE(matchesReference(runInCalls(*engine, x, seed + 2, 1000), referenceForLength(length, x, h)))
            << "impulse of " << length;
    }
}

TEST_P(EveryEngine, AUnitImpulseGivesTheInputWithoutDelay) {
    const std::vector<float> unit = {1.0f, 0.0f, 0.0f, 0.0f};
    const std::vector<float> x = seededNoise(5000, 7);
    // With a gain of 1 the time-domain sum returns the input bit for bit, while a transform there
    // and back rounds. Four samples never reach a tail, so the two-stage direct kinds are exact
    // too.
    const bool exact = GetParam() == EngineKind::direct || GetParam() == EngineKind::twoStageDirect ||
                       GetParam() == EngineKind::backgroundDirect;
    // 0 stands for one call with all 5000 samples. Calls of 64 match the head block and end with a
    // short one of 8.
    for (size_t call : {size_t{1}, size_t{64}, size_t{0}}) {
        auto engine = makeEngine(GetParam());
        ASSERT_TRUE(engine->init(unit));
        std::vector<float> y(x.size());
        if (call == 0)
            engine->process(x.data(), y.data(), x.size());
        else
            for (size_t i = 0; i < x.size(); i += call)
                engine->process(x.data() + i, y.data() + i, std::min(call, x.size() - i));
        for (size_t i = 0; i < x.size(); ++i) {
            if (exact)
                ASSERT_EQ(y[i], x[i]) << "call " << call << " sample " << i;
            else
                ASSERT_NEAR(y[i], x[i], 1e-6) << "call " << call << " sample " << i;
        }
    }
}

TEST_P(EveryEngine, AQuietImpulseFailsAndLeavesSilence) {
    auto engine = makeEngine(GetParam());
    // The largest magnitude, 9e-7, lies below the trimming floor of 1e-6, so nothing is left to
    // convolve with, as with the empty impulse.
    EXPECT_FALSE(engine->init({5e-7f, -9e-7f, 0.0f}));
    EXPECT_FALSE(engine->init({}));
    const std::vector<float> x = seededNoise(300, 3);
    // Filled with ones, so an engine that returns without writing its output fails.
    std::vector<float> y(x.size(), 1.0f);
    engine->process(x.data(), y.data(), y.size());
    for (float v : y)
        ASSERT_EQ(v, 0.0f);
}

TEST_P(EveryEngine, SilenceAfterResetKeepingTheImpulseIsExact) {
    const std::vector<float> h = seededImpulse(5000, 11);
    auto engine = makeEngine(GetParam());
    ASSERT_TRUE(engine->init(h));
    // 3333 is no multiple of 64 (52 blocks and 5 samples), so the reset meets a partly filled
    // block.
    const std::vector<float> noise = seededNoise(3333, 12);
    runInCalls(*engine, noise, 13, 500);
    engine->reset(true);
    // Longer than the 5000-sample impulse, so history left in any partition would have time to
    // sound.
    const std::vector<float> silence(8000, 0.0f);
    for (float v : runInCalls(*engine, silence, 14, 700))
        ASSERT_EQ(v, 0.0f);
    // The impulse stays: the engine still convolves.
    EXPECT_TRUE(matchesReference(runInCalls(*engine, noise, 15, 300), referenceConvolution(noise, h)));
}

// The names become part of the test names, where GoogleTest accepts letters and digits but not the
// "?" that kindName returns for an unknown kind.
INSTANTIATE_TEST_SUITE_P(Kinds, EveryEngine, ::testing::ValuesIn(kAllKinds),
                         [](const ::testing::TestParamInfo<EngineKind>& info) { return kindName(info.param); });

TEST(ConvolutionBlocks, TrimsTheQuietTailAndRoundsBlockSizesUp) {
    DirectConvolver direct;
    // Two loud samples and a tail below 1e-6: two partitions of one sample.
    ASSERT_TRUE(direct.init(1, std::vector<float>{0.5f, 0.25f, 9e-7f, -5e-7f, 0.0f}.data(), 5));
    EXPECT_EQ(direct.getSegmentCount(), 2u);
    const std::vector<float> h129 = seededImpulse(129, 5);
    FftConvolver fft;
    // 100 rounds up to 128, and 129 samples then need a second partition for the last one.
    ASSERT_TRUE(fft.init(100, h129.data(), h129.size()));
    EXPECT_EQ(fft.getBlockSize(), 128u);
    EXPECT_EQ(fft.getSegmentCount(), 2u);
    EXPECT_FALSE(fft.init(0, h129.data(), h129.size()));
    EXPECT_FALSE(fft.init(64, nullptr, 10));
    // A failed init also drops the earlier impulse: the two partitions from above are gone.
    EXPECT_EQ(fft.getSegmentCount(), 0u);
}

TEST(ConvolutionBlocks, FftEngineWorksWithTheSmallestBlocks) {
    // A block of 1 splits the impulse into 300 partitions. The size must be kept as asked, not
    // raised to some larger minimum.
    for (size_t block : {size_t{1}, size_t{2}, size_t{8}}) {
        const std::vector<float> h = seededImpulse(300, static_cast<uint32_t>(block));
        const std::vector<float> x = seededNoise(1500, 40);
        SingleStage<FftConvolver> engine(block);
        ASSERT_TRUE(engine.init(h));
        EXPECT_EQ(engine.engine.getBlockSize(), block);
        EXPECT_TRUE(matchesReference(runInCalls(engine, x, 41, 17), referenceConvolution(x, h))) << "B " << block;
    }
}

// An impulse length with the tails it should switch on, for a tail block of 8192.
struct SplitCase {
    size_t length;
    bool nearTail;
    bool farTail;
};

TEST(TwoStageConvolver, AddsTheNearAndFarTailsAtTheirSplitPoints) {
    // The near tail begins beyond one tail block (8192) and the far tail beyond two (16384), so
    // each border is tested at the last length without the tail and the first with it.
    constexpr SplitCase kCases[] = {
        {8192, false, false}, {8193, true, false}, {16384, true, false}, {16385, true, true}};
    for (const SplitCase& c : kCases) {
        // The second pair is swapped; the engine has to take the smaller as head, so both give the
        // same sizes.
        for (auto [head, tail] : {std::pair<size_t, size_t>{128, 8192}, std::pair<size_t, size_t>{8192, 128}}) {
            const std::vector<float> h = seededImpulse(c.length, static_cast<uint32_t>(c.length));
            // The extra 9000 samples exceed one tail block, so even a far tail of a single sample
            // reaches the compared output.
            const std::vector<float> x = seededInput(c.length + 9000, 3);
            TwoStage<TwoStageConvolver<FftConvolver>> engine(head, tail);
            ASSERT_TRUE(engine.init(h));
            EXPECT_EQ(engine.engine.getHeadBlockSize(), 128u);
            EXPECT_EQ(engine.engine.getTailBlockSize(), 8192u);
            EXPECT_EQ(engine.engine.hasNearTail(), c.nearTail) << c.length;
            EXPECT_EQ(engine.engine.hasFarTail(), c.farTail) << c.length;
            EXPECT_TRUE(matchesReference(runInCalls(engine, x, 4, 1000), referenceConvolution(x, h))) << c.length;
        }
    }
}

TEST(TwoStageConvolver, ConvolvesInPlace) {
    const std::vector<float> h = seededImpulse(5000, 21);
    const std::vector<float> x = seededNoise(12000, 22);
    TwoStage<TwoStageConvolver<DirectConvolver>> engine(32, 512);
    ASSERT_TRUE(engine.init(h));
    std::vector<float> buffer = x;
    // Input and output are the same memory, so the engine must take in its samples before
    // overwriting them. Calls of 300 fit neither 32 nor 512 evenly.
    for (size_t i = 0; i < buffer.size(); i += 300)
        engine.process(buffer.data() + i, buffer.data() + i, std::min<size_t>(300, buffer.size() - i));
    // The reference uses x, since buffer no longer holds the input.
    EXPECT_TRUE(matchesReference(buffer, referenceConvolution(x, h)));
}

} // namespace
} // namespace ZORV_TEST_FILE
