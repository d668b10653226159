// File-system objects as scripts see them: the four members, `plugin.createFilesystem` and
// `plugin.destroyFilesystem`, and the confinement of script paths.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "engine/project/DvkProject.h"
#include "engine/script/DvkProjectScript.h"
#include "engine/project/FolderFileSystem.h"
#include "engine/project/PackedFile.h"
#include "engine/project/ZipFileSystem.h"
#include "engine/script/FileSystemScriptApi.h"
#include "engine/script/ScriptFileSystems.h"
#include "framework/core/PluginDescription.h"
#include "tests/engine/script/ScriptCaseTable.h"
#include "tests/engine/script/ScriptTestSupport.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using ScriptTest::expectScriptCases;
using zorv::test::TempFolder;

// The `plugin` object of these tests: only the file-system members.
class TestPlugin : public Dvk::ScriptFileSystems {};

// Uses lstat so that a link counts as existing even when its target does not. Any failure gives
// false, a missing parent folder included.
bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Each test gets two folders: `data`, which scripts may reach, and `outside`, which they may not.
// A test runs script expressions and then looks at the disk, since a refused call could still have
// left a file or folder behind.
class FileSystemScriptTest : public ScriptTest::ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        data.write("pack/a.js", "var a;");
        data.write("pack/sub/b.js", "var b;");
        data.write("pack/c.txt", "sea");
        data.write("other/in.txt", "input");
        outside.write("secret.txt", "secret");
        // Only `data` is allowed, and relative names such as 'pack' are resolved inside it.
        plugin.getPathConfinement().allowFolder(data.path());

        Dvk::registerFileSystemScriptApi(ctx);
        Dvk::registerFileSystemPluginMembers<TestPlugin>(ctx);
        Dvk::pushScriptObject(ctx, &plugin);
        duk_put_global_string(ctx, "plugin");
        // Assigned without `var`, so `fs` and `other` become globals that later evaluations can
        // use. The closing `true` makes the result a plain value instead of an object.
        eval("fs = plugin.createFilesystem('pack'); other = plugin.createFilesystem('other'); true");
    }
    void TearDown() override {
        // Destroys the file systems scripts created while the context is still usable. The plugin
        // is a fixture member and not one of them, so its own handle is invalidated separately.
        plugin.destroyAll(ctx);
        Dvk::ScriptObjectRegistry::invalidateNativeObject(ctx, &plugin);
        ScriptFixture::TearDown();
    }
    // Takes the target first, like symlink itself, and stores it unchecked, so a link to nothing
    // can be made. A failed ASSERT leaves only this helper; the calling test carries on with the
    // failure recorded.
    void link(const std::string& target, const std::string& name) {
        ASSERT_EQ(::symlink(target.c_str(), data.file(name).c_str()), 0) << name;
    }

    TempFolder data{"zorv-fs-script"};
    TempFolder outside{"zorv-fs-outside"};
    TestPlugin plugin;
};

TEST_F(FileSystemScriptTest, MembersReadWriteAndCopy) {
    // The rows run in order on the same files. The count of 3 for '*' is a.js, sub/b.js and c.txt,
    // so it must come before the rows that save new files. Extensions are given without a dot:
    // 'js' finds two files and '.js' none. Results are sorted so that the order of enumeration
    // does not matter.
    expectScriptCases(ctx, {
        {"fs.enumerate('js').sort().join()", "a.js,sub/b.js"},
        {"fs.enumerate('.js').length", "0"},
        {"fs.enumerate('*').length", "3"},
        {"fs.load('c.txt')", "sea"},
        {"'[' + fs.load('missing.txt') + ']'", "[]"},
        {"(fs.save('new.txt', 'fresh'), fs.load('new.txt'))", "fresh"},
        {"(fs.save('nosub/x.txt', 'x'), '[' + fs.load('nosub/x.txt') + ']')", "[]"},
        {"fs.save('new.txt', 'again')", "undefined"},
        {"fs.load('new.txt')", "again"},
        {"fs.copyFrom(other, 'in.txt', 'deep/er/out.txt', 0)", "true"},
        {"fs.load('deep/er/out.txt')", "input"},
        {"fs.copyFrom(other, 'missing.txt', 'out.txt', 0)", "false"},
        {"fs.copyFrom(null, 'in.txt', 'out.txt', 0)", "false"},
    });
    // save does not create missing parent folders, whereas copyFrom does, as 'deep/er/out.txt'
    // shows.
    EXPECT_FALSE(exists(data.file("pack/nosub")));
    // Neither the missing source nor the null file system may leave an empty target behind.
    EXPECT_FALSE(exists(data.file("pack/out.txt")));
}

TEST_F(FileSystemScriptTest, ArgumentErrors) {
    // Argument numbers start at 0, so save with just a name complains about argument 1. The first
    // argument of copyFrom can fail in three ways, each with its own message: a plain object, a
    // value that is no object, and a native object of another type. Numeric strings are not
    // converted, so '0' is refused where an int32_t is expected.
    expectScriptCases(ctx, {
        {"fs.load(5)", "TypeError: Argument 0: expected std::string, got number"},
        {"fs.enumerate()", "TypeError: Argument 0: expected std::string, got undefined"},
        {"fs.save('a.txt')", "TypeError: Argument 1: expected std::string, got undefined"},
        {"fs.copyFrom({}, 'a', 'b', 0)", "TypeError: Argument 0: expected native object (missing type_info)"},
        {"fs.copyFrom('x', 'a', 'b', 0)", "TypeError: Argument 0: expected native object, got string"},
        {"fs.copyFrom(plugin, 'a', 'b', 0)", "TypeError: Argument 0: wrong type of native object"},
        {"fs.copyFrom(other, 'in.txt', 'b', '0')", "TypeError: Argument 3: expected int32_t, got string"},
        {"fs.load.call({}, 'c.txt')", "ReferenceError: Invalid native object for 'this'"},
        {"plugin.createFilesystem(3)", "TypeError: Argument 0: expected std::string, got number"},
        {"plugin.destroyFilesystem('fs')", "TypeError: Argument 0: expected native object, got string"},
    });
}

// Scripts reach only the allowed places: nothing outside them is opened, created or read.
TEST_F(FileSystemScriptTest, CreateFilesystemIsConfined) {
    // Three links inside the allowed folder: one leads out, one leads back to an allowed folder,
    // and one points to an outside path that does not exist.
    link(outside.path(), "escape");
    link(data.file("pack"), "inside");
    link(outside.file("nothing"), "dangling");
    // Two packs lie side by side and only the first is allowed, which shows that allowing a file
    // does not open its neighbours.
    Dvk::VirtualFileSystem::createEmpty(outside.file("pack.dvkz"));
    Dvk::VirtualFileSystem::createEmpty(outside.file("other.dvkz"));
    plugin.getPathConfinement().allowFile(outside.file("pack.dvkz"));
    // The path is pasted unescaped between single quotes, so a case must not contain a quote or a
    // backslash.
    const auto opens = [](const std::string& path) { return "plugin.createFilesystem('" + path + "') !== null"; };
    // A missing last component is created if its parent exists, so 'newfolder' works and
    // 'missing/deeper' does not. 'pack/../other' is refused although it would resolve to an
    // allowed folder. Links are judged by where they lead: 'inside' opens, while 'escape' and
    // 'escape/made' do not.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"pack", true},
        {data.file("pack"), true},
        {data.path(), true},
        {"inside", true},
        {"pack/sub", true},
        {"newfolder", true},
        {"", false},
        {"..", false},
        {"pack/../../x", false},
        {"pack/../other", false},
        {"/etc", false},
        {outside.path(), false},
        {outside.file("secret.txt"), false},
        {"escape", false},
        {"escape/made", false},
        {"dangling", false},
        {"missing/deeper", false},
        {outside.file("pack.dvkz"), true},
        {outside.file("other.dvkz"), false},
        {outside.file("made"), false},
    };
    for (const auto& [path, allowed] : cases) {
        EXPECT_EQ(ScriptTest::scriptResult(ctx, opens(path)), allowed ? "true" : "false") << path;
    }
    // Opening a folder can create it, so the null results alone are not enough: only the accepted
    // path may have left something on disk.
    EXPECT_TRUE(exists(data.file("newfolder")));
    EXPECT_FALSE(exists(data.file("missing")));
    EXPECT_FALSE(exists(outside.file("made")));
    // This is the target of the dangling link; it would appear here if a folder had been created
    // through that link.
    EXPECT_FALSE(exists(outside.file("nothing")));
}

TEST_F(FileSystemScriptTest, PathsInsideAFileSystemStayInsideIt) {
    ASSERT_EQ(::symlink(outside.file("secret.txt").c_str(), data.file("pack/link.txt").c_str()), 0);
    const std::string secret = outside.file("secret.txt");
    // The limit here is the root of `fs`, not the plugin's allowed folder: '../other/in.txt' lies
    // within `data` but is still out of reach. The row with the two saves ends in 1, so it shows
    // only that they raise no error; the disk checks below show that they wrote nothing.
    expectScriptCases(ctx, {
        {"'[' + fs.load('../other/in.txt') + ']'", "[]"},
        {"'[' + fs.load('" + secret + "') + ']'", "[]"},
        {"'[' + fs.load('link.txt') + ']'", "[]"},
        {"fs.enumerate('txt').sort().join()", "c.txt"},
        {"(fs.save('../escaped.txt', 'x'), fs.save('" + outside.file("escaped.txt") + "', 'x'), 1)", "1"},
        {"fs.copyFrom(fs, 'c.txt', '../escaped.txt', 0)", "false"},
        {"fs.copyFrom(fs, 'link.txt', 'stolen.txt', 0)", "false"},
    });
    // Seen from pack, '../escaped.txt' would land here, directly in `data`.
    EXPECT_FALSE(exists(data.file("escaped.txt")));
    EXPECT_FALSE(exists(outside.file("escaped.txt")));
    EXPECT_EQ(TempFolder::read(secret), "secret");
}

// A folder link inside a file system that leads out of it: nothing is written, copied, listed
// or read through it, and no folder is made behind it.
TEST_F(FileSystemScriptTest, FolderLinksOutOfAFileSystemAreNotFollowed) {
    link(outside.path(), "pack/away");
    expectScriptCases(ctx, {
        {"(fs.save('away/written.txt', 'x'), 1)", "1"},
        {"fs.copyFrom(other, 'in.txt', 'away/copied.txt', 0)", "false"},
        {"fs.copyFrom(other, 'in.txt', 'away/deeper/copied.txt', 0)", "false"},
        {"'[' + fs.load('away/secret.txt') + ']'", "[]"},
        {"fs.enumerate('txt').sort().join()", "c.txt"},
        {"fs.copyFrom(fs, 'away/secret.txt', 'stolen.txt', 0)", "false"},
    });
    EXPECT_FALSE(exists(outside.file("written.txt")));
    EXPECT_FALSE(exists(outside.file("copied.txt")));
    // copyFrom creates missing parent folders, so following the link would have made this folder
    // outside even if the copy itself then failed.
    EXPECT_FALSE(exists(outside.file("deeper")));
    EXPECT_FALSE(exists(data.file("pack/stolen.txt")));
}

// copyFrom is true only when the whole file was written.
TEST_F(FileSystemScriptTest, CopyFromReportsFailedWrites) {
    // Turns 'folder' into a folder with content, so that a copy to that name finds it in the way.
    data.write("pack/folder/keep.txt", "k");
    {
        // The inner scope destroys the writer before any script opens archive.zip for reading.
        Dvk::PhysicalFileSystem source(data.file("other"));
        Dvk::ZipFileSystem writer(data.file("archive.zip"), true);
        ASSERT_TRUE(writer.copyFile(source, "in.txt", "entry.txt", 0));
    }
    ASSERT_TRUE(Dvk::VirtualFileSystem::createEmpty(data.file("packed.dvkz")));
    // `zip` and `packed` are assigned inside their rows and used by the rows after them, so the
    // order must stay. The same copy of c.txt is refused by the zip archive and accepted by the
    // dvkz pack.
    expectScriptCases(ctx, {
        {"fs.copyFrom(other, 'in.txt', 'folder', 0)", "false"},          // a folder is in the way
        {"fs.copyFrom(other, 'in.txt', 'c.txt/inner.txt', 0)", "false"}, // a file where a folder must go
        {"(zip = plugin.createFilesystem('archive.zip')).load('entry.txt')", "input"},
        {"zip.copyFrom(fs, 'c.txt', 'c.txt', 0)", "false"},              // archives are read-only
        {"other.copyFrom(zip, 'entry.txt', 'from-zip.txt', 0)", "true"},
        {"other.load('from-zip.txt')", "input"},
        {"(packed = plugin.createFilesystem('packed.dvkz')).copyFrom(fs, 'c.txt', 'c.txt', 1)", "true"},
        {"packed.load('c.txt')", "sea"},
    });
    // The copy to 'c.txt/inner.txt' needed a folder where this file stands; the file must survive
    // that attempt unchanged.
    EXPECT_EQ(TempFolder::read(data.file("pack/c.txt")), "sea");
}

// A full disk that the stream reports only when the file is closed is a failed copy.
TEST_F(FileSystemScriptTest, CopyFromReportsAWriteThatFailsWhenClosed) {
    // /dev/full is a Linux device on which every write fails with "no space left", so systems
    // without it skip the test.
    if (!exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    Dvk::PhysicalFileSystem devices("/dev", Dvk::PathAccess::TrustedAbsolute);
    Dvk::pushScriptObject(ctx, static_cast<Dvk::FileSystem*>(&devices));
    duk_put_global_string(ctx, "devices");
    // The three bytes of c.txt fit in a stream's buffer, so the writes themselves seem to succeed
    // and the error appears only when the buffer is flushed. A copy that did not check after
    // closing would return true here.
    expectScriptCases(ctx, {{"devices.copyFrom(fs, 'c.txt', 'full', 0)", "false"}});
    // `devices` is a local that dies before TearDown runs, so its handle must be invalidated here
    // or the script global would still refer to a destroyed object.
    Dvk::ScriptObjectRegistry::invalidateNativeObject(ctx, &devices);
}

// Copying a file onto itself (through one object or two over the same folder) must not
// truncate it before it is read.
TEST_F(FileSystemScriptTest, CopyOntoItselfKeepsTheFile) {
    // The second row uses another object over the same folder and the spelling './c.txt', so
    // comparing objects or path texts would not be enough to notice that source and target are one
    // file.
    expectScriptCases(ctx, {
        {"fs.copyFrom(fs, 'c.txt', 'c.txt', 0)", "true"},
        {"fs.copyFrom(plugin.createFilesystem('pack'), 'c.txt', './c.txt', 0)", "true"},
        {"fs.load('c.txt')", "sea"},
    });
    EXPECT_EQ(TempFolder::read(data.file("pack/c.txt")), "sea");
}

TEST_F(FileSystemScriptTest, DestroyFilesystemDeletesOnlyWhatScriptsMade) {
    // Later checks are relative to this count, so they do not depend on how many file systems
    // SetUp opened.
    const size_t made = plugin.size();
    // `kept` holds on to the script object after `fs` is cleared, so the rows below can use it
    // once its native side is gone.
    eval("kept = fs; fs = null; Duktape.gc(); true");
    EXPECT_EQ(plugin.size(), made); // garbage collection deletes nothing
    // Destroying null does nothing, but destroying the same object twice is an error. A destroyed
    // file system leaves its script object behind: used as `this` it raises a ReferenceError, and
    // passed as an argument a TypeError. `other` keeps working throughout.
    expectScriptCases(ctx, {
        {"plugin.destroyFilesystem(null)", "undefined"},
        {"plugin.destroyFilesystem({})", "TypeError: Argument 0: expected native object (missing type_info)"},
        {"plugin.destroyFilesystem(kept)", "undefined"},
        {"kept.load('c.txt')", "ReferenceError: Invalid native object for 'this'"},
        {"other.copyFrom(kept, 'c.txt', 'x.txt', 0)", "TypeError: Argument 0: invalid native object."},
        {"plugin.destroyFilesystem(kept)", "TypeError: Argument 0: invalid native object."},
        {"other.load('in.txt')", "input"},
    });
    // Of the four destroy calls, only the first one on `kept` removes anything.
    EXPECT_EQ(plugin.size(), made - 1);
    EXPECT_EQ(TempFolder::read(data.file("pack/c.txt")), "sea"); // the files stay
}

// With the project's content allowed: its folders and packs open, its own file systems cannot
// be destroyed by scripts.
class ProjectEnvironment : public Dvk::ProjectEnvironment {
public:
    explicit ProjectEnvironment(std::string folder) : folder(std::move(folder)) {}
    const Halvern::PluginDescription* getPluginDescription() const override { return &description; }
    // No configuration is supplied, so the project in this test has to load without one.
    Halvern::Configuration* getConfiguration() const override { return nullptr; }
    std::string getDataFolder() const override { return folder; }
    // Accepts any module list, so missing modules cannot be what keeps an expansion from loading.
    bool areModulesAvailable(const picojson::object&) const override { return true; }
    // Two levels up from data/data.dvkz is the test's root folder, so the entry names
    // extra/Far.dvkz, which the test writes there.
    Halvern::JsonPluginDescription description{R"({"vstid": "Zorv", "extraExpansionFolders": ["../../extra/Far.dvkz"]})"};
    std::string folder;
};

TEST_F(FileSystemScriptTest, ProjectContentIsAllowedAndProjectFileSystemsStay) {
    TempFolder root("zorv-fs-project");
    root.write("data/data.dvkz/parameters.json", "[]");
    root.write("data/presets/Mine.dvkp", "{}");
    root.write("extra/Far.dvkz/contentDescription.json", R"({"vstid": "Zorv", "expansionID": "FARX"})");
    root.write("extra/Near/x.txt", "x");
    // Declared before the project, which holds a pointer to it, so it is destroyed after the
    // project.
    ProjectEnvironment environment(root.file("data"));
    Dvk::DvkProject project(&environment);
    project.loadProject(root.file("data/data.dvkz"));
    // The rows about the extra folder mean something only if this expansion was really loaded, so
    // the test stops here otherwise.
    ASSERT_NE(project.getExpansionById("FARX"), nullptr);

    // Drops the folder that SetUp allowed, so what opens below is decided by the project's content
    // alone.
    plugin.getPathConfinement().clear();
    plugin.getPathConfinement().allowProjectContent(project);
    Dvk::registerProjectScriptApi(ctx);
    Dvk::pushScriptObject(ctx, &project);
    duk_put_global_string(ctx, "project");
    const std::string far = root.file("extra/Far.dvkz");
    // Being next to an allowed folder or above it grants nothing: extra/Near and extra itself give
    // null although extra/Far.dvkz opens. Destroying the project's user file system returns
    // undefined without an error, yet the following load still works, unlike with a file system
    // that a script created.
    expectScriptCases(ctx, {
        {"plugin.createFilesystem('data.dvkz').load('parameters.json')", "[]"},
        {"plugin.createFilesystem('" + root.file("data/presets") + "').enumerate('dvkp').join()", "Mine.dvkp"},
        {"plugin.createFilesystem('" + far + "').enumerate('json').join()", "contentDescription.json"},
        {"plugin.createFilesystem('" + root.file("extra/Near") + "')", "null"},
        {"plugin.createFilesystem('" + root.file("extra") + "')", "null"},
        {"(user = project.userFilesystem).load('presets/Mine.dvkp')", "{}"},
        {"plugin.destroyFilesystem(user)", "undefined"},
        {"user.load('presets/Mine.dvkp')", "{}"},
    });
    EXPECT_NE(project.getUserFileSystem(), nullptr);
    // Project and environment are locals that end before TearDown, so the created file systems and
    // both project handles are dealt with here. TearDown then calls destroyAll a second time,
    // which must be harmless when nothing is left.
    plugin.destroyAll(ctx);
    Dvk::ScriptObjectRegistry::invalidateNativeObject(ctx, project.getUserFileSystem());
    Dvk::ScriptObjectRegistry::invalidateNativeObject(ctx, &project);
}

} // namespace

} // namespace ZORV_TEST_FILE
