// Effect chains holding gain modules: the mode thresholds, two identical children in
// parallel, a feedback routing with the wrong number of children, and "Feedback (==)" without
// feedback as two effects in series mixed by "FX Mix".

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/model/EffectChain.h"
#include "engine/modules/effects/GainEffect.h"
#include "tests/support/engine/ModuleTestDoubles.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::GainEffect;
using Dvk::ParallelEffectChain;

Dvk::DvkEffect* createGain(std::string_view typeId, Dvk::InstrumentServices* instrument, const std::string& uid) {
    return typeId == GainEffect::kTypeId ? new GainEffect(instrument, uid) : nullptr;
}

struct GainChain : ::testing::Test {
    FakeInstrument instrument;
    std::unique_ptr<ParallelEffectChain> chain = std::make_unique<ParallelEffectChain>(&instrument, "Chain");

    void SetUp() override {
        chain->setEffectCreator(&createGain);
        chain->start();
    }
    void TearDown() override { chain->stop(); }

    // A child gain at a "Gain" value (no smoothing: the voice starts at its target anyway).
    GainEffect* addGain(float value) {
        auto* gain = static_cast<GainEffect*>(chain->createEffect("@Gain", "G" + std::to_string(chain->getEffects().size())));
        EXPECT_NE(gain, nullptr);
        gain->setParameter(GainEffect::kGain, value);
        return gain;
    }
    // Renders left = xs (right = -xs) through the chain's shared voice; answers left.
    std::vector<float> render(std::vector<float> left, float mode, float dryWet = 1.0f) {
        chain->setParameter(ParallelEffectChain::kMode, mode);
        chain->setParameter(3, dryWet);
        chain->setProcessingLevelRaw(1);
        chain->rebuildVoices(false, true);
        chain->noteOn(0, 60, 100);
        auto* voice = chain->getCurrentVoiceManager()->getActiveVoice(0);
        EXPECT_NE(voice, nullptr);
        std::vector<float> right(left.size());
        for (size_t i = 0; i < left.size(); ++i)
            right[i] = -left[i];
        float* io[2] = {left.data(), right.data()};
        if (voice != nullptr)
            static_cast<ParallelEffectChain::Voice*>(voice)->render(io, io, 0, static_cast<int32_t>(left.size()));
        for (size_t i = 0; i < left.size(); ++i)
            EXPECT_FLOAT_EQ(right[i], -left[i]);
        return left;
    }
};

TEST_F(GainChain, ModeThresholds) {
    struct Case {
        float value;
        const char* text;
    };
    for (const Case& c : {Case{0.16f, "Parallel"}, Case{0.17f, "Feedback (//)"}, Case{0.5f, "Feedback (==)"},
                          Case{0.84f, "Serial"}}) {
        EXPECT_EQ(chain->getParameterDisplay(ParallelEffectChain::kMode, c.value), c.text) << c.value;
        EXPECT_EQ(chain->getParameterDisplay(ParallelEffectChain::kMode,
                                             chain->parseParameterText(ParallelEffectChain::kMode, c.text)),
                  c.text);
    }
}

TEST_F(GainChain, ParallelSumsTwoIdenticalChildren) {
    const float g = addGain(1.0f)->computeGain(1.0f);
    addGain(1.0f);
    const std::vector<float> out = render({0.25f, -0.5f}, 0.0f);
    EXPECT_FLOAT_EQ(out[0], 2.0f * g * 0.25f);
    EXPECT_FLOAT_EQ(out[1], 2.0f * g * -0.5f);
    // In series the same two multiply.
    EXPECT_FLOAT_EQ(render({0.25f}, 1.0f)[0], g * g * 0.25f);
}

TEST_F(GainChain, AFeedbackRoutingWithThreeChildrenLeavesOnlyTheDryShare) {
    for (int i = 0; i < 3; ++i)
        addGain(1.0f);
    for (float mode : {1.0f / 3.0f, 2.0f / 3.0f}) {
        const std::vector<float> out = render({0.5f, 1.0f}, mode, 0.25f);
        EXPECT_FLOAT_EQ(out[0], 0.5f * 0.75f) << mode;
        EXPECT_FLOAT_EQ(out[1], 0.75f) << mode;
    }
}

TEST_F(GainChain, SerialFeedbackWithoutFeedbackIsTwoEffectsInSeriesMixedByFxMix) {
    const float a = addGain(0.25f)->computeGain(0.25f);  // 0.5
    const float b = addGain(1.0f)->computeGain(1.0f);    // 1.995
    chain->setParameter(ParallelEffectChain::kFeedback1, 0.5f);
    chain->setParameter(ParallelEffectChain::kFeedback2, 0.5f);
    for (float mix : {0.0f, 0.3f, 1.0f}) {
        chain->setParameter(ParallelEffectChain::kFxMix, mix);
        const std::vector<float> out = render({0.5f, -1.0f, 0.25f}, 2.0f / 3.0f);
        const float xs[] = {0.5f, -1.0f, 0.25f};
        for (size_t i = 0; i < out.size(); ++i) {
            // Outputs are clamped to [-1, 1] only in the feedback memory, which is at gain 0 here.
            const float y1 = xs[i] * a;
            const float y2 = y1 * b;
            EXPECT_NEAR(out[i], y1 * (1.0f - mix) + y2 * mix, 1e-6f) << mix << " " << i;
        }
    }
}

} // namespace
} // namespace zorv::test
