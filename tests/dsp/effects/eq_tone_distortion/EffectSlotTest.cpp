// The effect slot around a recording processor: the 20 ms fade in and out, the reset once a
// fade-out completes, a fade ending inside a block, toggling back before a fade ends, and a fade
// at an offset into buffers larger than the scratch.
#include "dsp/effects/eq_tone_distortion/EffectSlot.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

namespace {

// Writes `level` to every output sample it renders (0 .. frames − 1 from the offset) and counts
// its calls: renders, and prepares without a stream (its resets).
struct RecordingEffect final : xrDSP {
    RecordingEffect() : xrDSP(nullptr, nullptr) {}
    bool prepare(xrStreamInfo* info) override {
        if (info == nullptr)
            ++resets;
        return xrDSP::prepare(info);
    }
    void process(float**, float** outputs, int frames, uint64_t*, int offset) noexcept override {
        ++renders;
        lastOutput = outputs[0];
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i)
                outputs[c][offset + i] = level;
    }
    float level = 1.0f;
    int renders = 0;
    int resets = 0;
    const float* lastOutput = nullptr; // the left channel it last wrote
};

constexpr float kSlotRate = 44100.0f;
constexpr int kSlotBlock = 64;

struct SlotRig {
    RecordingEffect effect;
    std::vector<float> scratchLeft = std::vector<float>(kSlotBlock), scratchRight = std::vector<float>(kSlotBlock);
    float* scratch[2] = {scratchLeft.data(), scratchRight.data()};
    EffectSlot slot;
    std::vector<float> left, right;

    explicit SlotRig(bool on, size_t frames = 2048) : left(frames, 0.0f), right(frames, 0.0f) {
        slot.effect = &effect;
        slot.setTarget(on);
        slot.prepare(nullptr, scratch, kSlotRate);
        effect.resets = 0;
    }
    // Runs frames [from, from + frames) in place in blocks of kSlotBlock.
    void run(size_t from, size_t frames, float input = 0.0f) {
        for (size_t i = from; i < from + frames; ++i)
            left[i] = right[i] = input;
        for (size_t done = 0; done < frames; done += kSlotBlock) {
            float* io[2] = {left.data(), right.data()};
            uint64_t flags = 0;
            const auto n = static_cast<int>(std::min<size_t>(kSlotBlock, frames - done));
            slot.process(io, io, n, &flags, static_cast<int>(from + done));
        }
    }
};

} // namespace

TEST(EffectSlotFades, SwitchingOnRampsByFiftyPerRateAndEndsAfter882Samples) {
    SlotRig rig(false);
    rig.slot.setTarget(true);
    rig.run(0, 1024);
    EXPECT_FLOAT_EQ(50.0f / kSlotRate, rig.left[0]);
    EXPECT_NEAR(441.0f * 50.0f / kSlotRate, rig.left[440], 1e-4f);
    EXPECT_NEAR(1.0f, rig.left[881], 1e-4f); // the 882nd sample
    for (size_t i = 883; i < 1024; ++i)
        ASSERT_EQ(1.0f, rig.left[i]) << i;
    EXPECT_TRUE(rig.slot.current);
    EXPECT_EQ(0.0f, rig.slot.step);
    EXPECT_EQ(0, rig.effect.resets);
    // From then on the processor renders straight into the outputs.
    EXPECT_EQ(rig.effect.lastOutput, rig.left.data());
}

TEST(EffectSlotFades, SwitchingOffResetsOnceThenPassesTheInputWithoutRunning) {
    SlotRig rig(true);
    rig.slot.setTarget(false);
    rig.run(0, 896, 0.25f); // 882 samples fade out inside the 14th block
    EXPECT_FALSE(rig.slot.current);
    EXPECT_EQ(0.0f, rig.slot.position);
    EXPECT_EQ(1, rig.effect.resets);
    const int renders = rig.effect.renders;
    rig.run(896, 512, 0.25f);
    EXPECT_EQ(renders, rig.effect.renders);
    EXPECT_EQ(1, rig.effect.resets);
    for (size_t i = 896; i < 1408; ++i)
        ASSERT_EQ(0.25f, rig.left[i]) << i;
}

TEST(EffectSlotFades, AFadeEndingInsideABlockKeepsItsFinalPosition) {
    SlotRig rig(true);
    rig.slot.setTarget(false);
    rig.run(0, 832, 0.25f); // 13 blocks: position 50 / 882 left
    ASSERT_TRUE(rig.slot.step < 0.0f);
    rig.run(832, 64, 0.25f); // the fade ends at sample 50 of this block
    EXPECT_EQ(1, rig.effect.resets);
    for (size_t i = 832 + 52; i < 896; ++i)
        ASSERT_EQ(0.25f, rig.left[i]) << i;
    EXPECT_GT(rig.left[832], 0.25f);
}

TEST(EffectSlotFades, TogglingBackBeforeTheEndResetsNothingAndTakesTheSteadyPath) {
    SlotRig rig(true);
    rig.slot.setTarget(false);
    rig.run(0, 256, 0.25f);
    const float halfway = rig.slot.position;
    EXPECT_GT(halfway, 0.0f);
    EXPECT_LT(halfway, 1.0f);
    rig.slot.setTarget(true);
    rig.run(256, 64, 0.25f);
    EXPECT_EQ(0, rig.effect.resets);
    EXPECT_EQ(halfway, rig.slot.position); // kept for a later fade
    EXPECT_EQ(rig.effect.lastOutput, rig.left.data());
    for (size_t i = 256; i < 320; ++i)
        ASSERT_EQ(1.0f, rig.left[i]) << i;
}

// A slot inside a host block larger than its scratch (the module's 64-frame slices of 512): the
// fade at offset 448 sounds as the same fade at offset 0 and stays inside the scratch.
TEST(EffectSlotFades, AFadeAtAnOffsetSoundsAsOneAtOffsetZero) {
    SlotRig atZero(false, 512), atOffset(false, 512);
    atZero.slot.setTarget(true);
    atOffset.slot.setTarget(true);
    atZero.run(0, 64, 0.5f);
    atOffset.run(448, 64, 0.5f);
    for (size_t i = 0; i < 64; ++i) {
        ASSERT_EQ(atZero.left[i], atOffset.left[448 + i]) << i;
        ASSERT_EQ(atZero.right[i], atOffset.right[448 + i]) << i;
    }
    EXPECT_EQ(atZero.slot.position, atOffset.slot.position);
}

TEST(EffectSlotFades, WithoutAProcessorNothingIsWritten) {
    EffectSlot slot;
    std::vector<float> in(8, 0.5f), out(8, -1.0f);
    float* inputs[2] = {in.data(), in.data()};
    float* outputs[2] = {out.data(), out.data()};
    uint64_t flags = 0;
    slot.process(inputs, outputs, 8, &flags, 0);
    EXPECT_EQ(-1.0f, out[0]);
}

} // namespace ZORV_TEST_FILE
