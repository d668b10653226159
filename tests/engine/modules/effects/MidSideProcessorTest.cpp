// The mid/side processor: its two chains, the exact encode and decode around empty chains, the
// side of a mono input, a bypassed side chain, a mid chain's right output left unused, the
// "mid"/"side" state and a reload that removes the old children of both chains.

#include <gtest/gtest.h>

#include <picojson.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/model/EffectChain.h"
#include "engine/model/PluginEvents.h"
#include "engine/modules/effects/GainEffect.h"
#include "engine/modules/effects/MidSideProcessorEffect.h"
#include "tests/engine/modules/effects/EffectVoiceRig.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::MidSideProcessorEffect;

// Passes its left channel and writes 1000 on its right one.
class RightChannelEffect : public Dvk::DvkEffect {
public:
    class Voice : public Dvk::DvkPlugin::DvkVoice {
    public:
        using DvkVoice::DvkVoice;
        int32_t getNumChannels() const noexcept override { return 2; }
        bool render(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept override {
            for (int32_t i = offset; i < offset + count; ++i) {
                outputs[0][i] = inputs[0][i];
                outputs[1][i] = 1000.0f;
            }
            return true;
        }
    };
    using DvkEffect::DvkEffect;
    const Dvk::DvkPluginInfo& getPluginInfo() const override {
        static const Dvk::DvkPluginInfo info{"@TestRight", "Test Right", "Tests",
                                             Dvk::DvkPluginFlags::kVoiceLevel | Dvk::DvkPluginFlags::kSharedLevel, 0,
                                             0.1f};
        return info;
    }
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override {
        return std::make_unique<Halvern::VoiceManager<Voice>>(this, 2, std::max(getNumVoices(), 1));
    }
};

struct MidSide : ::testing::Test {
    EffectVoiceRig<MidSideProcessorEffect> rig{"MS", true};
    MidSideProcessorEffect& ms = *rig.module;
    std::vector<std::string> removals;
    Halvern::ScopedCallbackID answering;

    MidSide() {
        // The instrument's answer to a deletion request: announce, then dispose.
        answering = hub().deleteModule.subscribe([this](const std::string& uid) {
            removals.push_back(uid);
            Dvk::DvkPlugin* child = nullptr;
            for (Dvk::ParallelEffectChain* chain : {&ms.getMidChain(), &ms.getSideChain()})
                chain->getEffects().forEachChild([&](Dvk::DvkEffect* fx) {
                    if (fx->getUid() == uid)
                        child = fx;
                });
            rig.instrument.moduleEvents.moduleRemoved.raise(uid);
            if (child != nullptr)
                child->dispose();
        });
    }
    ~MidSide() override { answering.reset(); }
    Dvk::PluginEvents& hub() { return *Dvk::PluginEvents::from(rig.instrument.events.get()); }

    Dvk::GainEffect* addGain(Dvk::ParallelEffectChain& chain, const std::string& uid, float value) {
        auto* gain = static_cast<Dvk::GainEffect*>(chain.createEffect("@Gain", uid));
        EXPECT_NE(gain, nullptr);
        if (gain != nullptr)
            gain->setParameter(Dvk::GainEffect::kGain, value);
        return gain;
    }
    std::pair<std::vector<float>, std::vector<float>> render(std::vector<float> l, std::vector<float> r,
                                                             float dryWet = 1.0f) {
        ms.setParameter(3, dryWet);
        auto* voice = rig.startVoice();
        EXPECT_NE(voice, nullptr);
        if (voice == nullptr)
            return {};
        return rig.render(*voice, std::move(l), std::move(r));
    }
};

TEST_F(MidSide, TwoNamedChains) {
    EXPECT_EQ(ms.getNumParameters(), 5);
    EXPECT_EQ(ms.getMidChain().getUid(), "MS_MID");
    EXPECT_EQ(ms.getSideChain().getUid(), "MS_SIDE");
    EXPECT_EQ(ms.getMidChain().getInstanceName(), "Mid Processor");
    EXPECT_EQ(ms.getSideChain().getInstanceName(), "Side Processor");
    EXPECT_EQ(ms.getMidChain().getParent(), &ms);
    EXPECT_FALSE(ms.allowsPerVoiceProcessing());
}

TEST_F(MidSide, EmptyChainsGiveTheInputBack) {
    const std::vector<float> l = {1.0f, -0.5f, 0.3f, 1e-8f};
    const std::vector<float> r = {1e-8f, 0.25f, -0.7f, 1.0f};
    for (float w : {0.0f, 1.0f, 0.5f}) {
        auto [outL, outR] = render(l, r, w);
        for (size_t i = 0; i < l.size(); ++i) {
            // Exact up to float rounding of the larger channel (R = 1e-8 beside L = 1 is lost).
            const float ulp = std::nextafter(std::max(std::fabs(l[i]), std::fabs(r[i])), INFINITY) -
                              std::max(std::fabs(l[i]), std::fabs(r[i]));
            EXPECT_NEAR(outL[i], l[i], ulp) << w << " " << i;
            EXPECT_NEAR(outR[i], r[i], ulp) << w << " " << i;
        }
    }
}

TEST_F(MidSide, MonoHasNoSideAndABypassedSideChainPassesTheSide) {
    addGain(ms.getSideChain(), "SideMute", 0.0f);  // silences the side
    auto [l, r] = render({0.5f, -0.25f}, {0.5f, -0.25f});
    EXPECT_EQ(l, (std::vector<float>{0.5f, -0.25f}));
    EXPECT_EQ(r, (std::vector<float>{0.5f, -0.25f}));
    EXPECT_EQ(ms.getBlockBuffers().getChannel(2)[0], 0.0f);

    std::tie(l, r) = render({1.0f}, {0.0f});
    EXPECT_FLOAT_EQ(l[0], 0.5f);  // the side muted: L = R = mid
    EXPECT_FLOAT_EQ(r[0], 0.5f);
    ms.getSideChain().DvkPlugin::setBypassed(true);  // at once, without the chain's fade
    ASSERT_TRUE(ms.getSideChain().isBypassed());
    std::tie(l, r) = render({1.0f}, {0.0f});
    EXPECT_FLOAT_EQ(l[0], 1.0f);
    EXPECT_FLOAT_EQ(r[0], 0.0f);
}

TEST_F(MidSide, TheMidChainsRightOutputIsNotUsed) {
    // A stereo effect in the mid chain that writes something else on its right channel.
    ms.getMidChain().setEffectCreator([](std::string_view, Dvk::InstrumentServices* instrument, const std::string& uid) {
        return static_cast<Dvk::DvkEffect*>(new RightChannelEffect(instrument, uid));
    });
    ASSERT_NE(ms.getMidChain().createEffect("@TestRight", "Right"), nullptr);
    auto [l, r] = render({1.0f}, {0.5f});
    EXPECT_FLOAT_EQ(l[0], 1.0f);
    EXPECT_FLOAT_EQ(r[0], 0.5f);
    EXPECT_EQ(ms.getBlockBuffers().getChannel(1)[0], 1000.0f);  // it did render
}

TEST_F(MidSide, StateRoundTripAndReloadRemovingOldChildren) {
    addGain(ms.getMidChain(), "MidGain", 0.25f);
    addGain(ms.getSideChain(), "SideGain", 1.0f);
    picojson::value saved{picojson::object()};
    ms.getState(saved);
    ASSERT_TRUE(saved.get("mid").is<picojson::object>());
    ASSERT_TRUE(saved.get("side").is<picojson::object>());

    // Reloading (uids kept) removes the old children of both chains first.
    ASSERT_TRUE(ms.setState(saved));
    EXPECT_EQ(removals, (std::vector<std::string>{"MidGain", "SideGain"}));
    ASSERT_EQ(ms.getMidChain().getEffects().size(), 1u);
    ASSERT_EQ(ms.getSideChain().getEffects().size(), 1u);
    picojson::value again{picojson::object()};
    ms.getState(again);
    EXPECT_EQ(again.serialize(), saved.serialize());

    // A state without "mid" (or with one of another kind) leaves an empty chain.
    picojson::object members = saved.get<picojson::object>();
    members.erase("mid");
    members["side"] = picojson::value(3.0);
    EXPECT_TRUE(ms.setState(picojson::value(members)));
    EXPECT_EQ(ms.getMidChain().getEffects().size(), 0u);
    EXPECT_EQ(ms.getSideChain().getEffects().size(), 0u);
    EXPECT_EQ(ms.getMidChain().getUid(), "MS_MID");
}

} // namespace
} // namespace zorv::test
