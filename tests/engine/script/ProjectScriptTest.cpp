// The project as scripts see it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/project/DvkProject.h"
#include "engine/script/DvkProjectScript.h"
#include "engine/script/ScriptNative.h"
#include "framework/core/PluginDescription.h"
#include "tests/engine/project/ExpansionTestHost.h"
#include "tests/engine/script/ScriptTestSupport.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

class Environment : public Dvk::ProjectEnvironment {
public:
    // Inside the initializer's parentheses `folder` names the parameter, which hides the member,
    // so the argument is moved into the member.
    explicit Environment(std::string folder) : folder(std::move(folder)) {}
    const Halvern::PluginDescription* getPluginDescription() const override { return &description; }
    Halvern::Configuration* getConfiguration() const override { return nullptr; }
    std::string getDataFolder() const override { return folder; }
    bool areModulesAvailable(const picojson::object&) const override { return true; }
    Halvern::JsonPluginDescription description{R"({"vstid": "Zorv"})"};
    std::string folder;
};

class ProjectScriptTest : public ScriptTest::ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        // The project folder, the pack and the preset are all on disk before loadProject runs, so
        // the counts below come from that one load.
        data.write("data.dvkz/parameters.json", "[]");
        zorv::test::buildPackedPack(data.file("Pads.dvkz"),
            {{"contentDescription.json", R"({"name": "Pads", "vstid": "Zorv", "expansionID": "PADS"})"}});
        data.write("presets/Mine.dvkp", "{}");
        project.loadProject(data.file("data.dvkz"));
        Dvk::registerProjectScriptApi(ctx);
        Dvk::pushScriptObject(ctx, &project);
        // Pops the object that pushScriptObject left on the stack, so the stack is level again
        // when the test starts.
        duk_put_global_string(ctx, "project");
    }

    // Declaration order matters: env copies the path of `data` and project keeps a pointer to env,
    // so each must be built after, and destroyed before, the one above it.
    zorv::test::TempFolder data{"zorv-project-script"};
    Environment env{data.path()};
    Dvk::DvkProject project{&env};
};

} // namespace

TEST_F(ProjectScriptTest, ExpansionsUserContentAndErrors) {
    // Two expansions give the indexes 0 and 1, so index 2 is the first past the end and answers
    // null instead of throwing.
    EXPECT_EQ(eval("project.numExpansions + ' ' + project.getExpansion(1).name + ' ' + project.getExpansion(2)"),
              "2 Pads null");
    EXPECT_EQ(eval("project.getExpansionById('HOME').id + ' ' + project.getExpansionById('NONE')"), "HOME null");
    // The brackets make an empty string visible: past the end this getter answers "", where null
    // would print as [null].
    EXPECT_EQ(eval("project.numUserInstruments + ' ' + project.getUserInstrument(0) + ' [' + project.getUserInstrument(3) + ']'"),
              "1 Mine.dvkp []");
    EXPECT_EQ(eval("(project.userFilesystem !== null) + ' ' + project.userExpansion.name"), "true User Content");
    data.write("presets/Other.dvkp", "{}");
    EXPECT_EQ(eval("project.reloadUserInstruments(); project.numUserInstruments"), "2");
    // A number is refused as an id, not converted to the text '3'.
    EXPECT_NE(errorOf("project.getExpansionById(3)").find("expected std::string, got number"), std::string::npos);
    // Strict mode is needed because sloppy code ignores a write to a read-only property without an
    // error.
    EXPECT_NE(errorOfStrict("project.numExpansions = 5"), "no error");
}

} // namespace ZORV_TEST_FILE
