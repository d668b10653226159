// The sampler module: registration, parameters and their texts, settings limits, saved state,
// "Sample Select", region selection (velocity layers and crossfades, round robin, triggers),
// the note voice's key and pitch handling, exclusive groups, pool rebuilds under sounding
// notes and allocation-free note starts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "engine/instrument/CreatorsTable.h"
#include "engine/modules/sampledata/InMemorySampleData.h"
#include "framework/core/EventHub.h"
#include "tests/engine/modules/sampler/MultiSampleTestSupport.h"
#include "tests/engine/modules/sampler/SamplerTestFixture.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::sampler::ZORV_TEST_FILE {
namespace {

using msamp::makeSampleData;

std::function<float(int32_t, int32_t)> constant(float v) {
    return [v](int32_t, int32_t) { return v; };
}

picojson::value parse(const std::string& text) {
    picojson::value value;
    EXPECT_TRUE(picojson::parse(value, text).empty()) << text;
    return value;
}

InMemorySampleData::Ptr sampleAt(int32_t root, float value = 0.5f, int32_t frames = 4000, uint32_t rate = 44100) {
    return makeSampleData(frames, 1, rate, root, constant(value));
}

using SamplerModule = SamplerFixture;

TEST_F(SamplerModule, NewModuleHasTwentyParametersSixteenVoicesAndAnEmptyMultisample) {
    ASSERT_NE(Dvk::ModuleCreators::oscillator("@Sampler"), nullptr);
    EXPECT_EQ(engine->getPluginInfo().typeId, "@Sampler");
    EXPECT_EQ(engine->getNumParameters(), 20);
    EXPECT_EQ(engine->getParameterName(11), "Reverse");
    EXPECT_EQ(engine->getParameterName(19), "Midi Octave Shift");
    EXPECT_EQ(engine->getRegionVoicePool()->getTotal(), 16);
    ASSERT_NE(engine->getMultisample(), nullptr);
    EXPECT_EQ(engine->getMultisample()->getNumRegions(), 0u);
    // The waveform version counts from 1 and moves with every install.
    EXPECT_EQ(Engine(&instrument, "T").waveformVersion, 1);
    const int32_t before = engine->waveformVersion;
    engine->installMultisample(nullptr);
    EXPECT_EQ(engine->waveformVersion, before + 1);
    Voice& voice = play(60);
    EXPECT_FALSE(render(voice, 32));  // silent, freed in its first block
    EXPECT_EQ(left[0], 0.0f);
}

TEST_F(SamplerModule, ParameterTexts) {
    struct Case {
        int32_t index;
        float value;
        const char* text;
    };
    const Case cases[] = {
        {Engine::kFormantShift, 0.0f, "-24"},   {Engine::kFormantShift, 0.5f, "0"},
        {Engine::kFormantShift, 1.0f, "24"},    {Engine::kMidiOctaveShift, 0.0f, "-3"},
        {Engine::kMidiOctaveShift, 0.5f, "0"},  {Engine::kMidiOctaveShift, 1.0f, "3"},
        {Engine::kSampleStart, 0.2f, "10.0 ms"}, {Engine::kSampleStart, 0.5f, "25 ms"},
        {Engine::kReverse, 0.5f, "OFF"},        {Engine::kReverse, 0.51f, "ON"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(engine->getParameterDisplay(c.index, c.value), c.text) << c.index << " " << c.value;
    engine->getSettings().sampleStartRangeMs.store(4000.0f);
    EXPECT_EQ(engine->getParameterDisplay(Engine::kSampleStart, 0.5f), "2.00 s");
}

TEST_F(SamplerModule, SampleSelectPicksAmongFiveNames) {
    instrument.namedProject.content.names = {"ms/a", "ms/b", "ms/c", "ms/d", "ms/e"};
    engine->getSettings().setState(parse(R"({"sampleParameterSelection": true, "sampleParameterFolder": "ms/"})"));
    ASSERT_EQ(engine->getSampleSelectNames().size(), 5u);
    EXPECT_EQ(engine->sampleSelectName(0.0f), "ms/a");
    EXPECT_EQ(engine->sampleSelectName(0.124f), "ms/a");
    EXPECT_EQ(engine->sampleSelectName(0.125f), "ms/b");
    EXPECT_EQ(engine->sampleSelectName(1.0f), "ms/e");
    // Outside state reading a change only waits for the idle hook, which the engine's own timer
    // raises whether an editor is open or not.
    instrument.namedProject.folder.write("ms/e.dvkm", R"({"r": [{"L": 127, "V": 127}]})");
    engine->setParameter(Engine::kSampleSelect, 1.0f);
    EXPECT_TRUE(engine->isSampleSelectPending());
    EXPECT_EQ(engine->getMultisampleName(), "");
    instrument.moduleEvents.reloadDataRequested();
    EXPECT_FALSE(engine->isSampleSelectPending());
    EXPECT_EQ(engine->getMultisampleName(), "ms/e.dvkm");
}

TEST_F(SamplerModule, SettingsLimits) {
    auto& s = engine->getSettings();
    s.setState(parse(R"({"maxSamplerVoices": 5000, "maxSimultaneousRegionsPerVoice": 0, "levelDezipperTime": -5.0})"));
    EXPECT_EQ(s.getMaxSamplerVoices(), 1024);
    EXPECT_EQ(s.getRegionsPerVoice(), 1);
    EXPECT_EQ(s.getLevelDezipperTime(), 0.0f);
    s.setState(parse(R"({"maxSamplerVoices": -3})"));
    EXPECT_EQ(s.getMaxSamplerVoices(), 1);
    // Reading resets what is missing.
    s.setState(parse("{}"));
    EXPECT_EQ(s.getMaxSamplerVoices(), 16);
    EXPECT_EQ(s.levelDezipperTime.load(), 50.0f);
}

TEST_F(SamplerModule, StateKeys) {
    // "multisampleState" wins over "multisample".
    engine->setProgramState(
        parse(R"({"multisample": "nowhere", "multisampleState": {"r": [{"l": 1, "L": 2}, {"l": 3, "L": 4}]}})"),
        true);
    EXPECT_EQ(engine->getMultisample()->getNumRegions(), 2u);
    EXPECT_EQ(engine->getSingleKeyOverride(), -1);

    // "multisampleState" is written only after a region edit.
    picojson::value saved(picojson::object{});
    engine->getProgramState(saved, true);
    EXPECT_FALSE(saved.contains("multisampleState"));
    engine->getMultisample()->getRegion(0)->scriptSetReverse(true);
    saved = picojson::value(picojson::object{});
    engine->getProgramState(saved, true);
    EXPECT_TRUE(saved.contains("multisampleState"));
    EXPECT_TRUE(saved.contains("automapScript"));

    engine->setProgramState(parse(R"({"singleKeyOverride": 60, "playAtBaseKey": true})"), true);
    EXPECT_EQ(engine->getSingleKeyOverride(), 60);
    EXPECT_TRUE(engine->getPlayAtBaseKey());
    engine->setProgramState(parse("{}"), true);
    EXPECT_EQ(engine->getSingleKeyOverride(), -1);
    // A state without "multisampleState" keeps the multisample when none can be loaded.
    EXPECT_EQ(engine->getMultisample()->getNumRegions(), 2u);
}

// ---- selection --------------------------------------------------------------------------------

std::vector<float> gainsOf(const Engine::Selection& selection) {
    std::vector<float> gains;
    for (const auto& entry : selection)
        gains.push_back(entry.second);
    return gains;
}

TEST_F(SamplerModule, VelocityAndKeyCrossfades) {
    install(R"({"crossfadeVelocities": true, "r": [{"l": 0, "L": 127, "v": 0, "V": 80},
                                                   {"l": 0, "L": 127, "v": 60, "V": 127}]})",
            sampleAt(60));
    {
        // A reader of the installed regions, as a note start holds one (left before the next
        // install, which waits for it).
        const Engine::Installed& installed = *engine->getInstalled();
        const MultiSample::RegionReader regions(*installed.multisample);
        EXPECT_EQ(gainsOf(engine->selectRegions(installed, regions, 60, 70, 2)),
                  (std::vector<float>{0.52734375f, 0.47265625f}));
        EXPECT_EQ(gainsOf(engine->selectRegions(installed, regions, 60, 60, 2)), (std::vector<float>{1.0f, 0.0f}));
        EXPECT_EQ(gainsOf(engine->selectRegions(installed, regions, 60, 80, 2)), (std::vector<float>{0.0f, 1.0f}));
    }

    install(R"({"crossfadeNotes": true, "r": [{"l": 60, "L": 80, "v": 0, "V": 127},
                                              {"l": 0, "L": 70, "v": 0, "V": 127}]})",
            sampleAt(60));
    const Engine::Installed& keys = *engine->getInstalled();
    const MultiSample::RegionReader keyRegions(*keys.multisample);
    // The lower range is the second region here.
    EXPECT_EQ(gainsOf(engine->selectRegions(keys, keyRegions, 65, 100, 2)),
              (std::vector<float>{0.47265625f, 0.52734375f}));
    EXPECT_EQ(gainsOf(engine->selectRegions(keys, keyRegions, 70, 100, 2)), (std::vector<float>{1.0f, 0.0f}));
}

TEST_F(SamplerModule, RoundRobinAndTriggers) {
    install(R"({"roundRobins": {"g": 1}, "r": [{"l": 0, "L": 127, "V": 127, "rr": "g"},
                                               {"l": 0, "L": 127, "V": 127, "rr": "g"},
                                               {"l": 0, "L": 127, "V": 127, "rr": "g"}]})",
            sampleAt(60));
    std::vector<int32_t> order;
    for (int i = 0; i < 4; ++i) {
        const MultiSample::RegionReader regions(*engine->getInstalled()->multisample);
        const auto& selection = engine->selectRegions(*engine->getInstalled(), regions, 60, 100, 2);
        ASSERT_EQ(selection.size(), 1u);
        order.push_back(selection[0].first->getRoundRobinIndex());
    }
    EXPECT_EQ(order, (std::vector<int32_t>{0, 1, 2, 0}));

    install(R"({"r": [{"L": 127, "V": 127, "g": 0}, {"L": 127, "V": 127, "g": 1},
                      {"L": 127, "V": 127, "g": 2}, {"L": 127, "V": 127, "g": 3}]})",
            sampleAt(60));
    auto triggers = [this](int32_t mode) {
        std::multiset<int32_t> out;
        const MultiSample::RegionReader regions(*engine->getInstalled()->multisample);
        for (const auto& entry : engine->selectRegions(*engine->getInstalled(), regions, 60, 100, mode))
            out.insert(entry.first->trigger);
        return out;
    };
    EXPECT_EQ(triggers(Engine::kFirst), (std::multiset<int32_t>{0, 2}));
    EXPECT_EQ(triggers(Engine::kLegato), (std::multiset<int32_t>{0, 3}));
    EXPECT_EQ(triggers(Engine::kRelease), (std::multiset<int32_t>{1}));
}

// ---- note voices ------------------------------------------------------------------------------

TEST_F(SamplerModule, VelocityLayersPlayTheirOwnSamples) {
    install(R"({"r": [{"L": 127, "v": 0, "V": 63}, {"L": 127, "v": 64, "V": 127}]})", nullptr,
            {sampleAt(60, 0.25f), sampleAt(60, 0.75f)});
    Voice& soft = play(60, 30);
    ASSERT_TRUE(render(soft, 16));
    const float softValue = left[8];
    Voice& loud = play(60, 100);
    ASSERT_TRUE(render(loud, 16));
    EXPECT_GT(softValue, 0.0f);
    EXPECT_NEAR(left[8] / softValue, 3.0f, 1e-4f);
}

// A held note of one looped region adds the region straight into the outputs once its levels
// have settled; a note of two such regions mixes them first. Two equal regions sound exactly
// twice one, block after block, before and after the levels settle.
TEST_F(SamplerModule, ALoneLoopedRegionSoundsAsItsMixWould) {
    const InMemorySampleData::Ptr data =
        makeSampleData(2000, 1, 44100, 60, msamp::sineOf(441.0, 44100.0), {{100, 1800}});
    std::vector<float> one;
    for (const char* regions : {R"({"r": [{"L": 127, "V": 127, "li": 0}]})",
                                R"({"r": [{"L": 127, "V": 127, "li": 0}, {"L": 127, "V": 127, "li": 0}]})"}) {
        install(regions, data);
        Voice& voice = play(63);
        std::vector<float> sound;
        for (int block = 0; block < 40; ++block) {
            ASSERT_TRUE(render(voice, 32));
            sound.insert(sound.end(), left.begin(), left.end());
            sound.insert(sound.end(), right.begin(), right.end());
        }
        if (one.empty()) {
            one = sound;
            continue;
        }
        for (size_t i = 0; i < sound.size(); ++i)
            ASSERT_EQ(sound[i], 2.0f * one[i]) << "sample " << i;
    }
    EXPECT_GT(*std::max_element(one.begin(), one.end()), 0.05f);
}

// The note's level follows the module's gain boost and the project's pan compensation, which
// change outside the parameters; the compensation also enters the region's own pan gains. A held
// note glides (no step at the change) to the level, on both sides, of a note started afterwards.
// The sample is a looped constant, so each output sample is the gain itself; the region is
// panned off centre.
TEST_F(SamplerModule, AGainBoostOrPanCompensationChangeReachesAHeldNote) {
    install(R"({"r": [{"L": 127, "V": 127, "li": 0, "c": 25}]})",
            makeSampleData(4000, 1, 44100, 60, constant(0.5f), {{100, 3800}}));
    struct Case {
        const char* name;
        float boostDb;
        float compensation;
    };
    // Renders `blocks` blocks of 32 frames (the project's control block); the last stays in
    // left and right.
    auto hold = [this](Voice& voice, int blocks) {
        for (int block = 0; block < blocks; ++block)
            ASSERT_TRUE(render(voice, 32));
    };
    for (const Case& c : {Case{"gain boost", 6.0f, 1.0f}, Case{"pan compensation", 0.0f, 1.25f},
                          Case{"both", -9.0f, 1.4142f}}) {
        SCOPED_TRACE(c.name);
        Voice& held = play(60);
        hold(held, 160);
        const float before = left.back();
        Dvk::DvkOsc::OscSettings& settings = engine->getOscSettings();
        settings.gainBoost = c.boostDb;
        settings.gainBoostFactor = std::exp(c.boostDb * 0.115129255f);
        instrument.namedProject.panCompensation = c.compensation;
        hold(held, 1);
        EXPECT_NEAR(left[0] / before, 1.0f, 0.02f);  // the first sample after the change
        hold(held, 480);
        const float heldLeft = left.back();
        const float heldRight = right.back();

        Voice& fresh = play(60);
        hold(fresh, 480);
        EXPECT_GT(std::abs(left.back() / before - 1.0f), 0.1f);  // a change a listener hears
        EXPECT_NEAR(heldLeft / left.back(), 1.0f, 1e-4f);
        EXPECT_NEAR(heldRight / right.back(), 1.0f, 1e-4f);
        EXPECT_GT(left.back(), 2.0f * right.back());  // the region stays panned left
        held.onFreed();
        fresh.onFreed();
        settings.gainBoost = 0.0f;
        settings.gainBoostFactor = 1.0f;
        instrument.namedProject.panCompensation = 1.0f;
    }
}

TEST_F(SamplerModule, KeyShiftsSelectOtherRegionsButPlayTheKey) {
    // "Formant Shift" 0.75: key 60 selects the regions of key 72, which sound at note 60.
    install(R"({"r": [{"l": 72, "L": 72, "V": 127}]})", sampleAt(72));
    engine->setParameter(Engine::kFormantShift, 0.75f);
    Voice& formant = play(60);
    ASSERT_EQ(formant.getRegionVoices().size(), 1u);
    // The sample is recorded at 44.1 kHz; the module runs at its own rate.
    const double rateRatio = 44100.0 / static_cast<double>(engine->getSampleRate());
    EXPECT_NEAR(formant.getRegionVoices()[0]->step, 0.5 * rateRatio, 1e-6);

    // "Midi Octave Shift" 1.0 (range 3): key 60 selects key 96 and plays three octaves up.
    install(R"({"r": [{"l": 96, "L": 96, "V": 127}]})", sampleAt(60));
    engine->setParameter(Engine::kFormantShift, 0.5f);
    engine->setParameter(Engine::kMidiOctaveShift, 1.0f);
    Voice& octave = play(60);
    ASSERT_EQ(octave.getRegionVoices().size(), 1u);
    EXPECT_NEAR(octave.getRegionVoices()[0]->step, 8.0 * rateRatio, 1e-5);

    // A single-key override makes every key select key 60's regions.
    install(R"({"r": [{"l": 60, "L": 60, "V": 127}]})", sampleAt(60));
    engine->setParameter(Engine::kMidiOctaveShift, 0.5f);
    engine->setProgramState(parse(R"({"singleKeyOverride": 60, "multisampleState": {"r": []}})"), true);
    install(R"({"r": [{"l": 60, "L": 60, "V": 127}]})", sampleAt(60));
    EXPECT_EQ(play(40).getRegionVoices().size(), 1u);
}

TEST_F(SamplerModule, ExclusiveGroupChokesTheEarlierRegion) {
    install(R"({"r": [{"L": 127, "V": 127, "x": 5}, {"L": 127, "V": 127, "x": 5}]})", sampleAt(60));
    Voice& voice = play(60);
    ASSERT_EQ(voice.getRegionVoices().size(), 2u);
    EXPECT_TRUE(voice.getRegionVoices()[0]->isFading());
    EXPECT_FALSE(voice.getRegionVoices()[1]->isFading());
    EXPECT_TRUE(render(voice, 16));
    EXPECT_EQ(voice.getRegionVoices().size(), 1u);
}

TEST_F(SamplerModule, PoolRebuildKeepsVoicesInUse) {
    install(R"({"r": [{"L": 127, "V": 127}]})", sampleAt(60));
    Voice& voice = play(60);
    ASSERT_EQ(voice.getRegionVoices().size(), 1u);
    Dvk::Sampler::RegionVoicePool* old = engine->getRegionVoicePool();
    engine->buildRegionVoicePool();
    EXPECT_NE(engine->getRegionVoicePool(), old);
    EXPECT_EQ(voice.getRegionVoices()[0]->pool, old);  // still alive, the voice goes back there
    EXPECT_TRUE(render(voice, 16));
    voice.onFreed();
    EXPECT_EQ(old->getInUse(), 0);
    engine->reloadData();  // frees the retired pool
    EXPECT_EQ(engine->getReleaseQueueSize(), 0u);
}

TEST_F(SamplerModule, NoteStartAndRenderDoNotAllocate) {
    engine->getSettings().setState(parse(R"({"maxSamplerVoices": 64})"));
    engine->buildRegionVoicePool();
    std::string regions;
    for (int i = 0; i < 32; ++i)
        regions += std::string(i ? "," : "") + R"({"L": 127, "V": 127})";
    install(R"({"r": [)" + regions + "]}", sampleAt(60));
    auto voice = std::make_unique<Voice>(engine.get());
    std::vector<float> l(32), r(32);
    float* outputs[2] = {l.data(), r.data()};
    voice->start();
    voice->noteOn(0, 60, 100);
    size_t allocations = 0;
    {
        ScopedAllocationCounter counter;
        voice->applyInitialModulation();
        voice->setTrackedNote(60.0f);
        voice->render(nullptr, outputs, 0, 32);
        voice->onFreed();
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(engine->getReleaseQueueSize(), 32u);
    engine->reloadData();
    EXPECT_EQ(engine->getReleaseQueueSize(), 0u);
}

TEST_F(SamplerModule, ReleaseRegionsStartAtNoteOffAndAgainAtPedalRelease) {
    install(R"({"r": [{"L": 127, "V": 127, "g": 0}, {"L": 127, "V": 127, "g": 1}]})", sampleAt(60));
    Voice& voice = play(60);
    ASSERT_EQ(voice.getRegionVoices().size(), 1u);
    // The key goes up under the sustain pedal: its release regions start at once ...
    voice.deferNoteOff(64);
    EXPECT_EQ(voice.getRegionVoices().size(), 2u);
    // ... and the note-off at pedal release starts them again.
    voice.noteOff(0, 60, 64);
    EXPECT_EQ(voice.getRegionVoices().size(), 3u);
    EXPECT_TRUE(render(voice, 16));
}

// ---- loading ------------------------------------------------------------------------------------

// Records the task events of the instrument's hub.
struct TaskLog {
    explicit TaskLog(Halvern::LocalEvents& hub)
        : text(hub.taskText.subscribe([this](const std::string& task, const std::string& t) {
              texts.push_back(task + ":" + t);
          })),
          progress(hub.taskProgress.subscribe(
              [this](const std::string& task, float p) { progresses.emplace_back(task, p); })),
          finished(hub.taskFinished.subscribe([this](const std::string& task) { finishes.push_back(task); })) {}
    std::vector<std::string> texts;
    std::vector<std::pair<std::string, float>> progresses;
    std::vector<std::string> finishes;
    Halvern::ScopedCallbackID text, progress, finished;
};

TEST_F(SamplerModule, BackgroundLoadingReportsProgressUntilEveryRegionIsLoaded) {
    TaskLog log(*instrument.getEvents());
    InMemorySampleData::Ptr pending = sampleAt(60);
    pending->setLoaded(false);
    MultiSample& ms = install(R"({"r": [{"L": 127, "V": 127}, {"L": 127, "V": 127}]})", nullptr,
                              {sampleAt(60), pending});
    ms.samplesPending = 1;
    // A note played meanwhile sounds with the region that is ready.
    EXPECT_EQ(play(60).getRegionVoices().size(), 1u);
    engine->reloadData();
    EXPECT_EQ(ms.samplesPending, 1);
    pending->setLoaded(true);
    engine->reloadData();
    engine->reloadData();  // nothing more to report
    EXPECT_EQ(log.progresses, (std::vector<std::pair<std::string, float>>{{"S", 0.5f}, {"S", 1.0f}}));
    EXPECT_EQ(ms.samplesPending, 0);
}

TEST_F(SamplerModule, LoadingStopsThePreviousLoadsAndAnnouncesABackgroundLoad) {
    TaskLog log(*instrument.getEvents());
    samples::RecordingLoader loader;
    Dvk::InMemorySampleDataRegistry::setBackgroundLoader(&loader);
    instrument.namedProject.background = true;
    samples::writeFloatSample(instrument.namedProject.folder, "a", 64, 1);
    instrument.namedProject.folder.write("Keys.dvkm", R"({"r": [{"P": "samples/a.dvks", "L": 127, "V": 127}]})");

    MultiSample& first = install(R"({"r": [{"L": 127, "V": 127}]})", sampleAt(60));
    first.samplesPending = 1;
    // A name that cannot be loaded still stops the loads of the installed multisample.
    EXPECT_FALSE(engine->loadMultisample(&instrument.namedProject.content, "Missing"));
    EXPECT_EQ(engine->getMultisample(), &first);
    EXPECT_EQ(first.samplesPending, 0);
    EXPECT_EQ(log.finishes, std::vector<std::string>{"S"});

    ASSERT_TRUE(engine->loadMultisample(&instrument.namedProject.content, "Keys.dvkm"));
    EXPECT_EQ(loader.data.size(), 1u);
    EXPECT_EQ(log.texts, std::vector<std::string>{"S:Keys.dvkm"});
    EXPECT_EQ(engine->getMultisample()->samplesPending, 1);
    engine->reloadData();
    EXPECT_EQ(log.progresses, (std::vector<std::pair<std::string, float>>{{"S", 0.0f}}));
    Dvk::InMemorySampleDataRegistry::setBackgroundLoader(nullptr);
    engine->installMultisample(nullptr);
    loader.data.clear();
}

TEST_F(SamplerModule, IgnoredSampleLoadsChangeNothing) {
    TaskLog log(*instrument.getEvents());
    instrument.namedProject.folder.write("Keys.dvkm", R"({"r": [{"L": 127, "V": 127}]})");
    instrument.ignoringLoads = true;
    EXPECT_TRUE(engine->loadMultisample(&instrument.namedProject.content, "Keys.dvkm"));
    EXPECT_EQ(engine->getMultisample()->getNumRegions(), 0u);
    EXPECT_TRUE(log.finishes.empty());
    instrument.ignoringLoads = false;
    EXPECT_TRUE(engine->loadMultisample(&instrument.namedProject.content, "Keys.dvkm"));
    EXPECT_EQ(engine->getMultisample()->getNumRegions(), 1u);
}

TEST_F(SamplerModule, APackPrefixThatNamesNoPackReadsFromTheMainPack) {
    // "<" + id + ">:" names a pack; an id no pack has still loses its prefix and reads from the
    // main pack, for a saved state and for the script property alike.
    instrument.namedProject.folder.write("Keys.dvkm", R"({"r": [{"L": 127, "V": 127}]})");
    instrument.namedProject.folder.write("Pads.dvkm", R"({"r": [{"L": 1}, {"L": 2}]})");
    engine->setProgramState(parse(R"({"multisample": "<NONE>:Keys.dvkm"})"), true);
    EXPECT_EQ(engine->getMultisampleName(), "Keys.dvkm");
    engine->setScriptMultisample("<XYZW>:Pads.dvkm");
    EXPECT_EQ(engine->getMultisampleName(), "Pads.dvkm");
    engine->setScriptMultisample("<MAIN>:Keys.dvkm");
    EXPECT_EQ(engine->getMultisampleName(), "Keys.dvkm");
    // An empty text names nothing: the multisample stays.
    engine->setScriptMultisample("");
    EXPECT_EQ(engine->getMultisampleName(), "Keys.dvkm");
}

// A layer whose count of held keys the test sets.
struct HeldKeysLayer : FakeLayer {
    using FakeLayer::FakeLayer;
    int32_t held = 0;
    int32_t getHeldNotes() const noexcept override { return held; }
};

TEST_F(SamplerModule, TheOnlyHeldKeyPlaysFirstNoteRegionsAnyOtherCountLegatoRegions) {
    // The first-note region plays 0.25, the legato region 0.75: the value tells which sounds.
    install(R"({"r": [{"L": 127, "V": 127, "g": 2}, {"L": 127, "V": 127, "g": 3}]})", nullptr,
            {sampleAt(60, 0.25f), sampleAt(60, 0.75f)});
    HeldKeysLayer layer(&instrument);
    engine->setLayer(&layer);
    auto valueWithHeldKeys = [this, &layer](int32_t held) {
        layer.held = held;
        Voice& voice = play(60);
        EXPECT_EQ(voice.getRegionVoices().size(), 1u) << held;
        EXPECT_TRUE(render(voice, 16));
        voice.onFreed();
        return left[8];
    };
    const float first = valueWithHeldKeys(1);
    ASSERT_GT(first, 0.0f);
    // No held key (a note that came from no key) and more than one are legato notes.
    for (int32_t held : {0, 2, 3})
        EXPECT_NEAR(valueWithHeldKeys(held) / first, 3.0f, 1e-4f) << held << " held keys";
    engine->setLayer(nullptr);
}

TEST_F(SamplerModule, SavedMultisampleNameIsLeftToSampleSelect) {
    auto& folder = instrument.namedProject.folder;
    folder.write("ms/a.dvkm", R"({"r": [{"L": 127, "V": 127}]})");
    folder.write("ms/b.dvkm", R"({"r": [{"L": 127, "V": 127}, {"L": 127, "V": 127}]})");
    folder.write("Other.dvkm", R"({"r": [{"L": 1}, {"L": 2}, {"L": 3}]})");
    instrument.namedProject.content.names = {"ms/a.dvkm", "ms/b.dvkm", "Other.dvkm"};
    instrument.readingState = true;
    engine->setProgramState(parse(R"({"multisample": "Other.dvkm", "pluginSettings":
                                      {"sampleParameterSelection": true, "sampleParameterFolder": "ms/"}})"),
                            true);
    EXPECT_TRUE(engine->getSettings().sampleParameterSelection.load());
    EXPECT_EQ(engine->getMultisampleName(), "");
    // While a state is read, "Sample Select" loads at once.
    engine->setParameter(Engine::kSampleSelect, 1.0f);
    EXPECT_EQ(engine->getMultisampleName(), "ms/b.dvkm");
    EXPECT_FALSE(engine->isSampleSelectPending());

    // Without "sampleParameterSelection" the saved name is loaded.
    engine->setProgramState(parse(R"({"multisample": "Other.dvkm"})"), true);
    EXPECT_EQ(engine->getMultisampleName(), "Other.dvkm");
}

} // namespace
} // namespace zorv::test::sampler
