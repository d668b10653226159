// The layer-group filter: no source passes all, equal values pass note-ons, note-offs always
// pass, missing sources are forgotten, renames are followed and removal ends the link.

#include <gtest/gtest.h>

#include <string>

#include "engine/modules/midiplayers/MidiLayerGroupFilter.h"
#include "tests/engine/modules/midiplayers/MidiPlayerTestSupport.h"
#include "tests/support/engine/ModuleTestDoubles.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using Dvk::Midi::MidiLayerGroupFilter;
using Dvk::Midi::MidiLayerGroupSource;
using namespace zorv::test;

// Checks which MIDI events a layer-group filter lets through while a source module holds one group
// value or another. The fixture puts two modules on one fake instrument, one that is also a group
// source and one that is not, so a stored uid can lead to a source, to the wrong kind of module or
// to nothing. The tests load JSON into the filter, change the value on the source directly, then
// ask the filter's event test and read its saved state back.
class GroupSourceModule : public TestModule, public MidiLayerGroupSource {
public:
    using TestModule::TestModule;
};

struct MidiLayerGroupFilterTest : ::testing::Test {
    FakeInstrument instrument;
    GroupSourceModule source{&instrument, "Strings"};
    TestModule plain{&instrument, "Plain"};
    MidiLayerGroupFilter filter{&instrument, "Filter"};

    void SetUp() override { startPlayer(filter); }
    void TearDown() override { filter.stop(); }
    // The JSON is merged over the filter's current state, so keys it leaves out keep what an
    // earlier load saved. A failed ASSERT returns from this helper, not from the calling test.
    void load(const std::string& json) {
        ASSERT_TRUE(filter.setProgramState(stateWith(filter, json), true));
        filter.syncModulatedValues(false);
        filter.syncModulatedValues(true);
        filter.rebuildVoices(false, true);
    }
    bool passes(const VstMidiEvent& event) { return filter.processMidiEvent(event); }
    picojson::object saved() {
        picojson::value state;
        filter.getProgramState(state, true);
        return state.get<picojson::object>();
    }
};

TEST_F(MidiLayerGroupFilterTest, IdentityAndParameters) {
    EXPECT_EQ(filter.getTypeId(), "@MidiLayerGroupFilter");
    EXPECT_EQ(filter.getDisplayName(), "Group Filtering");
    EXPECT_EQ(filter.getNumParameters(), 6);
    EXPECT_EQ(filter.getParameterName(5), "Unused");
    EXPECT_EQ(filter.getParameterDefault(5), 0.0f);
}

TEST_F(MidiLayerGroupFilterTest, WithoutSourceEverythingPasses) {
    source.setGroupValue("A");
    EXPECT_TRUE(passes(noteOnEvent(40)));
    // A filter value with no source neither blocks nor gets saved.
    load(R"({"filterValue": "E"})");
    EXPECT_TRUE(passes(noteOnEvent(40)));
    EXPECT_EQ(saved().count("layerGroupSource"), 0u);
    EXPECT_EQ(saved().count("filterValue"), 0u);
}

TEST_F(MidiLayerGroupFilterTest, NoteOnsPassOnlyForTheFilterValue) {
    load(R"({"layerGroupSource": "Strings", "filterValue": "E"})");
    ASSERT_EQ(filter.getSource(), &source);
    struct Case {
        const char* group;
        VstMidiEvent event;
        bool passes;
    };
    // A note-on with velocity 0 is still filtered as a note-on, while a real note-off (0x80)
    // passes whatever the group. The rows "" and "EE" show that the whole value must match, not a
    // part of it.
    const Case cases[] = {
        {"E", noteOnEvent(40), true},        {"A", noteOnEvent(45), false},
        {"A", noteOnEvent(45, 0), false},    {"A", noteOffEvent(40), true},
        {"A", midiEvent(0xB0, 1, 64), true}, {"", noteOnEvent(40), false},
        {"EE", noteOnEvent(40), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        source.setGroupValue(c.group);
        EXPECT_EQ(passes(c.event), c.passes);
    }
    EXPECT_EQ(saved().at("layerGroupSource").get<std::string>(), "Strings");
    EXPECT_EQ(saved().at("filterValue").get<std::string>(), "E");

    // An empty value never set against an empty filter value passes.
    load(R"({"layerGroupSource": "Strings", "filterValue": ""})");
    // The table above left "EE" in the source, so it has to be emptied for the two values to
    // match.
    source.setGroupValue("");
    EXPECT_TRUE(passes(noteOnEvent(40)));
}

TEST_F(MidiLayerGroupFilterTest, MissingSourceIsForgottenAndAWrongKindIsKept) {
    load(R"({"layerGroupSource": "Nowhere", "filterValue": "E"})");
    EXPECT_EQ(filter.getSourceUid(), "");
    EXPECT_TRUE(passes(noteOnEvent(40)));
    EXPECT_EQ(saved().count("layerGroupSource"), 0u);

    // "Plain" exists but is no group source: the uid stays stored, yet no source is resolved and
    // the note passes.
    load(R"({"layerGroupSource": "Plain", "filterValue": "E"})");
    EXPECT_EQ(filter.getSourceUid(), "Plain");
    EXPECT_EQ(filter.getSource(), nullptr);
    EXPECT_TRUE(passes(noteOnEvent(40)));
}

TEST_F(MidiLayerGroupFilterTest, RenamesAreFollowedAndRemovalClears) {
    load(R"({"layerGroupSource": "Strings", "filterValue": "E"})");
    // Just the event is raised; the module object is not renamed. The filter must take the new uid
    // from it and go on reading the same source, as the blocked note below shows.
    instrument.moduleEvents.moduleUidChanged.raise("Strings", "Bass");
    EXPECT_EQ(saved().at("layerGroupSource").get<std::string>(), "Bass");
    source.setGroupValue("A");
    EXPECT_FALSE(passes(noteOnEvent(45)));
    instrument.moduleEvents.moduleRemoved.raise("Bass");
    EXPECT_EQ(filter.getSource(), nullptr);
    EXPECT_TRUE(passes(noteOnEvent(45)));
    EXPECT_EQ(saved().count("layerGroupSource"), 0u);
}

} // namespace

} // namespace ZORV_TEST_FILE
