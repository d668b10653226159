// The memory sample player module: registration and parameters, display texts, saved state,
// sample loading (octave versions, version selection, pitch modes, loop points, short and
// damaged input), pitch detection, content and disk paths, and the deferred "Sample" selection.

#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "framework/core/TuningScale.h"

#include "engine/instrument/CreatorsTable.h"
#include "engine/modules/sampledata/SampleFile.h"
#include "tests/engine/modules/oscillators/MemorySampleTestFixture.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::msamp::ZORV_TEST_FILE {
namespace {

using Module = MemorySamplePlayerOsc;

// picojson returns an error text that is empty on success. A failed parse is reported with EXPECT
// because ASSERT cannot be used in a function that returns a value; the test then goes on with the
// value it has.
picojson::value parseJson(const std::string& text) {
    picojson::value v;
    const std::string error = picojson::parse(v, text);
    EXPECT_TRUE(error.empty()) << error;
    return v;
}

// The value names both frame and channel: frame 1 is 0.0001 on the left and -0.0001 on the right.
// A swapped channel changes the sign and a skipped frame changes the size.
std::function<float(int32_t, int32_t)> ramp() {
    return [](int32_t f, int32_t c) { return static_cast<float>(f) * (c == 0 ? 1e-4f : -1e-4f); };
}

using MemorySamplePlayer = MemorySampleFixture;

TEST_F(MemorySamplePlayer, IsRegisteredWithItsParameters) {
    const Dvk::OscCreator creator = Dvk::ModuleCreators::oscillator("@MSAMP");
    ASSERT_NE(creator, nullptr);
    // The creator of the empty module is not null either, so the check above would not be enough.
    EXPECT_NE(creator, &Dvk::noModule<Dvk::DvkOsc>);
    EXPECT_EQ(osc->getTypeId(), "@MSAMP");
    EXPECT_EQ(osc->getDisplayName(), "Memory Sampler");
    ASSERT_EQ(osc->getNumParameters(), 22);
    const char* names[] = {"Sub", "Play Start Range", "Play Start", "Loop Start", "Loop End", "Loop Locked",
                           "Loop Mode", "Reverse", "Zero Crossing", "Loop Crossfade", "Sample"};
    const float defaults[] = {0.0f, 0.5f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    // Names and defaults are checked by position from index 11 to 21, so a parameter inserted
    // among them shifts the rest and fails here.
    for (int32_t i = 0; i < 11; ++i) {
        EXPECT_EQ(osc->getParameterName(11 + i), names[i]);
        EXPECT_EQ(osc->getParameterDefault(11 + i), defaults[i]) << names[i];
    }
    EXPECT_EQ(osc->baseKey, 64);
    EXPECT_EQ(osc->fineTune, 0);
}

TEST_F(MemorySamplePlayer, DisplayTexts) {
    struct Case {
        int32_t index;
        float value;
        const char* text;
    };
    // Loop Mode goes to the nearest of the positions 0, 0.5 and 1, so the texts change at 0.25 and
    // 0.75. Sub counts thirds: 0.333 * 3 rounds to 1. Percentages exactly halfway go to the even
    // number, 12.5 to 12 and 37.5 to 38. A switch is on only above 0.5, values out of range are
    // held to the nearest end, and loop points stay blank without a sample.
    const Case withoutSample[] = {
        {Module::kLoopMode, 0.0f, "Forward"},  {Module::kLoopMode, 0.24f, "Forward"},
        {Module::kLoopMode, 0.25f, "PingPong"}, {Module::kLoopMode, 0.74f, "PingPong"},
        {Module::kLoopMode, 0.75f, "OFF"},     {Module::kLoopMode, 1.0f, "OFF"},
        {Module::kLoopMode, 7.0f, "OFF"},      {Module::kSub, 0.333f, "-1"},
        {Module::kSub, 1.0f, "-3"},            {Module::kSub, -2.0f, "0"},
        {Module::kLoopCrossfade, 0.125f, "12%"}, {Module::kLoopCrossfade, 0.375f, "38%"},
        {Module::kLoopCrossfade, 0.004f, "0%"}, {Module::kLoopLocked, 0.5f, "OFF"},
        {Module::kLoopLocked, 0.6f, "ON"},     {Module::kReverse, 1.0f, "ON"},
        {Module::kLoopStart, 0.5f, ""},        {Module::kLoopEnd, 1.0f, ""},
        {Module::kSample, 0.5f, ""},
    };
    for (const Case& c : withoutSample)
        EXPECT_EQ(osc->getParameterDisplay(c.index, c.value), c.text) << c.index << " " << c.value;

    osc->installSample(makeSampleData(44100, 1, 44100, 60, ramp()), Module::kKeepPitch, false);
    // Positions spread over the frame count less 64, here 44036, so 0.5 gives 22018. The loop end
    // is 62 frames further on: 1.0 gives 44036 + 62 = 44098 and 0.0 gives 62.
    EXPECT_EQ(osc->getParameterDisplay(Module::kLoopStart, 0.5f), "22018");
    EXPECT_EQ(osc->getParameterDisplay(Module::kLoopEnd, 1.0f), "44098");
    EXPECT_EQ(osc->getParameterDisplay(Module::kLoopEnd, 0.0f), "62");
}

TEST_F(MemorySamplePlayer, StateRoundTripAndMissingKeys) {
    // A state without "basekey" means 60; a new module has 64.
    ASSERT_TRUE(osc->setProgramState(parseJson("{}"), true));
    EXPECT_EQ(osc->baseKey, 60);
    EXPECT_EQ(osc->fineTune, 0);
    EXPECT_EQ(osc->requestedPath, "");

    // The values 71, -12 and a Loop Mode of 0.5 differ from the 64, 0 and 1.0 of a new module, so
    // one that is not carried over shows up in the second module.
    osc->baseKey = 71;
    osc->fineTune = -12;
    osc->getSettings().octaveSamples = true;
    osc->getSettings().noteOffFadeMs = 25;
    osc->getSettings().levelSmoothingTimeMs = 3.5f;
    osc->setParameter(Module::kLoopMode, 0.5f);
    picojson::value saved;
    osc->getProgramState(saved, true);
    EXPECT_EQ(saved.get("sample").get<std::string>(), "");
    EXPECT_EQ(saved.get("basekey").get<int64_t>(), 71);

    Module other(&instrument, "other");
    other.start();
    ASSERT_TRUE(other.setProgramState(saved, true));
    EXPECT_EQ(other.baseKey, 71);
    EXPECT_EQ(other.fineTune, -12);
    EXPECT_TRUE(other.getSettings().octaveSamples);
    EXPECT_EQ(other.getSettings().noteOffFadeMs.load(), 25);
    EXPECT_FLOAT_EQ(other.getSettings().levelSmoothingTimeMs.load(), 3.5f);
    EXPECT_FLOAT_EQ(other.getParameter(Module::kLoopMode), 0.5f);

    // Values that would break the voices are not taken.
    ASSERT_TRUE(other.setProgramState(
        parseJson(R"({"pluginSettings":{"noteOffFadeMs":-5,"levelSmoothingTimeMs":-1}})"), true));
    // Negative times become 0; the 25 and 3.5 read from the earlier state do not survive.
    EXPECT_EQ(other.getSettings().noteOffFadeMs.load(), 0);
    EXPECT_EQ(other.getSettings().levelSmoothingTimeMs.load(), 0.0f);
}

TEST_F(MemorySamplePlayer, OctaveVersionsHalveUntilTooShortOrTooHigh) {
    osc->getSettings().octaveSamples = true;
    osc->installSample(makeSampleData(10000, 2, 44100, 60, ramp()), Module::kKeepPitch, false);
    ASSERT_EQ(set().versions.size(), 5u);
    // A version of 1250 frames is still halved, to 625, and there it ends. The next test ends at
    // 1000 frames, so the limit lies between 1000 and 1250.
    const int32_t frames[] = {10000, 5000, 2500, 1250, 625};
    for (size_t k = 0; k < 5; ++k) {
        EXPECT_EQ(set().versions[k].frames, frames[k]);
        // Half the frames for the same sound means an octave up when stepped at one frame per
        // output, so the root rises by 12 as the decimation factor doubles.
        EXPECT_EQ(set().versions[k].rootNote, 60 + 12 * static_cast<int32_t>(k));
        EXPECT_EQ(set().versions[k].channels, 2);
        EXPECT_FLOAT_EQ(set().versions[k].decimationFactor, static_cast<float>(1 << k));
    }
    // The counter rises by one for an install, however many versions it makes. Here a root of 115
    // would put the first octave version at 127, which is refused, so only the original remains.
    const int32_t before = osc->waveformVersion;
    osc->installSample(makeSampleData(10000, 2, 44100, 115, ramp()), Module::kKeepPitch, false);
    EXPECT_EQ(set().versions.size(), 1u);
    EXPECT_EQ(osc->waveformVersion, before + 1);

    // Loading "" keeps the sample and remembers the empty request.
    osc->loadSample("", Module::kKeepPitch, false);
    EXPECT_EQ(osc->requestedPath, "");
    EXPECT_EQ(set().versions.size(), 1u);
}

TEST_F(MemorySamplePlayer, NotesSelectTheVersionBelowThem) {
    osc->getSettings().octaveSamples = true;
    // With this off, the base key stays at the new module's 64 while the sample's root is 60; the
    // custom cases need that difference of 4.
    osc->getSettings().replaceCustomBaseKeyWhenLoadingSamples = false;
    osc->installSample(makeSampleData(4000, 1, 44100, 60, ramp()), Module::kKeepPitch, false);
    ASSERT_EQ(set().versions.size(), 3u);  // keys 60, 72, 84 (1,000 frames are too few for more)
    struct Case {
        bool custom;
        int32_t note;
        size_t entry;
        float ratio;
        int32_t key;
    };
    // With the custom base key 64 over a root of 60 every key moves by +4.
    const Case cases[] = {{false, 72, 0, 1.0f, 60},  {false, 73, 1, 0.5f, 72}, {false, 100, 2, 0.25f, 84},
                          {false, 10, 0, 1.0f, 60},  {true, 76, 0, 1.0f, 64},  {true, 77, 1, 0.5f, 76},
                          {true, 100, 2, 0.25f, 88}, {true, 88, 1, 0.5f, 76}};
    // The version chosen is the highest one whose key lies strictly below the note, or the first
    // if none does. Note 72 therefore stays on the version at 60, and 73 moves to the one at 72.
    // The ratio is one over the decimation factor, an exact power of two, so it can be compared
    // for equality.
    for (const Case& c : cases) {
        float ratio = 0.0f;
        int32_t key = 0;
        const Dvk::Osc::MemorySampleVersion* v = set().selectForNote(c.note, c.custom, ratio, key);
        ASSERT_NE(v, nullptr);
        // The answer points into the set's own version list, so the subtraction gives its index,
        // and the pointer is good only while that set lives.
        EXPECT_EQ(static_cast<size_t>(v - set().versions.data()), c.entry) << c.note;
        EXPECT_EQ(ratio, c.ratio) << c.note;
        EXPECT_EQ(key, c.key) << c.note;
    }
    Dvk::Osc::MemorySampleSet empty;
    float ratio = 0.0f;
    int32_t key = 0;
    // An empty set has no first version to fall back on, so callers have to handle null.
    EXPECT_EQ(empty.selectForNote(60, true, ratio, key), nullptr);
}

TEST_F(MemorySamplePlayer, PitchModesAndTheCustomBaseKey) {
    // Copying with nothing loaded keeps the stored pitch; it then replaces the base key.
    osc->installSample(makeSampleData(2000, 1, 44100, 67, ramp()), Module::kCopyPitch, false);
    EXPECT_EQ(set().versions[0].rootNote, 67);
    EXPECT_EQ(osc->baseKey, 67);
    EXPECT_EQ(set().baseKey, 67);
    // Copying with a sample loaded takes its root and cents.
    InMemorySampleData::Ptr next = makeSampleData(2000, 1, 44100, 50, ramp());
    osc->installSample(next, Module::kCopyPitch, false);
    // The root of 67 comes from the sample loaded before and is written into the new sample's own
    // metadata, in place of its 50, which also marks it as modified.
    EXPECT_EQ(next->getMetaData()->rootNote, 67);
    EXPECT_TRUE(next->getMetaData()->modified);
    // Without "replaceCustomBaseKeyWhenLoadingSamples" the base key stays.
    osc->getSettings().replaceCustomBaseKeyWhenLoadingSamples = false;
    osc->baseKey = 70;
    osc->installSample(makeSampleData(2000, 1, 44100, 40, ramp()), Module::kKeepPitch, false);
    // The custom base key and the root of the sample are separate values in the set: 70 stays
    // while the new sample brings its 40.
    EXPECT_EQ(set().baseKey, 70);
    EXPECT_EQ(set().versions[0].rootNote, 40);
}

TEST_F(MemorySamplePlayer, LoopPointsFromTheSample) {
    // Start, end and crossfade are moved off their defaults, so a reset would be noticed, and Loop
    // Mode is set to Forward, so that its change to OFF can be seen.
    osc->setParameter(Module::kLoopStart, 0.3f);
    osc->setParameter(Module::kLoopEnd, 0.6f);
    osc->setParameter(Module::kLoopCrossfade, 0.2f);
    osc->setParameter(Module::kLoopMode, 0.0f);
    // A sample without loops: "Loop Mode" goes to OFF, the rest stays.
    osc->installSample(makeSampleData(5000, 1, 44100, 60, ramp()), Module::kKeepPitch, true);
    EXPECT_EQ(osc->getParameter(Module::kLoopMode), 1.0f);
    EXPECT_FLOAT_EQ(osc->getParameter(Module::kLoopStart), 0.3f);
    EXPECT_FLOAT_EQ(osc->getParameter(Module::kLoopEnd), 0.6f);
    EXPECT_FLOAT_EQ(osc->getParameter(Module::kLoopCrossfade), 0.2f);

    // A loop 1,000 + 2,000 with crossfade 500, ping-pong, on 5,064 frames.
    osc->installSample(makeSampleData(5064, 1, 44100, 60, ramp(), {{1000, 2000, 500, 1}}), Module::kKeepPitch,
                       true);
    // The loop covers frames 1000 to 3000 and the usable span is 5064 - 64 = 5000. The start is
    // 1000 / 5000; the end first loses its offset of 62, giving 2938 / 5000. Loop type 1 maps to
    // 0.5, the ping-pong position.
    EXPECT_FLOAT_EQ(osc->getParameter(Module::kLoopStart), 1000.0f / 5000.0f);
    EXPECT_FLOAT_EQ(osc->getParameter(Module::kLoopEnd), 2938.0f / 5000.0f);
    EXPECT_FLOAT_EQ(osc->getParameter(Module::kLoopMode), 0.5f);
    EXPECT_FLOAT_EQ(osc->getParameter(Module::kLoopCrossfade), 0.5f);
    // These fields hold the loop in plain frames, start and start plus length, without the
    // 62-frame offset used by the parameter.
    EXPECT_EQ(osc->sampleLoopStart, 1000);
    EXPECT_EQ(osc->sampleLoopEnd, 3000);
    EXPECT_EQ(osc->sampleFrames, 5064);

    // A short sample (frames - 64 is not positive) and a damaged loop: values stay in 0 .. 1.
    osc->installSample(makeSampleData(20, 1, 44100, 60, ramp(), {{2, 30, 900, 9}}), Module::kKeepPitch, true);
    // The span here is 20 - 64 = -44, the loop would end at frame 32 of 20, the crossfade is
    // longer than the sample and the type is 9. A plain division would leave the range, so the
    // results have to be bounded.
    for (int32_t index : {Module::kLoopStart, Module::kLoopEnd, Module::kLoopMode, Module::kLoopCrossfade}) {
        EXPECT_GE(osc->getParameter(index), 0.0f) << index;
        EXPECT_LE(osc->getParameter(index), 1.0f) << index;
    }
}

TEST_F(MemorySamplePlayer, DetectsTheRootOfSinesWithinACent) {
    for (uint32_t rate : {44100u, 48000u}) {
        // At 44.1 kHz these tones have periods from 1470 frames down to 31.5, so both long periods
        // and ones that do not fall on whole frames are covered.
        for (double hz : {30.0, 65.41, 110.0, 440.0, 1000.0, 1400.0}) {
            osc->installSample(makeSampleData(70000, 2, rate, 60, sineOf(hz, rate)), Module::kDetectPitch, false);
            // The note of the frequency in the tuning scale (which the voices play back through),
            // cents truncated toward zero: up to one cent below, never above.
            const double note = Halvern::TuningScale::getDefault().getNote(static_cast<float>(hz));
            const double found = set().versions[0].rootNote + set().versions[0].tuneCents * 0.01;
            // The tolerance is centred half a cent below the true note, so it accepts results from
            // 1.05 cents below to 0.05 cents above, the small excess allowing for float rounding.
            EXPECT_NEAR(found, note - 0.005, 0.0055) << hz << " Hz at " << rate;
            EXPECT_EQ(osc->baseKey, set().versions[0].rootNote);
            EXPECT_EQ(osc->fineTune, set().versions[0].tuneCents);
        }
    }
    // Silence, a constant and noise keep the stored pitch.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    const std::function<float(int32_t, int32_t)> sources[] = {
        [](int32_t, int32_t) { return 0.0f; }, [](int32_t, int32_t) { return 0.3f; },
        [&](int32_t, int32_t) { return noise(random); }};
    for (const auto& source : sources) {
        osc->installSample(makeSampleData(30000, 1, 44100, 57, source), Module::kDetectPitch, false);
        EXPECT_EQ(set().versions[0].rootNote, 57);
        EXPECT_EQ(set().versions[0].tuneCents, 0);
    }
}

TEST_F(MemorySamplePlayer, DetectSamplePitchUpdatesEveryVersionAndKeepsTheSample) {
    osc->getSettings().octaveSamples = true;
    osc->installSample(makeSampleData(30000, 1, 44100, 60, sineOf(220.0, 44100.0)), Module::kKeepPitch, false);
    // At least two octave steps are needed for the truncation that builds up from version to
    // version to be tested.
    ASSERT_GE(set().versions.size(), 3u);
    // The number is copied before detection, because set() may refer to another set afterwards.
    const uint64_t sample = set().sampleGeneration;
    osc->detectSamplePitch();
    // Each octave step truncates its cents again: at most one cent lower per step.
    const double root = Halvern::TuningScale::getDefault().getNote(220.0f);
    for (size_t k = 0; k < set().versions.size(); ++k) {
        const double found = set().versions[k].rootNote + set().versions[k].tuneCents * 0.01;
        const double expected = root + 12.0 * static_cast<double>(k);
        // The lower bound widens by a cent per version: 220 Hz is note 57, so version 2 is
        // expected at 81 and may be found down to 80.97. The 1e-3 allows for rounding.
        EXPECT_LE(found, expected + 1e-3) << k;
        EXPECT_GE(found, expected - 0.01 * static_cast<double>(k + 1) - 1e-3) << k;
    }
    EXPECT_EQ(osc->baseKey, set().versions[0].rootNote);
    EXPECT_EQ(set().sampleGeneration, sample);  // playing voices keep their place
}

TEST_F(MemorySamplePlayer, DataNotLoadedOrUnusableIsNotInstalled) {
    osc->installSample(makeSampleData(1000, 1, 44100, 60, ramp()), Module::kKeepPitch, false);
    // The address of the set is kept to show that nothing new is published, neither for data
    // marked as not loaded nor for null.
    const Dvk::Osc::MemorySampleSet* before = osc->getSampleSet().get();
    InMemorySampleData::Ptr waiting = makeSampleData(1000, 1, 44100, 60, ramp());
    waiting->setLoaded(false);
    osc->installSample(waiting, Module::kKeepPitch, false);
    osc->installSample(nullptr, Module::kKeepPitch, false);
    EXPECT_EQ(osc->getSampleSet().get(), before);
}

// ---- paths ----------------------------------------------------------------------------------

class MemorySamplePaths : public MemorySampleFixture {
protected:
    ContentProject& project() { return instrument.contentProject; }
    // Imports a WAV file into a content's "samples/"; answers the sample's ".dvks" path.
    std::string importInto(samples::FakeContent& content, const std::string& name, double hz, uint32_t rate) {
        const std::string source = disk.write(name, sineWav(hz, rate, 4000));
        Dvk::SampleFile file;
        EXPECT_TRUE(file.openWithExpansionReference(&content, source, "samples/", true, false));
        // Without metadata the answer is an empty string, so a failed import ends in a failed
        // comparison in the caller and not in a null dereference.
        return file.getMetaData() != nullptr ? file.getMetaData()->getQualifiedPath(true) : std::string();
    }
    // A folder apart from the contents' own ones, so its files are reachable only by a path on
    // disk until they are imported.
    TempFolder disk{"zorv-msamp-disk"};
};

TEST_F(MemorySamplePaths, ContentSamplesLoadFromPathsAndStates) {
    const std::string path = importInto(project().main, "tone.wav", 440.0, 48000);
    ASSERT_EQ(path, "<main>:samples/tone.dvks");
    osc->loadSample(path, Module::kKeepPitch, false);
    ASSERT_NE(osc->getSampleSet().get(), nullptr);
    EXPECT_EQ(set().versions[0].frames, 4000);
    EXPECT_EQ(set().versions[0].sampleRate, 48000.0f);
    EXPECT_EQ(osc->getSamplePath(), path);

    picojson::value saved;
    osc->getProgramState(saved, true);
    Module restored(&instrument, "restored");
    restored.start();
    ASSERT_TRUE(restored.setProgramState(saved, true));
    EXPECT_EQ(restored.getSampleSet().get(), nullptr);  // reading does not load
    // Reading the state only stores the path; this call does the loading, so code that restores a
    // module must not expect a sample before it.
    restored.syncModulatedValues(false);
    ASSERT_NE(restored.getSampleSet().get(), nullptr);
    EXPECT_EQ(restored.getSamplePath(), path);

    // A path that no content holds leaves the sample and shows what was asked for.
    osc->loadSample("<main>:samples/missing.dvks", Module::kKeepPitch, false);
    // The requested path and the path of the sample in use part ways after a failed load: the
    // first keeps the missing name, the second still names what plays.
    EXPECT_EQ(osc->requestedPath, "<main>:samples/missing.dvks");
    EXPECT_EQ(osc->getSamplePath(), path);
}

TEST_F(MemorySamplePaths, FilesOnDiskLoadFromScriptsOnlyNeverFromStates) {
    const std::string file = disk.write("drop.wav", sineWav(330.0, 44100, 3000));
    // A state naming a file on disk reads nothing and imports nothing.
    ASSERT_TRUE(osc->setProgramState(parseJson("{\"sample\":\"" + file + "\"}"), true));
    // The check comes after the call that loads a path kept from a state, so it shows that the
    // disk path is refused there as well. The rescan count and the missing file show that the user
    // content was not changed either.
    osc->syncModulatedValues(false);
    EXPECT_EQ(osc->getSampleSet().get(), nullptr);
    EXPECT_EQ(project().user.rescans, 0);
    EXPECT_FALSE(project().user.holdsFile("samples/drop.dvks"));

    // A script imports it into the user content and plays the imported sample.
    osc->setSamplePath(file);
    ASSERT_NE(osc->getSampleSet().get(), nullptr);
    EXPECT_EQ(set().versions[0].frames, 3000);
    // The module then names the imported copy, not the file on disk, so a state saved now holds a
    // content path that can be loaded again.
    EXPECT_EQ(osc->getSamplePath(), "<user>:samples/drop.dvks");
    EXPECT_EQ(project().user.rescans, 1);

    // Without "dragToImportSamples" a WAV name is read through the user content only.
    osc->getSettings().dragToImportSamples = false;
    project().userFolder.write("direct.wav", sineWav(330.0, 44100, 2000));
    osc->setSamplePath("direct.wav");
    EXPECT_EQ(set().versions[0].frames, 2000);
    osc->setSamplePath(disk.file("drop.wav"));  // outside the user content
    // The frame count tells the samples apart: the refused file has 3000 frames, so 2000 means
    // that the sample from the user content is still in place.
    EXPECT_EQ(set().versions[0].frames, 2000);
}

TEST_F(MemorySamplePaths, SampleSelectionOffTheMainThreadLoadsAtTheNextIdle) {
    importInto(project().main, "a.wav", 220.0, 44100);
    importInto(project().main, "b.wav", 440.0, 44100);
    osc->getSettings().sampleParameterSelection = true;
    osc->getSettings().pitchDetection = Module::kKeepPitch;
    // With two samples in the list, 0.2 picks the first and 1.0 the last, and 9.0 is held to 1.0.
    EXPECT_EQ(osc->getParameterDisplay(Module::kSample, 1.0f), "b");
    EXPECT_EQ(osc->getParameterDisplay(Module::kSample, 0.2f), "a");
    EXPECT_EQ(osc->getParameterDisplay(Module::kSample, 9.0f), "b");  // outside 0 .. 1

    // The thread exists only so that the call does not come from the main thread. It is joined at
    // once, which makes the checks that follow free of races.
    std::thread host([&] { osc->setParameter(Module::kSample, 1.0f); });
    host.join();
    EXPECT_TRUE(osc->isSelectionPending());
    EXPECT_EQ(osc->getSampleSet().get(), nullptr);
    // The event is raised on the main thread and carries out the stored selection; before it, the
    // parameter change has left just a pending mark.
    instrument.moduleEvents.reloadDataRequested();  // the engine idle
    EXPECT_FALSE(osc->isSelectionPending());
    EXPECT_EQ(osc->getSamplePath(), "<main>:samples/b.dvks");

    // While a state is read the selection loads at once.
    instrument.readingState = true;
    // The value -3 is held to 0 and picks the first sample. The path changes from b to a with no
    // idle event in between, which shows that the load was immediate.
    osc->setParameter(Module::kSample, -3.0f);
    EXPECT_EQ(osc->getSamplePath(), "<main>:samples/a.dvks");
    EXPECT_FALSE(osc->isSelectionPending());

    // With the selection off, changes do nothing and show nothing.
    instrument.readingState = false;
    osc->getSettings().sampleParameterSelection = false;
    osc->setParameter(Module::kSample, 1.0f);
    EXPECT_FALSE(osc->isSelectionPending());
    EXPECT_EQ(osc->getParameterDisplay(Module::kSample, 1.0f), "");
}

TEST_F(MemorySamplePaths, TheWaveformProviderShowsTheLoadedFrames) {
    // Without a sample there is still a provider, with length 0, so it can be asked without a null
    // check.
    EXPECT_EQ(osc->getWaveformProvider(0, 100, 1)->getLength(), 0u);
    osc->installSample(makeSampleData(300, 2, 44100, 60, ramp()), Module::kKeepPitch, false);
    std::unique_ptr<Halvern::SampleProvider> provider = osc->getWaveformProvider(0, 100, 1);
    // The provider counts interleaved values, 300 frames times 2 channels. Index 2 is therefore
    // the left value of frame 1, 0.0001 on the ramp.
    EXPECT_EQ(provider->getLength(), 600u);
    EXPECT_FLOAT_EQ(provider->getSample(2), 1e-4f);
    EXPECT_TRUE(osc->hasPlayPosition());
    // No voice has been started, so the position rests at 0.
    EXPECT_EQ(osc->getPlayPosition(), 0.0f);
}

} // namespace
} // namespace zorv::test::msamp
