// Region edits as scripts make them (start and end points, slices, audition, reverse, added
// regions) on the main thread while an audio thread keeps starting and rendering notes of the
// same regions. Run under ThreadSanitizer and AddressSanitizer: a note start never reads a
// region while an edit or a reload writes it, and no freed region or sample is read.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "tests/engine/modules/sampler/MultiSampleTestSupport.h"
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
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    bool finite = true;
    std::thread audio([&] {
        float left[32] = {}, right[32] = {};
        float* outputs[2] = {left, right};
        auto begin = [](Voice& v, int note) {
            v.note = static_cast<uint8_t>(note);
            v.start();
            v.noteOn(0, note, 100);
            v.applyInitialModulation();
            v.setTrackedNote(static_cast<float>(note));
        };
        for (int i = 0; i < kNotes; ++i)
            begin(*notes[static_cast<size_t>(i)], 40 + i);
        int round = 0;
        while (!stop.load()) {
            // Every block restarts a few notes: note starts keep reading the regions.
            for (int i = 0; i < kNotes; ++i) {
                Voice& v = *notes[static_cast<size_t>(i)];
                if ((i + round) % 4 == 0) {
                    v.onFreed();
                    begin(v, 40 + (i + round) % 40);
                }
                v.render(nullptr, outputs, 0, 32);
            }
            for (float x : left)
                finite = finite && std::isfinite(x);
            ++round;
            blocks.fetch_add(1);
        }
        for (auto& v : notes)
            v->onFreed();
    });
    while (blocks.load() < 2)
        std::this_thread::yield();
    for (int i = 0; i < 40; ++i) {
        engine->setSampleStart(i % 3, 4 * i);   // index 2 is outside the list at first
        engine->setSampleEnd(0, 300 + i);
        engine->audition(1);
        engine->getScriptRegion(0)->scriptSetReverse(i % 2 == 0);
        if (i % 10 == 0)
            engine->addScriptRegion();
        engine->reloadData();
    }
    const int reached = blocks.load();
    while (blocks.load() < reached + 2)
        std::this_thread::yield();
    stop.store(true);
    audio.join();
    EXPECT_TRUE(finite);
    EXPECT_EQ(engine->getNumRegions(), 6);
    EXPECT_EQ(engine->getSampleEnd(0), 339);
    engine->reloadData();
    EXPECT_EQ(engine->getRegionVoicePool()->getInUse(), 0);
}

} // namespace
} // namespace zorv::test::sampler
