// The conformance sweep: every module type whose creator in the creators table is real gets the
// same checks, without a line here (a module joins by existing in the table). Each is created
// in a layer of a started instrument as the engine creates it, then:
// - its parameters describe themselves: a name, a default in 0..1, and texts that read back;
// - its state round trip is stable;
// - it renders at 44.1, 48 and 96 kHz in blocks of 32, 512 and varying sizes, with notes and
//   random automation of every parameter, finite, free of denormals and without allocating
//   after the warm-up;
// - deleting it while its notes sound is safe (the sanitizer builds report what is not);
// - an effect, in a layer or in the global rack, that NaN reached sounds again, finite, after
//   the instrument's answer to a non-finite block.
// The checks use only the module base's public parameter and state interface.
#include <gtest/gtest.h>

#include <picojson.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "engine/instrument/DvkInstrument.h"
#include "engine/instrument/DvkLayer.h"
#include "engine/instrument/CreatorsTable.h"
#include "engine/model/DvkEffect.h"
#include "engine/model/DvkMidiPlayer.h"
#include "engine/model/DvkModulator.h"
#include "engine/model/DvkOsc.h"
#include "engine/model/DvkUtility.h"
#include "engine/project/JsonText.h"
#include "framework/core/MidiEventRecords.h"
#include "framework/core/MidiEventsSource.h"
#include "tests/engine/instrument/LayerAudioFixture.h"
#include "tests/engine/modules/RealModuleTypes.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

VstMidiEvent midi(uint8_t status, uint8_t data1, uint8_t data2, int32_t frame = 0) {
    return Halvern::makeVstMidiEvent(status, data1, data2, 0, frame);
}

// An instrument at a sample rate and maximum block size, with one layer holding a test sine
// (the sound an effect works on) and the module under test. Utilities have no place in a
// layer: they are made by their creator alone and are not rendered.
class ModuleHost {
public:
    ModuleHost(const ModuleType& type, float sampleRate, int32_t maxBlock) : audio("{}") {
        InstrumentFixture& f = audio.f;
        f.instrument->stop();
        f.instance.sampleRate = sampleRate;
        f.instrument->setSampleRate(sampleRate);
        f.instrument->setBlockSize(maxBlock);
        f.instrument->start();
        layer = audio.addSineLayer("L");
        layer->getLayerSettings().polyphony = 4;
        layer->applySettings();
        module = add(type, "M");
    }
    ~ModuleHost() {
        if (standalone != nullptr)
            standalone->dispose();
    }
    ModuleHost(const ModuleHost&) = delete;
    ModuleHost& operator=(const ModuleHost&) = delete;

    // A module of the type, in the layer (or standalone for a utility); none when it cannot be
    // created.
    Dvk::DvkPlugin* add(const ModuleType& type, const std::string& uid) {
        switch (type.kind) {
        case Dvk::ModuleKind::oscillator: return layer->addOscillator(type.typeId, uid);
        case Dvk::ModuleKind::effect: return layer->addEffect(type.typeId, uid);
        case Dvk::ModuleKind::modulator: return layer->addModulator(type.typeId, uid);
        case Dvk::ModuleKind::midiPlayer: return layer->addMidiPlayer(type.typeId, uid);
        case Dvk::ModuleKind::utility:
            standalone = Dvk::ModuleCreators::utility(type.typeId)(audio.f.instrument, uid);
            return standalone;
        }
        return nullptr;
    }

    Dvk::DvkInstrument& instrument() { return *audio.f.instrument; }
    zorv::test::TestSineOsc& sine() {
        zorv::test::TestSineOsc* found = nullptr;
        layer->getOscs().forEachChild([&found](Dvk::DvkOsc* osc) {
            if (found == nullptr)
                found = dynamic_cast<zorv::test::TestSineOsc*>(osc);
        });
        return *found;
    }

    LayerAudioFixture audio;
    Dvk::DvkLayer* layer = nullptr;
    Dvk::DvkPlugin* module = nullptr;
    Dvk::DvkPlugin* standalone = nullptr;
};

// Renders blocks into preallocated buffers, counting allocations of the processing only.
class BlockRenderer {
public:
    explicit BlockRenderer(int32_t maxBlock)
        : left(static_cast<size_t>(maxBlock)), right(static_cast<size_t>(maxBlock)) {
        events.reserve(16);
        pointers.reserve(16);
    }

    // One block with the events (frames inside the block); answers the allocations made.
    size_t render(Dvk::DvkInstrument& instrument, int32_t frames) {
        pointers.clear();
        for (VstMidiEvent& e : events)
            pointers.push_back(reinterpret_cast<VstEvent*>(&e));
        Halvern::MidiEventsSource source(pointers.data(), static_cast<int64_t>(pointers.size()));
        // memset, not std::fill: this test code is unoptimised, and std::fill's copy then clears
        // the buffers a float at a time for every block of the sweeps.
        std::memset(left.data(), 0, left.size() * sizeof(float));
        std::memset(right.data(), 0, right.size() * sizeof(float));
        float* outputs[2] = {left.data(), right.data()};
        size_t allocations = 0;
        {
            ScopedAllocationCounter counter;
            instrument.process(&source, nullptr, outputs, frames);
            allocations = counter.count();
        }
        events.clear();
        return allocations;
    }

    // The first sample of the block that is not finite or is a denormal, or -1.
    // Through raw pointers (unoptimised test code on every sample): zero and the normal finite
    // values pass; NaN and the infinities fail both comparisons, a denormal the first.
    int32_t firstBadSample(int32_t frames) const {
        const float* channels[2] = {left.data(), right.data()};
        for (int32_t i = 0; i < frames; ++i) {
            for (const float* channel : channels) {
                const float x = channel[i];
                const float magnitude = x < 0.0f ? -x : x;
                if (x != 0.0f && !(magnitude >= FLT_MIN && magnitude <= FLT_MAX))
                    return i;
            }
        }
        return -1;
    }

    std::vector<VstMidiEvent> events;
    std::vector<VstEvent*> pointers;
    std::vector<float> left;
    std::vector<float> right;
};

// The engine's own text form (numbers keep their decimal point, so a state that tells numbers
// from integers, such as a module's tempo-division list, reads back as it was written).
std::string stateText(Dvk::DvkPlugin& module) {
    picojson::value state;
    module.getState(state);
    std::string text;
    Dvk::writeJsonValue(state, text);
    return text;
}

class ModuleConformance : public ::testing::TestWithParam<ModuleType> {};

TEST_P(ModuleConformance, ParametersHaveNamesDefaultsAndTextsThatParse) {
    ModuleHost host(GetParam(), 48000.0f, 512);
    ASSERT_NE(host.module, nullptr);
    Dvk::DvkPlugin& module = *host.module;
    for (int32_t i = 0; i < module.getNumParameters(); ++i) {
        SCOPED_TRACE("parameter " + std::to_string(i) + " \"" + module.getParameterName(i) + "\"");
        // The parameters documented without a name (found by their index): the RC filter's mode
        // and the pair filters' radius; the twelve-mode filter's second mode and morph.
        const std::string& type = GetParam().typeId;
        const bool unnamedByDesign = ((type == "@RCSMPL" || type == "@2PLP" || type == "@2ZHP") && i == 6) ||
                                     (type == "@XPANDF" && (i == 8 || i == 9));
        EXPECT_NE(module.getParameterName(i).empty(), !unnamedByDesign);
        const float initial = module.getParameterDefault(i);
        EXPECT_TRUE(initial >= 0.0f && initial <= 1.0f) << initial;
        // Every text reads back to a value that shows the same text (what a host or a stored
        // text hands back): "OFF", "1.6 ms", "75:25", note names and plain numbers alike.
        // The texts documented as empty: the panel-preset control's "Preset" while its target
        // has no presets (in this sweep it has no target at all), and the memory sample
        // player's "Loop Start" and "Loop End" without a sample and "Sample" while the
        // parameter selects nothing; the sampler's "Sample Select" likewise.
        const bool emptyByDesign = (GetParam().typeId == "lppres" && i == 3) ||
                                   (GetParam().typeId == "@MSAMP" && (i == 14 || i == 15 || i == 21)) ||
                                   (GetParam().typeId == "@Sampler" && i == 18);
        // The default and 21 values 0.05 apart, two of every three nudged off a thousandth grid.
        std::vector<float> values{initial};
        for (int k = 0; k <= 20; ++k)
            values.push_back(std::min(1.0f, static_cast<float>(k) * 0.05f + 0.0007f * static_cast<float>(k % 3)));
        for (float value : values) {
            const std::string text = module.getParameterDisplay(i, value);
            EXPECT_EQ(text.empty(), emptyByDesign) << value;
            const float parsed = module.parseParameterText(i, text);
            EXPECT_TRUE(std::isfinite(parsed)) << text;
            EXPECT_EQ(module.getParameterDisplay(i, parsed), text) << value << " read back as " << parsed;
        }
    }
}

TEST_P(ModuleConformance, StateRoundTripIsStable) {
    ModuleHost host(GetParam(), 48000.0f, 512);
    ASSERT_NE(host.module, nullptr);
    Dvk::DvkPlugin& module = *host.module;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int32_t i = 0; i < module.getNumParameters(); ++i)
        module.setParameter(i, unit(random));
    // A loaded state switches a pad's learn modes ("Learn" 8, "Remap Learn" 12) off by design:
    // the saved state has them off already.
    if (GetParam().typeId == "@MidiPadPlayer") {
        module.setParameter(8, 0.0f);
        module.setParameter(12, 0.0f);
    }
    const std::string first = stateText(module);

    picojson::value parsed;
    ASSERT_TRUE(picojson::parse(parsed, first).empty());
    ASSERT_TRUE(module.setState(parsed));
    EXPECT_EQ(stateText(module), first);

    // A fresh module of the type takes the values over.
    if (GetParam().kind == Dvk::ModuleKind::utility)
        return; // one standalone module per host
    Dvk::DvkPlugin* copy = host.add(GetParam(), "Copy");
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(copy->setState(parsed));
    ASSERT_EQ(copy->getNumParameters(), module.getNumParameters());
    // The base's "Bypass" (index 0) belongs to the module's place, not to its state: a new
    // module keeps its own.
    for (int32_t i = 1; i < module.getNumParameters(); ++i)
        EXPECT_EQ(copy->getParameter(i), module.getParameter(i)) << i;
    const std::string again = stateText(*copy);
    ASSERT_TRUE(picojson::parse(parsed, again).empty());
    ASSERT_TRUE(copy->setState(parsed));
    EXPECT_EQ(stateText(*copy), again);
}

TEST_P(ModuleConformance, RendersFiniteDenormalFreeAndAllocationFreeUnderAutomation) {
    if (GetParam().kind == Dvk::ModuleKind::utility)
        GTEST_SKIP() << "utilities are not placed in a layer";
    struct Blocks {
        const char* name;
        std::vector<int32_t> sizes; // cycled
    };
    const std::vector<Blocks> patterns = {
        {"32", {32}}, {"512", {512}}, {"varying", {1, 17, 512, 64, 5, 300, 128, 2}}};
    for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
        for (const Blocks& blocks : patterns) {
            SCOPED_TRACE(std::to_string(static_cast<int>(rate)) + " Hz, blocks " + blocks.name);
            ModuleHost host(GetParam(), rate, 512);
            ASSERT_NE(host.module, nullptr);
            Dvk::DvkPlugin& module = *host.module;
            BlockRenderer renderer(512);
            std::mt19937 random(11);
            std::uniform_real_distribution<float> unit(0.0f, 1.0f);
            const int32_t total = static_cast<int32_t>(rate * 0.4f);
            const int32_t warmUp = static_cast<int32_t>(rate * 0.05f);
            const int32_t numParameters = module.getNumParameters();
            int32_t done = 0;
            size_t allocations = 0;
            int32_t badAt = -1;
            for (size_t b = 0; done < total; ++b) {
                const int32_t frames = std::min(blocks.sizes[b % blocks.sizes.size()], total - done);
                // Notes: a chord at the start, one more note later, releases and a retrigger.
                if (b == 0) {
                    renderer.events = {midi(0x90, 60, 100), midi(0x90, 64, 90), midi(0x90, 67, 80)};
                } else if (done >= total / 3 && done - frames < total / 3) {
                    renderer.events = {midi(0x80, 64, 0), midi(0x90, 72, 127)};
                } else if (done >= 2 * total / 3 && done - frames < 2 * total / 3) {
                    renderer.events = {midi(0x80, 60, 0), midi(0x80, 67, 0), midi(0x90, 60, 1)};
                }
                // Automation of every parameter over the run (the host's, between blocks).
                if (numParameters > 0) {
                    for (int k = 0; k < 2; ++k)
                        module.setParameter(static_cast<int32_t>(random() % static_cast<uint32_t>(numParameters)),
                                            unit(random));
                    module.setParameter(static_cast<int32_t>(b % static_cast<size_t>(numParameters)), unit(random));
                }
                const size_t made = renderer.render(host.instrument(), frames);
                if (done >= warmUp)
                    allocations += made;
                if (badAt < 0 && renderer.firstBadSample(frames) >= 0)
                    badAt = done + renderer.firstBadSample(frames);
                done += frames;
            }
            EXPECT_EQ(badAt, -1) << "first non-finite or denormal output sample";
            EXPECT_EQ(allocations, 0u);
        }
    }
}

// NaN from the layer's sound reaches the effect for one block; the instrument then does what the
// plug-in object asks of it after a non-finite block (InternalPlugin::onNonFiniteOutput). The
// next notes must come out finite, and sound wherever the effect sounded before: a filter, a
// detector or a delay line still holding NaN would make NaN for ever (played as silence).
TEST_P(ModuleConformance, AnEffectSoundsAgainAfterANonFiniteBlock) {
    if (GetParam().kind != Dvk::ModuleKind::effect)
        GTEST_SKIP() << "only effects process the sound";
    for (const bool global : {false, true}) {
        SCOPED_TRACE(global ? "in the global rack" : "in the layer");
        ModuleHost host(GetParam(), 48000.0f, 512);
        if (global) {
            host.audio.f.events.deleteModule.raise(host.module->getUid());
            host.module = host.instrument().addEffect(GetParam().typeId, "G");
        }
        ASSERT_NE(host.module, nullptr);
        BlockRenderer renderer(512);
        auto peakOf = [&renderer](int32_t frames) {
            float peak = 0.0f;
            for (int32_t i = 0; i < frames; ++i)
                for (const float x : {renderer.left[static_cast<size_t>(i)], renderer.right[static_cast<size_t>(i)]})
                    peak = std::isfinite(x) ? std::max(peak, std::fabs(x)) : INFINITY;
            return peak;
        };
        renderer.events = {midi(0x90, 60, 100), midi(0x90, 67, 100)};
        float before = 0.0f;
        for (int i = 0; i < 16; ++i) {
            renderer.render(host.instrument(), 256);
            before = std::max(before, peakOf(256));
        }
        ASSERT_TRUE(std::isfinite(before));

        host.sine().emitNaN = true;
        renderer.render(host.instrument(), 256);
        host.sine().emitNaN = false;
        if (std::isfinite(peakOf(256)))
            continue;  // the effect let no NaN through
        host.instrument().onNonFiniteOutput();

        renderer.events = {midi(0x80, 60, 0), midi(0x80, 67, 0), midi(0x90, 62, 100), midi(0x90, 69, 100)};
        float after = 0.0f;
        for (int i = 0; i < 16; ++i) {
            renderer.render(host.instrument(), 256);
            after = std::max(after, peakOf(256));
        }
        EXPECT_TRUE(std::isfinite(after)) << "the effect still makes NaN";
        if (before > 1e-3f) {
            EXPECT_GT(after, before * 0.01f) << "sounded at " << before << " before";
        }
    }
}

TEST_P(ModuleConformance, DeletingItWhileNotesSoundIsSafe) {
    if (GetParam().kind == Dvk::ModuleKind::utility)
        GTEST_SKIP() << "utilities are not placed in a layer";
    ModuleHost host(GetParam(), 48000.0f, 512);
    ASSERT_NE(host.module, nullptr);
    BlockRenderer renderer(512);
    renderer.events = {midi(0x90, 60, 100), midi(0x90, 67, 100)};
    for (int i = 0; i < 8; ++i)
        renderer.render(host.instrument(), 256);

    const std::string uid = host.module->getUid();
    host.audio.f.events.deleteModule.raise(uid);
    EXPECT_FALSE(host.audio.f.registered(uid));
    host.module = nullptr;

    renderer.events = {midi(0x90, 64, 100), midi(0x80, 60, 0)};
    for (int i = 0; i < 8; ++i) {
        renderer.render(host.instrument(), 256);
        EXPECT_EQ(renderer.firstBadSample(256), -1) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(RealModules, ModuleConformance, ::testing::ValuesIn(realModuleTypes()), moduleTestName);

// The sweep is only worth something while it finds the modules: the table's real creators.
TEST(ModuleConformanceSweep, FindsEveryRealCreator) {
    const std::vector<ModuleType> types = realModuleTypes();
    std::vector<std::string> ids;
    for (const ModuleType& type : types)
        ids.push_back(type.typeId);
    for (const char* id : {"@SCycle", "@WTOSC", "@ParallelChain", "@FxBus", "nVel", "nOffVel", "@SineShaper",
                           "@CustomShaper", "@Decimator", "@Bitcrush", "@NMDVB", "@RotarySpeaker"})
        EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
}

} // namespace
} // namespace zorv::test
