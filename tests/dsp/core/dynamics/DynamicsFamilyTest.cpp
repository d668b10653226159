// What every dynamics effect of the library shares: each row's index is its position in the table,
// and a parameter the base refuses (an index outside the table, a value that is not finite)
// changes nothing the effect renders: a twin that never saw it renders the same samples.
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "dsp/core/base/Q6StreamInfo.h"
#include "dsp/core/dynamics/Compressor.h"
#include "dsp/core/dynamics/DeEsser.h"
#include "dsp/core/dynamics/Dyn3Compressor.h"
#include "dsp/core/dynamics/Expander.h"
#include "dsp/core/dynamics/Gate.h"
#include "dsp/core/dynamics/Maximizer.h"
#include "dsp/core/dynamics/NoiseGate.h"
#include "dsp/core/dynamics/Pumper.h"
#include "dsp/core/dynamics/SafetyLimiter.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

namespace {

constexpr int kBlock = 64;

struct Family {
    const char* name;
    std::unique_ptr<xrDSP> (*make)(xrStreamInfo* stream);
};

template <class T>
std::unique_ptr<xrDSP> make(xrStreamInfo* stream) {
    auto effect = std::make_unique<T>(nullptr, nullptr);
    effect->prepare(stream);
    return effect;
}

const Family kFamily[] = {
    {"Compressor", make<Compressor>}, {"DeEsser", make<DeEsser>},         {"Dyn3Compressor", make<Dyn3Compressor>},
    {"Expander", make<Expander>},     {"Gate", make<Gate>},               {"Maximizer", make<Maximizer>},
    {"NoiseGate", make<NoiseGate>},   {"Pumper", make<Pumper>},           {"SafetyLimiter", make<SafetyLimiter>},
};

// Eight blocks of a loud 440 Hz tone (the compressors and limiters work on it).
std::vector<float> render(xrDSP& effect) {
    std::vector<float> out;
    std::vector<float> left(kBlock), right(kBlock);
    float* io[2] = {left.data(), right.data()};
    for (int block = 0; block < 8; ++block) {
        for (int i = 0; i < kBlock; ++i)
            left[static_cast<size_t>(i)] = right[static_cast<size_t>(i)] =
                1.5f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * (block * kBlock + i) / 44100.0));
        uint64_t status = 0;
        effect.process(io, io, kBlock, &status, 0);
        out.insert(out.end(), left.begin(), left.end());
    }
    return out;
}

} // namespace

TEST(DynamicsFamilyTest, RowsCarryTheirPositionAsIndex) {
    xrStreamInfo stream;
    stream.blockSize = kBlock;
    for (const Family& f : kFamily) {
        const auto effect = f.make(&stream);
        for (int64_t i = 0; i < effect->getCount(1); ++i) {
            const xrParameterEntry* row = effect->getParameterInfo(i);
            ASSERT_NE(nullptr, row) << f.name << " " << i;
            EXPECT_EQ(i, row->index) << f.name << " " << row->id;
        }
    }
}

TEST(DynamicsFamilyTest, RefusedParametersChangeNothing) {
    xrStreamInfo stream;
    stream.blockSize = kBlock;
    for (const Family& f : kFamily) {
        const auto twin = f.make(&stream);
        const auto effect = f.make(&stream);
        const int64_t count = effect->getCount(1);
        for (int64_t i = 0; i < count; ++i)
            for (const float bad : {NAN, INFINITY, -INFINITY})
                effect->setParameter(i, bad);
        effect->setParameter(-1, 0.3f);
        effect->setParameter(count, 0.3f);
        const std::vector<float> expected = render(*twin);
        const std::vector<float> got = render(*effect);
        ASSERT_EQ(expected.size(), got.size());
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(expected[i], got[i]) << f.name << " at " << i;
    }
}

} // namespace ZORV_TEST_FILE
