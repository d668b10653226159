// The band-limited step oscillator's shaped sub-samples hold their samples: bend, drive, crush,
// the secondary oscillator and linear or exponential FM, each alone and a few together, on four
// kernel types at each oversampling factor and two rates, hashed bit for bit against the values
// the oscillator gave when they were taken. Each feature's samples come out the same through
// render once a sample and through renderRun over stretches of two lengths; its settings move
// halfway (the smoothing's path) and a stretch of each case is a synced slave.
#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>

#include "dsp/core/base/Q6Random.h"
#include "dsp/parts/mod/BlepOscillator.h"
#include "tests/dsp/parts/mod/BlepMasterSample.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/dsp/FloatBits.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

struct FeatureSet {
    const char* name;
    float bend, drive, crush, secondaryRatio, secondaryLevel;
    int fmMode;
    uint64_t golden;
};

// The features' settings: set from the first sample, the second value from the stretch where
// they move (the plain values are bend 0.5 and 0 for the others).
void applyFeatures(BlepOscillator& o, const FeatureSet& f, bool moved) {
    const float m = moved ? 0.7f : 1.0f;
    if (f.bend != 0.5f)
        o.setBend(moved ? 1.0f - f.bend : f.bend);
    if (f.drive > 0.0f)
        o.setDrive(f.drive * m, moved ? 0.4f : 1.0f);
    if (f.crush > 0.0f)
        o.setCrush(f.crush * m);
    if (f.secondaryLevel > 0.0f)
        o.setSecondary(f.secondaryRatio * m, f.secondaryLevel);
    if (f.fmMode != 0) {
        o.setFmDepth(moved ? 0.5f : 0.25f);
        o.setFmOffset(moved ? 0.1f : 0.0f);
    }
}

void addOutputs(zorv::test::BitsHash& hash, const BlepOutputs& o) {
    for (const float v : {o.main, o.out1, o.out2, o.ring, o.sub, o.noise, o.sine})
        hash.add(v);
}

// A master (the plain ramp, handing out its wraps and sub-samples) and the oscillator under test,
// which takes the master's sub-samples as its FM and ring source, in stretches of `block` samples
// (block 1: render once a sample, else renderRun a stretch): two halves at two pitches (every
// block length divides a half), the settings moving from the second, synced from sample 600 on.
void renderFeatureCase(const FeatureSet& f, int factor, int type, float rate, int block, zorv::test::BitsHash& hash) {
    constexpr int kLanes = BlepOscillator::kMaxOversampling;
    constexpr int kHalf = 7 * 64;
    constexpr int kSamples = 2 * kHalf;
    BlepOscillator master, osc;
    master.init(factor, 0, 0, 0, false, rate, 0.1f, 0.0f, 1, false);
    osc.init(factor, type, type % 4, f.fmMode, false, rate, 0.35f, 0.0f, 1, false);
    osc.setShape(0.45f);
    osc.setSyncThreshold(0.3f);
    osc.setSubLowPass(3000.0f);
    osc.setRingSmoothing(6000.0f);
    applyFeatures(osc, f, false);
    fastRandomSetState(77u);
    for (int start = 0; start < kSamples; start += block) {
        if (start == kHalf)
            applyFeatures(osc, f, true);
        const float f1 = start < kHalf ? 97.0f : 163.0f;
        const float f2 = 3.1f * f1;
        constexpr int kMost = 64;
        BlepOutputs masterOut[kMost], out[kMost];
        int indices[kMost];
        float phases[kMost];
        float rows[kMost][kLanes] = {};
        const int count = std::min(block, kSamples - start);
        for (int k = 0; k < count; ++k) {
            zorv::test::renderBlepMaster(master, masterOut[k], f1, indices[k], phases[k], rows[k]);
            if (start + k < 600)
                indices[k] = -1;
        }
        if (block == 1) {
            const float* fm = rows[0];
            const float* ring = rows[0];
            osc.render(out[0], f2, indices[0], phases[0], fm, ring);
        } else {
            BlepRunIo io;
            io.syncIndices = indices;
            io.syncPhases = phases;
            io.fmInputs = rows;
            io.ringInputs = rows;
            osc.renderRun(out, count, f2, io);
        }
        for (int k = 0; k < count; ++k)
            addOutputs(hash, out[k]);
    }
}

uint64_t featureHash(const FeatureSet& f, int block) {
    zorv::test::BitsHash hash;
    for (const float rate : {44100.0f, 96000.0f})
        for (const int factor : {1, 2, 4})
            for (const int type : {0, 3, 6, 8})
                renderFeatureCase(f, factor, type, rate, block, hash);
    return hash.value;
}

// name, bend, drive, crush, secondary ratio and level, FM mode, golden hash.
constexpr FeatureSet kFeatureSets[] = {
    {"plain", 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0, 0xcb811616ba80e19dull},
    {"bend", 0.8f, 0.0f, 0.0f, 0.0f, 0.0f, 0, 0xa6e34f966c1022d9ull},
    {"drive", 0.5f, 0.6f, 0.0f, 0.0f, 0.0f, 0, 0x6956787a46064bc8ull},
    {"crush", 0.5f, 0.0f, 0.3f, 0.0f, 0.0f, 0, 0xce140a03eee5bcd4ull},
    {"secondary", 0.5f, 0.0f, 0.0f, 0.4f, 0.6f, 0, 0x665933c27ef05f52ull},
    {"low secondary", 0.5f, 0.0f, 0.0f, 0.1f, 0.9f, 0, 0xf978f16e83211335ull},
    {"linear FM", 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 1, 0xdef4d18e5a865313ull},
    {"exponential FM", 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 2, 0x7f052f9b975b7af6ull},
    {"bend, drive and crush", 0.25f, 0.5f, 0.2f, 0.0f, 0.0f, 0, 0x684b09378fc9d213ull},
    {"secondary with FM", 0.5f, 0.0f, 0.0f, 0.5f, 0.5f, 2, 0x3c82825dc8f612b2ull},
    {"all", 0.7f, 0.4f, 0.15f, 0.3f, 0.7f, 1, 0xefee8afd337acf41ull},
};

TEST(BlepOscillatorFeaturesGolden, EachFeatureKeepsItsSamplesThroughRenderAndRun) {
    for (const FeatureSet& f : kFeatureSets) {
        SCOPED_TRACE(f.name);
        const uint64_t rendered = featureHash(f, 1);
        EXPECT_EQ(f.golden, rendered) << std::hex << "render: 0x" << rendered;
        for (const int block : {7, 64})
            EXPECT_EQ(rendered, featureHash(f, block)) << "renderRun over stretches of " << block;
    }
}

} // namespace ZORV_TEST_FILE
