// The crossover effects as containers: their band chains (uids, names, parent), the solo of one
// band (texts, silenced bands whose chains do not run), "Dry/Wet" 0 with running chains, a
// bypassed band chain, the 4-band tree's stages, the state with one object per band, a reload
// that removes the old children, and a state with missing or damaged band keys.

#include <gtest/gtest.h>

#include <picojson.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "dsp/core/kernels/CrossoverStage.h"
#include "engine/model/EffectChain.h"
#include "engine/model/PluginEvents.h"
#include "engine/modules/effects/Crossover2BandsVoice.h"
#include "engine/modules/effects/Crossover3BandsVoice.h"
#include "engine/modules/effects/Crossover4BandsVoice.h"
#include "engine/modules/effects/GainEffect.h"
#include "tests/engine/modules/effects/EffectVoiceRig.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::Crossover2BandsEffect;
using Dvk::Crossover3BandsEffect;
using Dvk::Crossover4BandsEffect;

// Passes its input and counts the blocks it rendered.
class CountingEffect : public Dvk::DvkEffect {
public:
    // Keeps a typed pointer to the owning effect, so each rendered block is counted on the effect
    // and a test can read the total without holding the voice.
    class Voice : public Dvk::DvkPlugin::DvkVoice {
    public:
        explicit Voice(CountingEffect* owner) : DvkVoice(owner), counter(owner) {}
        int32_t getNumChannels() const noexcept override { return 2; }
        bool render(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept override {
            counter->renders.fetch_add(1);
            for (int32_t c = 0; c < 2; ++c)
                std::copy_n(inputs[c] + offset, count, outputs[c] + offset);
            return true;
        }
        CountingEffect* counter;
    };
    using DvkEffect::DvkEffect;
    std::atomic<int32_t> renders{0};
    const Dvk::DvkPluginInfo& getPluginInfo() const override {
        static const Dvk::DvkPluginInfo info{"@TestCount", "Test Count", "Tests",
                                             Dvk::DvkPluginFlags::kVoiceLevel | Dvk::DvkPluginFlags::kSharedLevel, 0,
                                             0.1f};
        return info;
    }
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override {
        // Asks for at least one voice, so a manager built while getNumVoices() is 0 still has a
        // voice to run.
        return std::make_unique<Halvern::VoiceManager<Voice>>(this, 2, std::max(getNumVoices(), 1));
    }
};

// A crossover on an instrument whose hub answers deletion requests as the engine does
// (announce, then dispose), recording the uids asked for.
template <class Module>
struct CrossoverRig {
    // The uid "X" becomes the prefix of the band uids, as in "X_LOW". The hub is asked for because
    // modules keep the events they were built with, and the subscription below must be on that
    // same object.
    EffectVoiceRig<Module> rig{"X", true};
    Module& crossover = *rig.module;
    std::vector<std::string> removals;
    // The subscribed lambda captures this rig, so the subscription must end before the members it
    // uses are destroyed. The destructor resets it first, and nothing may be declared that would
    // outlive that order.
    Halvern::ScopedCallbackID answering;

    CrossoverRig() {
        // Set before any voice starts. The tests compute their expected bands with a
        // CrossoverStage at the same 44100 Hz, so the two must agree.
        rig.instrument.instance->sampleRate = 44100.0f;
        answering = Dvk::PluginEvents::from(rig.instrument.events.get())->deleteModule.subscribe([this](const std::string& uid) {
            removals.push_back(uid);
            // Stays null when no band chain holds the uid; the request is then recorded and
            // announced, and nothing is disposed.
            Dvk::DvkPlugin* child = nullptr;
            // The search runs over all bands because a request carries only the child's uid, not
            // its chain. The match is remembered and disposed after the walk, which keeps
            // dispose() out of the iteration over the effects.
            for (int32_t band = 0; band < crossover.getNumBands(); ++band)
                crossover.getBandChain(band)->getEffects().forEachChild([&](Dvk::DvkEffect* fx) {
                    if (fx->getUid() == uid)
                        child = fx;
                });
            // Announced while the child still exists, so listeners can let go of it before
            // dispose().
            rig.instrument.moduleEvents.moduleRemoved.raise(uid);
            if (child != nullptr)
                child->dispose();
        });
    }
    ~CrossoverRig() { answering.reset(); }

    Dvk::ParallelEffectChain& chain(int32_t band) { return *crossover.getBandChain(band); }
    // Adds a "@Gain" child to one band. The cast is unchecked, so this relies on the chain's own
    // effect creator and must not be used on a rig after addCounters(), which replaces that
    // creator.
    Dvk::GainEffect* addGain(int32_t band, const std::string& uid, float value) {
        auto* gain = static_cast<Dvk::GainEffect*>(chain(band).createEffect("@Gain", uid));
        // EXPECT with a null check instead of ASSERT, because gtest's ASSERT macros need a
        // function that returns void.
        EXPECT_NE(gain, nullptr);
        if (gain != nullptr)
            gain->setParameter(Dvk::GainEffect::kGain, value);
        return gain;
    }
    // A counting effect in every band's chain.
    std::vector<CountingEffect*> addCounters() {
        std::vector<CountingEffect*> counters;
        for (int32_t band = 0; band < crossover.getNumBands(); ++band) {
            // This creator ignores the type id, so whatever the chain creates from here on is a
            // CountingEffect.
            chain(band).setEffectCreator([](std::string_view, Dvk::InstrumentServices* instrument, const std::string& uid) {
                return static_cast<Dvk::DvkEffect*>(new CountingEffect(instrument, uid));
            });
            // Pushed in band order, so counters[i] belongs to band i; the tests index the result
            // that way.
            counters.push_back(static_cast<CountingEffect*>(chain(band).createEffect("@TestCount", "C" + std::to_string(band))));
        }
        return counters;
    }
    // Starts the voice anew on each call, so parameters set on the module beforehand take effect.
    // Changes to a running voice need startVoice() and rig.render() instead.
    std::pair<std::vector<float>, std::vector<float>> render(std::vector<float> l, std::vector<float> r) {
        auto* voice = rig.startVoice();
        EXPECT_NE(voice, nullptr);
        if (voice == nullptr)
            return {};
        return rig.render(*voice, std::move(l), std::move(r));
    }
};

// Samples with alternating sign around `start` whose size grows with the index: ramp(4, 0.03f,
// 0.2f) gives 0.2, 0.17, 0.26, 0.11. The offset feeds the low band and the alternation the high
// band, so neither band is trivially silent.
std::vector<float> ramp(size_t n, float step, float start = 0.0f) {
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = start + step * static_cast<float>(i) * (i % 2 == 0 ? 1.0f : -1.0f);
    return x;
}

// Checks one crossover type against lists ordered from the lowest band to the highest; the
// position in the list is the band index.
template <class Module>
void expectBandChains(const std::vector<std::string>& uids, const std::vector<std::string>& names) {
    CrossoverRig<Module> x;
    // Must be fatal, since the loop below indexes both lists by band. It leaves only this helper,
    // so the calls for the other types still run.
    ASSERT_EQ(x.crossover.getNumBands(), static_cast<int32_t>(uids.size()));
    EXPECT_EQ(x.crossover.getBandRack().size(), uids.size());
    for (int32_t band = 0; band < x.crossover.getNumBands(); ++band) {
        EXPECT_EQ(x.chain(band).getUid(), uids[static_cast<size_t>(band)]);
        EXPECT_EQ(x.chain(band).getInstanceName(), names[static_cast<size_t>(band)]);
        EXPECT_EQ(x.chain(band).getParent(), &x.crossover);
    }
    EXPECT_EQ(x.crossover.getNumParameters(), Module::kNumParameters);
    EXPECT_EQ(x.crossover.getParameterName(Module::kSoloedBand), "Soloed Band");
    EXPECT_FALSE(x.crossover.allowsPerVoiceProcessing());
}

TEST(CrossoverEffects, BandChainsHaveTheirUidsNamesAndParent) {
    expectBandChains<Crossover2BandsEffect>({"X_LOW", "X_HI"}, {"Low Processor", "Hi Processor"});
    expectBandChains<Crossover3BandsEffect>({"X_LOW", "X_MID", "X_HI"},
                                            {"Low Processor", "Mid Processor", "Hi Processor"});
    expectBandChains<Crossover4BandsEffect>({"X_LOW", "X_MID1", "X_MID2", "X_HI"},
                                            {"Low Processor", "Mid1 Processor", "Mid2 Processor", "Hi Processor"});
}

// The expected texts match value * bands rounded to the nearest index, halves upward, where 0 is
// "OFF" and n is band n - 1. With 3 bands 0.16 gives 0.48 and "OFF", 0.17 gives 0.51 and "Low";
// with 4 bands 0.625 gives 2.5, so index 3 and "Mid2".
TEST(CrossoverEffects, SoloTexts) {
    CrossoverRig<Crossover2BandsEffect> two;
    CrossoverRig<Crossover3BandsEffect> three;
    CrossoverRig<Crossover4BandsEffect> four;
    struct Case {
        // Held by reference to the base, so one table covers three module types.
        Dvk::DvkPlugin& module;
        int32_t index;
        float value;
        const char* text;
    };
    // The solo index moves from 6 to 7 to 8 because each further band adds one crossover frequency
    // in front of it.
    for (const Case& c : {Case{two.crossover, 6, 0.0f, "OFF"}, Case{two.crossover, 6, 0.5f, "Low"},
                          Case{two.crossover, 6, 1.0f, "Hi"}, Case{three.crossover, 7, 0.5f, "Mid"},
                          Case{three.crossover, 7, 0.16f, "OFF"}, Case{three.crossover, 7, 0.17f, "Low"},
                          Case{four.crossover, 8, 0.625f, "Mid2"}, Case{four.crossover, 8, 0.375f, "Mid1"},
                          Case{four.crossover, 8, 1.0f, "Hi"}})
        EXPECT_EQ(c.module.getParameterDisplay(c.index, c.value), c.text) << c.index << " " << c.value;
    EXPECT_EQ(Dvk::CrossoverEffect::soloIndexOf(0.5f, 3), 2);
    EXPECT_EQ(Dvk::CrossoverEffect::soloIndexOf(0.16f, 3), 0);
    // NaN must fall back to "OFF", and a value above 1 is limited to the last band.
    EXPECT_EQ(Dvk::CrossoverEffect::soloIndexOf(NAN, 3), 0);
    EXPECT_EQ(Dvk::CrossoverEffect::soloIndexOf(7.0f, 3), 3);
}

TEST(CrossoverEffects, TwoBandSoloKeepsTheLowBandAndMixesItWithTheInput) {
    CrossoverRig<Crossover2BandsEffect> x;
    const auto counters = x.addCounters();
    // With two bands 0.5 is solo index 1, the low band.
    x.crossover.setParameter(Crossover2BandsEffect::kSoloedBand, 0.5f);
    // Parameter 3 is "Dry/Wet"; at 0.5 the output lies halfway between the input and the soloed
    // band.
    x.crossover.setParameter(3, 0.5f);
    const std::vector<float> l = ramp(32, 0.03f, 0.2f), r = ramp(32, -0.02f);
    auto [outL, outR] = x.render(l, r);

    Halvern::Dsp::CrossoverStage stage;
    // The default frequency value 0.5 over the default range of 100 to 7000 Hz: 100 + 0.5 * 6900 =
    // 3550.
    stage.setCutoff(3550.0f, 44100.0f, 0);
    // Still holds the last rendered block. Band b uses channels 2b (left) and 2b + 1 (right), so 2
    // and 3 are the high band. The 32 frames fit in one block, which the render count of 1 below
    // confirms.
    Halvern::IBlockSizeBuffers& bands = x.crossover.getBandBuffers();
    for (size_t i = 0; i < l.size(); ++i) {
        float low[2], high[2];
        stage.process(l[i], r[i], low, high);
        EXPECT_FLOAT_EQ(bands.getChannel(0)[i], low[0]) << i;
        EXPECT_EQ(bands.getChannel(2)[i], 0.0f) << i;
        EXPECT_EQ(bands.getChannel(3)[i], 0.0f) << i;
        EXPECT_NEAR(outL[i], l[i] + 0.5f * (low[0] - l[i]), 1e-6f) << i;
        EXPECT_NEAR(outR[i], r[i] + 0.5f * (low[1] - r[i]), 1e-6f) << i;
    }
    EXPECT_EQ(counters[0]->renders.load(), 1);
    EXPECT_EQ(counters[1]->renders.load(), 0);
}

TEST(CrossoverEffects, FourBandSoloRunsOnlyThatChain) {
    CrossoverRig<Crossover4BandsEffect> x;
    const auto counters = x.addCounters();
    x.crossover.setParameter(Crossover4BandsEffect::kSoloedBand, 0.625f);
    auto [l, r] = x.render(ramp(32, 0.01f), ramp(32, 0.02f));
    std::vector<int32_t> renders;
    for (CountingEffect* counter : counters)
        renders.push_back(counter->renders.load());
    EXPECT_EQ(renders, (std::vector<int32_t>{0, 0, 1, 0}));
    // Solo index 3 is band 2, whose channels are 4 and 5; the remaining six must be silent. One
    // frame stands for each channel.
    for (int32_t channel : {0, 1, 2, 3, 6, 7})
        EXPECT_EQ(x.crossover.getBandBuffers().getChannel(channel)[5], 0.0f) << channel;
    auto* voice = static_cast<Crossover4BandsEffect::Voice*>(x.crossover.getCurrentVoiceManager()->getActiveVoice(0));
    // The solo index counts from 1, as 0 means no solo, so it is one more than the band index.
    EXPECT_EQ(voice->getSoloIndex(), 3);
}

TEST(CrossoverEffects, DryGivesTheInputExactlyWhileTheChainsRun) {
    CrossoverRig<Crossover3BandsEffect> x;
    const auto counters = x.addCounters();
    // Fully dry, with no solo set: the chains must still run, hence one render per counter.
    x.crossover.setParameter(3, 0.0f);
    const std::vector<float> l = ramp(32, 0.07f, 0.1f), r = ramp(32, -0.05f, 1e-7f);
    auto [outL, outR] = x.render(l, r);
    // Compared exactly, not within a tolerance. A mix such as wet + (in - wet) could round away a
    // sample as small as the 1e-7 that starts the right channel.
    EXPECT_EQ(outL, l);
    EXPECT_EQ(outR, r);
    for (CountingEffect* counter : counters)
        EXPECT_EQ(counter->renders.load(), 1);
}

TEST(CrossoverEffects, RenderingWithFilledChainsAllocatesNothing) {
    CrossoverRig<Crossover4BandsEffect> x;
    for (int32_t band = 0; band < 4; ++band)
        x.addGain(band, "G" + std::to_string(band), 0.4f);
    // Starts soloed on Mid1 (0.5 * 4 = 2) so that the counted part also covers the solo being
    // switched off.
    x.crossover.setParameter(Crossover4BandsEffect::kSoloedBand, 0.5f);
    auto* voice = x.rig.startVoice();
    ASSERT_NE(voice, nullptr);
    std::vector<float> l = ramp(100, 0.01f), r = ramp(100, 0.02f);  // longer than the buffers
    float* io[2] = {l.data(), r.data()};
    // Created after the vectors and the voice, so only the parameter changes and the render are
    // counted.
    ScopedAllocationCounter counter;
    voice->setParameterValue(Crossover4BandsEffect::kMid, 0.3f);
    voice->setParameterValue(Crossover4BandsEffect::kSoloedBand, 0.0f);
    voice->render(io, io, 0, 100);
    EXPECT_EQ(counter.count(), 0u);
}

TEST(CrossoverEffects, ABypassedBandChainPassesItsBandAsSplit) {
    CrossoverRig<Crossover2BandsEffect> x;
    // A gain of 0 silences the high band, so the first render must give the low band alone.
    x.addGain(1, "HiMute", 0.0f);
    const std::vector<float> l = ramp(32, 0.05f, 0.5f), r = ramp(32, 0.03f, -0.5f);
    Halvern::Dsp::CrossoverStage stage;
    stage.setCutoff(3550.0f, 44100.0f, 0);
    std::vector<float> lowL, sumL;
    for (size_t i = 0; i < l.size(); ++i) {
        float low[2], high[2];
        stage.process(l[i], r[i], low, high);
        lowL.push_back(low[0]);
        // With the chain bypassed its mute no longer acts, and the output is the plain sum of both
        // bands.
        sumL.push_back(low[0] + high[0]);
    }
    auto [muted, unusedR] = x.render(l, r);
    for (size_t i = 0; i < l.size(); ++i)
        EXPECT_NEAR(muted[i], lowL[i], 1e-6f) << i;

    x.chain(1).DvkPlugin::setBypassed(true);  // at once, without the chain's fade
    ASSERT_TRUE(x.chain(1).isBypassed());
    // The expected values come from a stage with fresh memory, so this second render must also
    // begin with cleared filters.
    auto [passed, unusedR2] = x.render(l, r);
    for (size_t i = 0; i < l.size(); ++i)
        EXPECT_NEAR(passed[i], sumL[i], 1e-6f) << i;
}

TEST(CrossoverEffects, TheFourBandStagesFollowTheirParameters) {
    CrossoverRig<Crossover4BandsEffect> x;
    x.crossover.setParameter(Crossover4BandsEffect::kLow, 0.0f);
    x.crossover.setParameter(Crossover4BandsEffect::kMid, 1.0f);
    x.crossover.setParameter(Crossover4BandsEffect::kHi, 0.25f);
    auto* voice = x.rig.startVoice();
    ASSERT_NE(voice, nullptr);
    // One silent sample is enough of a block to bring the parameters into the stages.
    x.rig.render(*voice, {0.0f}, {0.0f});
    EXPECT_FLOAT_EQ(voice->getStage(Crossover4BandsEffect::kLowStage).getCutoff(), 20.0f);
    EXPECT_FLOAT_EQ(voice->getStage(Crossover4BandsEffect::kMidStage).getCutoff(), 3500.0f);
    // 4000 + 0.25 * (8000 - 4000) = 5000. The two checks above sit at the ends of their ranges, 20
    // Hz and 3500 Hz.
    EXPECT_FLOAT_EQ(voice->getStage(Crossover4BandsEffect::kHiStage).getCutoff(), 5000.0f);

    // A change reaches only its stage, at the next block.
    voice->setParameterValue(Crossover4BandsEffect::kMid, 0.0f);
    EXPECT_FLOAT_EQ(voice->getStage(Crossover4BandsEffect::kMidStage).getCutoff(), 3500.0f);
    x.rig.render(*voice, {0.0f}, {0.0f});
    EXPECT_FLOAT_EQ(voice->getStage(Crossover4BandsEffect::kMidStage).getCutoff(), 700.0f);
    EXPECT_FLOAT_EQ(voice->getStage(Crossover4BandsEffect::kLowStage).getCutoff(), 20.0f);
}

TEST(CrossoverEffects, StateRoundTripAndReloadRemovingOldChildren) {
    CrossoverRig<Crossover4BandsEffect> x;
    // Mid1 stays empty on purpose, to show that an empty chain is saved and reloaded as empty.
    x.addGain(0, "LowGain", 0.25f);
    x.addGain(2, "Mid2Gain", 0.75f);
    x.addGain(3, "HiGain", 1.0f);
    x.crossover.setParameter(Crossover4BandsEffect::kMid, 0.125f);
    x.crossover.getCrossoverSettings().maxHiFreq = 12000.0f;
    picojson::value saved{picojson::object()};
    x.crossover.getState(saved);
    // The keys are case sensitive and their capitals differ: "Mid1" but "low".
    for (const char* key : {"low", "Mid1", "Mid2", "hi"})
        ASSERT_TRUE(saved.get(key).is<picojson::object>()) << key;
    EXPECT_EQ(saved.get("Mid2").get("uid").to_str(), "X_MID2");

    // Moves the parameter and the settings away from the saved values, so the checks below can
    // only pass if setState() restores them.
    x.crossover.setParameter(Crossover4BandsEffect::kMid, 0.5f);
    x.crossover.getCrossoverSettings().reset();
    ASSERT_TRUE(x.crossover.setState(saved));
    // The old children go through the hub, in band order. The saved ones carry the same uids, so
    // the sizes of 1 below show that old and new do not pile up.
    EXPECT_EQ(x.removals, (std::vector<std::string>{"LowGain", "Mid2Gain", "HiGain"}));
    EXPECT_EQ(x.chain(0).getEffects().size(), 1u);
    EXPECT_EQ(x.chain(1).getEffects().size(), 0u);
    EXPECT_EQ(x.chain(3).getEffects().size(), 1u);
    EXPECT_FLOAT_EQ(x.crossover.getParameter(Crossover4BandsEffect::kMid), 0.125f);
    EXPECT_FLOAT_EQ(x.crossover.getCrossoverSettings().maxHiFreq.load(), 12000.0f);
    picojson::value again{picojson::object()};
    x.crossover.getState(again);
    // picojson keeps object members sorted by key, so equal states give equal text.
    EXPECT_EQ(again.serialize(), saved.serialize());
}

TEST(CrossoverEffects, MissingOrDamagedBandKeysGiveEmptyChains) {
    CrossoverRig<Crossover3BandsEffect> x;
    x.addGain(0, "LowGain", 0.25f);
    x.addGain(1, "MidGain", 0.5f);
    x.addGain(2, "HiGain", 0.75f);
    picojson::value saved{picojson::object()};
    x.crossover.getState(saved);
    picojson::object members = saved.get<picojson::object>();
    // Works on a copy of the members. A missing key and a null one must act alike: the load
    // succeeds and the band's old child is removed with nothing put in its place.
    members.erase("mid");
    members["hi"] = picojson::value();  // null
    EXPECT_TRUE(x.crossover.setState(picojson::value(members)));
    EXPECT_EQ(x.chain(0).getEffects().size(), 1u);
    EXPECT_EQ(x.chain(1).getEffects().size(), 0u);
    EXPECT_EQ(x.chain(2).getEffects().size(), 0u);
    // The chains themselves remain, with uid and name unchanged; only their contents are gone.
    EXPECT_EQ(x.chain(1).getUid(), "X_MID");
    EXPECT_EQ(x.chain(2).getInstanceName(), "Hi Processor");
    auto [l, r] = x.render(ramp(32, 0.01f), ramp(32, 0.01f));  // still renders
    for (float v : l)
        EXPECT_TRUE(std::isfinite(v));
}

} // namespace
} // namespace zorv::test
