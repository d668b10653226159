// Velocity and release-velocity modulators: input scaling, shape curve and output range.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/modules/modulators/VelocityModulator.h"
#include "tests/support/engine/ModuleTestDoubles.h"

namespace {

template <typename Module>
struct VelocityFixture {
    zorv::test::FakeInstrument instrument;
    Module module{&instrument, "Vel"};

    VelocityFixture() {
        module.start();
        module.setProcessingLevelRaw(0);
        module.rebuildVoices(false, false);
    }
    ~VelocityFixture() { module.stop(); }

    void set(int32_t index, float value) {
        module.setParameter(index, value);
        module.refresh();
    }
    Dvk::DvkMidiModulator::Voice* voice(int32_t index = 0) {
        return static_cast<Dvk::DvkMidiModulator::Voice*>(module.getCurrentVoiceManager()->getActiveVoice(index));
    }
};

TEST(VelocityModulatorTest, RecordsAndParameters) {
    VelocityFixture<Dvk::DvkNoteVelocity> on;
    VelocityFixture<Dvk::DvkNoteOffVelocity> off;
    EXPECT_EQ(on.module.getTypeId(), "nVel");
    EXPECT_EQ(on.module.getDisplayName(), "Velocity");
    EXPECT_EQ(off.module.getTypeId(), "nOffVel");
    EXPECT_EQ(off.module.getDisplayName(), "Release Velocity");
    EXPECT_EQ(on.module.getNumParameters(), 10);
    EXPECT_EQ(on.module.getParameterName(7), "Min");
    EXPECT_EQ(on.module.getParameterName(8), "Max");
    EXPECT_EQ(on.module.getParameterName(9), "Shape");
    EXPECT_EQ(on.module.getParameterName(3), "Mod amount");
}

TEST(VelocityModulatorTest, NoteOnVelocityMapsThroughRangeAndCurve) {
    VelocityFixture<Dvk::DvkNoteVelocity> f;
    struct Case { float min; float max; float shape; int velocity; float expected; };
    const Case cases[] = {
        {0.0f, 1.0f, 0.5f, 127, 1.0f},
        {0.0f, 1.0f, 0.5f, 64, 64.0f / 127.0f},
        {0.0f, 1.0f, 0.5f, 0, 0.0f},
        {0.2f, 0.6f, 0.5f, 127, 0.6f},
        {0.2f, 0.6f, 0.5f, 0, 0.2f},
        {1.0f, 0.0f, 0.5f, 127, 0.0f},  // inverted range
        {0.0f, 1.0f, 1.0f, 64, std::pow(64.0f / 127.0f, 0.25f)},
        {0.0f, 1.0f, 0.0f, 64, std::pow(64.0f / 127.0f, 4.0f)},
    };
    for (const Case& c : cases) {
        f.set(7, c.min);
        f.set(8, c.max);
        f.set(9, c.shape);
        f.module.noteOn(0, 60, c.velocity);
        ASSERT_NE(f.voice(), nullptr);
        const int32_t last = f.module.getCurrentVoiceManager()->getNumActiveVoices() - 1;
        EXPECT_NEAR(f.voice(last)->getOutput(0), c.expected, 1e-6f) << c.velocity << " " << c.shape;
        f.module.stopAllVoices(false);
    }
}

TEST(VelocityModulatorTest, ParameterChangeRemapsTheHeldInput) {
    VelocityFixture<Dvk::DvkNoteVelocity> f;
    f.module.noteOn(0, 60, 127);
    ASSERT_NE(f.voice(), nullptr);
    EXPECT_FLOAT_EQ(f.voice()->getOutput(0), 1.0f);
    const uint64_t changes = f.module.getCurveChangeCount();
    f.set(8, 0.5f);
    EXPECT_FLOAT_EQ(f.voice()->getOutput(0), 0.5f);
    EXPECT_GT(f.module.getCurveChangeCount(), changes);
    f.voice()->setNote(61, 0);
    EXPECT_FLOAT_EQ(f.voice()->getOutput(0), 0.0f);
}

TEST(VelocityModulatorTest, ReleaseVelocityHoldsZeroUntilNoteOff) {
    VelocityFixture<Dvk::DvkNoteOffVelocity> f;
    f.set(7, 0.25f);
    f.module.noteOn(0, 60, 127);
    ASSERT_NE(f.voice(), nullptr);
    auto* voice = f.voice();
    EXPECT_FLOAT_EQ(voice->getOutput(0), 0.25f);  // mapValue (0)
    voice->noteOff(0, 60, 127);
    EXPECT_FLOAT_EQ(voice->getOutput(0), 1.0f);
    EXPECT_FLOAT_EQ(voice->getInput(), 1.0f);
}

} // namespace
