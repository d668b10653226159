// The expansion as scripts see it: properties, null outside the lists, the two preset
// requests, and the binding layer's errors.
#include <gtest/gtest.h>

#include "engine/project/DvkExpansion.h"
#include "engine/script/DvkExpansionScript.h"
#include "engine/script/ScriptObjectRegistry.h"
#include "tests/engine/project/ExpansionTestHost.h"
#include "tests/engine/script/ScriptTestSupport.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

// Runs scripts against a real expansion built on a temporary folder and compares what they see
// through the global `pads` with the files written there. SetUp writes the files, builds the
// expansion over them, registers the script API and then publishes the object. Requests that leave
// the expansion are recorded by the host, so tests check those on the native side. TearDown cuts
// the script's link to the expansion, which is itself freed only later, together with the fixture.
class ExpansionScriptTest : public ScriptTest::ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        tmp.write("Pads.dvkz/contentDescription.json", R"({"name": "Pads", "expansionID": "PADS", "hidden": true})");
        tmp.write("Pads.dvkz/presets/a.dvkp", "{\"a\": 1}");
        tmp.write("Pads.dvkz/presets/b.dvkp", "{}");
        tmp.write("Pads.dvkz/samples/s.dvks", "{}");
        tmp.write("Pads.dvkz/multisamples/m.dvkm", "{}");
        expansion = std::make_unique<Dvk::DvkExpansion>(host, tmp.file("Pads.dvkz"));
        Dvk::registerExpansionScriptApi(ctx);
        Dvk::pushScriptObject(ctx, expansion.get());
        duk_put_global_string(ctx, "pads");
    }
    void TearDown() override {
        Dvk::ScriptObjectRegistry::invalidateNativeObject(ctx, expansion.get());
        ScriptFixture::TearDown();
    }

    // Declaration order matters: the initializer of `host` calls tmp.file, and members are
    // destroyed in reverse, so the expansion goes before the host and folder it was given.
    zorv::test::TempFolder tmp;
    zorv::test::ExpansionTestHost host{tmp.file("data")};
    std::unique_ptr<Dvk::DvkExpansion> expansion;
};

} // namespace

TEST_F(ExpansionScriptTest, PropertiesAndLists) {
    EXPECT_EQ(eval("pads.name + '/' + pads.id + '/' + pads.isPlayable + '/' + pads.isHidden"), "Pads/PADS/true/true");
    // With two presets the valid indices are 0 and 1, so 2 is the first one past the end and -1
    // lies before the start. Joining with strings turns a null result into the word "null".
    EXPECT_EQ(eval("pads.numPresets + ' ' + pads.getPreset(1) + ' ' + pads.getPreset(2) + ' ' + pads.getPreset(-1)"),
              "2 b.dvkp null null");
    // Multisamples are counted only once something listed them; samples list on first use.
    EXPECT_EQ(eval("pads.numMultisamples + ' ' + pads.getMultisample(0)"), "0 null");
    EXPECT_EQ(eval("pads.numSamples + ' ' + pads.getSample(0) + ' ' + pads.getSample(1)"), "1 s.dvks null");
    // Nothing follows the bar, so a path that climbs out of the expansion gives an empty string;
    // null or undefined would show up as words.
    EXPECT_EQ(eval("pads.readFile('presets/a.dvkp') + '|' + pads.readFile('../../x')"), "{\"a\": 1}|");
}

TEST_F(ExpansionScriptTest, PresetRequestsReachTheProject) {
    // Four calls, but one entry in each of the host's two lists: index 5 is past the two presets
    // and 'none' names no file, so neither leaves a record.
    eval("pads.loadPreset(0); pads.loadPreset(5); pads.importFile('presets/a.dvkp'); pads.importFile('none')");
    // Has to be an ASSERT, because the next lines index element 0, which is undefined behaviour on
    // an empty vector.
    ASSERT_EQ(host.presetRequests.size(), 1u);
    EXPECT_EQ(host.presetRequests[0].first, expansion.get());
    EXPECT_EQ(host.presetRequests[0].second, "a.dvkp");
    EXPECT_EQ(host.loadRequests, std::vector<std::string>{"{\"a\": 1}"});
}

TEST_F(ExpansionScriptTest, BindingErrors) {
    EXPECT_NE(errorOf("pads.readFile(3)").find("expected std::string, got number"), std::string::npos);
    // Reading `.call` on a string just gives undefined, so the error comes from the second
    // statement, where a plain object stands in as `this`.
    EXPECT_NE(errorOf("pads.name.call; pads.getPreset.call({}, 0)").find("Invalid native object for 'this'"),
              std::string::npos);
    // Outside strict mode JavaScript silently ignores a write to a read-only property, so the
    // failure can be observed only in strict code.
    EXPECT_NE(errorOfStrict("pads.name = 'x'"), "no error");
    EXPECT_EQ(eval("pads.name"), "Pads");
}

} // namespace ZORV_TEST_FILE
