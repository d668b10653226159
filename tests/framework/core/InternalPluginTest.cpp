// The module root object: uids and the registry, parameter values and their change sets, the
// throttled display refresh, program and full state, names and the plug-in instance accessors.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "framework/core/FrameworkHelpers.h"
#include "framework/core/InternalPlugin.h"
#include "framework/core/JsonHelpers.h"
#include "framework/core/JsonWriter.h"
#include "tests/framework/core/InternalPluginTestSupport.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Halvern;
using namespace zorv::test;

namespace {

// A failed parse is a non-fatal expectation: the test is marked failed but runs on with whatever
// value the parser left, so later failures in the same test may only be consequences of this one.
picojson::value parse(const std::string& text) {
    picojson::value value;
    std::string error;
    EXPECT_TRUE(parseJson(text, value, error)) << error << " in " << text;
    return value;
}

// Goes through the framework's own writer, so comparisons against this text pin its exact form,
// including how it spells floats (0.0, not 0).
std::string textOf(const picojson::value& value) {
    std::string text;
    Halvern::writeJsonValue(value, text);
    return text;
}

// Loops over the stored count and not over getNumParameters, so entries beyond the declared number
// show up in comparisons too.
std::vector<float> valuesOf(const InternalPlugin& plugin) {
    std::vector<float> values;
    for (int32_t i = 0; i < plugin.getNumStoredValues(); ++i)
        values.push_back(plugin.getParameter(i));
    return values;
}

// A registry whose renaming function appends "_" until the text is free, like the
// instrument's.
UidRegistry renamingRegistry(int* renames = nullptr) {
    // The pointer is captured by value and written on each rename, so the counter has to outlive
    // the registry. The function returns one candidate per call and does not check whether it is
    // free.
    return UidRegistry([renames](const std::string& taken, const auto&) {
        if (renames)
            ++*renames;
        return taken + "_";
    });
}

} // namespace

// ---- change sets ----------------------------------------------------------------------------

TEST(ParameterChangeSet, TracksAllIndicesAcrossBothWordsAndRefusesOthers) {
    ParameterChangeSet set;
    // Marked out of order on purpose: the ascending result below can then only come from forEach,
    // not from the order of marking. 63 and 64 sit on either side of the boundary between the two
    // 64-bit words.
    for (int32_t index : {127, 0, 64, 63, 5})
        EXPECT_TRUE(set.mark(index));
    EXPECT_FALSE(set.mark(128));
    EXPECT_FALSE(set.mark(-1));
    std::vector<int32_t> seen;
    const ParameterBits taken = set.take();
    taken.forEach([&](int32_t index) { seen.push_back(index); });
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 5, 63, 64, 127}));
    EXPECT_EQ(taken.count(), 5);
    EXPECT_TRUE(set.take().empty());
    // Reading outside 0..127 answers false, as marking there does, so callers need no range check
    // of their own.
    EXPECT_FALSE(taken.test(128));
    EXPECT_FALSE(taken.test(-3));
}

// A take reads each word before exchanging it: a mark in either word alone is still taken, and
// only once.
TEST(ParameterChangeSet, AMarkInOneWordAloneIsTakenOnce) {
    // The first and last bit of each word, where a wrong shift or a skipped word would show.
    for (int32_t index : {0, 63, 64, 127}) {
        SCOPED_TRACE(index);
        ParameterChangeSet set;
        EXPECT_TRUE(set.looksEmpty());
        set.mark(index);
        EXPECT_FALSE(set.looksEmpty());
        const ParameterBits taken = set.take();
        EXPECT_EQ(taken.count(), 1);
        EXPECT_TRUE(taken.test(index));
        EXPECT_TRUE(set.looksEmpty());
        EXPECT_TRUE(set.take().empty());
    }
}

// Setters on two threads, a reader taking all the while: every mark lands in exactly one take.
TEST(ParameterChangeSet, NoMarkIsLostBetweenSettersAndATakingReader) {
    ParameterChangeSet set;
    constexpr int kRounds = 20000;
    std::atomic<int> running{2};
    // A plain vector is enough because only this thread, the one that takes, writes the counts;
    // the setters touch just the change set and the running counter.
    std::vector<int64_t> seen(128, 0);
    // Each setter keeps to its own word: first 0 covers indices 0..63, first 64 covers 64..127.
    // The threads therefore never wait for each other's marks.
    auto setter = [&](int32_t first) {
        for (int round = 0; round < kRounds; ++round) {
            set.mark(first + round % 64);
            // Wait until the mark was taken, so that each round counts exactly once.
            while (set.peek().test(first + round % 64))
                std::this_thread::yield();
        }
        --running;
    };
    std::thread low(setter, 0), high(setter, 64);
    // The takes have to go on while the setters run, since each setter spins until its mark is
    // gone; joining the threads before this loop would hang. A setter lowers the counter only
    // after its last mark was taken.
    while (running.load() > 0 || !set.peek().empty())
        set.take().forEach([&](int32_t index) { ++seen[static_cast<size_t>(index)]; });
    low.join();
    high.join();
    int64_t total = 0;
    for (int64_t count : seen)
        total += count;
    // 2 * 20000 = 40000 marks. A mark cleared without being handed out would leave the total
    // short, and one handed out by two takes would push it over.
    EXPECT_EQ(total, 2 * kRounds);
}

// ---- uids -----------------------------------------------------------------------------------

TEST(InternalPluginUid, RegistersSettlesTakenTextsAndLeavesOnDestruction) {
    int renames = 0;
    UidRegistry registry = renamingRegistry(&renames);
    {
        // Construction order decides who keeps the text: the first object registers it unchanged,
        // and the second finds it taken and is renamed once, because the text with one "_" is
        // already free.
        RecordingPlugin first(nullptr, &registry, "20240101120000");
        RecordingPlugin second(nullptr, &registry, "20240101120000");
        EXPECT_EQ(second.getUid(), "20240101120000_");
        // The instance name starts as the settled uid, not as the text passed to the constructor.
        EXPECT_EQ(second.getInstanceName(), "20240101120000_");
        EXPECT_EQ(renames, 1);
        EXPECT_EQ(registry.find("20240101120000"), &first);
        EXPECT_EQ(registry.find("20240101120000_"), &second);
        EXPECT_GT(second.getSerial(), first.getSerial());
        EXPECT_EQ(first.getPresetName(), "Default");
    }
    // Both objects went at the end of the inner scope while the registry lives on, which is the
    // order the destructor needs to remove its entry.
    EXPECT_TRUE(registry.empty());
}

TEST(InternalPluginUid, EmptyUidIsMadeFromTheLocalTime) {
    UidRegistry registry;
    RecordingPlugin plugin(nullptr, &registry, "");
    // The text depends on the clock, so only its shape is checked: 14 characters, all digits, the
    // same form as 20240101120000 above. The size is asserted first because the remaining checks
    // mean little for an empty uid.
    ASSERT_EQ(plugin.getUid().size(), 14u);
    EXPECT_EQ(plugin.getUid().find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(registry.find(plugin.getUid()), &plugin);
    EXPECT_EQ(plugin.getInstanceName(), plugin.getUid());
}

// Without a renaming function a taken uid cannot be registered; the object that could not
// register must not remove the other object's entry when it goes.
TEST(InternalPluginUid, UnregisteredDuplicateLeavesTheOwnersEntryAlone) {
    UidRegistry registry;
    RecordingPlugin owner(nullptr, &registry, "same");
    {
        RecordingPlugin duplicate(nullptr, &registry, "same");
        EXPECT_FALSE(duplicate.isUidRegistered());
        // The refused object still reports the text it asked for, so getUid alone does not tell
        // whether an object can be found in the registry; isUidRegistered does.
        EXPECT_EQ(duplicate.getUid(), "same");
    }
    EXPECT_EQ(registry.find("same"), &owner);
}

// ---- parameters -----------------------------------------------------------------------------

TEST(InternalPluginParameters, OutOfRangeIndicesAreIgnoredAndReadAsZero) {
    RecordingPlugin plugin(nullptr, nullptr, "p", 4);
    // With 4 parameters, 4 is the first index past the stored values, 127 is valid for a change
    // set but has no value here, and 128 is past both. The two integer limits would expose any
    // arithmetic done on the index before the range check.
    for (int32_t index : {-1, 4, 127, 128, std::numeric_limits<int32_t>::max(),
                          std::numeric_limits<int32_t>::min()}) {
        plugin.setParameter(index, 0.7f);
        EXPECT_EQ(plugin.getParameter(index), 0.0f) << index;
    }
    // An ignored set must leave no mark either, or a later dispatch would report an index that has
    // no value.
    EXPECT_TRUE(plugin.peekChangedParameters().empty());
    EXPECT_EQ(valuesOf(plugin), (std::vector<float>{0, 0, 0, 0}));
}

TEST(InternalPluginParameters, SetFiltersStoresAndDispatchesInAscendingOrderOnce) {
    // 70 parameters, so that index 65 falls into the second word of the change set and the
    // ascending order is checked across both words.
    RecordingPlugin plugin(nullptr, nullptr, "p", 70);
    plugin.clampToUnit = true;
    plugin.setParameter(65, 0.25f);
    plugin.setParameter(3, 2.0f);
    plugin.setParameter(65, 0.5f);
    // The filter turns -1 into 0, which is the value already stored, yet index 0 is dispatched
    // below: a set marks its index even when the value stays the same.
    plugin.setParameter(0, -1.0f);
    EXPECT_EQ(plugin.getParameter(3), 1.0f);
    plugin.dispatchParameterChanges();
    // Index 65 was set to 0.25 and then 0.5 but appears once with 0.5, because the set keeps only
    // indices and the value is read at dispatch time.
    EXPECT_EQ(plugin.changes,
              (std::vector<std::pair<int32_t, float>>{{0, 0.0f}, {3, 1.0f}, {65, 0.5f}}));
    plugin.dispatchParameterChanges();
    EXPECT_EQ(plugin.changes.size(), 3u);
    // The display set is separate: still holding what was set.
    EXPECT_EQ(plugin.peekDisplayChangedParameters().count(), 3);
}

TEST(InternalPluginParameters, ValueArrayGrowsWithDefaultsNeverShrinksAndStopsAt128) {
    RecordingPlugin plugin(nullptr, nullptr, "p", 2);
    // Has to come before the array grows: an entry gets its default when it is created, 0.5 for a
    // bipolar parameter and 0 otherwise. Index 3 does not exist yet at this point.
    plugin.bipolar.set(3);
    plugin.setParameter(1, 0.9f);
    plugin.setNumParameters(4);
    EXPECT_EQ(valuesOf(plugin), (std::vector<float>{0.0f, 0.9f, 0.0f, 0.5f}));
    plugin.setNumParameters(1);
    EXPECT_EQ(plugin.getNumStoredValues(), 4);
    plugin.setNumParameters(-5);
    EXPECT_EQ(plugin.getNumStoredValues(), 4);
    plugin.setNumParameters(100000);
    EXPECT_EQ(plugin.getNumStoredValues(), 128);
    plugin.setParameter(127, 0.3f);
    EXPECT_EQ(plugin.getParameter(127), 0.3f);
    // start grows the array to the declared count.
    RecordingPlugin later(nullptr, nullptr, "q", 0);
    // Changes only what getNumParameters answers; the stored array stays empty until start looks
    // at the declared count.
    later.numParameters = 6;
    later.start();
    EXPECT_EQ(later.getNumStoredValues(), 6);
}

TEST(InternalPluginParameters, SetParameterValuesTakesNumbersAndDashesAndSkipsTheRest) {
    RecordingPlugin plugin(nullptr, nullptr, "p", 3);
    plugin.bipolar.set(1);
    // Every entry starts away from its default, so a skipped element (stays 0.9) can be told from
    // one reset by a dash (0.5 here for index 1).
    plugin.setParameter(0, 0.9f);
    plugin.setParameter(1, 0.9f);
    plugin.setParameter(2, 0.9f);
    // The third element is 1 and not 1.0: a number written as an integer is skipped, so index 2
    // keeps 0.9. Whoever writes such arrays must keep the decimal point, as the framework's writer
    // does with 0.0 and 1.0.
    plugin.setParameterValues(parse(R"([0.25, "-", 1, "x", null, true, [0.5], 0.75])"));
    // 0.25; default of a bipolar parameter; the integer, the other string and the rest are
    // skipped; the array grew to 8 entries with their defaults, the last one set.
    EXPECT_EQ(valuesOf(plugin),
              (std::vector<float>{0.25f, 0.5f, 0.9f, 0.0f, 0.0f, 0.0f, 0.0f, 0.75f}));
    // Not an array: nothing happens.
    plugin.setParameterValues(parse(R"({"0": 0.5})"));
    EXPECT_EQ(plugin.getParameter(0), 0.25f);
    // Numbers beyond the float range are kept inside it.
    plugin.setParameterValues(parse("[1e300, -1e300]"));
    // A plain conversion of 1e300 to float would not give a finite value; the limit keeps
    // infinities out of the stored parameters.
    EXPECT_EQ(plugin.getParameter(0), std::numeric_limits<float>::max());
    EXPECT_EQ(plugin.getParameter(1), -std::numeric_limits<float>::max());
}

TEST(InternalPluginParameters, OversizedValueArrayFromAStateStopsAt128Entries) {
    RecordingPlugin plugin(nullptr, nullptr, "p", 2);
    // 5000 elements, far more than the 128 a plug-in can hold. The excess is dropped and the first
    // 128 are still applied; the array as a whole is not refused.
    std::string text = "[";
    for (int i = 0; i < 5000; ++i)
        text += (i ? ",0.5" : "0.5");
    text += "]";
    plugin.setParameterValues(parse(text));
    EXPECT_EQ(plugin.getNumStoredValues(), 128);
    EXPECT_EQ(plugin.getParameter(127), 0.5f);
    EXPECT_EQ(plugin.peekChangedParameters().count(), 128);
}

TEST(InternalPluginParameters, DisplayTexts) {
    RecordingPlugin plugin(nullptr, nullptr, "p", 2);
    plugin.bipolar.set(1);
    struct Case {
        int32_t index;
        float value;
        const char* text;
    };
    // Percentages are cut towards zero, not rounded: 0.257 gives 25.7 and shows as 25, and -0.257
    // shows as -25. A bipolar value maps 0..1 to -100..100, so 0.5 shows as 0. NaN and infinity
    // have no integer form and show as 0 %.
    for (const Case& c : {Case{0, 0.257f, "25 %"}, Case{0, 1.0f, "100 %"}, Case{0, 0.0f, "0 %"},
                          Case{0, -0.257f, "-25 %"}, Case{1, 0.0f, "-100 %"}, Case{1, 0.5f, "0 %"},
                          Case{1, 1.0f, "100 %"}, Case{0, std::nanf(""), "0 %"},
                          Case{0, std::numeric_limits<float>::infinity(), "0 %"}})
        EXPECT_EQ(plugin.getParameterDisplay(c.index, c.value), c.text) << c.value;
}

TEST(InternalPluginParameters, ParsedTextsAreNormalisedOverTheDisplayRange) {
    RecordingPlugin plugin(nullptr, nullptr, "p", 1);
    // The result is (number + 50) / 100, so "  25 %" gives 75 / 100 = 0.75. Zero lies in the
    // middle of this range, which lets a parsed 0 (0.5) be told from a text that could not be read
    // (0.0).
    plugin.range = {-50.0f, 50.0f};
    struct Case {
        const char* text;
        float expected;
    };
    // A comma before one digit is a decimal point: 1,5 gives 51.5 / 100 = 0.515. Before three
    // digits it groups thousands: 1,000 gives 1050 / 100 = 10.5, which also shows that the result
    // is not limited to 0..1. Unreadable, non-finite and too large numbers give 0.0 directly,
    // without passing through the range.
    for (const Case& c : {Case{"0", 0.5f}, Case{"  25 %", 0.75f}, Case{"+50", 1.0f},
                          Case{"-50.0dB", 0.0f}, Case{"1,5", 0.515f}, Case{"1,000", 10.5f}, Case{"abc", 0.0f},
                          Case{"", 0.0f}, Case{"+-5", 0.0f}, Case{"nan", 0.0f},
                          Case{"inf", 0.0f}, Case{"1e99", 0.0f}})
        EXPECT_FLOAT_EQ(plugin.parseParameterText(0, c.text), c.expected) << c.text;
    // An empty range would divide by zero; the answer is 0 whatever the number.
    plugin.range = {3.0f, 3.0f};
    EXPECT_EQ(plugin.normalizeDisplayValue(0, 3.0f), 0.0f);
    EXPECT_EQ(plugin.parseParameterText(0, "7"), 0.0f);
}

// A plug-in whose parameter 0 shows a time over a range counted in milliseconds (0 .. 2000) and
// parameter 1 a frequency over a range counted in hertz (0 .. 20000), both linear.
class UnitPlugin : public RecordingPlugin {
public:
    UnitPlugin() : RecordingPlugin(nullptr, nullptr, "u", 2) {}
    std::pair<float, float> getParameterRange(int32_t index) const override {
        return index == 0 ? std::pair{0.0f, 2000.0f} : std::pair{0.0f, 20000.0f};
    }
    // The formatters are given seconds and hertz, while the range of parameter 0 counts
    // milliseconds: value 0.5 is formatted from 1 s but lies at 1000 in the range. A typed unit
    // has to bridge that factor of 1000.
    std::string getParameterDisplay(int32_t index, float value) const override {
        return index == 0 ? formatTime(2.0f * value) : formatFrequency(20000.0f * value);
    }
};

// A number followed by a unit of its display's dimension reads in whichever unit the range
// counts; a plain number stays a number over the range.
TEST(InternalPluginParameters, TypedUnitsConvertToTheUnitOfTheRange) {
    UnitPlugin plugin;
    struct Case {
        int32_t index;
        const char* text;
        float expected;
    };
    // 1 s is 1000 ms, and 1000 / 2000 = 0.5; 4 kHz is 4000 Hz, and 4000 / 20000 = 0.2. Upper and
    // lower case of the unit do not matter. A unit of another dimension is not converted: 1 s
    // typed for the frequency counts as the plain number 1, and 1 / 20000 = 0.00005.
    for (const Case& c :
         {Case{0, "1 s", 0.5f}, Case{0, "0.5 s", 0.25f}, Case{0, "500 ms", 0.25f}, Case{0, "1500", 0.75f},
          Case{0, "2000 MS", 1.0f}, Case{1, "4 kHz", 0.2f}, Case{1, "4.00 kHz", 0.2f}, Case{1, "500 Hz", 0.025f},
          Case{1, "10000", 0.5f}, Case{1, "1 s", 0.00005f}})
        EXPECT_FLOAT_EQ(plugin.parseParameterText(c.index, c.text), c.expected) << c.text;
}

// ---- throttled refresh ----------------------------------------------------------------------

class InternalPluginRefresh : public ::testing::Test {
protected:
    // The declaration order matters: events is built on the instance, and the plug-in on events
    // and the registry, so each is constructed before its user and destroyed after it.
    ScopedMainThread mainThread;
    ManualClockInstance instance;
    LocalEvents events{&instance};
    UidRegistry registry;
    RecordingPlugin plugin{&events, &registry, "r", 8};
    FakeEditorView view;
};

// A burst of changes gives one refresh, one interval (102 ms, so two 100 ms firings) after the
// first change, with every index of the burst; the call then ends.
TEST_F(InternalPluginRefresh, BurstOfChangesGivesOneRefresh) {
    plugin.setEditorView(&view);
    plugin.setParameter(1, 0.1f);
    EXPECT_TRUE(plugin.isRefreshPending());
    // 100 ms have passed since the first change, less than the 102 ms interval, so nothing is
    // shown yet. The firing at 200 ms is the first one past it, and the changes made in between
    // join the same refresh.
    instance.fire();
    plugin.setParameter(6, 0.2f);
    plugin.setParameter(1, 0.3f);
    EXPECT_TRUE(plugin.displayRefreshes.empty());
    instance.fire();
    ASSERT_EQ(plugin.displayRefreshes.size(), 1u);
    ParameterBits expected;
    expected.set(1);
    expected.set(6);
    EXPECT_EQ(plugin.displayRefreshes[0], expected);
    EXPECT_FALSE(plugin.isRefreshPending());
    // Another 500 ms, room for several intervals: an idle object must not go on refreshing.
    for (int i = 0; i < 5; ++i)
        instance.fire();
    EXPECT_EQ(plugin.displayRefreshes.size(), 1u);
    // The next change arms it again.
    plugin.setParameter(2, 0.5f);
    instance.fire();
    instance.fire();
    ASSERT_EQ(plugin.displayRefreshes.size(), 2u);
    EXPECT_TRUE(plugin.displayRefreshes[1].test(2));
    // The change sets are independent: dispatching still sees everything.
    plugin.dispatchParameterChanges();
    // Indices 1, 2 and 6: the two refreshes took their marks from the display set only, and index
    // 1 counts once although it was set twice.
    EXPECT_EQ(plugin.changes.size(), 3u);
}

TEST_F(InternalPluginRefresh, ArmedByProgramStatesAndNotBySettersWithoutAView) {
    plugin.setParameter(1, 0.1f);
    EXPECT_FALSE(plugin.isRefreshPending());
    // An empty object is a valid program state and arms the refresh even without a view. It
    // carries no parameter values, so index 1 in the refresh below comes from the earlier setter,
    // whose mark waited in the display set.
    EXPECT_TRUE(plugin.setProgramState(parse("{}"), false));
    EXPECT_TRUE(plugin.isRefreshPending());
    instance.fire();
    instance.fire();
    ASSERT_EQ(plugin.displayRefreshes.size(), 1u);
    EXPECT_TRUE(plugin.displayRefreshes[0].test(1));
}

TEST_F(InternalPluginRefresh, SettersOffTheMainThreadDoNotArmButTheirChangesAreShownLater) {
    plugin.setEditorView(&view);
    // Joined at once, so the set is complete before the main thread goes on. It leaves its mark
    // for index 4 but no pending call; the set of index 5 on the main thread then arms the refresh
    // that shows both.
    std::thread([&] { plugin.setParameter(4, 0.4f); }).join();
    EXPECT_FALSE(plugin.isRefreshPending());
    plugin.setParameter(5, 0.5f);
    instance.fire();
    instance.fire();
    ASSERT_EQ(plugin.displayRefreshes.size(), 1u);
    EXPECT_TRUE(plugin.displayRefreshes[0].test(4));
    EXPECT_TRUE(plugin.displayRefreshes[0].test(5));
}

TEST_F(InternalPluginRefresh, ExceptionInTheRefreshIsSwallowedAndEndsTheCall) {
    plugin.setEditorView(&view);
    plugin.throwOnDisplayRefresh = true;
    plugin.setParameter(1, 0.1f);
    instance.fire();
    instance.fire();
    // The recording object stores the refresh before it throws, so one record proves that the
    // refresh ran. An exception that got out of the timer would have failed the test at the firing
    // above.
    EXPECT_EQ(plugin.displayRefreshes.size(), 1u);
    EXPECT_FALSE(plugin.isRefreshPending());
}

TEST_F(InternalPluginRefresh, DestroyingAnObjectEndsItsPendingCall) {
    auto* other = new RecordingPlugin(&events, &registry, "gone", 2);
    other->setEditorView(&view);
    other->setParameter(0, 1.0f);
    // Without a call pending at this point the firings below would prove nothing, hence the
    // assertion.
    ASSERT_TRUE(other->isRefreshPending());
    delete other;
    instance.fire();
    instance.fire();  // would run the refresh of a deleted object
    EXPECT_EQ(registry.find("gone"), nullptr);
}

TEST_F(InternalPluginRefresh, DisposeReleasesTheViewStopsDetachesAndDeletes) {
    // Kept outside the object because dispose deletes it: the last entry is written by the
    // destructor, and the pointer must not be used after the call.
    std::vector<std::string> journal;
    auto* other = new RecordingPlugin(&events, &registry, "d", 2);
    other->lifecycle = &journal;
    view.journal = &journal;
    other->controlBlock = 16;
    other->start();
    other->setEditorView(&view);
    other->dispose();
    // The order is part of the contract: the view goes while the object still runs, stop comes
    // before detach, and deletion is last. The view itself is not deleted; it belongs to the
    // fixture.
    EXPECT_EQ(journal, (std::vector<std::string>{"view removed", "stop", "detach", "destroyed"}));
    EXPECT_EQ(registry.find("d"), nullptr);
    // Not started: no stop.
    journal.clear();
    other = new RecordingPlugin(&events, &registry, "e", 2);
    other->lifecycle = &journal;
    other->dispose();
    EXPECT_EQ(journal, (std::vector<std::string>{"detach", "destroyed"}));
}

TEST_F(InternalPluginRefresh, ReleaseEditorLinkForgetsTheView) {
    plugin.setEditorView(&view);
    // Called twice to show that a repeat does nothing: one removal is counted, since the first
    // call already cleared the view pointer.
    plugin.releaseEditorLink();
    plugin.releaseEditorLink();
    EXPECT_EQ(view.removals, 1);
    EXPECT_EQ(plugin.getEditorView(), nullptr);
}

// ---- names and the instance -----------------------------------------------------------------

TEST(InternalPluginInstance, FixedAnswersWithoutAnInstanceAndTheInstancesOtherwise) {
    RecordingPlugin alone(nullptr, nullptr, "a");
    EXPECT_EQ(alone.getSampleRate(), 44100.0f);
    EXPECT_EQ(alone.getSamplePeriod(), 1.0f / 44100.0f);
    EXPECT_EQ(alone.getTempo(), 120.0f);
    EXPECT_EQ(alone.getInverseTempo(), 1.0f / 120.0f);
    EXPECT_FALSE(alone.tempoChanged());
    alone.setPresetName("Lonely");  // no hub: nothing raised, nothing breaks
    EXPECT_EQ(alone.getPresetName(), "Lonely");

    ManualClockInstance instance;
    LocalEvents events(&instance);
    RecordingPlugin hosted(&events, nullptr, "h");
    // The instance's 96000 and 90 differ from the fixed 44100 and 120, so an accessor that ignored
    // the instance would fail here.
    EXPECT_EQ(hosted.getSampleRate(), 96000.0f);
    EXPECT_EQ(hosted.getSamplePeriod(), 1.0f / 96000.0f);
    EXPECT_EQ(hosted.getTempo(), 90.0f);
    EXPECT_EQ(hosted.getInverseTempo(), 1.0f / 90.0f);
    EXPECT_TRUE(hosted.tempoChanged());
    EXPECT_EQ(hosted.getRefreshTimer(), &instance.timer);
    EXPECT_EQ(hosted.getRefreshInterval(), 102);

    std::vector<std::pair<std::string, std::string>> raised;
    // The callback holds a reference to the vector declared before it. The hub passes the uid
    // along with the name, so that one subscriber can tell apart the objects sharing the hub.
    auto subscription = events.presetNameChanged.subscribe(
        [&](const std::string& uid, const std::string& name) { raised.emplace_back(uid, name); });
    hosted.setPresetName("Warm Pad");
    EXPECT_EQ(raised, (std::vector<std::pair<std::string, std::string>>{{"h", "Warm Pad"}}));
}

// ---- state ----------------------------------------------------------------------------------

TEST(InternalPluginState, ProgramStateMembers) {
    RecordingPlugin plugin(nullptr, nullptr, "u1", 3);
    plugin.setParameter(0, 0.25f);
    plugin.setParameter(2, 1.0f);
    plugin.setPresetName("Bright");
    plugin.setInstanceName("Osc 1");
    picojson::value program;
    plugin.getProgramState(program, false);
    // Members come out sorted by name because picojson keeps objects in a std::map. The values 0.0
    // and 1.0 keep their decimal point, which loading depends on, since setParameterValues skips
    // integers.
    EXPECT_EQ(textOf(program),
              "{\n\t\"instanceName\":\"Osc 1\",\n\t\"parameters\":[0.25,0.0,1.0],\n\t\"path\":\"@Recorder\","
              "\n\t\"pluginName\":\"Recorder\",\n\t\"programName\":\"Bright\",\n\t\"self\":\"u1\"\n}");
    picojson::value state;
    plugin.getState(state);
    // The two forms name the object differently: a program state carries its uid as "self", the
    // full state as "uid", which setState requires.
    EXPECT_EQ(jsonMember(state, "self"), nullptr);
    ASSERT_TRUE(jsonHasString(state, "uid"));
    EXPECT_EQ(jsonMember(state, "uid")->get<std::string>(), "u1");
    EXPECT_NE(jsonMember(state, "parameters"), nullptr);
}

TEST(InternalPluginState, FullStateRoundTripsThroughTextAndTakesTheStoredUid) {
    UidRegistry registry = renamingRegistry();
    RecordingPlugin source(nullptr, &registry, "src", 4);
    source.setParameterValues(parse("[0.125, 0.5, 0.75, 1.0]"));
    source.setPresetName("Keys");
    source.setInstanceName("Layer A");
    for (bool compressed : {false, true}) {
        const std::string text = source.getStateText(compressed);
        // Starts with 2 values and must grow to the 4 of the source. Without a registry nothing
        // contests the stored uid, so the copy takes it unchanged. The same setState reads both
        // text forms without being told which one it gets.
        RecordingPlugin copy(nullptr, nullptr, "copy", 2);
        ASSERT_TRUE(copy.setState(text)) << compressed;
        EXPECT_EQ(valuesOf(copy), valuesOf(source));
        EXPECT_EQ(copy.getPresetName(), "Keys");
        EXPECT_EQ(copy.getInstanceName(), "Layer A");
        EXPECT_EQ(copy.getUid(), "src");
    }
    // In the same registry the stored uid is taken: the copy settles on another text and
    // leaves its old one.
    RecordingPlugin copy(nullptr, &registry, "other", 4);
    // The value overload this time. The source still holds "src", so the renaming function
    // supplies "src_".
    ASSERT_TRUE(copy.setState(parse(source.getStateText(false))));
    EXPECT_EQ(copy.getUid(), "src_");
    EXPECT_EQ(registry.find("src_"), &copy);
    EXPECT_EQ(registry.find("src"), &source);
    EXPECT_FALSE(registry.contains("other"));
}

TEST(InternalPluginState, StateWithTheOwnUidKeepsTheRegistryEntry) {
    UidRegistry registry;  // no renaming: a remove-and-add would still succeed, so check identity
    RecordingPlugin plugin(nullptr, &registry, "mine", 2);
    ASSERT_TRUE(plugin.setState(parse(R"({"uid": "mine", "programName": "P"})")));
    EXPECT_EQ(registry.size(), 1u);
    EXPECT_EQ(registry.find("mine"), &plugin);
    EXPECT_TRUE(plugin.isUidRegistered());
}

TEST(InternalPluginState, RefusedStatesChangeNothing) {
    UidRegistry registry;
    RecordingPlugin plugin(nullptr, &registry, "keep", 2);
    plugin.setParameter(0, 0.5f);
    plugin.setPresetName("Before");
    // In turn: an array, an object without a uid, a uid that is not a string, and two bare values.
    // The second and third also hold a programName that could be applied, so the uid has to be
    // checked before any member takes effect.
    for (const char* text : {"[0.1, 0.2]", R"({"programName": "After", "parameters": [0.9]})",
                             R"({"uid": 7, "programName": "After"})", "\"text\"", "3.5"}) {
        EXPECT_FALSE(plugin.setState(parse(text))) << text;
    }
    EXPECT_FALSE(plugin.setProgramState(parse("[0.9]"), false));
    EXPECT_FALSE(plugin.setProgramState(parse("null"), true));
    EXPECT_EQ(plugin.getPresetName(), "Before");
    EXPECT_EQ(plugin.getParameter(0), 0.5f);
    EXPECT_EQ(plugin.getUid(), "keep");
    EXPECT_EQ(registry.find("keep"), &plugin);
}

TEST(InternalPluginState, ProgramStateDefaultsForMissingNames) {
    RecordingPlugin plugin(nullptr, nullptr, "id42", 2);
    plugin.setPresetName("Old");
    plugin.setInstanceName("Old name");
    // A name that is missing or not a string does not keep the old one: the preset name falls back
    // to "Default" and the instance name to the uid. The dash gives the default of a unipolar
    // parameter, 0.
    ASSERT_TRUE(plugin.setProgramState(parse(R"({"programName": 3, "parameters": [0.5, "-"]})"), false));
    EXPECT_EQ(plugin.getPresetName(), "Default");
    EXPECT_EQ(plugin.getInstanceName(), "id42");
    EXPECT_EQ(valuesOf(plugin), (std::vector<float>{0.5f, 0.0f}));
}

TEST(InternalPluginState, ProgramStateTextReportsParseErrors) {
    RecordingPlugin plugin(nullptr, nullptr, "t", 2);
    // Empty text is refused without a report; only text that is present but unreadable reaches the
    // parse error handler.
    EXPECT_FALSE(plugin.setProgramStateText(""));
    EXPECT_TRUE(plugin.parseErrors.empty());
    EXPECT_FALSE(plugin.setProgramStateText("{\"programName\": "));
    EXPECT_EQ(plugin.parseErrors.size(), 1u);
    // 1e999 is beyond the range of a double. The second report shows that the parser itself
    // refuses it, before the check that a program state must be an object.
    EXPECT_FALSE(plugin.setProgramStateText("[1e999]"));
    EXPECT_EQ(plugin.parseErrors.size(), 2u);
    EXPECT_TRUE(plugin.setProgramStateText(R"({"programName": "Text", "parameters": [0.5]})"));
    EXPECT_EQ(plugin.getPresetName(), "Text");
    EXPECT_EQ(plugin.getParameter(0), 0.5f);
}

// Objects that keep their parameters in the full state only.
TEST(InternalPluginState, ParametersFollowTheStoragePreferences) {
    struct StateOnly : RecordingPlugin {
        using RecordingPlugin::RecordingPlugin;
        bool storesParametersInProgram() const override { return false; }
        bool storesParametersInState() const override { return true; }
    };
    StateOnly plugin(nullptr, nullptr, "s", 2);
    plugin.setParameter(1, 0.5f);
    picojson::value program;
    plugin.getProgramState(program, false);
    // The member is left out altogether, not written as an empty array.
    EXPECT_EQ(jsonMember(program, "parameters"), nullptr);
    picojson::value state;
    plugin.getState(state);
    ASSERT_NE(jsonMember(state, "parameters"), nullptr);
    EXPECT_EQ(textOf(*jsonMember(state, "parameters")), "[0.0,0.5]");
}

} // namespace ZORV_TEST_FILE
