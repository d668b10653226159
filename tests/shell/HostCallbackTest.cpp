// The host callback's answers, the time information from a play head and bounded texts.
#include <gtest/gtest.h>

#include <cstring>

#include "shell/HostCallback.h"
#include "shell/HostText.h"
#include "tests/shell/InProcessHostTestSupport.h"

namespace {

using namespace zorv::juce_host;

// Every opcode is asked twice, once with an effect that carries the right magic but is otherwise
// zeroed, once with no effect at all. Both must get the same fixed answer, since a plug-in may
// call the host before an adapter is tied to its effect.
TEST(HostCallback, AnswersWithoutAnAdapterFromTheFixedTable) {
    AEffect effect{};
    effect.magic = kEffectMagic;
    struct Case { VstInt32 opcode; VstIntPtr answer; };
    // The zero for audioMasterGetTime means no time info at all: with an adapter the same opcode
    // answers with an address, as AnswersThroughTheAdapter checks.
    for (const Case c : {Case{audioMasterVersion, 2400}, Case{audioMasterGetSampleRate, 44100},
                         Case{audioMasterGetBlockSize, 512}, Case{audioMasterGetAutomationState, 1},
                         Case{audioMasterGetVendorVersion, 257}, Case{audioMasterGetTime, 0},
                         Case{audioMasterIdle, 0}, Case{audioMasterAutomate, 0}}) {
        EXPECT_EQ(hostCallback(&effect, c.opcode, 0, 0, nullptr, 0.0f), c.answer) << c.opcode;
        EXPECT_EQ(hostCallback(nullptr, c.opcode, 0, 0, nullptr, 0.0f), c.answer) << c.opcode;
    }
}

// The comparison is case-sensitive: "sendVstEvents" is answered with 1 and "SendVstEvents" with 0.
// An empty or null name counts as an unknown capability, not as an error.
TEST(HostCallback, CapabilitiesAreComparedExactly) {
    for (const char* yes : {"supplyIdle", "sendVstEvents", "sendVstMidiEvent", "sendVstTimeInfo", "receiveVstEvents",
                            "receiveVstMidiEvent", "supportShell", "sizeWindow", "shellCategory"})
        EXPECT_EQ(hostCallback(nullptr, audioMasterCanDo, 0, 0, const_cast<char*>(yes), 0.0f), 1) << yes;
    for (const char* no : {"SendVstEvents", "isDvkHost", "offline", ""})
        EXPECT_EQ(hostCallback(nullptr, audioMasterCanDo, 0, 0, const_cast<char*>(no), 0.0f), 0) << no;
    EXPECT_EQ(hostCallback(nullptr, audioMasterCanDo, 0, 0, nullptr, 0.0f), 0);
}

// The text needs 14 bytes with its terminator, so the mark at index 64 guards against padding or
// clearing that runs past the first 64 bytes.
TEST(HostCallback, VendorStringFitsA64ByteBuffer) {
    char buffer[80];
    std::memset(buffer, 'x', sizeof(buffer));
    EXPECT_EQ(hostCallback(nullptr, audioMasterGetVendorString, 0, 0, buffer, 0.0f), 1);
    EXPECT_STREQ(buffer, "Juce VST Host");
    EXPECT_EQ(buffer[64], 'x');
    // A null buffer still gets 1, so the answer does not tell whether a text was written.
    EXPECT_EQ(hostCallback(nullptr, audioMasterGetProductString, 0, 0, nullptr, 0.0f), 1);
}

// The capacity counts the terminator: eight letters into 4 bytes leave "abc". A character of
// several bytes is copied whole or dropped whole, so "ab" plus a two-byte character needs 5 bytes
// and comes out as "ab" in 4.
TEST(HostText, CopiesAreBoundedAndCutAtACharacterBoundary) {
    struct Case { const char* text; size_t capacity; const char* expected; };
    // The literals ending in "b" are split in two because b is a hex digit and would otherwise be
    // read as part of the escape before it.
    for (const Case c : {Case{"abc", 8, "abc"}, Case{"abcdefgh", 4, "abc"}, Case{"ab\xC3\xA9", 4, "ab"},
                         Case{"ab\xC3\xA9", 5, "ab\xC3\xA9"}, Case{"a\xE2\x82\xAC" "b", 4, "a"},
                         Case{"a\xE2\x82\xAC" "b", 5, "a\xE2\x82\xAC"}, Case{"\xF0\x9F\x8E\xB9x", 4, ""},
                         Case{"", 1, ""}, Case{"abc", 1, ""}}) {
        // The buffer is larger than the largest capacity, 8, so the byte at index capacity exists
        // in each case and must keep its 'x'.
        char buffer[16];
        std::memset(buffer, 'x', sizeof(buffer));
        const size_t written = copyUtf8Bounded(buffer, c.capacity, c.text);
        EXPECT_STREQ(buffer, c.expected) << c.text << " in " << c.capacity;
        // The returned size is in bytes and leaves out the terminator. A null destination gives 0.
        EXPECT_EQ(written, std::strlen(c.expected));
        EXPECT_EQ(buffer[c.capacity], 'x');
    }
    EXPECT_EQ(copyUtf8Bounded(nullptr, 4, "abc"), 0u);
}

TEST(HostText, ReadsUnterminatedBuffersWithinTheirSize) {
    // Six bytes fill the array with no terminator, so the given size is the only thing that ends
    // the read.
    char buffer[6] = {'a', 'b', 'c', 'd', '\xC3', '\xA9'};
    EXPECT_EQ(readBufferText(buffer, 6), juce::String::fromUTF8("abcd\xC3\xA9"));
    EXPECT_EQ(readBufferText(buffer, 5), "abcd");  // the cut character is dropped
    // Here the size includes the terminator: the text ends there, and the spaces around it are
    // trimmed.
    char spaced[] = "  dB ";
    EXPECT_EQ(readBufferText(spaced, sizeof(spaced)), "dB");
}

// Pull-down and drop each change the code, so both must be looked at along with the base rate. A
// base rate of 48 gives 0, the same as plain 24.
TEST(HostCallback, SmpteFrameRates) {
    using FR = juce::AudioPlayHead::FrameRate;
    struct Case { FR rate; VstInt32 expected; };
    for (const Case c : {Case{FR().withBaseRate(24), 0}, Case{FR().withBaseRate(24).withPullDown(), 10},
                         Case{FR().withBaseRate(25), 1}, Case{FR().withBaseRate(25).withPullDown(), 11},
                         Case{FR().withBaseRate(30), 3}, Case{FR().withBaseRate(30).withDrop(), 5},
                         Case{FR().withBaseRate(30).withPullDown(), 2},
                         Case{FR().withBaseRate(30).withPullDown().withDrop(), 4}, Case{FR().withBaseRate(60), 13},
                         Case{FR().withBaseRate(60).withPullDown(), 12}, Case{FR().withBaseRate(48), 0}})
        EXPECT_EQ(smpteFrameRateFor(c.rate), c.expected) << c.rate.getBaseRate();
}

// One VstTimeInfo goes through all four calls, and each call builds on the flags and fields the
// last one left, so the steps cannot be reordered.
TEST(HostCallback, TimeInfoFollowsThePlayHead) {
    using PI = juce::AudioPlayHead::PositionInfo;
    VstTimeInfo info{};
    // The automation bits must outlast the updates. The nanosecond bit stays only while the
    // position has a host time: the sparse position below has none and loses it.
    info.flags = kVstNanosValid | kVstAutomationWriting | kVstAutomationReading;

    PI full;
    full.setTimeInSamples(48000);
    full.setTimeInSeconds(1.0);
    full.setTimeSignature(juce::AudioPlayHead::TimeSignature{3, 8});
    full.setPpqPosition(2.5);
    full.setPpqPositionOfLastBarStart(1.5);
    full.setHostTimeNs(5);
    full.setBpm(90.0);
    full.setFrameRate(juce::AudioPlayHead::FrameRate().withBaseRate(30).withPullDown().withDrop());
    full.setLoopPoints(juce::AudioPlayHead::LoopPoints{4.0, 8.0});
    full.setIsPlaying(true);
    full.setIsLooping(true);
    // The nanoseconds come from the last argument times 1000, so 7 gives 7000. The position's own
    // host time of 5 is not the value reported.
    fillTimeInfo(info, full, 7);
    EXPECT_EQ(info.samplePos, 48000.0);
    EXPECT_EQ(info.timeSigNumerator, 3);
    EXPECT_EQ(info.timeSigDenominator, 8);
    EXPECT_EQ(info.ppqPos, 2.5);
    EXPECT_EQ(info.barStartPos, 1.5);
    EXPECT_EQ(info.tempo, 90.0);
    EXPECT_EQ(info.smpteFrameRate, 4);
    // The offset counts 80ths of a frame: one second at 30 / 1.001 frames is 2397.6 of them, and
    // adding 0.5 before the cast rounds that to 2398.
    EXPECT_EQ(info.smpteOffset, static_cast<VstInt32>(30.0 / 1.001 * 80.0 + 0.5));
    EXPECT_EQ(info.cycleStartPos, 4.0);
    EXPECT_EQ(info.cycleEndPos, 8.0);
    EXPECT_EQ(info.nanoSeconds, 7000.0);
    const VstInt32 all = kVstTimeSigValid | kVstPpqPosValid | kVstBarsValid | kVstNanosValid | kVstTempoValid |
                         kVstSmpteValid | kVstCyclePosValid | kVstTransportPlaying | kVstTransportChanged |
                         kVstTransportCycleActive | kVstAutomationWriting | kVstAutomationReading;
    EXPECT_EQ(info.flags, all);

    // Same transport again: "changed" clears. No frame rate: rate 0 and its flag cleared.
    PI sparse;
    sparse.setIsPlaying(true);
    // The cycle bit drops here without raising "changed".
    fillTimeInfo(info, sparse, 8);
    EXPECT_EQ(info.smpteFrameRate, 0);
    EXPECT_EQ(info.smpteOffset, 0);
    EXPECT_EQ(info.flags, kVstTransportPlaying | kVstAutomationWriting | kVstAutomationReading);
    EXPECT_EQ(info.tempo, 90.0);  // fields keep their last values

    // Recording starts: the transport bits change.
    sparse.setIsRecording(true);
    fillTimeInfo(info, sparse, 9);
    EXPECT_EQ(info.flags & (kVstTransportPlaying | kVstTransportRecording | kVstTransportChanged),
              kVstTransportPlaying | kVstTransportRecording | kVstTransportChanged);

    // No position at all: only the nanoseconds change.
    const VstTimeInfo before = info;
    // Unlike a position with empty fields, a missing one leaves the flags alone, even the
    // "changed" bit from the call before.
    fillTimeInfo(info, {}, 10);
    EXPECT_EQ(info.flags, before.flags);
    EXPECT_EQ(info.nanoSeconds, 10000.0);
}

TEST(HostCallback, AnswersThroughTheAdapter) {
    // The scope is declared before the host, so it outlives it.
    zorv::test::InstrumentScope scope;
    auto host = zorv::test::createTestHost();
    ASSERT_NE(host, nullptr);
    host->prepareToPlay(48000.0, 256);
    AEffect* effect = host->getEffect();
    // The rate and block size now come from prepareToPlay, not from the fixed 44100 and 512.
    EXPECT_EQ(hostCallback(effect, audioMasterGetSampleRate, 0, 0, nullptr, 0.0f), 48000);
    EXPECT_EQ(hostCallback(effect, audioMasterGetBlockSize, 0, 0, nullptr, 0.0f), 256);
    EXPECT_EQ(hostCallback(effect, audioMasterGetTime, 0, 0, nullptr, 0.0f),
              reinterpret_cast<VstIntPtr>(&host->getHostTimeInfo()));
    EXPECT_EQ(host->getHostTimeInfo().tempo, 120.0);
    EXPECT_EQ(host->getHostTimeInfo().flags, 448);
    // Output pins 0 and 1 exist; pin 2 does not; the effect has no inputs.
    EXPECT_EQ(hostCallback(effect, audioMasterPinConnected, 1, 1, nullptr, 0.0f), 0);
    EXPECT_EQ(hostCallback(effect, audioMasterPinConnected, 2, 1, nullptr, 0.0f), 1);
    EXPECT_EQ(hostCallback(effect, audioMasterPinConnected, 0, 0, nullptr, 0.0f), 1);
    EXPECT_EQ(hostCallback(effect, audioMasterSizeWindow, 100, 100, nullptr, 0.0f), 1);
    EXPECT_EQ(hostCallback(effect, audioMasterGetCurrentProcessLevel, 0, 0, nullptr, 0.0f), 0);
    // The level follows the host's current mode, with no new prepareToPlay between the two
    // questions.
    host->setNonRealtime(true);
    EXPECT_EQ(hostCallback(effect, audioMasterGetCurrentProcessLevel, 0, 0, nullptr, 0.0f), 4);
    host->releaseResources();
}

} // namespace
