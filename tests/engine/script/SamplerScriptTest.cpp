// The sampler's script members on a real script heap: the multisample by name, "numRegions"
// read only, region start and end (frames and slices, indexes outside the list), regions got
// and added (failures are script errors the script can catch), "audition" (one note-on into the
// layer's MIDI input), the region class's "reverse", and the waveform name and provider.

#include <gtest/gtest.h>

#include <vector>

#include "engine/modules/sampler/SamplerWaveformProvider.h"
#include "engine/script/SamplerScript.h"
#include "engine/script/ScriptObjectRegistry.h"
#include "tests/engine/modules/sampler/MultiSampleTestSupport.h"
#include "tests/engine/modules/sampler/SamplerTestFixture.h"
#include "engine/script/ScriptHeap.h"
#include "engine/script/ScriptNative.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using sampler::Engine;

// A layer that records what reaches its MIDI input.
class RecordingLayer : public Dvk::LayerServices {
public:
    const std::string& getLayerUid() const noexcept override { return uid; }
    Dvk::InstrumentServices* getLayerInstrument() noexcept override { return owner; }
    int32_t getPolyphony() const noexcept override { return 16; }
    void markParametersChanged() noexcept override {}
    const std::string& getClonedFrom() const noexcept override { return uid; }
    Dvk::DvkPlugin* duplicateChild(Dvk::DvkPlugin* /*module*/) override { return nullptr; }
    bool postMidiInput(uint32_t message) noexcept override {
        messages.push_back(message);
        return true;
    }
    std::string uid = "L";
    Dvk::InstrumentServices* owner = nullptr;
    std::vector<uint32_t> messages;
};

// Cuts forgotten objects off in the test's heap, as the engine's script context does.
class ForgettingContext : public FakeScriptContext {
public:
    void forgetObject(const void* address) override { Dvk::ScriptObjectRegistry::invalidateNativeObject(ctx, address); }
    duk_context* ctx = nullptr;
};

struct SamplerScript : sampler::SamplerFixture {
    RecordingLayer layer;
    ForgettingContext scriptContext;
    duk_context* ctx = nullptr;

    void SetUp() override {
        sampler::SamplerFixture::SetUp();
        ctx = Dvk::createScriptHeap();
        ASSERT_NE(ctx, nullptr);
        scriptContext.ctx = ctx;
        instrument.scriptContext = &scriptContext;
        layer.owner = &instrument;
        engine->setLayer(&layer);
        Dvk::Sampler::registerSamplerScriptApi(ctx);
        Dvk::pushScriptObject(ctx, engine.get());
        duk_put_global_string(ctx, "s");
    }
    void TearDown() override {
        Dvk::ScriptObjectRegistry::invalidateNativeObject(ctx, engine.get());
        voices.clear();
        engine.reset();  // forgets the regions it handed out while the heap lives
        Dvk::destroyScriptHeap(ctx);
        instrument.scriptContext = nullptr;
        sampler::SamplerFixture::TearDown();
    }
    std::string eval(const std::string& code) {
        const Dvk::ScriptEvalResult result = Dvk::evaluateScriptText(ctx, code);
        EXPECT_TRUE(result.ok) << code << " -> " << result.text;
        return result.text;
    }
    std::string errorOf(const std::string& code, const char* mode = "") {
        return eval(std::string("(function () { ") + mode + " try { " + code +
                    "; } catch (e) { return String(e); } return 'no error'; })()");
    }
    std::string errorOfStrict(const std::string& code) { return errorOf(code, "'use strict';"); }

    // One region playing an 8,000-frame mono sample with root key 62.
    Dvk::Sampler::Region& installOne(const std::string& regionJson) {
        install(R"({"r": [)" + regionJson + "]}",
                msamp::makeSampleData(8000, 1, 44100, 62, [](int32_t, int32_t) { return 0.1f; }));
        return *engine->getMultisample()->getRegion(0);
    }
};

TEST_F(SamplerScript, AnEmptyModuleAnswersZeroAndRefusesWrites) {
    EXPECT_EQ(eval("s.numRegions"), "0");
    EXPECT_EQ(eval("s.getSampleStart(0)"), "0");
    EXPECT_EQ(eval("s.getSampleEnd(0)"), "0");
    eval("s.setSampleStart(0, 100); s.setSampleEnd(0, 100); s.audition(0)");
    EXPECT_TRUE(layer.messages.empty());
    EXPECT_EQ(errorOfStrict("s.numRegions = 3").rfind("TypeError", 0), 0u);
    EXPECT_EQ(eval("s.numRegions"), "0");
    EXPECT_EQ(errorOf("s.setSampleStart('a', 1)"), "TypeError: Argument 0: expected int32_t, got string");
    // A failing getRegion is an error inside the call: the script catches it and goes on.
    EXPECT_EQ(errorOf("s.getRegion(0)").rfind("Error: Native exception: region index 0", 0), 0u);
    EXPECT_EQ(eval("(function () { try { s.getRegion(-1); } catch (e) { return 'caught'; } })()"), "caught");
    // So is a failing addRegion (here called on an object that is no sampler): nothing is added.
    EXPECT_EQ(errorOf("s.addRegion.call({})").rfind("ReferenceError", 0), 0u);
    EXPECT_EQ(errorOf("s.getRegion.call(null, 0)").rfind("ReferenceError", 0), 0u);
    EXPECT_EQ(eval("s.numRegions"), "0");
    EXPECT_EQ(eval("s.baseKeyMode"), "false");
    eval("s.baseKeyMode = true");
    EXPECT_TRUE(engine->getPlayAtBaseKey());
}

TEST_F(SamplerScript, StartAndEndByFrameAndBySlice) {
    Dvk::Sampler::Region& region = installOne(R"({"S": 100, "E": 5000, "V": 90})");
    EXPECT_EQ(eval("s.numRegions"), "1");
    EXPECT_EQ(eval("s.getSampleStart(0) + ',' + s.getSampleEnd(0)"), "100,5000");
    eval("s.setSampleEnd(0, 9000)");  // clamped to the sample when read
    EXPECT_EQ(region.end, 9000);
    EXPECT_EQ(eval("s.getSampleEnd(0)"), "8000");
    EXPECT_TRUE(region.modified);
    // Indexes outside the list, negative ones included, read 0 and change nothing.
    EXPECT_EQ(eval("s.getSampleStart(1) + ',' + s.getSampleStart(-1)"), "0,0");
    eval("s.setSampleStart(1, 7); s.setSampleStart(-1, 7)");
    EXPECT_EQ(region.start, 100);

    region.metaData->sliced = true;
    region.metaData->slices = {0, 1000, 5000};
    const struct {
        const char* call;
        int32_t startSlice;
        int32_t endSlice;
    } cases[] = {
        {"s.setSampleStart(0, 3100)", 2, 0},
        {"s.setSampleStart(0, 3000)", 1, 0},  // a tie takes the earlier slice
        {"s.setSampleEnd(0, 999999)", 1, 2},
    };
    for (const auto& c : cases) {
        eval(c.call);
        EXPECT_EQ(region.startSlice, c.startSlice) << c.call;
        EXPECT_EQ(region.endSlice, c.endSlice) << c.call;
    }
    EXPECT_EQ(region.start, 100);  // slices leave the frames alone
    EXPECT_EQ(eval("s.getSampleStart(0) + ',' + s.getSampleEnd(0)"), "1000,5000");
}

TEST_F(SamplerScript, AuditionSendsOneNoteOnAtTheRootKeyWithTheUpperVelocity) {
    Dvk::Sampler::Region& region = installOne(R"({"S": 10, "E": 900, "V": 90, "li": 0, "t": 5, "f": 20})");
    eval("s.audition(0)");
    ASSERT_EQ(layer.messages.size(), 1u);
    EXPECT_EQ(layer.messages[0], 0x90u | (62u << 8) | (90u << 16));
    EXPECT_EQ(region.loopIndex, -1);
    EXPECT_EQ(region.transpose, 0);
    EXPECT_EQ(region.fineTune, 0);
    EXPECT_EQ(region.start, 0);
    EXPECT_EQ(region.end, 0);
    EXPECT_TRUE(region.modified);
    // The edited region is the one in the multisample again, not its stand-in.
    EXPECT_EQ(engine->getMultisample()->getRegion(0).get(), &region);
}

TEST_F(SamplerScript, RegionsGotAndAddedAreScriptObjects) {
    Dvk::Sampler::Region& region = installOne(R"({"V": 90})");
    EXPECT_EQ(eval("s.getRegion(0).sample"), "samples/s.wav");
    EXPECT_EQ(eval("s.getRegion(0) === s.getRegion(0)"), "true");
    eval("var r = s.getRegion(0); r.reverse = true");
    EXPECT_TRUE(region.reverse);
    EXPECT_EQ(eval("r.reverse"), "true");
    EXPECT_EQ(errorOfStrict("r.sample = 'x'").rfind("TypeError", 0), 0u);

    EXPECT_EQ(eval("var added = s.addRegion(); s.numRegions"), "2");
    EXPECT_EQ(eval("added === s.getRegion(1)"), "true");
    const std::shared_ptr<Dvk::Sampler::Region> second = engine->getMultisample()->getRegion(1);
    EXPECT_EQ(int32_t(second->lowNote), 0);
    EXPECT_EQ(int32_t(second->highNote), 127);
    EXPECT_EQ(int32_t(second->highVelocity), 127);
    EXPECT_EQ(second->loopIndex, -1);
    EXPECT_EQ(second->pan, 50);
    EXPECT_EQ(second->gainDB, 0.0f);

    // Another multisample: region objects of the replaced one are cut off, never dangling.
    engine->installMultisample(nullptr);
    EXPECT_EQ(errorOf("r.reverse"), "ReferenceError: Invalid native object for 'this'");
    EXPECT_EQ(errorOf("added.sample"), "ReferenceError: Invalid native object for 'this'");
}

TEST_F(SamplerScript, MultisampleNameAndWaveform) {
    auto& folder = instrument.namedProject.folder;
    samples::writeFloatSample(folder, "C4", 300, 1);
    folder.write("multisamples/Strings/Violin.dvkm", R"({"r": [{"P": "samples/C4.dvks", "L": 127, "V": 127}]})");
    EXPECT_EQ(engine->getWaveformName(0), "");
    std::unique_ptr<Halvern::SampleProvider> provider = engine->getWaveformProvider(0, 100, 1);
    provider->update();
    EXPECT_EQ(provider->getLength(), 0u);

    eval("s.multisample = 'multisamples/Strings/Violin.dvkm'");
    EXPECT_EQ(eval("s.multisample"), "Violin");
    EXPECT_EQ(engine->getNumWaveforms(), 1);
    EXPECT_EQ(engine->getWaveformName(0), "samples/C4");
    provider->update();
    EXPECT_EQ(provider->getLength(), 300u);
    // A name no pack holds changes nothing.
    eval("s.multisample = 'multisamples/None.dvkm'");
    EXPECT_EQ(eval("s.multisample"), "Violin");

    engine->getMultisample()->getRegion(0)->samplePath = "samples/piano/C4.wav";
    EXPECT_EQ(engine->getWaveformName(0), "samples/piano/C4");
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
