// The test host's in-process session against the fixture plug-in: the VST3 build path
// (identity, MIDI, both precisions, parameters, state) and the host's own behaviour.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/shell/ShellTestSupport.h"
#include "tests/support/PitchMeter.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFileNamespace.h"
#include "tools/testhost/HostSession.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using namespace zorv::testhost;
using zorv::test::fixtureSineBundle;
using zorv::test::PitchMeter;

// Start and length are in seconds; the sample they fall on depends on the rate of the render.
RenderScore oneNote(int key, int velocity, double start, double length) {
    RenderScore score;
    score.addNote({key, velocity, start, length, 1});
    return score;
}

// The fixture's own state text inside the host's saved state (component part).
std::string componentState(const juce::MemoryBlock& hostState) {
    // A state that cannot be parsed, or has no IComponent element, gives an empty text, so a
    // search for an expected line fails the test instead of crashing it.
    const auto xml = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), static_cast<int>(hostState.getSize()));
    if (!xml)
        return {};
    const auto* component = xml->getChildByName("IComponent");
    if (!component)
        return {};
    juce::MemoryBlock bytes;
    // MemoryBlock writes base64 in a form of its own, so the text has to be decoded by MemoryBlock
    // too.
    bytes.fromBase64Encoding(component->getAllSubText());
    return bytes.toString().toStdString();
}

TEST(HostSession, ReadsTheFixturesIdentity) {
    HostSession session;
    session.load(fixtureSineBundle);
    const PluginInfo info = session.info();
    EXPECT_EQ(info.name, "Zorv Fixture Sine");
    EXPECT_EQ(info.vendor, "Brannoway");
    EXPECT_EQ(info.version, "1.2.5");
    EXPECT_EQ(info.category, "Instrument|Synth");
    EXPECT_EQ(info.format, "VST3");
    EXPECT_TRUE(info.isInstrument);
    EXPECT_EQ(info.inputChannels, 0);
    EXPECT_EQ(info.outputChannels, 2);
    EXPECT_TRUE(info.acceptsMidi);
    EXPECT_TRUE(info.supportsDoublePrecision);

    // Only "Gain" (and JUCE's bypass) are automatable; the MIDI CC proxies are hidden.
    const auto automatable = session.parameters();
    const auto all = session.parameters(true);
    // The argument true adds the hidden parameters. A proxy for each controller on each channel
    // explains the size: 16 channels of 128 controllers alone make 2048.
    EXPECT_GT(all.size(), 2000u);
    // The bypass parameter may be there or not, but "Gain" has to come first.
    ASSERT_LE(automatable.size(), 2u);
    ASSERT_FALSE(automatable.empty());
    EXPECT_EQ(automatable.front().name, "Gain");
    EXPECT_FLOAT_EQ(automatable.front().value, 0.5f);
}

TEST(HostSession, FindsParametersByIdNameOrNameIgnoringCase) {
    HostSession session;
    session.load(fixtureSineBundle);
    auto* gain = session.findParameter("Gain");
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(session.findParameter(session.parameters().front().id), gain);
    EXPECT_EQ(session.findParameter("gAIN"), gain);
    EXPECT_EQ(session.findParameter("Volume"), nullptr);
    // Looking up an unknown name gives null, but setting one throws. A value outside 0 to 1 is
    // refused as well, not clamped.
    EXPECT_THROW(session.setParameter("Volume", 0.5f), HostError);
    EXPECT_THROW(session.setParameter("Gain", 1.5f), HostError);
    // The fixture's gain text is the plain value, so "0.75" reads as 0.75.
    session.setParameterText("Gain", "0.75");
    EXPECT_NEAR(session.parameterValue("Gain"), 0.75f, 1e-6);
}

// One render setup: vary asks for changing block sizes, doublePrecision for processing in doubles.
// Pitch, length and level must not depend on either.
struct PitchCase {
    int key;
    double sampleRate;
    int blockSize;
    bool vary;
    bool doublePrecision;
};

class HostSessionPitch : public ::testing::TestWithParam<PitchCase> {};

// With no length set, the render ends tailSeconds after the score does: 1.5 s + 0.5 s = 2 s, or
// 88200 samples at 44100 Hz.
TEST_P(HostSessionPitch, RendersTheNoteAtItsPitchWithinOneCent) {
    const PitchCase c = GetParam();
    HostSession session;
    session.load(fixtureSineBundle);
    RenderSettings settings;
    settings.sampleRate = c.sampleRate;
    settings.blockSize = c.blockSize;
    settings.varyBlockSizes = c.vary;
    settings.blockSeed = 42;
    settings.doublePrecision = c.doublePrecision;
    settings.tailSeconds = 0.5;
    const auto result = session.render(oneNote(c.key, 127, 0.0, 1.5), settings);

    ASSERT_EQ(result.audio.getNumChannels(), 2);
    EXPECT_EQ(result.audio.getNumSamples(), static_cast<int>(std::llround(2.0 * c.sampleRate)));
    // The window from 0.25 s to 1.25 s keeps clear of the note's start and release, which would
    // disturb the measurement. One cent at 440 Hz is about 0.25 Hz.
    const auto steady = zorv::test::window(result.audio, 0, c.sampleRate, 0.25, 1.25);
    const auto measured = PitchMeter(c.sampleRate).measure(steady);
    ASSERT_TRUE(measured.valid);
    EXPECT_NEAR(PitchMeter::cents(measured.hz, PitchMeter::keyToHz(c.key)), 0.0, 1.0) << measured.hz << " Hz";
    // Default gain 0.5 at full velocity; nothing after the 10 ms release.
    EXPECT_NEAR(result.peak(), 0.5, 1e-3);
    // The note ends at 1.5 s and its release at 1.51 s, so from 1.52 s on the output must be
    // exactly zero. This looks at the right channel.
    EXPECT_EQ(zorv::test::peakBetween(result.audio, 1, static_cast<int>(1.52 * c.sampleRate), result.audio.getNumSamples()), 0.0);
}

// The first two cases differ only in precision; the others vary key, rate and block size, with
// changing blocks in two of them, one of those in doubles.
INSTANTIATE_TEST_SUITE_P(Fixture, HostSessionPitch,
                         ::testing::Values(PitchCase{69, 44100, 512, false, false},
                                           PitchCase{69, 44100, 512, false, true},
                                           PitchCase{60, 48000, 256, true, false},
                                           PitchCase{81, 96000, 1024, true, true},
                                           PitchCase{45, 44100, 64, false, false}));

TEST(HostSession, DoublePrecisionReallyRendersDoubles) {
    HostSession session;
    session.load(fixtureSineBundle);
    RenderSettings settings;
    settings.lengthSeconds = 0.2;
    // Both renders use one instance, so the small difference asked for below also needs the second
    // note to start just as the first did.
    const auto single = session.render(oneNote(69, 100, 0.0, 0.1), settings);
    settings.doublePrecision = true;
    const auto twice = session.render(oneNote(69, 100, 0.0, 0.1), settings);

    ASSERT_EQ(single.audio.getNumSamples(), twice.audio.getNumSamples());
    int notFloat = 0;
    double largestDifference = 0.0;
    for (int i = 0; i < twice.audio.getNumSamples(); ++i) {
        const double d = twice.audio.getSample(0, i);
        // A sample that survives the trip through float unchanged holds no more than float
        // precision. Silent samples do too, so only part of the 8820 samples can count; the note's
        // 0.1 s gives about 4410.
        notFloat += static_cast<double>(static_cast<float>(d)) != d;
        largestDifference = std::max(largestDifference, std::abs(d - single.audio.getSample(0, i)));
    }
    EXPECT_GT(notFloat, 1000); // the samples carry more than float precision
    EXPECT_LT(largestDifference, 1e-6);
}

TEST(HostSession, PlacesNotesOnTheirExactSampleWhateverTheBlocks) {
    HostSession session;
    session.load(fixtureSineBundle);
    for (const bool vary : {false, true}) {
        RenderSettings settings;
        settings.blockSize = 512;
        settings.varyBlockSizes = vary;
        settings.blockSeed = 9;
        settings.lengthSeconds = 0.6;
        // Sample 13230 is no multiple of 512: with fixed blocks it lies 430 samples into its
        // block, so the note has to reach the plug-in with an offset.
        const auto result = session.render(oneNote(69, 100, 0.3, 0.1), settings);
        // 0.3 s = sample 13230; the fixture's sine starts at phase 0, so its first sample is 0.
        EXPECT_EQ(zorv::test::firstSoundingSample(result.audio, 0), 13230 + 1) << (vary ? "varied" : "fixed");
        EXPECT_GT(result.blocks, 0);
        if (vary) {
            // Fixed blocks need 52 for the 26460 samples. Asking for more than 51 + 5 shows that
            // the sizes really varied.
            EXPECT_GT(result.blocks, static_cast<int>(0.6 * 44100 / 512) + 5);
        }
    }
}

TEST(HostSession, AppliesParameterChangesAtTheirSample) {
    HostSession session;
    session.load(fixtureSineBundle);
    // At full velocity the peak equals the gain, so the level can be read straight from the audio.
    RenderScore score = oneNote(69, 127, 0.0, 2.0);
    score.addParameterChange({"Gain", 0.8f, false, {}, 0.0});
    // The true flag makes the text count, so the 0.0f beside it is not used.
    score.addParameterChange({"gain", 0.0f, true, "0.25", 1.0}); // by text, name in other case
    RenderSettings settings;
    settings.lengthSeconds = 2.0;
    const auto result = session.render(score, settings);

    EXPECT_NEAR(zorv::test::peakBetween(result.audio, 0, 1000, 44100), 0.8, 1e-3);
    // The last 200 samples before the change hold almost two periods of 440 Hz, so the old gain
    // must still show at full height: a change made early, at the start of a long block, would be
    // seen here.
    EXPECT_NEAR(zorv::test::peakBetween(result.audio, 0, 44100 - 200, 44100), 0.8, 0.01);
    // From sample 44100 on nothing may exceed the new gain. A change some ten samples late would
    // leave samples of the louder sine above it.
    EXPECT_LE(zorv::test::peakBetween(result.audio, 0, 44100, 88200), 0.25 + 1e-6);
    EXPECT_NEAR(zorv::test::peakBetween(result.audio, 0, 44100, 88200), 0.25, 1e-3);
    // The plug-in keeps the last value, and the host reads it back.
    EXPECT_NEAR(session.parameterValue("Gain"), 0.25f, 1e-6);
    // The newline belongs to the search, so that a longer number beginning with 0.25 does not
    // match.
    EXPECT_NE(componentState(session.saveState()).find("gain=0.25\n"), std::string::npos);
}

TEST(HostSession, RejectsAnUnknownParameterBeforeRendering) {
    HostSession session;
    session.load(fixtureSineBundle);
    RenderScore score = oneNote(69, 127, 0.0, 0.1);
    score.addParameterChange({"Cutoff", 0.5f, false, {}, 0.0});
    EXPECT_THROW(session.render(score, RenderSettings{}), HostError);
    // The note starts at 0 s, so a count of zero shows that the error came before the first block
    // was played.
    EXPECT_NE(componentState(session.saveState()).find("noteOns=0\n"), std::string::npos);
}

TEST(HostSession, StateSurvivesSaveRestoreSaveByteForByte) {
    juce::MemoryBlock saved;
    {
        // The first session is closed before the second opens, so only the saved bytes can carry
        // the state over.
        HostSession first;
        first.load(fixtureSineBundle);
        RenderScore score;
        score.addNote({60, 90, 0.0, 0.1, 1});
        score.addNote({64, 90, 0.05, 0.1, 1});
        score.addNote({67, 90, 0.1, 0.1, 2});
        score.addParameterChange({"Gain", 0.3f, false, {}, 0.0});
        RenderSettings settings;
        settings.lengthSeconds = 0.3;
        first.render(score, settings);
        saved = first.saveState();
    }
    const std::string text = componentState(saved);
    EXPECT_NE(text.find("ZorvFixtureSine 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("gain=0.3\n"), std::string::npos) << text;
    // The count of played notes is part of the state. A fresh instance has played none, so the
    // restore has to bring back more than the gain.
    EXPECT_NE(text.find("noteOns=3\n"), std::string::npos) << text;

    HostSession second;
    second.load(fixtureSineBundle);
    EXPECT_NE(second.saveState(), saved); // a fresh instance differs: the restore is observable
    second.restoreState(saved);
    EXPECT_EQ(second.saveState(), saved);
    EXPECT_NEAR(second.parameterValue("Gain"), 0.3f, 1e-6);

    // Through files as well.
    zorv::test::TempFolder folder;
    second.saveStateToFile(folder.file("state.bin"));
    HostSession third;
    third.load(fixtureSineBundle);
    third.restoreStateFromFile(folder.file("state.bin"));
    EXPECT_EQ(third.saveState(), saved);
}

TEST(HostSession, RefusesWhatItCannotLoadOrRestore) {
    zorv::test::TempFolder folder;
    HostSession session;
    EXPECT_THROW(session.load(folder.file("missing.vst3")), HostError);
    // This folder has the ending of a bundle but no plug-in inside, so loading fails later than
    // for a path that does not exist.
    folder.write("Empty.vst3/Contents/readme.txt", "not a plug-in");
    EXPECT_THROW(session.load(folder.file("Empty.vst3")), HostError);
    EXPECT_FALSE(session.isLoaded());
    EXPECT_THROW(session.render(RenderScore{}, RenderSettings{}), HostError);
    // The second argument names the plug-in wanted from the bundle; a bundle without that name is
    // refused even though it loads otherwise.
    EXPECT_THROW(session.load(fixtureSineBundle, "Another Plug-in"), HostError);

    // The same session is used on purpose: the failed loads must not keep a good one from working.
    session.load(fixtureSineBundle);
    session.setParameter("Gain", 0.2f);
    const auto before = session.saveState();
    // 22 is the length of the text without its terminator.
    juce::MemoryBlock garbage("definitely not a state", 22);
    EXPECT_THROW(session.restoreState(garbage), HostError);
    EXPECT_THROW(session.restoreStateFromFile(folder.file("missing.bin")), HostError);
    // A refused restore must leave the running state as it was, byte for byte.
    EXPECT_EQ(session.saveState(), before);

    RenderSettings bad;
    bad.blockSize = 0;
    EXPECT_THROW(session.render(RenderScore{}, bad), HostError);
}

TEST(HostSession, PlaysMidiFilesWithTheirTempo) {
    // Two quarter notes at 120 bpm, the second at tick 960 (= 1 s), then a tempo change to
    // 60 bpm at tick 1440 (1.5 s) and a note at tick 1920 (1.5 s + 1 s).
    juce::MidiMessageSequence track;
    // Tempo events give microseconds per quarter note: 500000 is 120 bpm. At 480 ticks per
    // quarter, tick 240 is then 0.25 s.
    track.addEvent(juce::MidiMessage::tempoMetaEvent(500000), 0);
    track.addEvent(juce::MidiMessage::noteOn(1, 69, (juce::uint8)100), 0);
    track.addEvent(juce::MidiMessage::noteOff(1, 69), 240);
    track.addEvent(juce::MidiMessage::noteOn(1, 72, (juce::uint8)100), 960);
    track.addEvent(juce::MidiMessage::noteOff(1, 72), 1200);
    track.addEvent(juce::MidiMessage::tempoMetaEvent(1000000), 1440);
    track.addEvent(juce::MidiMessage::noteOn(1, 76, (juce::uint8)100), 1920);
    track.addEvent(juce::MidiMessage::noteOff(1, 76), 2000);
    track.updateMatchedPairs();
    juce::MidiFile file;
    file.setTicksPerQuarterNote(480);
    file.addTrack(track);
    zorv::test::TempFolder folder;
    const juce::File path(folder.file("song.mid"));
    {
        // The stream lives in its own block so that the file is flushed and closed before the
        // score reads it.
        juce::FileOutputStream out(path);
        ASSERT_TRUE(out.openedOk());
        ASSERT_TRUE(file.writeTo(out));
    }

    RenderScore score;
    score.addMidiFile(path.getFullPathName().toStdString());
    // The last note ends at tick 2000, 560 ticks after the tempo change: 1.5 s + 560 / 480 s,
    // which equals 2.5 s + 80 / 480 s.
    EXPECT_NEAR(score.endTime(), 2.5 + 80.0 / 480.0, 1e-9);
    HostSession session;
    session.load(fixtureSineBundle);
    RenderSettings settings;
    settings.tailSeconds = 0.1;
    const auto result = session.render(score, settings);
    EXPECT_EQ(zorv::test::firstSoundingSample(result.audio, 0), 1); // the sine's first sample is 0
    // The first note ends at sample 11025 and its 10 ms release at about 11466, so from 15000 up
    // to the second note at 44100 there is silence.
    EXPECT_EQ(zorv::test::peakBetween(result.audio, 0, 15000, 44100), 0.0);
    EXPECT_GT(zorv::test::peakBetween(result.audio, 0, 44100, 44200), 0.0);
    // Without the tempo change the third note would start at 2 s, sample 88200, inside this silent
    // stretch. With it the note starts at 2.5 s, sample 110250.
    EXPECT_EQ(zorv::test::peakBetween(result.audio, 0, 59000, 110250), 0.0);
    EXPECT_GT(zorv::test::peakBetween(result.audio, 0, 110250, 110300), 0.0);
    EXPECT_THROW(score.addMidiFile(folder.file("missing.mid")), std::runtime_error);
}

TEST(HostSession, RestoresStateIntoAnActivePlugin) {
    HostSession source;
    source.load(fixtureSineBundle);
    source.setParameter("Gain", 0.3f);
    RenderSettings settings;
    settings.lengthSeconds = 0.1;
    source.render(RenderScore{}, settings); // the processor takes the new gain
    const auto state = source.saveState();

    HostSession target;
    target.load(fixtureSineBundle);
    // The state is restored between prepare and release, while the plug-in is active, and must
    // still hold when render prepares it again.
    target.prepare(settings);
    EXPECT_TRUE(target.isPrepared());
    target.restoreState(state);
    target.release();
    EXPECT_FALSE(target.isPrepared());
    const auto result = target.render(oneNote(69, 127, 0.0, 0.2), settings);
    EXPECT_NEAR(result.peak(), 0.3, 1e-3);
    EXPECT_FALSE(target.isPrepared()); // render releases what it prepared
}

TEST(HostSession, PumpsTheMessageLoopOfItsThread) {
    bool called = false;
    // callAsync only queues the call. It runs once this thread's message loop does, so the flag is
    // still false on the next line.
    juce::MessageManager::callAsync([&called] { called = true; });
    EXPECT_FALSE(called);
    HostSession::pumpMessages(20);
    EXPECT_TRUE(called);
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
