// The library's plate, modulated plate, economy, non-linear and spring reverbs as engine modules:
// each created by its id in the global rack and in a layer, with its parameter count and
// documented default texts, saved with the patch and read back. Rows, bounds, tails and
// allocation: LibraryEffectsTest.cpp.

#include <gtest/gtest.h>

#include <picojson.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/instrument/DvkInstrument.h"
#include "engine/instrument/DvkLayer.h"
#include "engine/model/DvkEffect.h"
#include "engine/modules/libraryeffects/Q6ReverbModules.h"
#include "tests/engine/instrument/LayerAudioFixture.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

// Checks that six reverbs keep their row counts, default texts and changed values through a save
// and restore of the whole instrument. One table-driven test creates each effect globally and in a
// sine layer, edits one row in each copy, and restores the written document into the same
// instrument. Uids link the copies from before the restore to those after it, and a rendered note
// then shows that the output stays finite.
struct ReverbProbe {
    int32_t index;
    const char* text;
};

struct ReverbModuleCase {
    const char* id;
    int32_t parameters;
    // A sample of rows, not the full list. Each probe carries its own index, so order is free: the
    // modulated plate lists 12, 20, 19. Trailing spaces belong to the expected text.
    std::vector<ReverbProbe> defaults;
};

const ReverbModuleCase kReverbModuleCases[] = {
    {"@Q6DattorroReverb", 19, {{6, "141 Hz"}, {7, "4.47 kHz"}, {13, "Once "}, {18, "15 %"}}},
    {"@Q6DattorroReverbSimplified", 16, {{6, "141 Hz"}, {7, "4.47 kHz"}, {14, "50 %"}}},
    {"@Q6ModReverb", 23, {{12, "075/025 "}, {20, "+12 semis"}, {19, "20.00 ms"}}},
    {"@Q6EconomyReverb", 13, {{6, "2.9 s"}, {8, "9.46 kHz"}}},
    {"@Q6NonLinearReverb", 14, {{12, "Gated "}, {7, "250 ms"}}},
    {"@Q6SpringReverb", 11, {{6, "4.0 s"}, {5, "2 ms"}}},
};

TEST(Q6PlateSpringReverbModules, CreatedByIdWithTheirTextsSavedAndReadBackInTheRackAndInALayer) {
    for (const ReverbModuleCase& c : kReverbModuleCases) {
        // Tags every failure in this pass with the effect's id. A failed ASSERT leaves the whole
        // test, so later cases do not run.
        SCOPED_TRACE(c.id);
        LayerAudioFixture audio;
        Dvk::DvkInstrument& instrument = audio.instrument();
        ASSERT_TRUE(audio.markPatchRead());
        Dvk::DvkLayer* layer = audio.addSineLayer("L");
        ASSERT_NE(layer, nullptr);
        Dvk::DvkEffect* global = instrument.addEffect(c.id, "Global");
        Dvk::DvkEffect* local = layer->addEffect(c.id, "Local");
        ASSERT_NE(global, nullptr);
        ASSERT_NE(local, nullptr);
        EXPECT_EQ(global->getNumParameters(), c.parameters);
        EXPECT_EQ(local->getNumParameters(), c.parameters);
        for (const ReverbProbe& p : c.defaults)
            EXPECT_EQ(global->getParameterDisplay(p.index, global->getParameterDefault(p.index)), p.text) << p.index;

        const std::string globalUid = global->getUid(), localUid = local->getUid();
        global->setParameter(5, 0.25f);
        // The last row depends on the count: 18 for the first case, 10 for the spring reverb.
        local->setParameter(c.parameters - 1, 0.75f);
        picojson::value state;
        instrument.writeDocument(state, false);
        instrument.setState(state);
        // The cast gives null for a null lookup result as well as for an object that is not an
        // effect, so the asserts below cover both.
        auto* readGlobal = dynamic_cast<Dvk::DvkEffect*>(instrument.getRegistry()->find(globalUid));
        auto* readLocal = dynamic_cast<Dvk::DvkEffect*>(instrument.getRegistry()->find(localUid));
        ASSERT_NE(readGlobal, nullptr);
        ASSERT_NE(readLocal, nullptr);
        EXPECT_EQ(readGlobal->getTypeId(), c.id);
        EXPECT_FLOAT_EQ(readGlobal->getParameter(5), 0.25f);
        EXPECT_FLOAT_EQ(readLocal->getParameter(c.parameters - 1), 0.75f);

        // 0.90 as a hexadecimal status byte is a note-on for the first channel; key 69 is A4, 440
        // Hz in standard tuning.
        audio.render(4096, {LayerAudioFixture::midi(0x90, 69, 100)});
        bool finite = true;
        for (float x : audio.left)
            finite = finite && std::isfinite(x);
        EXPECT_TRUE(finite);
    }
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
