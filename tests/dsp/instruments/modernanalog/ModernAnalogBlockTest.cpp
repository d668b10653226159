#include "dsp/instruments/modernanalog/ModernAnalogV2.h"

#include "tests/support/TestFileNamespace.h"
#include "tests/support/dsp/InstrumentRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using namespace Vantor::Q6Z::ModernAnalog;
using Rig = zorv::test::InstrumentRig<ModernAnalogV2>;

struct ClickRun {
    std::vector<float> click;
    uint64_t status = 0;
};

// Renders `frames` host frames with three outputs in blocks of `block`, after a click of level
// v (level = 0.25 v²).
ClickRun runClick(float rate, bool doubleSpeed, int frames, int block) {
    Rig rig(rate);
    rig.stream.numOutputs = 3;
    const float click[2] = {doubleSpeed ? 1.0f : 0.0f, 1.0f};
    rig.instrument->setProperty(fourCharCode("Clck"), click, 8);
    ClickRun run;
    for (int done = 0; done < frames; done += block) {
        const int n = std::min(block, frames - done);
        std::vector<float> l(static_cast<size_t>(n)), r(static_cast<size_t>(n)), c(static_cast<size_t>(n));
        float* out[3] = {l.data(), r.data(), c.data()};
        uint64_t status = 0x07;
        rig.instrument->process(out, out, n, &status, 0);
        if (done == 0)
            run.status = status;
        run.click.insert(run.click.end(), c.begin(), c.end());
    }
    return run;
}

// The mean distance between rising edges over the first 2000 frames.
double risingPeriod(const std::vector<float>& x) {
    int first = -1, last = -1, edges = 0;
    for (size_t i = 1; i < std::min<size_t>(x.size(), 2000); ++i)
        if (x[i - 1] < 0.0f && x[i] > 0.0f) {
            if (first < 0)
                first = static_cast<int>(i);
            last = static_cast<int>(i);
            ++edges;
        }
    return edges > 1 ? static_cast<double>(last - first) / (edges - 1) : -1.0;
}

// The first frame whose click has fallen below 1 % of the level.
int clickEnd(const std::vector<float>& x) {
    for (size_t i = 0; i < x.size(); ++i)
        if (std::fabs(x[i]) < 0.0025f)
            return static_cast<int>(i);
    return -1;
}

TEST(ModernAnalogBlock, ClickIsASquareOfTheLevelForFiftyMilliseconds) {
    struct Case {
        float rate;
        bool doubleSpeed;
        int period;
    };
    for (const Case& c : {Case{48000.0f, false, 48}, Case{48000.0f, true, 24}, Case{96000.0f, false, 48}}) {
        const ClickRun run = runClick(c.rate, c.doubleSpeed, 6000, 512);
        EXPECT_NEAR(std::fabs(run.click[0]), 0.25f, 1e-6f);
        EXPECT_NEAR(risingPeriod(run.click), c.period, 0.1) << c.rate;
        EXPECT_EQ(run.status & 0x45, 0x40u); // sounded: 0x40 set, 0x01 and 0x04 cleared
        EXPECT_EQ(run.status & 0x02, 0x02u); // no voice: the silent bit stays
    }
    // 0.05 s of the engine rate counted in host frames (2400 also at 96 kHz), then the release.
    for (float rate : {48000.0f, 96000.0f}) {
        const ClickRun run = runClick(rate, false, 6000, 333);
        const int end = clickEnd(run.click);
        EXPECT_GT(end, 2400) << rate;
        EXPECT_LT(end, 2400 + 600) << rate;
        EXPECT_EQ(std::fabs(run.click[2399]) > 0.24f, true);
    }
}

TEST(ModernAnalogBlock, NoVoicesNoClickLeavesFlagsAndTwoOutputsGetNoClick) {
    Rig rig(48000.0f);
    const float click[2] = {0.0f, 1.0f};
    rig.instrument->setProperty(fourCharCode("Clck"), click, 8);
    // Two outputs only: the click is not written past them (the address sanitizer would see it).
    auto* pair = new float*[2];
    std::vector<float> l(512), r(512);
    pair[0] = l.data();
    pair[1] = r.data();
    uint64_t status = 0x07;
    rig.instrument->process(pair, pair, 512, &status, 0);
    delete[] pair;
    EXPECT_EQ(status & 0x40, 0x40u);
    for (float s : l)
        EXPECT_EQ(s, 0.0f);
    rig.statusBits = 0x07;
    rig.render(48000, 512); // the click has ended
    rig.render(512, 512);
    EXPECT_EQ(rig.status, 0x07u);
}

TEST(ModernAnalogBlock, TailsDecayAreZeroedAndOnlyFourteenExist) {
    for (float rate : {48000.0f, 96000.0f}) {
        Rig rig(rate);
        rig.instrument->feedTail(3, 0.5f, -0.25f);
        rig.instrument->feedTail(14, 1.0f, 1.0f); // no such tail: ignored
        rig.instrument->feedTail(-1, 1.0f, 1.0f);
        rig.render(512, 512);
        EXPECT_FALSE(rig.instrument->getTail(3).silent);
        // Left decays by 0.99 a (engine) sample from 0.5.
        if (rate == 48000.0f) {
            EXPECT_NEAR(rig.left[0], 0.5f * 0.99f, 1e-6f);
        }
        EXPECT_GT(std::fabs(rig.left[300]), 0.0f);
        EXPECT_LT(rig.right[300], 0.0f);
        rig.clear();
        rig.render(8192, 512);
        EXPECT_TRUE(rig.instrument->getTail(3).silent);
        EXPECT_EQ(rig.instrument->getTail(3).left, 0.0f);
        rig.clear();
        rig.render(1024, 512);
        for (float s : rig.left)
            EXPECT_EQ(s, 0.0f);
    }
}

TEST(ModernAnalogBlock, BlocksLongerThanPreparedAreSliced) {
    for (float rate : {48000.0f, 96000.0f}) {
        Rig rig(rate); // prepared for 512
        rig.instrument->feedTail(0, 0.5f, 0.5f);
        rig.render(20000, 20000);
        ASSERT_EQ(rig.left.size(), 20000u);
        for (size_t i = 100; i < 2000; i += 97)
            EXPECT_GT(rig.left[i], 0.0f) << i;
    }
}

TEST(ModernAnalogBlock, ControllersBendAndPressure) {
    Rig rig(48000.0f);
    // Bend −0.5 with a downward range of 12: −6 semitones.
    EXPECT_TRUE(rig.send(zorv::test::EventRecordBuilder::bend(-0.5f, 2, 12)));
    EXPECT_FLOAT_EQ(rig.instrument->getPitchBendSemitones(), -6.0f);
    EXPECT_NEAR(rig.instrument->getPitchBendFactor(), -0.34657359f, 1e-6f);
    // Pressure for every note, 127 included; larger numbers are ignored.
    EXPECT_TRUE(rig.send(zorv::test::EventRecordBuilder::controller(0xA0, 127, 127)));
    EXPECT_FLOAT_EQ(rig.instrument->getNotePressure(127), 1.0f);
    EXPECT_FLOAT_EQ(rig.instrument->getNotePressure(60), 0.5f);
    EXPECT_TRUE(rig.send(zorv::test::EventRecordBuilder::controller(0xA0, 200, 127)));
    // The pedal: 0.6 → 0.7 only stores the value.
    rig.controller(64, 76);
    EXPECT_TRUE(rig.instrument->isSustainDown());
    rig.controller(64, 89);
    EXPECT_NEAR(rig.instrument->getSustainValue(), 89.0f / 127.0f, 1e-6f);
    rig.controller(64, 50);
    EXPECT_FALSE(rig.instrument->isSustainDown());
    // The wheel is followed by the block path, 10 % a block, then snaps.
    rig.controller(1, 127);
    rig.render(512, 512);
    EXPECT_NEAR(rig.instrument->getControllerValue(ModernAnalogV2::kWheel), 0.1f, 1e-6f);
    rig.render(512 * 60, 512);
    EXPECT_EQ(rig.instrument->getControllerValue(ModernAnalogV2::kWheel), 1.0f);
    rig.controller(121, 0);
    EXPECT_EQ(rig.instrument->getControllerTarget(ModernAnalogV2::kWheel), 0.0f);
    EXPECT_EQ(rig.instrument->getPitchBendFactor(), 0.0f);
}

} // namespace ZORV_TEST_FILE
