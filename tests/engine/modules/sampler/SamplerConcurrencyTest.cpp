// Installing multisamples (from a state, from "Sample Select", by region edits as scripts make
// them) and rebuilding the region-voice pool on the main thread while an audio thread starts
// and renders 64 notes. Run under ThreadSanitizer and AddressSanitizer: no race, no read of a
// freed multisample, region array, pool or sample. The instrument reads states while its
// processing is suspended (the oscillator base's settings are plain values the voices read), so
// the state installs here hold the stand-in for that guard, which the audio thread takes per
// block; the other installs and the pool rebuilds run beside the rendering.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>

#include "tests/engine/modules/sampler/MultiSampleTestSupport.h"
#include "tests/engine/modules/sampler/SamplerAudioThread.h"
#include "tests/engine/modules/sampler/SamplerTestFixture.h"
#include "framework/core/VoiceManager.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::sampler::ZORV_TEST_FILE {
namespace {

using SamplerConcurrency = SamplerFixture;

// The module's voice manager with a look into note starts: a note start asks it for the active
// voices when it chokes an exclusive group, after it has set up its region voices.
class ObservedVoices : public Halvern::VoiceManager<Voice> {
public:
    using VoiceManager::VoiceManager;
    int32_t getNumActiveVoices() const noexcept override {
        if (observe)
            observe();
        return VoiceManager::getNumActiveVoices();
    }
    std::function<void()> observe;
};

// A region list change frees the previous array, and the regions only it held, once the
// multisample's region readers have left. The selected regions are plain pointers that a note
// start reads until its last region voice is set up, so it must be counted among those readers
// all that time, for note-on and release regions alike.
TEST_F(SamplerConcurrency, NoteStartsStayRegionReadersUntilTheirRegionVoicesAreSetUp) {
    const auto data = msamp::makeSampleData(4000, 1, 44100, 60, [](int32_t, int32_t) { return 0.5f; });
    MultiSample& multisample = install(R"({"r": [{"L": 127, "V": 127, "x": 1}, {"L": 127, "V": 127},
                                                 {"L": 127, "V": 127, "g": 1, "x": 2}]})",
                                       data);
    auto manager = std::make_unique<ObservedVoices>(engine.get(), engine->getNumOutputs(), 4);
    ObservedVoices& observed = *manager;
    engine->replaceVoiceManager(std::move(manager));
    std::vector<uint64_t> seen;
    observed.observe = [&] { seen.push_back(multisample.getRegionReaders()); };
    auto countedWhileStarting = [&] { return std::count(seen.begin(), seen.end(), uint64_t{1}) > 0; };

    Voice& voice = play(60);
    ASSERT_EQ(voice.getRegionVoices().size(), 2u);
    EXPECT_TRUE(countedWhileStarting()) << "note-on regions";

    seen.clear();
    voice.noteOff(0, 60, 64);
    ASSERT_EQ(voice.getRegionVoices().size(), 3u);
    EXPECT_TRUE(countedWhileStarting()) << "release regions";

    observed.observe = nullptr;
    EXPECT_EQ(multisample.getRegionReaders(), 0u);
}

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
