// The layer voice as a container: per-voice effects run on each note's own mix, modulation
// links of per-voice, layer-wide and global modulators reach each note's child voices (and the
// note's layer-wide pitch voice), and the child lists hold every module of a large layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/modules/oscillators/WavetableOsc.h"
#include "engine/modules/oscillators/WavetableOscVoice.h"
#include "engine/modules/oscillators/WavetableSet.h"
#include "tests/engine/instrument/LayerAudioFixture.h"
#include "tests/engine/model/EffectTestKinds.h"
#include "tests/engine/model/ModulatorTestDoubles.h"
#include "framework/core/VoiceManager.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using F = LayerAudioFixture;
using Dvk::MacroVoiceBase;

float peak(const std::vector<float>& x, size_t from, size_t to) {
    float p = 0.0f;
    for (size_t i = from; i < std::min(to, x.size()); ++i)
        p = std::max(p, std::fabs(x[i]));
    return p;
}

int32_t incomingLinks(Halvern::ModulationTarget& target) {
    int32_t n = 0;
    for (auto* link = target.getFirstLink(); link != nullptr; link = link->nextInTarget)
        ++n;
    return n;
}

// A test modulator whose voices output their "Level" from their start on (not only from their
// first control tick), as an envelope or a key-tracking source does.
class StartValueModulator : public TestModulator {
public:
    class Voice : public TestModulator::Voice {
    public:
        explicit Voice(StartValueModulator* owner) : TestModulator::Voice(owner) {}
        void start() noexcept override {
            TestModulator::Voice::start();
            value = getModulationValue(kLevel);
        }
    };
    using TestModulator::TestModulator;
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override {
        return std::make_unique<Halvern::VoiceManager<Voice>>(this, 1, std::max(getNumVoices(), 1));
    }
};

// A started modulator of the layer at the processing level (0: per voice, 1: layer-wide).
TestModulator* addLayerModulator(Dvk::DvkLayer& layer, const std::string& name, uint8_t level) {
    auto* mod = new StartValueModulator(layer.getInstrument(), name);
    layer.getMods().addPlugin(mod, false);
    mod->setLayer(&layer);
    mod->setProcessingLevelRaw(level);
    layer.resortModules();
    mod->start();
    mod->rebuildVoices(true, true);
    return mod;
}

// The link goes into the modulator's model only (the wiring its creation may make is undone),
// so what the test sees is the layer voice's wiring.
void link(TestModulator& mod, Dvk::DvkPlugin& target, int32_t parameter) {
    mod.addModulationLink(&target, parameter, 0);
    mod.forEachVoice([](Dvk::DvkPlugin::DvkVoice& voice) {
        static_cast<TestModulator::Voice&>(voice).Halvern::ModulationSource::removeAllLinks();
    });
}

// The steady peak of one held A4 of a plain sine layer (the layer's level and pan included).
float plainSinePeak() {
    F a;
    a.addSineLayer("L");
    a.render(2400, {F::midi(0x90, 69, 100)});
    return peak(a.left, 1200, 2400);
}

Dvk::LayerVoice* onlyVoice(Dvk::DvkLayer& layer) {
    Dvk::LayerVoiceManager& manager = F::manager(layer);
    EXPECT_EQ(manager.getNumActiveVoices(), 1);
    return manager.getNumActiveVoices() > 0 ? manager.getActiveVoiceAs(0) : nullptr;
}

TEST(LayerVoiceChildren, PerVoiceEffectRunsOnEachNotesMixAndLeavesWithTheNote) {
    F a;
    Dvk::DvkLayer* layer = a.addSineLayer("L");
    auto* half = new GainTestEffect(&a.instrument(), "L.half", 0.5f);
    layer->getFxs().addPlugin(half, false);
    half->setLayer(layer);
    half->start();
    half->setProcessingLevelRaw(0);
    layer->resortModules();
    half->rebuildVoices(false, false);
    ASSERT_EQ(layer->getVoiceFxs().size(), 1u);

    a.render(2400, {F::midi(0x90, 69, 100)});
    EXPECT_NEAR(peak(a.left, 1200, 2400), 0.5f * plainSinePeak(), 0.005f);
    Dvk::LayerVoice* voice = onlyVoice(*layer);
    ASSERT_NE(voice, nullptr);
    ASSERT_EQ(voice->getNumEffects(), 1);
    Dvk::DvkPlugin::DvkVoice* effectVoice = voice->getChild(MacroVoiceBase::kEffects, 0);
    EXPECT_EQ(&effectVoice->getModule(), half);
    EXPECT_EQ(effectVoice->container, voice);

    a.render(2400, {F::midi(0x80, 69, 0)});
    EXPECT_EQ(F::manager(*layer).getNumActiveVoices(), 0);
    Halvern::ScopedVoiceReader reader(*half);
    EXPECT_EQ(reader.manager()->getNumActiveVoices(), 0); // back in its pool
}

// Per-voice, layer-wide and global modulators link into the note's oscillator voice; a per-voice
// modulator linked to the layer's "Pitch" moves the note's layer-wide pitch voice. Freeing the
// note disconnects every link.
TEST(LayerVoiceChildren, ModulatorLinksReachTheNotesChildVoices) {
    F a;
    Dvk::DvkLayer* layer = a.addSineLayer("L");
    Dvk::DvkOsc* sine = layer->getOscs().findChild("L.sine");
    ASSERT_NE(sine, nullptr);
    Dvk::LayerGlobalOscParameters* pitch = layer->getGlobalOscParameters();
    ASSERT_NE(pitch, nullptr);

    TestModulator* perVoice = addLayerModulator(*layer, "L.perVoice", 0);
    TestModulator* layerWide = addLayerModulator(*layer, "L.layerWide", 1);
    auto* global = new TestModulator(&a.instrument(), "global");
    a.instrument().getModulators().addPlugin(global, false);
    global->setInstrument(&a.instrument());
    global->setProcessingLevelRaw(1);
    global->start();
    global->rebuildVoices(true, true);
    ASSERT_EQ(layer->getVoiceMods().size(), 1u);
    ASSERT_EQ(layer->getLayerMods().size(), 1u);

    perVoice->setParameter(TestModulator::kLevel, 1.0f);
    link(*perVoice, *sine, Dvk::DvkOsc::kLevel);
    link(*perVoice, *pitch, Dvk::DvkOsc::kPitch);
    link(*layerWide, *sine, Dvk::DvkOsc::kPan);
    link(*global, *sine, Dvk::DvkOsc::kTune);

    a.render(256, {F::midi(0x90, 69, 100)});
    Dvk::LayerVoice* voice = onlyVoice(*layer);
    ASSERT_NE(voice, nullptr);
    ASSERT_EQ(voice->getNumSources(), 1);
    ASSERT_EQ(voice->getNumModulators(), 1);
    Dvk::DvkOsc::OscVoice* source = voice->getSource(0);
    EXPECT_EQ(incomingLinks(*source), 3);
    ASSERT_NE(voice->getGlobalOscVoice(), nullptr);
    EXPECT_EQ(incomingLinks(*voice->getGlobalOscVoice()), 1);
    // The per-voice modulator at full output moves the note's layer-wide pitch.
    EXPECT_NE(voice->getGlobalOscVoice()->getModulationValue(Dvk::DvkOsc::kPitch),
              pitch->getParameter(Dvk::DvkOsc::kPitch));

    a.render(512, {F::midi(0x80, 69, 0)});
    EXPECT_EQ(F::manager(*layer).getNumActiveVoices(), 0);
    EXPECT_EQ(incomingLinks(*source), 0);
}

// A per-voice modulator moves the wavetable row of each note. The note starts on the modulated
// row at once: once the note's modulation is in, the oscillator's initial-modulation hook ends
// the crossfade that the change from the unmodulated row began.
TEST(LayerVoiceChildren, ANoteStartsOnItsModulatedWavetableRowWithoutACrossfade) {
    F a;
    Dvk::DvkLayer* layer = a.instrument().addLayer("L");
    auto* osc = dynamic_cast<Dvk::Osc::WavetableOsc*>(layer->addOscillator("@WTOSC", "WT"));
    ASSERT_NE(osc, nullptr);
    std::vector<float> rows(4 * 256);
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = static_cast<float>(std::sin(6.283185307179586 * double(i % 256) / 256.0));
    Dvk::Osc::WavetableSetOptions options;
    options.numWavetables = 4;
    options.wavetableLength = 256;
    options.tablesPerOctaveIndex = 0;
    osc->getLoader().setWavetableSet(Dvk::Osc::WavetableSet::build(rows.data(), rows.size(), options));
    TestModulator* mod = addLayerModulator(*layer, "L.row", 0);
    osc->setParameter(Dvk::Osc::WavetableOsc::kIndex, 1.0f); // row 127 unmodulated
    mod->setParameter(TestModulator::kLevel, 0.5f);           // scales it to about half
    link(*mod, *osc, Dvk::Osc::WavetableOsc::kIndex);
    a.instrument().makePrimary(true);

    a.render(64, {F::midi(0x90, 69, 100)});
    Dvk::LayerVoice* voice = onlyVoice(*layer);
    ASSERT_NE(voice, nullptr);
    ASSERT_EQ(voice->getNumSources(), 1);
    auto* wt = static_cast<Dvk::Osc::WavetableOsc::Voice*>(voice->getSource(0));
    EXPECT_LT(wt->getModulationValue(Dvk::Osc::WavetableOsc::kIndex), 0.9f);
    EXPECT_GT(wt->currentRow, 0);
    EXPECT_LT(wt->currentRow, 127);
    EXPECT_EQ(wt->currentRow, wt->requestedRow);
    EXPECT_EQ(wt->crossfadeRemaining, 0);
}

// A layer with more oscillators than a voice's lists hold at first: the layer rebuilds its
// voices with room for all of them, so every oscillator sounds in the note.
TEST(LayerVoiceChildren, EveryOscillatorOfALargeLayerGetsItsVoice) {
    F a;
    Dvk::DvkLayer* layer = a.addSineLayer("L");
    constexpr int32_t kOscillators = MacroVoiceBase::kInitialCapacity + 4;
    for (int32_t i = 1; i < kOscillators; ++i) {
        auto* osc = new TestSineOsc(&a.instrument(), "L.sine" + std::to_string(i));
        layer->getOscs().addPlugin(osc, false);
        osc->setLayer(layer);
        osc->setProcessingLevelRaw(0);
        osc->start();
        osc->rebuildVoices(false, false);
    }
    layer->reserveVoiceChildLists();
    EXPECT_GE(F::manager(*layer).getChildCapacity(MacroVoiceBase::kSources), kOscillators);

    a.render(256, {F::midi(0x90, 69, 100)});
    Dvk::LayerVoice* voice = onlyVoice(*layer);
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->getNumSources(), kOscillators);
    EXPECT_NEAR(peak(a.left, 128, 256), plainSinePeak() * kOscillators, 0.01f * kOscillators);
}

// The gain ramp of a block added into the outputs, for a gain that moves and for one that holds
// (which takes its own path): each sample is mix x the gain stepped on sample by sample, the
// outputs accumulate, and the last output and the gain reached stay for the next block and a
// hand-over to the tail. The mix is set by the test between the two halves of a group render.
TEST(LayerVoiceChildren, GainRampOfABlockMovingOrHeld) {
    F a;
    Dvk::DvkLayer* layer = a.addSineLayer("L");
    a.render(256, {F::midi(0x90, 69, 100)});
    Dvk::LayerVoice* voice = onlyVoice(*layer);
    ASSERT_NE(voice, nullptr);
    constexpr int32_t kFrames = 48;
    // Moving to the target 1; held at it; held a step below it (the step too small to move it).
    for (const float startGain : {0.3f, 1.0f, std::nextafter(1.0f, 0.0f)}) {
        SCOPED_TRACE(startGain);
        std::vector<float> mixLeft(kFrames), mixRight(kFrames);
        float* mix[2] = {mixLeft.data(), mixRight.data()};
        voice->renderGroupSources(mix, kFrames); // takes the block's target: 1, no envelope
        for (int32_t i = 0; i < kFrames; ++i) {
            mixLeft[static_cast<size_t>(i)] = 0.01f * static_cast<float>(i + 1);
            mixRight[static_cast<size_t>(i)] = -0.02f * static_cast<float>(i + 1);
        }
        std::vector<float> outLeft(kFrames, 0.25f), outRight(kFrames, 0.25f);
        float* outputs[2] = {outLeft.data(), outRight.data()};
        voice->gain = startGain;
        const float step = (1.0f - startGain) / static_cast<float>(kFrames);
        ASSERT_TRUE(voice->finishGroupRender(mix, outputs, 0, kFrames));

        float g = startGain;
        for (int32_t i = 0; i < kFrames; ++i) {
            g += step;
            const auto k = static_cast<size_t>(i);
            ASSERT_EQ(outLeft[k], 0.25f + mixLeft[k] * g) << i;
            ASSERT_EQ(outRight[k], 0.25f + mixRight[k] * g) << i;
        }
        EXPECT_EQ(voice->gain, g);
        EXPECT_EQ(voice->lastLeft, mixLeft.back() * g);
        EXPECT_EQ(voice->lastRight, mixRight.back() * g);
    }
}

} // namespace
} // namespace zorv::test
