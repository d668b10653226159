// The single-cycle oscillator's script method "importSample": a path imports (a missing file
// publishes silence), anything else is refused by the binding before the module is touched.

#include <gtest/gtest.h>

#include "engine/script/SingleCycleOscScript.h"
#include "engine/script/ScriptObjectRegistry.h"
#include "tests/engine/modules/oscillators/SingleCycleTestFixture.h"
#include "tests/engine/script/ScriptTestSupport.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

struct SingleCycleScript : ScriptTest::ScriptFixture {
    FakeInstrument instrument;
    SingleCycleOsc osc{&instrument, "SC"};

    void SetUp() override {
        ScriptFixture::SetUp();
        osc.start();
        Dvk::Osc::registerSingleCycleOscScriptApi(ctx);
        Dvk::pushScriptObject(ctx, &osc);
        duk_put_global_string(ctx, "osc");
    }
    void TearDown() override {
        Dvk::ScriptObjectRegistry::invalidateNativeObject(ctx, &osc);
        ScriptFixture::TearDown();
    }
};

TEST_F(SingleCycleScript, ImportSampleTakesOnePath) {
    ASSERT_TRUE(osc.setProgramState(spectrumState({{1, 1.0f}}), true));
    EXPECT_EQ(errorOf("osc.importSample(5)"), "TypeError: Argument 0: expected std::string, got number");
    EXPECT_EQ(osc.waveformVersion, 1);
    EXPECT_GT(osc.getWavetableDefinition()->getLevels()[1], 0.5f);

    eval("osc.importSample('/nonexistent/none.wav')");
    EXPECT_EQ(osc.waveformVersion, 2);
    EXPECT_EQ(osc.getWavetableDefinition()->getLevels()[1], 0.0f);
}

} // namespace
} // namespace zorv::test
