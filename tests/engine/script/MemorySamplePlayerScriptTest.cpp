// The memory sample player's script members: "sample" reads the loaded sample and loads a
// path, "expectedSample" is the path last asked for (read-only), "detectSamplePitch" detects
// the root of the loaded sample; a non-string "sample" is refused by the binding.

#include <gtest/gtest.h>

#include "engine/script/MemorySamplePlayerScript.h"
#include "engine/script/ScriptObjectRegistry.h"
#include "tests/engine/modules/oscillators/MemorySampleTestFixture.h"
#include "tests/engine/script/ScriptTestSupport.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using msamp::MemorySamplePlayerOsc;

struct MemorySamplePlayerScript : ScriptTest::ScriptFixture {
    ScopedMainThread mainThread;
    msamp::ContentInstrument instrument;
    std::unique_ptr<MemorySamplePlayerOsc> osc;
    TempFolder disk{"zorv-msamp-script"};

    void SetUp() override {
        ScriptFixture::SetUp();
        Dvk::SampleMetaDataRegistry::clearAll();
        osc = std::make_unique<MemorySamplePlayerOsc>(&instrument, "MS");
        osc->start();
        Dvk::Osc::registerMemorySamplePlayerScriptApi(ctx);
        Dvk::pushScriptObject(ctx, osc.get());
        duk_put_global_string(ctx, "osc");
    }
    void TearDown() override {
        Dvk::ScriptObjectRegistry::invalidateNativeObject(ctx, osc.get());
        ScriptFixture::TearDown();
        osc.reset();
        Dvk::SampleMetaDataRegistry::clearAll();
    }
};

TEST_F(MemorySamplePlayerScript, SampleExpectedSampleAndDetection) {
    EXPECT_EQ(eval("osc.sample"), "");
    EXPECT_EQ(errorOf("osc.sample = 5"), "TypeError: Argument 0: expected std::string, got number");
    EXPECT_EQ(osc->requestedPath, "");

    const std::string file = disk.write("voice.wav", msamp::sineWav(220.0, 44100, 30000));
    eval("osc.sample = '" + file + "'");
    EXPECT_EQ(eval("osc.sample"), "<user>:samples/voice.dvks");
    EXPECT_EQ(eval("osc.expectedSample"), file);
    // Script loads keep the stored pitch (60 for a WAV file without a sampler chunk).
    EXPECT_EQ(osc->getSampleSet().get()->versions[0].rootNote, 60);

    eval("osc.detectSamplePitch()");
    const Dvk::Osc::MemorySampleVersion& entry = osc->getSampleSet().get()->versions[0];
    EXPECT_NEAR(entry.rootNote + entry.tuneCents * 0.01, 57.0, 0.0105);  // 220 Hz, cents truncated
    EXPECT_EQ(osc->baseKey, entry.rootNote);

    // A missing file: the sample stays, the request is remembered.
    eval("osc.sample = '" + disk.file("missing.wav") + "'");
    EXPECT_EQ(eval("osc.sample"), "<user>:samples/voice.dvks");
    EXPECT_EQ(eval("osc.expectedSample"), disk.file("missing.wav"));
    EXPECT_EQ(errorOf("osc.expectedSample = 'x'").rfind("TypeError", 0), 0u);
}

} // namespace
} // namespace zorv::test
