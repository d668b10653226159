// Block rendering of the module root object: splitting at MIDI events and control ticks, the
// tick count carried across blocks and events, and an audio path that neither allocates nor
// waits.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "framework/core/InternalPlugin.h"
#include "tests/support/AllocationCounter.h"
#include "tests/framework/core/InternalPluginTestSupport.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Halvern;
using namespace zorv::test;

namespace {

struct NoteAt {
    int32_t note;
    int32_t offset;
};

struct SplitCase {
    const char* name;
    bool start;                               // start the object before the blocks
    int32_t controlBlock;                     // getControlBlockSize at start
    std::vector<int32_t> blocks;              // frames of each block
    std::vector<std::vector<NoteAt>> events;  // note-ons per block (missing: none)
    std::vector<std::string> expected;        // recorded steps per block
};

std::vector<std::string> renderBlocks(RecordingPlugin& plugin, const SplitCase& c, bool accumulate) {
    std::vector<std::string> perBlock;
    for (size_t block = 0; block < c.blocks.size(); ++block) {
        EventList list;
        if (block < c.events.size())
            for (const NoteAt& event : c.events[block])
                list.note(event.note, event.offset);
        plugin.steps.clear();
        plugin.lastEnd = 0;
        if (accumulate)
            plugin.processAccumulating(&list.source(), nullptr, nullptr, c.blocks[block]);
        else
            plugin.process(&list.source(), nullptr, nullptr, c.blocks[block]);
        perBlock.push_back(describe(plugin.steps));
    }
    return perBlock;
}

const std::vector<SplitCase>& splitCases() {
    static const std::vector<SplitCase> cases = {
        {"NotStartedRendersWholeSegmentsWithoutTicks", false, 32, {100}, {{{60, 40}}},
         {"R0+40 E60 R40+60"}},
        {"TicksEveryControlBlockAcrossBlocks", true, 32, {100, 100}, {},
         {"R0+32 T@32 R32+32 T@64 R64+32 T@96 R96+4",
          "R0+28 T@28 R28+32 T@60 R60+32 T@92 R92+8"}},
        {"EventSplitsAControlBlockWithoutResettingTheCount", true, 32, {100}, {{{60, 10}}},
         {"R0+10 E60 R10+22 T@32 R32+32 T@64 R64+32 T@96 R96+4"}},
        {"EventsAtOffsetZeroComeFirstInSourceOrder", true, 32, {40}, {{{60, 0}, {61, 0}, {62, 0}}},
         {"E60 E61 E62 R0+32 T@32 R32+8"}},
        {"EventAtATickBoundaryFollowsTheTick", true, 32, {64}, {{{60, 32}}},
         {"R0+32 T@32 E60 R32+32 T@64"}},
        {"LateEventIsHandledAtOnceAndEventsAtTheEndWait", true, 32, {100}, {{{59, -5}, {60, 99}, {61, 100}, {62, 150}}},
         {"E59 R0+32 T@32 R32+32 T@64 R64+32 T@96 R96+3 E60 R99+1"}},
        {"ControlBlockOfZeroRendersWholeSegmentsWithoutTicks", true, 0, {3, 2}, {},
         {"R0+3", "R0+2"}},
        {"NegativeControlBlockIsTakenAsZero", true, -7, {2}, {{{60, 1}}},
         {"R0+1 E60 R1+1"}},
        {"EmptyAndNegativeBlocksRenderNothing", true, 32, {0, -4, 40}, {{{60, 0}}, {{61, 0}}},
         {"", "", "R0+32 T@32 R32+8"}},
    };
    return cases;
}

class BlockSplitting : public ::testing::TestWithParam<SplitCase> {};

} // namespace

TEST_P(BlockSplitting, Process) {
    const SplitCase& c = GetParam();
    RecordingPlugin plugin(nullptr, nullptr, "p");
    plugin.controlBlock = c.controlBlock;
    if (c.start)
        plugin.start();
    EXPECT_EQ(renderBlocks(plugin, c, false), c.expected);
}

TEST_P(BlockSplitting, ProcessAccumulatingSplitsTheSameWay) {
    const SplitCase& c = GetParam();
    RecordingPlugin plugin(nullptr, nullptr, "p");
    plugin.controlBlock = c.controlBlock;
    if (c.start)
        plugin.start();
    std::vector<std::string> expected = c.expected;
    for (std::string& block : expected)
        for (char& ch : block)
            if (ch == 'R')
                ch = 'A';
    EXPECT_EQ(renderBlocks(plugin, c, true), expected);
}

INSTANTIATE_TEST_SUITE_P(InternalPlugin, BlockSplitting, ::testing::ValuesIn(splitCases()),
                         [](const ::testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

TEST(InternalPluginProcess, StartTakesTheControlBlockAndRestartsTheCount) {
    RecordingPlugin plugin(nullptr, nullptr, "p");
    EXPECT_FALSE(plugin.isStarted());
    EXPECT_EQ(plugin.getSamplesToTick(), 0xFFFF);
    EXPECT_FLOAT_EQ(plugin.getControlRate(), 1.0f);  // control block 0: no division

    // A control block of 0 (or below) leaves the object rendering without ticks.
    for (const int32_t size : {0, -3}) {
        plugin.controlBlock = size;
        plugin.start();
        EXPECT_FALSE(plugin.isStarted());
        EXPECT_EQ(plugin.getCurrentControlBlockSize(), 0);
    }

    plugin.controlBlock = 32;
    EXPECT_FLOAT_EQ(plugin.getControlRate(), 1.0f / 32.0f);
    plugin.start();
    plugin.process(nullptr, nullptr, nullptr, 20);
    EXPECT_EQ(plugin.getSamplesToTick(), 12);
    // A second start stops first and begins a full control block again.
    plugin.start();
    EXPECT_EQ(*plugin.lifecycle, (std::vector<std::string>{"stop"}));
    EXPECT_EQ(plugin.getSamplesToTick(), 32);
    plugin.steps.clear();
    plugin.process(nullptr, nullptr, nullptr, 40);
    EXPECT_EQ(describe(plugin.steps), "R0+32 T@32 R32+8");

    plugin.stop();
    EXPECT_FALSE(plugin.isStarted());
    plugin.steps.clear();
    plugin.process(nullptr, nullptr, nullptr, 40);
    EXPECT_EQ(describe(plugin.steps), "R0+40");
}

TEST(InternalPluginProcess, OnlyMidiRecordsReachTheMidiHandlers) {
    RecordingPlugin plugin(nullptr, nullptr, "p");
    VstMidiEvent sysex = makeVstMidiEvent(0x90, 70, 100, 0, 5);
    sysex.type = kVstSysExType;
    EventList list;
    list.record(sysex).note(71, 5);
    plugin.process(&list.source(), nullptr, nullptr, 10);
    EXPECT_EQ(describe(plugin.steps), "R0+5 E71 R5+5");
}

TEST(InternalPluginProcess, MergedSourcesAreRenderedInTimeOrder) {
    RecordingPlugin plugin(nullptr, nullptr, "p");
    plugin.controlBlock = 16;
    plugin.start();
    EventList host, own;
    host.note(60, 4).note(62, 20);
    own.note(61, 12);
    MidiEventsAggregator sources(2);
    host.attach(sources.getSource(0));
    own.attach(sources.getSource(1));
    plugin.process(&sources, nullptr, nullptr, 32);
    EXPECT_EQ(describe(plugin.steps), "R0+4 E60 R4+8 E61 R12+4 T@16 R16+4 E62 R20+12 T@32");
}

// The audio path (process with events and ticks, parameter changes and their dispatch) runs
// on a thread of its own, as the host's audio thread would, with an editor view attached:
// nothing on it may allocate (a lock would show up as the timer's scheduling allocation too).
TEST(InternalPluginProcess, AudioPathNeitherAllocatesNorArmsTheTimer) {
    ScopedMainThread mainThread;
    ManualClockInstance instance;
    LocalEvents events(&instance);
    UidRegistry registry;
    RecordingPlugin plugin(&events, &registry, "audio");
    FakeEditorView view;
    plugin.setEditorView(&view);
    plugin.controlBlock = 32;
    plugin.start();

    EventList host, own;
    host.note(60, 0).note(61, 17).note(62, 17).note(63, 250);
    own.note(64, 90);
    MidiEventsAggregator sources(2);
    host.attach(sources.getSource(0));
    own.attach(sources.getSource(1));

    size_t allocations = 1;
    std::thread audio([&] {
        ScopedAllocationCounter counter;
        for (int block = 0; block < 50; ++block) {
            plugin.process(&sources, nullptr, nullptr, 128);
            plugin.processAccumulating(&sources, nullptr, nullptr, 64);
            plugin.setParameter(block % 8, 0.25f);
            plugin.setParameter(-1, 0.5f);
            plugin.setParameter(500, 0.5f);
            (void)plugin.getParameter(block % 8);
            plugin.dispatchParameterChanges();
        }
        allocations = counter.count();
    });
    audio.join();

    EXPECT_EQ(allocations, 0u);
    EXPECT_FALSE(plugin.isRefreshPending());
    EXPECT_EQ(plugin.changes.size(), 50u);
    // The changes made off the main thread wait for the next refresh.
    EXPECT_EQ(plugin.peekDisplayChangedParameters().count(), 8);
    // Every block: 4 notes in the pass of 128 frames (note 63 at 250 waits), 3 in the pass of
    // 64 (note 64 at 90 waits too).
    size_t notes = 0;
    for (const Step& step : plugin.steps)
        notes += step.kind == 'E' ? 1 : 0;
    EXPECT_EQ(notes, 50u * (4 + 3));
}

} // namespace ZORV_TEST_FILE
