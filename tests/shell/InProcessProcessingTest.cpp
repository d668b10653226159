// The in-process host's processing path: MIDI delivery, channel mapping, both precisions,
// MIDI from the effect and bypass.
#include <gtest/gtest.h>

#include <thread>

#include "shell/VstEventList.h"
#include "tests/shell/InProcessHostTestSupport.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/support/PitchMeter.h"

namespace {

using namespace zorv::juce_host;
using zorv::test::InstrumentScope;
using zorv::test::renderNote;
using zorv::test::TestInstrument;

// The position is a sample offset within the block. Callers keep the returned buffer as a variable
// of their own because processBlock writes the effect's output back into it.
juce::MidiBuffer noteOn(int note, int position) {
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, note, 0.8f), position);
    return midi;
}

// Nothing ties the flag to Sample, so a caller has to pass a matching pair: false with float, true
// with double.
template <typename Sample>
void expectPitch(bool doublePrecision) {
    // Declared before the host, so it is destroyed after it. The tests that change the
    // instrument's configuration do so between these two lines, before the host is created.
    InstrumentScope scope;
    auto host = zorv::test::createTestHost();
    ASSERT_NE(host, nullptr);
    // JUCE expects the precision to be chosen before prepareToPlay, so this order matters.
    host->setProcessingPrecision(doublePrecision ? juce::AudioProcessor::doublePrecision
                                                 : juce::AudioProcessor::singlePrecision);
    const double rate = 48000.0;
    host->prepareToPlay(rate, 480);
    for (const int note : {57, 69, 76}) {
        const auto audio = renderNote<Sample>(*host, note, rate, 480, 1.0);
        // The first 0.2 s are left out so that the onset of the note does not disturb the
        // measurement.
        const auto steady = zorv::test::window(audio, 0, rate, 0.2, 1.0);
        const auto result = zorv::test::PitchMeter(rate).measure(steady);
        ASSERT_TRUE(result.valid) << note;
        // The tolerance is in cents: 0.05 cents at 440 Hz is about 0.013 Hz.
        EXPECT_NEAR(zorv::test::PitchMeter::cents(result.hz, zorv::test::PitchMeter::keyToHz(note)), 0.0, 0.05) << note;
        // The pitch is measured on channel 0 alone, so this catches a silent channel 1.
        EXPECT_GT(zorv::test::peakBetween(audio, 1, 0, audio.getNumSamples()), 0.3);
    }
    host->releaseResources();
}

TEST(InProcessProcessing, RendersTheNoteAtItsPitchInSinglePrecision) {
    expectPitch<float>(false);
}

TEST(InProcessProcessing, RendersTheNoteAtItsPitchInDoublePrecision) {
    expectPitch<double>(true);
}

TEST(InProcessProcessing, MidiOffsetsAreClampedIntoTheBlock) {
    InstrumentScope scope;
    auto host = zorv::test::createTestHost();
    ASSERT_NE(host, nullptr);
    host->prepareToPlay(44100.0, 64);
    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    // With 64 samples the valid offsets are 0 to 63: 80 becomes 63, -5 becomes 0, and 10 passes
    // through unchanged.
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.5f), 80);
    midi.addEvent(juce::MidiMessage::noteOff(1, 60), -5);
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 1, 3), 10);
    // Cleared after prepareToPlay, so the log holds only what this one block delivers.
    TestInstrument::log().clear();
    host->processBlock(buffer, midi);
    std::vector<VstInt32> deltas = TestInstrument::log().deltaFrames;
    // Sorting makes the check one of offsets alone, whatever order the events were delivered in.
    std::sort(deltas.begin(), deltas.end());
    EXPECT_EQ(deltas, (std::vector<VstInt32>{0, 10, 63}));
    host->releaseResources();
}

TEST(InProcessProcessing, MonoHostBufferGetsChannelZeroAndScratchForTheRest) {
    InstrumentScope scope;
    auto host = zorv::test::createTestHost();
    ASSERT_NE(host, nullptr);
    host->prepareToPlay(44100.0, 512);
    const auto audio = renderNote<float>(*host, 69, 44100.0, 512, 0.5, 1);
    EXPECT_GT(zorv::test::peakBetween(audio, 0, 0, audio.getNumSamples()), 0.3);
    const auto result = zorv::test::PitchMeter(44100.0).measure(zorv::test::window(audio, 0, 44100.0, 0.1, 0.5));
    ASSERT_TRUE(result.valid);
    // 0.1 Hz at 440 Hz is about 0.4 cents, a looser limit than in the stereo pitch tests, whose
    // measured window is twice as long.
    EXPECT_NEAR(result.hz, 440.0, 0.1);
    host->releaseResources();
}

TEST(InProcessProcessing, AccumulatingEffectsGetClearedOutputs) {
    InstrumentScope scope;
    // Has to be set before the host is created; the host then also reports no double-precision
    // support, as checked below.
    TestInstrument::config().replacing = false;
    auto host = zorv::test::createTestHost();
    ASSERT_NE(host, nullptr);
    EXPECT_FALSE(host->supportsDoublePrecisionProcessing());
    host->prepareToPlay(44100.0, 512);
    juce::AudioBuffer<float> block(2, 512);
    // The note starts in the first block and is held through the next two. 440 Hz advances about
    // 5.11 cycles in 512 samples, so three consecutive blocks of the sine added together would
    // peak near 1.28, far outside the tolerance.
    for (int i = 0; i < 3; ++i) {
        block.clear();
        auto midi = i == 0 ? noteOn(69, 0) : juce::MidiBuffer();
        host->processBlock(block, midi);
    }
    // An accumulating effect adds to what it is given: the adapter hands it cleared outputs,
    // so the sine stays at its gain (0.5) instead of growing block by block.
    EXPECT_NEAR(zorv::test::peakBetween(block, 0, 0, 512), 0.5, 0.01);
    host->releaseResources();
}

TEST(InProcessProcessing, MidiFromTheEffectReachesTheHostAfterTheBlock) {
    InstrumentScope scope;
    TestInstrument::config().echoNotesToHost = true;
    auto host = zorv::test::createTestHost();
    ASSERT_NE(host, nullptr);
    host->prepareToPlay(44100.0, 128);
    juce::AudioBuffer<float> buffer(2, 128);
    auto midi = noteOn(64, 17);
    // The instrument echoes notes but not controllers. This event sits ahead of the note, so if
    // the input were left in the buffer, the count would be wrong and the first event would be the
    // controller.
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 7, 100), 3);
    host->processBlock(buffer, midi);
    ASSERT_EQ(midi.getNumEvents(), 1);  // the block's input is replaced by the effect's output
    // The metadata points into the buffer's own storage, so it may be read only until midi is
    // changed or reassigned further down.
    const auto out = *midi.begin();
    EXPECT_EQ(out.samplePosition, 17);
    EXPECT_TRUE(out.getMessage().isNoteOn());
    EXPECT_EQ(out.getMessage().getNoteNumber(), 64);

    // A block in which the effect sends nothing hands back nothing: its input is dropped too.
    juce::MidiBuffer controllerOnly;
    controllerOnly.addEvent(juce::MidiMessage::controllerEvent(1, 7, 90), 5);
    host->processBlock(buffer, controllerOnly);
    EXPECT_TRUE(controllerOnly.isEmpty());
    // A note after the silent block shows that an empty result does not stop later output from
    // arriving.
    midi = noteOn(65, 9);
    host->processBlock(buffer, midi);
    ASSERT_EQ(midi.getNumEvents(), 1);
    EXPECT_EQ((*midi.begin()).getMessage().getNoteNumber(), 65);
    host->releaseResources();
}

TEST(InProcessProcessing, MidiTheEffectSendsFromAnotherThreadGoesOutWithTheNextBlock) {
    InstrumentScope scope;
    TestInstrument::config().echoNotesToHost = true;
    auto host = zorv::test::createTestHost();
    ASSERT_NE(host, nullptr);
    host->prepareToPlay(44100.0, 128);
    // Sent between blocks from a thread of the effect's own, and an empty list, which adds nothing.
    VstEventList sent, empty;
    sent.ensureSize(1);
    empty.ensureSize(1);
    const juce::uint8 note[3] = {0x90, 70, 100};
    sent.addEvent(note, 3, 5);
    // The lambda captures the host and both lists by reference. Joining before the block keeps
    // them valid and makes sure that both requests have finished before processBlock runs.
    std::thread sender([&] {
        host->handleHostRequest(audioMasterProcessEvents, 0, 0, sent.events(), 0.0f);
        host->handleHostRequest(audioMasterProcessEvents, 0, 0, empty.events(), 0.0f);
    });
    sender.join();

    // The next block hands it out together with what the effect sends during the block.
    juce::AudioBuffer<float> buffer(2, 128);
    auto midi = noteOn(64, 17);
    host->processBlock(buffer, midi);
    // One event from the thread and one echoed note; the empty list adds none. A MidiBuffer is
    // ordered by sample position, so offset 5 comes before 17.
    ASSERT_EQ(midi.getNumEvents(), 2);
    auto event = midi.begin();
    EXPECT_EQ((*event).samplePosition, 5);
    EXPECT_EQ((*event).getMessage().getNoteNumber(), 70);
    ++event;
    EXPECT_EQ((*event).samplePosition, 17);
    EXPECT_EQ((*event).getMessage().getNoteNumber(), 64);
    // Handed out once.
    juce::MidiBuffer next;
    // This block carries no note to echo, so any event in it would be a repeat of an earlier one.
    host->processBlock(buffer, next);
    EXPECT_TRUE(next.isEmpty());
    host->releaseResources();
}

TEST(VstEventListTest, GrowsInStepsOf32AndReusesSlots) {
    VstEventList list;
    list.ensureSize(256);
    // 256 is already eight steps of 32, yet the capacity is nine steps: an exact multiple gets one
    // step more.
    EXPECT_EQ(list.capacity(), 288);
    const juce::uint8 note[3] = {0x90, 60, 100};
    for (int i = 0; i < 40; ++i)
        list.addEvent(note, 3, i);
    EXPECT_EQ(list.capacity(), 288);
    list.freeEvents();
    EXPECT_EQ(list.capacity(), 0);

    list.ensureSize(1);
    EXPECT_EQ(list.capacity(), 32);
    // One event more than the capacity of 32: addEvent grows the list itself, without another
    // ensureSize.
    for (int i = 0; i < 33; ++i)
        list.addEvent(note, 3, i);
    EXPECT_EQ(list.capacity(), 64);
    EXPECT_EQ(list.events()->numEvents, 33);
    // Index 32 is the first slot beyond the original 32.
    EXPECT_EQ(vstEventSlots(list.events())[32]->deltaFrames, 32);

    // A system-exclusive message, then a short one in the same slot.
    list.clearEvents();
    const juce::uint8 sysex[6] = {0xF0, 1, 2, 3, 4, 0xF7};
    list.addEvent(sysex, 6, 5);
    // The slots share a generic event type, and the type field tells which structure a slot holds,
    // so it is checked before the other fields are relied on.
    auto* slot = reinterpret_cast<VstMidiSysexEvent*>(vstEventSlots(list.events())[0]);
    EXPECT_EQ(slot->type, kVstSysExType);
    // The length counts the framing bytes 0xF0 and 0xF7 as well.
    EXPECT_EQ(slot->dumpBytes, 6);
    EXPECT_EQ(std::memcmp(slot->sysexDump, sysex, 6), 0);
    list.clearEvents();
    list.addEvent(note, 3, 7);
    auto* midi = reinterpret_cast<VstMidiEvent*>(vstEventSlots(list.events())[0]);
    EXPECT_EQ(midi->type, kVstMidiType);
    // The slot last described a system-exclusive message, so its type, size and offset must all be
    // written anew.
    EXPECT_EQ(midi->byteSize, static_cast<VstInt32>(sizeof(VstMidiEvent)));
    EXPECT_EQ(midi->deltaFrames, 7);
    EXPECT_EQ(static_cast<juce::uint8>(midi->midiData[1]), 60);
}

TEST(InProcessProcessing, EventListGrowsOnTheAudioThreadAfterRelease) {
    InstrumentScope scope;
    auto host = zorv::test::createTestHost();
    ASSERT_NE(host, nullptr);
    host->prepareToPlay(44100.0, 64);
    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer many;
    for (int i = 0; i < 40; ++i)
        many.addEvent(juce::MidiMessage::controllerEvent(1, 1, i), i);
    auto midi = many;
    host->processBlock(buffer, midi);
    // 40 events need only 64 slots. 288 is what a request for 256 yields, so the block ran within
    // that larger reserve and did not have to grow the list.
    EXPECT_EQ(host->getOutgoingEvents().capacity(), 288);

    host->releaseResources();
    EXPECT_EQ(host->getOutgoingEvents().capacity(), 0);
    juce::MidiBuffer thirtyThree;
    for (int i = 0; i < 33; ++i)
        thirtyThree.addEvent(juce::MidiMessage::controllerEvent(1, 1, i), i);
    // Processed without a new prepareToPlay: from capacity 0, 33 events take two steps of 32.
    host->processBlock(buffer, thirtyThree);
    EXPECT_EQ(host->getOutgoingEvents().capacity(), 64);
}

TEST(InProcessProcessing, BypassReachesAnEffectThatClaimsIt) {
    InstrumentScope scope;
    TestInstrument::config().supportsBypass = true;
    auto host = zorv::test::createTestHost();
    ASSERT_NE(host, nullptr);
    ASSERT_NE(host->getBypassParameter(), nullptr);
    host->prepareToPlay(44100.0, 64);
    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    for (int i = 0; i < 3; ++i)
        host->processBlockBypassed(buffer, midi);
    for (int i = 0; i < 2; ++i)
        host->processBlock(buffer, midi);
    // Five blocks give two calls: the effect is told when the state changes, with 1 at the first
    // bypassed block and 0 at the first normal one, and not again for each block.
    EXPECT_EQ(TestInstrument::log().bypassCalls, (std::vector<int>{1, 0}));
    host->releaseResources();
}

TEST(InProcessProcessing, WithoutBypassSupportTheHostBypassesAndTheEffectSeesNothing) {
    InstrumentScope scope;
    auto host = zorv::test::createTestHost();
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->getBypassParameter(), nullptr);
    host->prepareToPlay(44100.0, 64);
    juce::AudioBuffer<float> buffer(2, 64);
    // Filled with a non-zero level so that the clearing is visible; a buffer that was silent from
    // the start would prove nothing.
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(ch), 0.25f, 64);
    auto midi = noteOn(60, 3);
    // The note at offset 3 would appear in deltaFrames if the block reached the effect, so the log
    // has to be empty beforehand.
    TestInstrument::log().clear();
    host->processBlockBypassed(buffer, midi);
    EXPECT_EQ(midi.getNumEvents(), 1);  // untouched
    EXPECT_TRUE(TestInstrument::log().deltaFrames.empty());
    EXPECT_TRUE(TestInstrument::log().bypassCalls.empty());
    // No main input bus: every output channel is cleared.
    EXPECT_EQ(zorv::test::peakBetween(buffer, 0, 0, 64), 0.0);
    host->releaseResources();
}

} // namespace
