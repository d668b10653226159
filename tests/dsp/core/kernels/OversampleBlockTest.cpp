// The block form of the oversampling stages against the per-sample stages: the same output bit
// for bit through a nonlinear operation, at two, four and eight times, in chunks of every size
// (tails shorter than a vector included) and across a reset; the sub-samples reach the
// operation in the per-sample stages' order.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "dsp/core/kernels/OversampleBlock.h"
#include "dsp/core/kernels/Oversampling.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/dsp/FloatBits.h"

namespace ZORV_TEST_FILE {
namespace {

using namespace Halvern::Dsp;
using zorv::test::bitsOf;

float shape(float x) {
    return x * (1.5f - 0.5f * x * x);
}

template <int Levels, typename Stage>
void expectBlockFormIsTheStage() {
    SCOPED_TRACE(Levels);
    using Block = OversampleBlock<Levels>;
    typename Block::State state;
    state.reset();
    Stage stage;
    stage.reset();
    std::mt19937 random(7);
    std::uniform_real_distribution<float> sample(-1.2f, 1.2f);
    std::vector<float> seen;
    const auto record = [&seen](float x) {
        seen.push_back(x);
        return shape(x);
    };
    typename Block::Scratch scratch;
    int64_t frame = 0;
    // Every chunk size once, then again after a reset of both forms.
    for (int pass = 0; pass < 2; ++pass) {
        for (int32_t frames = 0; frames <= Block::kMaxFrames; ++frames) {
            std::vector<float> x(static_cast<size_t>(frames));
            for (float& v : x)
                v = sample(random);
            float* sub = Block::up(state, scratch, x.data(), frames);
            seen.clear();
            std::vector<float> want(static_cast<size_t>(frames));
            for (int32_t i = 0; i < frames; ++i)
                want[static_cast<size_t>(i)] = stage.process(record, x[static_cast<size_t>(i)]);
            ASSERT_EQ(seen.size(), static_cast<size_t>(frames << Levels));
            for (size_t k = 0; k < seen.size(); ++k) {
                ASSERT_EQ(bitsOf(sub[k]), bitsOf(seen[k])) << "sub-sample " << k << " of chunk " << frames;
                sub[k] = shape(sub[k]);
            }
            std::vector<float> y(static_cast<size_t>(frames));
            Block::down(state, scratch, y.data(), frames);
            for (int32_t i = 0; i < frames; ++i, ++frame)
                ASSERT_EQ(bitsOf(y[static_cast<size_t>(i)]), bitsOf(want[static_cast<size_t>(i)]))
                    << "frame " << frame << ", chunk " << frames;
        }
        state.reset();
        stage.reset();
    }
}

TEST(OversampleBlock, IsThePerSampleStageBitForBit) {
    expectBlockFormIsTheStage<1, Oversample2X<float>>();
    expectBlockFormIsTheStage<2, Oversample4X<float>>();
    expectBlockFormIsTheStage<3, Oversample8X<float>>();
}

} // namespace
} // namespace ZORV_TEST_FILE
