// The band-limited step oscillator holds its samples: every kernel type at each oversampling
// factor, free and as a synced slave with FM and the ring product, its bend switched on and off
// (off and back onto the plain ramp's run), through render once a sample and through renderRun
// over stretches, hashed bit for bit against the values the oscillator gave when they were taken.
// A change to the kernels or the decimation that moves one bit of one sample shows here; a change
// meant to move them takes new values with its reason.
#include <cstdint>
#include <gtest/gtest.h>

#include "dsp/core/base/Q6Random.h"
#include "dsp/parts/mod/BlepOscillator.h"
#include "tests/dsp/parts/mod/BlepMasterSample.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/dsp/FloatBits.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

struct BlepGoldenCase {
    int factor, type, subMode, fmMode;
    float rate;
};

void addOutputs(zorv::test::BitsHash& hash, const BlepOutputs& o) {
    for (const float v : {o.main, o.out1, o.out2, o.ring, o.sub, o.noise, o.sine})
        hash.add(v);
}

// A master and a slave that reads its wraps, sub-samples and ring source, over 60 stretches of
// 1..40 samples (render once a sample, or renderRun per stretch), settings moving between them.
void renderBlepCase(const BlepGoldenCase& c, bool run, zorv::test::BitsHash& hash) {
    constexpr int kLanes = BlepOscillator::kMaxOversampling;
    BlepOscillator master, slave;
    master.init(c.factor, 0, 0, 0, false, c.rate, 0.1f, 0.0f, 1, false);
    slave.init(c.factor, c.type, c.subMode, c.fmMode, true, c.rate, 0.6f, 0.0f, 0, true);
    slave.setSyncThreshold(0.3f);
    slave.setFmDepth(c.fmMode == 0 ? 0.0f : 0.2f);
    slave.setSubLowPass(5000.0f);
    slave.setRingSmoothing(8000.0f);
    for (int stretch = 0; stretch < 60; ++stretch) {
        const int count = 1 + (stretch * 13) % 40;
        if (stretch % 20 == 7)
            slave.setBend(0.8f);
        if (stretch % 20 == 14)
            slave.setBend(0.5f);
        if (stretch % 15 == 5)
            slave.setShape(0.3f + 0.05f * static_cast<float>(stretch % 7));
        const float f1 = 150.0f + 31.0f * static_cast<float>(stretch % 11);
        const float f2 = 2.3f * f1 + (stretch % 5 == 2 ? 3000.0f : 0.0f);
        const bool synced = stretch >= 30;
        constexpr int kMost = 40;
        BlepOutputs masterOut[kMost], slaveOut[kMost];
        int indices[kMost];
        float phases[kMost];
        float rows[kMost][kLanes] = {};
        fastRandomSetState(500u + static_cast<uint32_t>(stretch));
        if (run) {
            BlepRunIo io;
            std::fill_n(indices, count, -1);
            std::fill_n(phases, count, 0.0f);
            io.syncIndices = indices;
            io.syncPhases = phases;
            io.published = rows;
            master.renderRun(masterOut, count, f1, io);
            if (!synced)
                std::fill_n(indices, count, -1);
            BlepRunIo slaveIo;
            slaveIo.syncIndices = indices;
            slaveIo.syncPhases = phases;
            slaveIo.fmInputs = rows;
            slaveIo.ringInputs = rows;
            slave.renderRun(slaveOut, count, f2, slaveIo);
        } else {
            for (int k = 0; k < count; ++k) {
                zorv::test::renderBlepMaster(master, masterOut[k], f1, indices[k], phases[k], rows[k]);
                if (!synced)
                    indices[k] = -1;
            }
            for (int k = 0; k < count; ++k) {
                const float* fm = rows[k];
                const float* ring = rows[k];
                slave.render(slaveOut[k], f2, indices[k], phases[k], fm, ring);
            }
        }
        for (int k = 0; k < count; ++k) {
            addOutputs(hash, masterOut[k]);
            addOutputs(hash, slaveOut[k]);
        }
    }
}

uint64_t blepHash(bool run) {
    zorv::test::BitsHash hash;
    for (const int factor : {1, 2, 4})
        for (int type = 0; type <= 8; ++type)
            renderBlepCase({factor, type, type % 6, type == 3 ? 2 : 0, factor == 1 ? 96000.0f : 44100.0f}, run, hash);
    return hash.value;
}

TEST(BlepOscillatorGolden, RenderAndRunKeepTheirSamples) {
    EXPECT_EQ(0x0de556c5651fc130ull, blepHash(false)) << "render";
    EXPECT_EQ(0x0de556c5651fc130ull, blepHash(true)) << "renderRun";
}

} // namespace ZORV_TEST_FILE
