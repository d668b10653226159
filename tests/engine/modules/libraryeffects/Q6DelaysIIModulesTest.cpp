// The tape, multi-tap, filter-tap and diffused delays as engine modules, one table: created by id in a real
// instrument with their parameter counts and display names, the hidden "Preset" rows named,
// default texts, and their values saved with the patch and read back.

#include <gtest/gtest.h>

#include <picojson.h>

#include <cmath>
#include <string>

#include "engine/instrument/DvkInstrument.h"
#include "engine/model/DvkEffect.h"
#include "engine/model/ModuleRegistryTable.h"
#include "engine/modules/libraryeffects/Q6EffectModule.h"
#include "tests/engine/instrument/LayerAudioFixture.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

struct DelayIIModule {
    const char* id;
    const char* displayName;
    int32_t parameters;
    int32_t probe; // a module parameter with its name and default text
    const char* probeName;
    const char* probeText;
};

const DelayIIModule kDelayIIModules[] = {
    {"@Q6TapeDelay", "TapeDelay", 39, 38, "Preset", "Single "},
    {"@Q6MultiTapDelay", "MultiTapDelay", 34, 33, "Preset", "Init "},
    {"@Q6DiffuserDelay", "DiffusorDelay", 10, 6, "Time", "1/16D "},
    {"@Q6DiffusorDelayMKII", "DiffusorDelayMKII", 14, 6, "Delay", "1/16D "},
    {"@Q6FilterTapDelay", "FilterTapDelay", 83, 8, "Feedback Delay", "Linked "},
};

TEST(Q6DelaysIIModules, RowsTextsAndSavedState) {
    for (const DelayIIModule& m : kDelayIIModules) {
        SCOPED_TRACE(m.id);
        const Dvk::ModuleRecord* record = Dvk::findModuleRecord(m.id);
        ASSERT_NE(nullptr, record);
        EXPECT_EQ(std::string(m.displayName), record->info.displayName);
        LayerAudioFixture audio;
        Dvk::DvkInstrument& instrument = audio.instrument();
        ASSERT_TRUE(audio.markPatchRead());
        ASSERT_NE(nullptr, audio.addSineLayer("L"));
        auto* module = dynamic_cast<Dvk::DvkQ6EffectBase*>(instrument.addEffect(m.id, "Echo"));
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(m.parameters, module->getNumParameters());
        EXPECT_EQ(m.probeName, module->getParameterName(m.probe));
        EXPECT_EQ(m.probeText, module->getParameterDisplay(m.probe, module->getParameterDefault(m.probe)));
        module->setParameter(5, 0.25f);
        module->setParameter(m.parameters - 1, 0.75f);
        const std::string uid = module->getUid();
        audio.render(2048, {LayerAudioFixture::midi(0x90, 69, 100)});

        picojson::value state;
        instrument.writeDocument(state, false);
        instrument.setState(state);
        auto* read = dynamic_cast<Dvk::DvkQ6EffectBase*>(instrument.getRegistry()->find(uid));
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(m.id, read->getTypeId());
        EXPECT_FLOAT_EQ(0.25f, read->getParameter(5));
        EXPECT_FLOAT_EQ(0.75f, read->getParameter(m.parameters - 1));
        audio.render(8192, {LayerAudioFixture::midi(0x90, 69, 100)});
        for (const float x : audio.left)
            ASSERT_TRUE(std::isfinite(x));
    }
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
