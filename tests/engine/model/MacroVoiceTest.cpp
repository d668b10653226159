// Container voices: starting child voices from the racks (bypass, shared voices, capacity),
// rendering sources into the mix (skips, finished voices, custom feedback) and effects on it,
// note-off and release, modulation wiring (own, layer and instrument modulators, bypass targets,
// links without a target voice), the control tick's pass over the children, search, and children
// that leave on their own.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/model/MacroVoice.h"
#include "engine/model/DvkEffectsStack.h"
#include "engine/model/DvkModulator.h"
#include "engine/model/DvkOsc.h"
#include "engine/model/DvkOscillatorsStack.h"
#include "framework/core/IBlockSizeBuffers.h"
#include "framework/core/VoiceManager.h"
#include "tests/engine/model/EffectTestKinds.h"
#include "tests/engine/model/ModulatorTestDoubles.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::MacroVoiceBase;

const Dvk::DvkPluginInfo& testOscInfo() {
    using namespace Dvk::DvkPluginFlags;
    static const Dvk::DvkPluginInfo record{"@TestOsc", "Test Osc", "Tests", kVoiceLevel | kAcceptsFeedbackPlugin, 0, 0.1f};
    return record;
}

// A source whose voice adds `value` to both channels and ends after `life` frames (0: never).
class TestOsc : public Dvk::DvkOsc {
public:
    class Voice : public OscVoice {
    public:
        explicit Voice(TestOsc* owner) : OscVoice(owner), source(owner) {}
        TestOsc* source;
        int32_t remaining = 0;
        int32_t renders = 0;
        float tracked = -1.0f;

        void start() noexcept override {
            OscVoice::start();
            remaining = source->life;
            renders = 0;
        }
        void setTrackedNote(float n) noexcept override { tracked = n; }
        bool render(float**, float** outputs, int32_t offset, int32_t count) noexcept override {
            for (int32_t c = 0; c < 2; ++c)
                for (int32_t i = offset; i < offset + count; ++i)
                    outputs[c][i] += source->value;
            ++renders;
            if (source->life == 0)
                return true;
            remaining -= count;
            return remaining > 0;
        }
    };

    TestOsc(Dvk::InstrumentServices* instrument, const std::string& uid, float value, int32_t life = 0)
        : DvkOsc(instrument, uid), value(value), life(life) {}
    float value;
    int32_t life;

    const Dvk::DvkPluginInfo& getPluginInfo() const override { return testOscInfo(); }
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override {
        return std::make_unique<Halvern::VoiceManager<Voice>>(this, 2, getNumVoices());
    }
    Voice* voice(int32_t index) { return static_cast<Voice*>(getCurrentVoiceManager()->getActiveVoice(index)); }
    int32_t active() { return getCurrentVoiceManager()->getNumActiveVoices(); }
};

// A layer that also offers a shared modulator rack, and an instrument that does.
class RackLayer : public FakeLayer, public Dvk::SharedModulatorRack {
public:
    using FakeLayer::FakeLayer;
    Dvk::ModulatorsStack* rack = nullptr;
    Dvk::ModulatorsStack* getSharedModulatorRack() noexcept override { return rack; }
};
class RackInstrument : public LinkInstrument, public Dvk::SharedModulatorRack {
public:
    Dvk::ModulatorsStack* rack = nullptr;
    Dvk::ModulatorsStack* getSharedModulatorRack() noexcept override { return rack; }
};

// The container module: three racks, and a voice that renders its children into `buffers`.
class ContainerModule : public TestModule {
public:
    class Voice;
    explicit ContainerModule(Dvk::InstrumentServices* instrument)
        : TestModule(instrument, "Container"), sources(instrument, this), effects(instrument, this),
          modulators(instrument, this) {
        buffers.setBlockSize(16);
    }
    ~ContainerModule() override;

    Dvk::OscsStack sources;
    Dvk::EffectsStack effects;
    Dvk::ModulatorsStack modulators;
    Halvern::IBlockSizeBuffers buffers{4, 0};
    Dvk::LayerServices* voiceLayer = nullptr;
    bool answersSelf = false;

    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;
};

class ContainerModule::Voice : public Dvk::MacroVoice<Dvk::DvkPlugin::DvkVoice> {
public:
    explicit Voice(ContainerModule* owner) : MacroVoice(owner), container(owner) {}
    ContainerModule* container;

    bool render(float**, float**, int32_t, int32_t count) noexcept override {
        renderChildVoices(count, container->buffers);
        return true;
    }
    Dvk::LayerServices* getLayer() const noexcept override { return container->voiceLayer; }
    Dvk::OscsStack* getSourceRack() const noexcept override { return &container->sources; }
    Dvk::EffectsStack* getEffectRack() const noexcept override { return &container->effects; }
    Dvk::ModulatorsStack* getModulatorRack() const noexcept override { return &container->modulators; }
    DvkVoice* asVoice() noexcept override { return container->answersSelf ? this : nullptr; }
};

ContainerModule::~ContainerModule() {
    stopAllVoices(false);
    sources.updatePlugins([](auto& list) {
        for (auto* m : list)
            m->dispose();
        list.clear();
    });
    effects.updatePlugins([](auto& list) {
        for (auto* m : list)
            m->dispose();
        list.clear();
    });
    modulators.updatePlugins([](auto& list) {
        for (auto* m : list)
            m->dispose();
        list.clear();
    });
}

std::unique_ptr<Halvern::IVoiceManager> ContainerModule::createVoiceManager() {
    return std::make_unique<Halvern::VoiceManager<Voice>>(this, 2, 4);
}

struct MacroVoiceFixture : ::testing::Test {
    RackInstrument instrument;
    std::unique_ptr<ContainerModule> module = std::make_unique<ContainerModule>(&instrument);

    void SetUp() override { module->start(); }

    template <typename T>
    T* prepare(T* child, uint8_t level = 0) {
        child->start();
        child->setProcessingLevelRaw(level);
        child->rebuildVoices(false, false);
        return child;
    }
    TestOsc* addOsc(float value, int32_t life = 0) {
        auto* osc = prepare(new TestOsc(&instrument, "Osc" + std::to_string(module->sources.size()), value, life));
        module->sources.addPlugin(osc, true);
        return osc;
    }
    GainTestEffect* addEffect(float gain) {
        auto* fx = prepare(new GainTestEffect(&instrument, "Fx" + std::to_string(module->effects.size()), gain));
        module->effects.addPlugin(fx, true);
        return fx;
    }
    TestModulator* addModulator(uint8_t level = 0) {
        auto* mod = prepare(new TestModulator(&instrument, "Mod" + std::to_string(module->modulators.size())), level);
        module->modulators.addPlugin(mod, true);
        return mod;
    }
    // Adds the link to the modulator's model only: the wiring at creation (to a voice of the
    // modulator's pool) is undone, so only the container's wiring is seen.
    static void link(TestModulator* mod, Dvk::DvkPlugin* target, int32_t parameter) {
        mod->addModulationLink(target, parameter, 0);
        mod->forEachVoice([](Dvk::DvkPlugin::DvkVoice& voice) {
            static_cast<TestModulator::Voice&>(voice).Halvern::ModulationSource::removeAllLinks();
        });
    }
    ContainerModule::Voice* play(int32_t note = 60) {
        module->rebuildVoices(false, false);
        module->noteOn(0, note, 100);
        return static_cast<ContainerModule::Voice*>(module->getCurrentVoiceManager()->getLastActiveVoice());
    }
    std::vector<float> renderLeft(ContainerModule::Voice* voice, int32_t frames) {
        voice->render(nullptr, nullptr, 0, frames);
        const float* left = module->buffers.getChannel(0);
        return std::vector<float>(left, left + frames);
    }
};

TEST_F(MacroVoiceFixture, StartFillsTheListsFromTheRacksInOrder) {
    TestOsc* a = addOsc(1.0f);
    TestOsc* bypassed = addOsc(2.0f);
    bypassed->setParameter(0, 0.0f);
    GainTestEffect* fx = addEffect(2.0f);
    TestModulator* mod = addModulator();
    ContainerModule::Voice* voice = play(64);
    ASSERT_NE(voice, nullptr);

    ASSERT_EQ(voice->getNumChildren(MacroVoiceBase::kSources), 1);
    EXPECT_EQ(&voice->getChild(MacroVoiceBase::kSources, 0)->getModule(), a);
    EXPECT_EQ(bypassed->active(), 0);
    ASSERT_EQ(voice->getNumChildren(MacroVoiceBase::kEffects), 1);
    EXPECT_EQ(&voice->getChild(MacroVoiceBase::kEffects, 0)->getModule(), fx);
    ASSERT_EQ(voice->getNumChildren(MacroVoiceBase::kModulators), 1);
    EXPECT_EQ(&voice->getChild(MacroVoiceBase::kModulators, 0)->getModule(), mod);
    voice->forEachChild({MacroVoiceBase::kSources, MacroVoiceBase::kEffects, MacroVoiceBase::kModulators},
                        [&](Dvk::DvkPlugin::DvkVoice& child) {
                            EXPECT_EQ(child.container, voice);
                            EXPECT_EQ(child.note, 64);
                        });
    EXPECT_EQ(voice->getOwnerName(), "Container");

    // A module that belongs to a parent module is asked even when bypassed.
    bypassed->setParent(module.get());
    module->stopAllVoices(false);
    voice = play();
    EXPECT_EQ(voice->getNumChildren(MacroVoiceBase::kSources), 2);
    bypassed->setParent(nullptr);
}

TEST_F(MacroVoiceFixture, ASharedModulatorContributesItsRunningVoice) {
    TestModulator* shared = addModulator(1);
    shared->noteOn(0, 10, 100);  // its one voice is busy: the container gets that voice
    ASSERT_NE(shared->activeVoice(), nullptr);
    ContainerModule::Voice* voice = play();
    ASSERT_EQ(voice->getNumChildren(MacroVoiceBase::kModulators), 1);
    EXPECT_EQ(voice->getChild(MacroVoiceBase::kModulators, 0), shared->activeVoice());
    EXPECT_EQ(shared->activeVoice()->container, voice);
}

TEST_F(MacroVoiceFixture, ListsNeverGrowWhileStartingAndReserveKeepsContents) {
    ContainerModule::Voice* voice = play();
    const int32_t capacity = voice->getChildCapacity(MacroVoiceBase::kEffects);
    std::vector<GainTestEffect*> fxs;
    for (int32_t i = 0; i <= capacity; ++i)
        fxs.push_back(addEffect(1.0f));
    module->stopAllVoices(false);
    module->noteOn(0, 60, 100);
    voice = static_cast<ContainerModule::Voice*>(module->getCurrentVoiceManager()->getLastActiveVoice());
    EXPECT_EQ(voice->getNumChildren(MacroVoiceBase::kEffects), capacity);
    EXPECT_EQ(fxs.back()->activeVoice(), nullptr);  // not started, so nothing leaks

    Dvk::DvkPlugin::DvkVoice* first = voice->getChild(MacroVoiceBase::kEffects, 0);
    voice->reserveChildLists(1, capacity * 2, 2);
    EXPECT_EQ(voice->getChildCapacity(MacroVoiceBase::kEffects), capacity * 2);
    EXPECT_EQ(voice->getChild(MacroVoiceBase::kEffects, 0), first);
    EXPECT_EQ(voice->getNumChildren(MacroVoiceBase::kEffects), capacity);
}

TEST_F(MacroVoiceFixture, RenderMixesSourcesAndRunsEffects) {
    struct Case {
        const char* name;
        std::vector<std::pair<float, int32_t>> sources;  // value, life
        std::vector<bool> bypassed;
        float effectGain;  // 0: no effect
        float expected;
        int32_t left;
    };
    const Case cases[] = {
        {"two sources", {{1, 0}, {2, 0}}, {false, false}, 0, 3, 2},
        {"bypassed keeps its voice silent", {{1, 0}, {2, 0}}, {false, true}, 0, 1, 2},
        {"effect on the mix", {{1, 0}, {2, 0}}, {false, false}, 2, 6, 2},
        {"two finish, the moved one renders", {{1, 4}, {2, 4}, {4, 0}}, {false, false, false}, 0, 7, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        module = std::make_unique<ContainerModule>(&instrument);
        module->start();
        std::vector<TestOsc*> oscs;
        for (const auto& [value, life] : c.sources)
            oscs.push_back(addOsc(value, life));
        if (c.effectGain != 0)
            addEffect(c.effectGain);
        ContainerModule::Voice* voice = play();
        for (size_t i = 0; i < oscs.size(); ++i)
            if (c.bypassed[i])
                oscs[i]->setParameter(0, 0.0f);
        EXPECT_EQ(renderLeft(voice, 4), std::vector<float>(4, c.expected));
        EXPECT_EQ(voice->getNumChildren(MacroVoiceBase::kSources), c.left);
        int32_t active = 0;
        for (size_t i = 0; i < oscs.size(); ++i) {
            active += oscs[i]->active();
            if (oscs[i]->active() == 1) {
                EXPECT_EQ(oscs[i]->voice(0)->renders, c.bypassed[i] ? 0 : 1);
            }
        }
        EXPECT_EQ(active, c.left);  // finished sources went back to their pools
    }
}

TEST_F(MacroVoiceFixture, KeytrackRefreshAndSilentLevelSkip) {
    TestOsc* osc = addOsc(1.0f);
    ContainerModule::Voice* voice = play(72);
    TestOsc::Voice* child = osc->voice(0);
    child->pitchDirty = true;
    renderLeft(voice, 2);
    EXPECT_FALSE(child->pitchDirty);
    EXPECT_FLOAT_EQ(child->tracked, child->computeKeytrack(72.0f));

    osc->getOscSettings().skipRenderingIfZeroLevel = true;
    child->setParameterValue(Dvk::DvkOsc::kLevel, 0.0f);
    EXPECT_EQ(renderLeft(voice, 2), (std::vector<float>{0, 0}));
    EXPECT_EQ(voice->getNumChildren(MacroVoiceBase::kSources), 1);
}

TEST_F(MacroVoiceFixture, CustomFeedbackProcessesOnlyItsSource) {
    TestOsc* processed = addOsc(1.0f);
    addOsc(2.0f);
    auto* feedback = new GainTestEffect(&instrument, "Feedback", 10.0f);
    processed->setCustomFeedbackPlugin(feedback);
    ContainerModule::Voice* voice = play();
    EXPECT_EQ(renderLeft(voice, 3), std::vector<float>(3, 12.0f));
    feedback->setParameter(0, 0.0f);  // bypassed: the source goes straight into the mix
    EXPECT_EQ(renderLeft(voice, 3), std::vector<float>(3, 3.0f));
}

TEST_F(MacroVoiceFixture, NoteOffReachesSourcesAndModulatorsOnly) {
    addOsc(1.0f);
    GainTestEffect* fx = addEffect(1.0f);
    addModulator();
    ContainerModule::Voice* voice = play();
    module->noteOff(0, 60, 0);
    EXPECT_FALSE(voice->gate);
    EXPECT_FALSE(voice->getChild(MacroVoiceBase::kSources, 0)->gate);
    EXPECT_FALSE(voice->getChild(MacroVoiceBase::kModulators, 0)->gate);
    EXPECT_TRUE(fx->activeVoice()->gate);
}

TEST_F(MacroVoiceFixture, ReleaseReturnsEveryChildAndChildrenLeaveOnTheirOwn) {
    TestOsc* osc = addOsc(1.0f);
    GainTestEffect* fx = addEffect(1.0f);
    TestModulator* mod = addModulator();
    ContainerModule::Voice* voice = play();

    // A child released on its own leaves the lists.
    fx->activeVoice()->release();
    EXPECT_EQ(voice->getNumChildren(MacroVoiceBase::kEffects), 0);

    TestOsc::Voice* child = osc->voice(0);
    module->stopAllVoices(false);
    EXPECT_EQ(osc->active(), 0);
    EXPECT_EQ(mod->activeVoice(), nullptr);
    EXPECT_EQ(child->container, nullptr);
    for (auto list : {MacroVoiceBase::kSources, MacroVoiceBase::kEffects, MacroVoiceBase::kModulators})
        EXPECT_EQ(voice->getNumChildren(list), 0);
}

TEST_F(MacroVoiceFixture, ARestartedContainerReleasesThePreviousChildren) {
    TestOsc* osc = addOsc(1.0f);
    GainTestEffect* fx = addEffect(1.0f);
    ContainerModule::Voice* voice = play(60);
    voice->noteOn(0, 67, 100);  // restarted without being freed (a stolen voice)
    EXPECT_EQ(osc->active(), 1);
    EXPECT_EQ(osc->voice(0)->note, 67);
    EXPECT_EQ(fx->getCurrentVoiceManager()->getNumActiveVoices(), 1);
    EXPECT_EQ(voice->getNumChildren(MacroVoiceBase::kSources), 1);
}

TEST_F(MacroVoiceFixture, ModulatorLinksConnectToChildrenOnly) {
    TestOsc* osc = addOsc(1.0f);
    GainTestEffect* fx = addEffect(1.0f);
    TestModulator* mod = addModulator();
    auto outside = std::make_unique<TestOsc>(&instrument, "Outside", 1.0f);
    link(mod, osc, Dvk::DvkOsc::kLevel);
    link(mod, fx, 0);  // the bypass parameter: the module's bypass processor
    link(mod, outside.get(), Dvk::DvkOsc::kLevel);
    ASSERT_EQ(mod->getNumLinks(), 3);

    ContainerModule::Voice* voice = play();
    auto* source = static_cast<TestModulator::Voice*>(voice->getChild(MacroVoiceBase::kModulators, 0));
    TestOsc::Voice* target = osc->voice(0);
    ASSERT_NE(target->getFirstLink(), nullptr);
    EXPECT_EQ(target->getFirstLink()->source, source);
    EXPECT_NE(fx->getBypassModulationTarget(0)->getFirstLink(), nullptr);
    int32_t links = 0;
    for (auto* link = source->Halvern::ModulationSource::getFirstLink(); link != nullptr; link = link->nextInSource)
        ++links;
    EXPECT_EQ(links, 2);  // the outside module has no voice here

    // Computing the container's modulation computes the children's.
    source->value = 0.25f;
    voice->computeModulations();
    EXPECT_NE(target->getModulationValue(Dvk::DvkOsc::kLevel), osc->getParameter(Dvk::DvkOsc::kLevel));

    // Releasing disconnects them.
    module->stopAllVoices(false);
    EXPECT_EQ(target->getFirstLink(), nullptr);
    EXPECT_EQ(fx->getBypassModulationTarget(0)->getFirstLink(), nullptr);
}

// A one-shot link disables itself (on the link model the modulator owns and saves) the first
// time it is applied: that is the note-start computation of the first voice that carries it.
// That voice holds the modulated value until its next control tick, which gives the parameter
// its base value back; voices started later never see the link, and the saved link is off.
TEST_F(MacroVoiceFixture, AOneShotLinkActsOnceAtTheFirstNoteStartOnly) {
    TestOsc* osc = addOsc(1.0f);
    TestModulator* mod = addModulator();
    osc->setParameter(Dvk::DvkOsc::kLevel, 0.25f);
    link(mod, osc, Dvk::DvkOsc::kLevel);
    Halvern::ModulationLinksModel& links = mod->getLinks();
    links.setLinkMappingMode(0, Halvern::ModulationLinkModel::Unipolar);
    links.setLinkAmount(0, 0.5f);
    links.setLinkMin(0, 1.0f); // the link's range is 1..1: its effect does not depend on the source
    links.setLinkOneShot(0, true);
    module->rebuildVoices(false, false);

    auto levelOf = [](ContainerModule::Voice* voice) {
        return voice->getChild(MacroVoiceBase::kSources, 0)->getModulationValue(Dvk::DvkOsc::kLevel);
    };
    module->noteOn(0, 60, 100);
    auto* first = static_cast<ContainerModule::Voice*>(module->getCurrentVoiceManager()->getLastActiveVoice());
    ASSERT_NE(first, nullptr);
    EXPECT_FLOAT_EQ(levelOf(first), 0.75f); // 0.25 + 0.5 x 1 at note start
    EXPECT_FALSE(links.isLinkEnabled(0));
    EXPECT_NE(links.getStateText(false).find("\"e\":false"), std::string::npos);

    module->noteOn(0, 64, 100);
    auto* second = static_cast<ContainerModule::Voice*>(module->getCurrentVoiceManager()->getLastActiveVoice());
    ASSERT_NE(second, first);
    EXPECT_FLOAT_EQ(levelOf(second), 0.25f); // the link is off for every later voice

    // The next control tick of the oscillator module gives the first voice its base value back.
    osc->refresh();
    EXPECT_FLOAT_EQ(levelOf(first), 0.25f);
    EXPECT_FLOAT_EQ(levelOf(second), 0.25f);
    EXPECT_EQ(osc->active(), 2);
}

// The container's pass at the end of a control tick: a source its module ticked in that tick
// keeps what that tick computed (modulator outputs move only in modulator ticks, which come
// first); a source its module did not tick (a bypassed module, a tick that did not reach it) is
// computed here; a modulator child is always computed again, so one fed by a modulator that
// ticks after it gets that newer output.
TEST_F(MacroVoiceFixture, TheTickPassComputesWhatTheModulesDidNotTick) {
    TestOsc* osc = addOsc(1.0f);
    osc->setParameter(Dvk::DvkOsc::kLevel, 0.0f);
    TestModulator* feeder = addModulator();
    TestModulator* fed = addModulator();
    link(feeder, fed, TestModulator::kLevel);
    link(fed, osc, Dvk::DvkOsc::kLevel);
    for (TestModulator* mod : {feeder, fed}) {
        Halvern::ModulationLinksModel& links = mod->getLinks();
        links.setLinkMappingMode(0, Halvern::ModulationLinkModel::Unipolar);
        links.setLinkAmount(0, 1.0f);
    }
    ContainerModule::Voice* voice = play();
    auto* feederVoice = static_cast<TestModulator::Voice*>(voice->getChild(MacroVoiceBase::kModulators, 0));
    auto* fedVoice = static_cast<TestModulator::Voice*>(voice->getChild(MacroVoiceBase::kModulators, 1));
    Dvk::DvkPlugin::DvkVoice* source = voice->getChild(MacroVoiceBase::kSources, 0);
    auto level = [&] { return source->getModulationValue(Dvk::DvkOsc::kLevel); };
    auto fedLevel = [&] { return fedVoice->getModulationValue(TestModulator::kLevel); };

    // The oscillator module ticks its voice with the fed modulator at 0.25; the container's pass
    // leaves that voice as the tick left it.
    fedVoice->value = 0.25f;
    osc->refresh();
    EXPECT_FLOAT_EQ(level(), 0.25f);
    fedVoice->value = 0.5f;
    voice->computeModulations();
    EXPECT_FLOAT_EQ(level(), 0.25f);

    // No module tick before the next pass: the container computes the source.
    voice->computeModulations();
    EXPECT_FLOAT_EQ(level(), 0.5f);

    // A bypassed module ticks no voice: its voice's mark of an earlier tick is dropped, so the
    // container computes it.
    osc->refresh();
    osc->setBypassed(true);
    fedVoice->value = 0.75f;
    osc->refresh();
    voice->computeModulations();
    EXPECT_FLOAT_EQ(level(), 0.75f);

    // The fed modulator's own module ticks it before the feeder moves: the container's pass
    // still gives it the feeder's newer output.
    feederVoice->value = 0.125f;
    fed->refresh();
    EXPECT_FLOAT_EQ(fedLevel(), 0.125f);
    feederVoice->value = 0.375f;
    voice->computeModulations();
    EXPECT_FLOAT_EQ(fedLevel(), 0.375f);
}

TEST_F(MacroVoiceFixture, LayerAndInstrumentModulatorsLinkOnlyWithALayer) {
    TestOsc* osc = addOsc(1.0f);
    Dvk::ModulatorsStack layerRack(&instrument, nullptr);
    Dvk::ModulatorsStack globalRack(&instrument, nullptr);
    auto* layerMod = prepare(new TestModulator(&instrument, "LayerMod"), 1);
    auto* globalMod = prepare(new TestModulator(&instrument, "GlobalMod"), 1);
    layerRack.addPlugin(layerMod, true);
    globalRack.addPlugin(globalMod, true);
    layerMod->noteOn(0, 0, 100);
    globalMod->noteOn(0, 0, 100);
    link(layerMod, osc, Dvk::DvkOsc::kLevel);
    link(globalMod, osc, Dvk::DvkOsc::kPan);
    RackLayer layer(&instrument);
    layer.rack = &layerRack;
    instrument.rack = &globalRack;

    auto countLinks = [](Dvk::DvkPlugin::DvkVoice* voice) {
        int32_t n = 0;
        for (auto* link = voice->getFirstLink(); link != nullptr; link = link->nextInTarget)
            ++n;
        return n;
    };
    ContainerModule::Voice* voice = play();  // no layer: only its own modulators
    EXPECT_EQ(countLinks(voice->getChild(MacroVoiceBase::kSources, 0)), 0);
    module->stopAllVoices(false);

    module->voiceLayer = &layer;
    voice = play();
    EXPECT_EQ(countLinks(voice->getChild(MacroVoiceBase::kSources, 0)), 2);
    module->stopAllVoices(false);
    module->voiceLayer = nullptr;
    for (auto* rack : {&layerRack, &globalRack})
        rack->updatePlugins([](auto& list) {
            for (auto* m : list)
                m->dispose();
            list.clear();
        });
}

TEST_F(MacroVoiceFixture, SearchOrderAndSelf) {
    TestOsc* osc = addOsc(1.0f);
    GainTestEffect* fx = addEffect(1.0f);
    TestModulator* mod = addModulator();
    ContainerModule::Voice* voice = play();
    EXPECT_EQ(voice->findVoiceOfModule(osc->getSerial()), osc->voice(0));
    EXPECT_EQ(voice->findVoiceOfModule(fx->getSerial()), fx->activeVoice());
    EXPECT_EQ(voice->findVoiceOfModule(mod->getSerial()), mod->activeVoice());
    EXPECT_EQ(voice->findChildVoice(module->getSerial()), nullptr);
    EXPECT_EQ(voice->findSelf(module->getSerial()), nullptr);
    module->answersSelf = true;
    EXPECT_EQ(voice->findSelf(module->getSerial()), voice);
    EXPECT_EQ(voice->findSelf(osc->getSerial()), nullptr);
}

} // namespace
} // namespace zorv::test
