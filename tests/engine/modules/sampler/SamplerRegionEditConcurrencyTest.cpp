// Region edits as scripts make them (start and end points, slices, audition, reverse, added
// regions) on the main thread while an audio thread keeps starting and rendering notes of the
// same regions. Run under ThreadSanitizer and AddressSanitizer: a note start never reads a
// region while an edit or a reload writes it, and no freed region or sample is read.

#include <gtest/gtest.h>


#include "tests/engine/modules/sampler/MultiSampleTestSupport.h"
#include "tests/engine/modules/sampler/SamplerAudioThread.h"
#include "tests/engine/modules/sampler/SamplerTestFixture.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::sampler::ZORV_TEST_FILE {
namespace {

using SamplerRegionEditConcurrency = SamplerFixture;

TEST_F(SamplerRegionEditConcurrency, ScriptEditsWhileNotesStart) {
    constexpr int kNotes = 16;
    auto& folder = instrument.namedProject.folder;
    samples::writeFloatSample(folder, "a", 512, 2);
    folder.write("ms/a.dvkm", R"({"r": [{"P": "samples/a.dvks", "L": 127, "V": 127, "S": 8, "E": 400},
                                        {"P": "samples/a.dvks", "L": 127, "V": 127, "rr": "g"}],
                                  "roundRobins": {"g": 1}})");
    ASSERT_TRUE(engine->loadMultisample(&instrument.namedProject.content, "ms/a.dvkm"));
    ASSERT_EQ(engine->getNumRegions(), 2);

    std::vector<std::unique_ptr<Voice>> notes;
    for (int i = 0; i < kNotes; ++i)
        notes.push_back(std::make_unique<Voice>(engine.get()));
    // Every block restarts a few notes: note starts keep reading the regions.
    SamplerAudioThread audio(notes, 40, [](Voice& v, int i, int round, float** outputs) {
        if ((i + round) % 4 == 0) {
            v.onFreed();
            SamplerAudioThread::beginNote(v, 40 + (i + round) % 40);
        }
        v.render(nullptr, outputs, 0, 32);
    });
    audio.waitForBlocks(2);
    for (int i = 0; i < 40; ++i) {
        engine->setSampleStart(i % 3, 4 * i);   // index 2 is outside the list at first
        engine->setSampleEnd(0, 300 + i);
        engine->audition(1);
        engine->getScriptRegion(0)->scriptSetReverse(i % 2 == 0);
        if (i % 10 == 0)
            engine->addScriptRegion();
        engine->reloadData();
    }
    audio.waitForBlocks(2);
    EXPECT_TRUE(audio.stop());
    EXPECT_EQ(engine->getNumRegions(), 6);
    EXPECT_EQ(engine->getSampleEnd(0), 339);
    engine->reloadData();
    EXPECT_EQ(engine->getRegionVoicePool()->getInUse(), 0);
}

} // namespace
} // namespace zorv::test::sampler
