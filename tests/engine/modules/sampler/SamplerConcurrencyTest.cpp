// Installing multisamples (from a state, from "Sample Select", by region edits as scripts make
// them) and rebuilding the region-voice pool on the main thread while an audio thread starts
// and renders 64 notes. Run under ThreadSanitizer and AddressSanitizer: no race, no read of a
// freed multisample, region array, pool or sample. The instrument reads states while its
// processing is suspended (the oscillator base's settings are plain values the voices read), so
// the state installs here hold the stand-in for that guard, which the audio thread takes per
// block; the other installs and the pool rebuilds run beside the rendering.

#include <gtest/gtest.h>

#include <mutex>

#include "tests/engine/modules/sampler/MultiSampleTestSupport.h"
#include "tests/engine/modules/sampler/SamplerAudioThread.h"
#include "tests/engine/modules/sampler/SamplerTestFixture.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::sampler::ZORV_TEST_FILE {
namespace {

using SamplerConcurrency = SamplerFixture;

TEST_F(SamplerConcurrency, InstallsAndPoolRebuildsWhileSixtyFourNotesSound) {
    constexpr int kNotes = 64;
    auto& folder = instrument.namedProject.folder;
    samples::writeFloatSample(folder, "a", 256, 2);
    const std::string regions = R"({"r": [{"P": "samples/a.dvks", "L": 127, "V": 127, "x": 0},
                                          {"P": "samples/a.dvks", "l": 40, "L": 90, "V": 127, "g": 1}]})";
    folder.write("ms/a.dvkm", regions);
    folder.write("ms/b.dvkm", R"({"r": [{"P": "samples/a.dvks", "L": 127, "V": 127}]})");
    instrument.namedProject.content.names = {"ms/a.dvkm", "ms/b.dvkm"};
    picojson::value settings;
    ASSERT_TRUE(picojson::parse(settings, R"({"maxSamplerVoices": 160, "sampleParameterSelection": true,
                                              "sampleParameterFolder": "ms/"})")
                    .empty());
    engine->getSettings().setState(settings);
    engine->buildRegionVoicePool();
    ASSERT_TRUE(engine->loadMultisample(&instrument.namedProject.content, "ms/a.dvkm"));
    ASSERT_EQ(engine->getMultisample()->getNumRegions(), 2u);

    // The note voices are built here (main thread), then used by the audio thread only.
    std::vector<std::unique_ptr<Voice>> notes;
    for (int i = 0; i < kNotes; ++i)
        notes.push_back(std::make_unique<Voice>(engine.get()));
    std::mutex processing;  // the instrument's processing guard
    SamplerAudioThread audio(
        notes, 30,
        [](Voice& v, int i, int round, float** outputs) {
            if ((i + round) % 16 == 0)
                v.noteOff(0, v.note, 64);  // release regions start
            if (!v.render(nullptr, outputs, 0, 32)) {
                v.onFreed();
                SamplerAudioThread::beginNote(v, 30 + (i + round) % 64);
            }
        },
        &processing);
    // The installs start once the notes sound.
    audio.waitForBlocks(2);
    picojson::value state;
    ASSERT_TRUE(picojson::parse(state, R"({"multisampleState": )" + regions + "}").empty());
    for (int i = 0; i < 12; ++i) {
        {
            const std::lock_guard<std::mutex> suspended(processing);
            engine->setProgramState(state, true);  // also rebuilds the pool
        }
        instrument.readingState = true;
        engine->setParameter(Engine::kSampleSelect, static_cast<float>(i % 2));
        instrument.readingState = false;
        engine->getMultisample()->addRegion(*engine->getMultisample()->getRegion(0), engine.get(), true);
        engine->getMultisample()->removeRegion(0);
        engine->buildRegionVoicePool();
        engine->setParameter(Engine::kSampleSelect, static_cast<float>((i + 1) % 2));
        engine->reloadData();
    }
    audio.waitForBlocks(2);
    EXPECT_TRUE(audio.stop());
    engine->reloadData();
    EXPECT_EQ(engine->getRegionVoicePool()->getInUse(), 0);
    EXPECT_EQ(engine->getReleaseQueueSize(), 0u);
}

} // namespace
} // namespace zorv::test::sampler
