// Programs and saved state of the in-process host, through the test instrument.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/shell/InProcessHostTestSupport.h"

namespace {

using zorv::test::InstrumentScope;
using zorv::test::TestInstrument;

// Collects the logged requests of one opcode in the order they were logged. The matches are copied
// while the log's mutex is held, so a test can go on reading the result after it clears the log
// for the next case.
std::vector<TestInstrument::Request> requestsWith(VstInt32 opcode) {
    auto& log = TestInstrument::log();
    std::lock_guard<std::mutex> lock(log.mutex);
    std::vector<TestInstrument::Request> out;
    for (const auto& r : log.requests)
        if (r.opcode == opcode)
            out.push_back(r);
    return out;
}

// The returned copy is made before the lock is released, so the caller compares a snapshot and
// needs no lock of its own.
std::vector<std::string> namesReceived() {
    std::lock_guard<std::mutex> lock(TestInstrument::log().mutex);
    return TestInstrument::log().programNamesReceived;
}

TEST(ProgramsAndState, ProgramSelectionIsClampedAndSkipsTheCurrentProgram) {
    InstrumentScope scope;
    TestInstrument::config().numPrograms = 8;
    auto host = zorv::test::createTestHost();
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->getNumPrograms(), 8);

    // Each case names its own starting program, so no case depends on where the one before it
    // ended.
    struct Case {
        int current, requested;
        std::optional<VstIntPtr> sent;  // the effSetProgram value, none when nothing is sent
    };
    // With 8 programs the valid range is 0 to 7: a request for 100 goes out as 7 and one for -4 as
    // 0. The last case asks for exactly 7, the highest index that needs no clamping.
    const Case cases[] = {{3, 100, 7}, {3, 5, 5}, {3, 3, std::nullopt}, {3, -4, 0}, {0, 7, 7}};
    for (const auto& c : cases) {
        host->setCurrentProgram(c.current);
        ASSERT_EQ(host->getCurrentProgram(), c.current);
        // Moving to the starting program may itself send effSetProgram. Clearing here leaves only
        // the requests caused by the selection under test, which the count of exactly one relies
        // on.
        TestInstrument::log().clear();
        host->setCurrentProgram(c.requested);
        const auto sets = requestsWith(effSetProgram);
        if (c.sent) {
            ASSERT_EQ(sets.size(), 1u) << "request " << c.requested;
            EXPECT_EQ(sets[0].value, *c.sent) << "request " << c.requested;
            EXPECT_EQ(host->getCurrentProgram(), int(*c.sent));
        } else {
            EXPECT_TRUE(sets.empty()) << "request " << c.requested;
        }
    }
}

TEST(ProgramsAndState, ProgramNamesComeFromTheEffect) {
    InstrumentScope scope;
    TestInstrument::config().numPrograms = 8;
    auto host = zorv::test::createTestHost();
    ASSERT_NE(host, nullptr);
    // Makes program 2 current so that the table below covers both ways to a name: index 2 is
    // answered without an indexed request, while index 1 needs one.
    host->setCurrentProgram(2);

    struct Case {
        int index;
        const char* name;
        std::optional<VstInt32> indexedRequest;  // the program asked for by index, if any
    };
    // Names count from one and indices from zero. Index 20 is therefore brought down to 7, the
    // last of 8 programs, and reads "Program 8".
    const Case cases[] = {
        {-1, "", std::nullopt},
        {2, "Program 3", std::nullopt},  // the current program: effGetProgramName
        {1, "Bright", 1},
        {20, "Program 8", 7},            // past the end: the last program
    };
    for (const auto& c : cases) {
        TestInstrument::log().clear();
        EXPECT_EQ(host->getProgramName(c.index), juce::String(c.name)) << "index " << c.index;
        const auto indexed = requestsWith(effGetProgramNameIndexed);
        if (c.indexedRequest) {
            ASSERT_EQ(indexed.size(), 1u);
            EXPECT_EQ(indexed[0].index, *c.indexedRequest);
            EXPECT_EQ(indexed[0].value, -1);
        } else {
            EXPECT_TRUE(indexed.empty()) << "index " << c.index;
        }
    }
    // Reading the current program's name stores it.
    const auto stored = host->getStoredProgramNames();
    // Index 2 needs at least three entries. A StringArray gives an empty string for an index out
    // of range, so a list that is too short is reported here and not as a wrong name.
    ASSERT_GT(stored.size(), 2);
    EXPECT_EQ(stored[2], "Program 3");
}

TEST(ProgramsAndState, RenamingReachesOnlyTheCurrentProgramAndIsCut) {
    InstrumentScope scope;
    TestInstrument::config().numPrograms = 8;
    auto host = zorv::test::createTestHost();
    ASSERT_NE(host, nullptr);
    host->setCurrentProgram(3);

    struct Case {
        int index;
        juce::String name;
        std::optional<std::string> sent;
    };
    // These characters are all ASCII, so 30 characters are also 30 bytes and the cut to 24 comes
    // out the same in either unit. The case with two-byte characters below tells the two apart.
    const juce::String thirty = "Thirty characters of a name!!!";
    ASSERT_EQ(thirty.length(), 30);
    // The cases run in order on one host and renames persist. The first relies on program 3 still
    // having its initial name, and the last one leaves the name that is checked after the loop.
    const Case cases[] = {
        {3, "Program 4", std::nullopt},  // the name it already has
        {3, thirty, thirty.substring(0, 24).toStdString()},
        {2, "Not current", std::nullopt},
        {-1, "Negative", std::nullopt},
        {3, "Pad", std::string("Pad")},
        // 24 characters but 48 bytes: cut at a character boundary within 24 bytes.
        {3, juce::String::repeatedString(juce::CharPointer_UTF8("\xc3\xa9"), 24),
         juce::String::repeatedString(juce::CharPointer_UTF8("\xc3\xa9"), 12).toStdString()},
    };
    for (const auto& c : cases) {
        TestInstrument::log().clear();
        host->changeProgramName(c.index, c.name);
        const auto received = namesReceived();
        if (c.sent) {
            ASSERT_EQ(received.size(), 1u) << c.name;
            EXPECT_EQ(received[0], *c.sent);
        } else {
            EXPECT_TRUE(received.empty()) << c.name;
        }
    }
    // The host reports the shortened name of 12 characters, not the 24 that were asked for, so its
    // own copy agrees with what the effect received.
    EXPECT_EQ(host->getProgramName(3), juce::String::repeatedString(juce::CharPointer_UTF8("\xc3\xa9"), 12));
}

TEST(ProgramsAndState, AnEffectWithoutIndexedNamesIsWalkedAndPutBack) {
    InstrumentScope scope;
    TestInstrument::config().numPrograms = 3;
    TestInstrument::config().answersIndexedNames = false;
    TestInstrument::config().programsChangeDetune = true;
    auto host = zorv::test::createTestHost();
    ASSERT_NE(host, nullptr);
    // Without indexed names, a name can be read only while its program is current. Creating the
    // host has thus already stepped through all three programs and must end on program 0 again.
    EXPECT_EQ(host->getStoredProgramNames(), juce::StringArray({"Init", "Bright", "Program 3"}));
    EXPECT_EQ(host->getCurrentProgram(), 0);

    // After a bank chunk the walk runs again and puts back program and parameter values.
    host->setCurrentProgram(1);
    // The bank is saved with 0.75 and the parameter is then moved to 0.25. Finding 0.75 at the end
    // shows that the chunk was applied and that the walk's program changes did not overwrite it.
    host->getVstParameter(1)->setValue(0.75f);
    juce::MemoryBlock bank;
    host->getStateInformation(bank);
    host->getVstParameter(1)->setValue(0.25f);
    // Drops the selections made by the first walk and by setCurrentProgram(1), so that the count
    // of four belongs to setStateInformation alone.
    TestInstrument::log().clear();
    host->setStateInformation(bank.getData(), int(bank.getSize()));
    EXPECT_EQ(requestsWith(effSetProgram).size(), 4u);  // programs 0, 1 and 2, then 1 again
    EXPECT_EQ(host->getCurrentProgram(), 1);
    EXPECT_FLOAT_EQ(host->getVstParameter(1)->getValue(), 0.75f);
    EXPECT_TRUE(namesReceived().empty());  // the name was unchanged, so not sent
}

TEST(ProgramsAndState, AnEffectWithIndexedNamesIsNeverWalked) {
    InstrumentScope scope;
    TestInstrument::config().numPrograms = 4;
    TestInstrument::config().programsChangeDetune = true;
    auto host = zorv::test::createTestHost();
    ASSERT_NE(host, nullptr);
    // The log is not cleared after the host is created, so this also covers the requests sent
    // during creation.
    EXPECT_TRUE(requestsWith(effSetProgram).empty());
    EXPECT_EQ(requestsWith(effGetProgramNameIndexed).size(), 1u);  // the probe for program 0
}

TEST(ProgramsAndState, StateRoundTripsAndAProgramContainerIsAcceptedAsState) {
    InstrumentScope scope;
    auto source = zorv::test::createTestHost();
    ASSERT_NE(source, nullptr);
    // 0.625 is exact in binary floating point. It also serves as a marker: the refused states at
    // the end are checked by this value not appearing in a fresh host.
    source->getVstParameter(1)->setValue(0.625f);
    juce::MemoryBlock bank, program;
    source->getStateInformation(bank);
    source->getCurrentProgramStateInformation(program);
    // The magic compared below takes up bytes 8 to 11, so both blocks must hold at least 12 bytes
    // before they are read.
    ASSERT_GE(bank.getSize(), 12u);
    ASSERT_GE(program.getSize(), 12u);
    EXPECT_EQ(std::memcmp(static_cast<const char*>(bank.getData()) + 8, "FBCh", 4), 0);
    EXPECT_EQ(std::memcmp(static_cast<const char*>(program.getData()) + 8, "FPCh", 4), 0);

    struct Case {
        const char* what;
        const juce::MemoryBlock* data;
        bool viaProgramEntry;
        // Index 0 marks a bank chunk and 1 a program chunk. The second case expects 1 although it
        // enters through setStateInformation, so the container's magic decides and not the
        // function called.
        VstInt32 chunkIndex;  // of effSetChunk
    };
    const Case cases[] = {
        {"bank as state", &bank, false, 0},
        {"program as state", &program, false, 1},
        {"program as program state", &program, true, 1},
    };
    for (const auto& c : cases) {
        // A new host for each case, so that 0.625 can only come from the data loaded in that case.
        auto target = zorv::test::createTestHost();
        ASSERT_NE(target, nullptr);
        TestInstrument::log().clear();
        if (c.viaProgramEntry)
            target->setCurrentProgramStateInformation(c.data->getData(), int(c.data->getSize()));
        else
            target->setStateInformation(c.data->getData(), int(c.data->getSize()));
        EXPECT_FLOAT_EQ(target->getVstParameter(1)->getValue(), 0.625f) << c.what;
        const auto chunks = requestsWith(effSetChunk);
        ASSERT_EQ(chunks.size(), 1u) << c.what;
        EXPECT_EQ(chunks[0].index, c.chunkIndex) << c.what;
    }

    // Refused: too short for a header, an unknown magic, nothing at all. Nothing reaches the effect.
    juce::MemoryBlock unknownMagic(bank);
    // Only the magic changes; the sizes and the chunk stay those of a valid bank, so nothing else
    // can be the reason for the refusal.
    std::memcpy(static_cast<char*>(unknownMagic.getData()) + 8, "XXXX", 4);
    // The first 20 bytes still include the valid magic at offset 8, so this block tests the length
    // check and not the magic check.
    const juce::MemoryBlock refused[] = {juce::MemoryBlock(bank.getData(), 20), unknownMagic, juce::MemoryBlock()};
    auto target = zorv::test::createTestHost();
    ASSERT_NE(target, nullptr);
    for (const auto& data : refused) {
        TestInstrument::log().clear();
        target->setStateInformation(data.getData(), int(data.getSize()));
        EXPECT_TRUE(requestsWith(effSetChunk).empty());
        EXPECT_NE(target->getVstParameter(1)->getValue(), 0.625f);
    }
}

} // namespace
