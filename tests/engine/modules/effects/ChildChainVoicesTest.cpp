// The voices of the fixed child chains of the crossovers and the mid-side processor: stopping
// the module's voices (deferred or at once) stops its chains' voices, a reload runs with the module marked as loading
// from the removal of the old children on, and after a reload no voice of the old chains sounds.

#include <gtest/gtest.h>

#include <picojson.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/model/EffectChain.h"
#include "engine/model/PluginEvents.h"
#include "engine/modules/effects/Crossover2BandsVoice.h"
#include "engine/modules/effects/Crossover3BandsVoice.h"
#include "engine/modules/effects/Crossover4BandsVoice.h"
#include "engine/modules/effects/MidSideProcessorEffect.h"
#include "tests/engine/modules/effects/EffectVoiceRig.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

// Keeps sounding whatever its input: 0.25 added on both channels, like the tail of an effect
// with a long release.
class RingingEffect : public Dvk::DvkEffect {
public:
    class Voice : public Dvk::DvkPlugin::DvkVoice {
    public:
        using DvkVoice::DvkVoice;
        int32_t getNumChannels() const noexcept override { return 2; }
        bool render(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept override {
            for (int32_t c = 0; c < 2; ++c)
                for (int32_t i = offset; i < offset + count; ++i)
                    outputs[c][i] = inputs[c][i] + 0.25f;
            return true;
        }
    };
    using DvkEffect::DvkEffect;
    const Dvk::DvkPluginInfo& getPluginInfo() const override {
        static const Dvk::DvkPluginInfo info{"@TestRing", "Test Ring", "Tests",
                                             Dvk::DvkPluginFlags::kVoiceLevel | Dvk::DvkPluginFlags::kSharedLevel, 0,
                                             0.1f};
        return info;
    }
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override {
        return std::make_unique<Halvern::VoiceManager<Voice>>(this, 2, std::max(getNumVoices(), 1));
    }
};

int32_t activeVoices(Dvk::DvkPlugin& module) {
    Halvern::ScopedVoiceReader reader(module);
    return reader.manager() != nullptr ? reader.manager()->getNumActiveVoices() : 0;
}

// A module with fixed child chains on an instrument whose hub answers deletion requests as the
// engine does (announce, then dispose), noting whether the module was loading at each request.
template <class Module>
struct ChildChains : ::testing::Test {
    EffectVoiceRig<Module> rig{"X", true};
    Module& module = *rig.module;
    std::vector<bool> loadingAtRemoval;
    std::vector<RingingEffect*> ringers;
    Halvern::ScopedCallbackID answering;

    ChildChains() {
        answering = Dvk::PluginEvents::from(rig.instrument.events.get())->deleteModule.subscribe([this](const std::string& uid) {
            loadingAtRemoval.push_back(module.isLoadingState());
            Dvk::DvkPlugin* child = nullptr;
            for (int32_t k = 0; k < module.getNumChains(); ++k)
                chain(k).getEffects().forEachChild([&](Dvk::DvkEffect* fx) {
                    if (fx->getUid() == uid)
                        child = fx;
                });
            rig.instrument.moduleEvents.moduleRemoved.raise(uid);
            if (child != nullptr)
                child->dispose();
        });
    }
    ~ChildChains() override { answering.reset(); }

    Dvk::ParallelEffectChain& chain(int32_t k) { return *module.getChain(k); }
    void addRingers() {
        for (int32_t k = 0; k < module.getNumChains(); ++k) {
            chain(k).setEffectCreator([](std::string_view, Dvk::InstrumentServices* instrument, const std::string& uid) {
                return static_cast<Dvk::DvkEffect*>(new RingingEffect(instrument, uid));
            });
            ringers.push_back(static_cast<RingingEffect*>(chain(k).createEffect("@TestRing", "R" + std::to_string(k))));
            ASSERT_NE(ringers.back(), nullptr);
        }
    }
    // One block of silence through the held voice.
    std::vector<float> renderSilence(Dvk::DvkPlugin::DvkVoice& voice) {
        auto [l, r] = rig.render(voice, std::vector<float>(64, 0.0f), std::vector<float>(64, 0.0f));
        l.insert(l.end(), r.begin(), r.end());
        return l;
    }
    static float peak(const std::vector<float>& x) {
        float m = 0.0f;
        for (float v : x)
            m = std::max(m, std::abs(v));
        return m;
    }
};

using Modules = ::testing::Types<Dvk::Crossover2BandsEffect, Dvk::Crossover3BandsEffect,
                                 Dvk::Crossover4BandsEffect, Dvk::MidSideProcessorEffect>;
TYPED_TEST_SUITE(ChildChains, Modules);

TYPED_TEST(ChildChains, StoppingTheModulesVoicesStopsTheChainsVoices) {
    this->addRingers();
    this->module.setParameter(3, 1.0f);
    ASSERT_NE(this->rig.startVoice(), nullptr);
    for (int32_t k = 0; k < this->module.getNumChains(); ++k) {
        ASSERT_GT(activeVoices(this->chain(k)), 0) << k;
        ASSERT_GT(activeVoices(*this->ringers[static_cast<size_t>(k)]), 0) << k;
    }
    // A deferred stop asks every voice of the chains to stop at its next block.
    this->module.stopAllVoices(true);
    for (int32_t k = 0; k < this->module.getNumChains(); ++k) {
        Halvern::ScopedVoiceReader reader(this->chain(k));
        ASSERT_NE(reader.manager(), nullptr);
        for (int32_t i = 0; i < reader.manager()->getNumActiveVoices(); ++i)
            EXPECT_TRUE(reader.manager()->getActiveVoice(i)->stopRequested) << k;
    }
    this->module.stopAllVoices(false);
    for (int32_t k = 0; k < this->module.getNumChains(); ++k) {
        EXPECT_EQ(activeVoices(this->chain(k)), 0) << k;
        EXPECT_EQ(activeVoices(*this->ringers[static_cast<size_t>(k)]), 0) << k;
    }
}

TYPED_TEST(ChildChains, AfterAReloadNoVoiceOfTheOldChainsSounds) {
    picojson::value empty{picojson::object()};
    this->module.getState(empty);
    this->addRingers();
    this->module.setParameter(3, 1.0f);
    auto* voice = this->rig.startVoice();
    ASSERT_NE(voice, nullptr);
    ASSERT_GT(this->peak(this->renderSilence(*voice)), 0.1f);  // the chains ring on silence

    // A reload with the note held: the old children go, with the module marked as loading. A
    // chain that loses a child has the container at the top (the module) rebuild its voices, so
    // the held voice goes too; a note started after the reload hears nothing of the old chains.
    ASSERT_TRUE(this->module.setState(empty));
    EXPECT_EQ(this->loadingAtRemoval, std::vector<bool>(static_cast<size_t>(this->module.getNumChains()), true));
    EXPECT_FALSE(this->module.isLoadingState());
    for (int32_t k = 0; k < this->module.getNumChains(); ++k)
        EXPECT_EQ(activeVoices(this->chain(k)), 0) << k;
    auto* again = this->rig.startVoice();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(this->peak(this->renderSilence(*again)), 0.0f);
}

} // namespace
} // namespace zorv::test
