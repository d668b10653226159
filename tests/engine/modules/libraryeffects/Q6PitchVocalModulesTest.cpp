// The pitch correction, the vocal harmonizer, the pitch shifter and the vocal doubler as engine
// modules: created by their stored ids in the global rack and in a layer, with their parameter
// counts and documented default texts, saved with the patch and read back (the harmonizer's Note
// rows following each voice's mode: VocalHarmonizerTest.cpp).
// (Rows, bounds, tails and allocation: LibraryEffectsTest.cpp.)

#include <gtest/gtest.h>

#include <picojson.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/instrument/DvkInstrument.h"
#include "engine/instrument/DvkLayer.h"
#include "engine/model/DvkEffect.h"
#include "engine/modules/libraryeffects/Q6PitchVocalModules.h"
#include "tests/engine/instrument/LayerAudioFixture.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

// Takes each effect through create, describe, change, save, restore and play within one
// instrument. The single test walks a table of cases and builds a fresh LayerAudioFixture per
// case, so no module carries over to the next. The global copy and the layer's copy each get one
// changed row before the instrument's document is written and set on the same instrument. Both are
// then found again by uid, and the note is rendered after the restore.
struct PitchProbe {
    int32_t index;
    const char* text;
};

// Row numbers start with the wrapper's own five rows, so library row 0 is engine row 5. The pitch
// shifter's count of 8 therefore means library rows 0 to 2 at engine rows 5 to 7.
struct PitchModuleCase {
    const char* id;
    const char* name;
    int32_t parameters;
    std::vector<PitchProbe> defaults;
};

const PitchModuleCase kPitchModuleCases[] = {
    {"@Q6AutoTune",
     "AutoTune",
     11,
     {{5, "32 ms"}, {6, "Default "}, {7, "Mid "}, {8, "A "}, {9, "Minor "}, {10, "440.0 Hz"}}},
    {"@Q6VocalHarmonizer",
     "VocalHarmonizer",
     51,
     {{5, "Mid "},
      {6, "E "},
      {7, "Minor "},
      {10, "32 ms"},
      {12, "On "},
      {14, "0.0 dB"},
      {15, "-6.2 dB"},
      {24, "3rd+ "},
      {26, "5th- "},
      {40, "0 "},
      {44, "Off "},
      {46, "10500 Hz"}}},
    {"@Q6PitchShifter", "PitchShifter", 8, {{5, "0.0 "}, {6, "Vocal "}, {7, "100 %"}}},
    {"@Q6VocalDoubler",
     "VocalDoubler",
     12,
     {{5, "4 "}, {6, "+/- 38% "}, {7, "75 %"}, {8, "63 ms "}, {9, "70 %"}, {10, "0.0 dB"}, {11, "0.0 dB"}}},
};

TEST(Q6PitchVocalModules, CreatedByIdWithTheirTextsSavedAndReadBack) {
    for (const PitchModuleCase& c : kPitchModuleCases) {
        LayerAudioFixture audio;
        Dvk::DvkInstrument& instrument = audio.instrument();
        ASSERT_TRUE(audio.markPatchRead());
        Dvk::DvkLayer* layer = audio.addSineLayer("L");
        ASSERT_NE(layer, nullptr);
        Dvk::DvkEffect* global = instrument.addEffect(c.id, "Global");
        Dvk::DvkEffect* local = layer->addEffect(c.id, "Local");
        ASSERT_NE(global, nullptr) << c.id;
        ASSERT_NE(local, nullptr) << c.id;
        // The display name comes from the effect's type, not from the "Global" passed to
        // addEffect.
        EXPECT_EQ(c.name, global->getDisplayName());
        EXPECT_EQ(global->getNumParameters(), c.parameters) << c.id;
        for (const PitchProbe& p : c.defaults)
            EXPECT_EQ(global->getParameterDisplay(p.index, global->getParameterDefault(p.index)), p.text)
                << c.id << " " << p.index;

        // Copied out before the restore, because the lookups afterwards go by uid and must not
        // depend on the old pointers.
        const std::string globalUid = global->getUid(), localUid = local->getUid();
        // The copies change different rows to different values: for AutoTune, global row 5 and
        // local row 10.
        global->setParameter(5, 0.25f);
        local->setParameter(c.parameters - 1, 0.75f);
        picojson::value state;
        instrument.writeDocument(state, false);
        instrument.setState(state);
        auto* readGlobal = dynamic_cast<Dvk::DvkEffect*>(instrument.getRegistry()->find(globalUid));
        auto* readLocal = dynamic_cast<Dvk::DvkEffect*>(instrument.getRegistry()->find(localUid));
        ASSERT_NE(readGlobal, nullptr) << c.id;
        ASSERT_NE(readLocal, nullptr) << c.id;
        EXPECT_EQ(readGlobal->getTypeId(), c.id);
        EXPECT_FLOAT_EQ(readGlobal->getParameter(5), 0.25f) << c.id;
        EXPECT_FLOAT_EQ(readLocal->getParameter(c.parameters - 1), 0.75f) << c.id;

        audio.render(8192, {LayerAudioFixture::midi(0x90, 57, 100)});
        // Gathering the samples into one flag gives one failure per case instead of one per bad
        // sample.
        bool finite = true;
        for (float x : audio.left)
            finite = finite && std::isfinite(x);
        EXPECT_TRUE(finite) << c.id;
    }
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
