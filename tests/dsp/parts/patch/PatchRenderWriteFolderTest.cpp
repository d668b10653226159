// zorv-patchrender's folder for writing: the library writes a file (a step sequencer's saved
// pattern here) only inside the folder --write-dir names; without it nothing is written and the
// message says how to name one; a path that leaves the folder (a "..", an absolute sub-folder) or
// passes through a link in it is refused with a message, whatever the document's folder is.
#include "dsp/parts/midi/StepSequencerV2.h"
#include "dsp/parts/util/Q6WriteFolder.h"
#include "tests/dsp/parts/midi/MidiPartTestRig.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/dsp/LibraryMessages.h"
#include "tools/patchrender/PatchRenderArguments.h"
#include "tools/patchrender/PatchWriteFolder.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace ZORV_TEST_FILE {

using zorv::test::TempFolder;

namespace {

// The regular files below `folder`, links not followed.
int filesBelow(const std::string& folder) {
    int count = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        count += entry.is_regular_file() && !entry.is_symlink() ? 1 : 0;
    return count;
}

// A step sequencer whose document names `documentFolder` and `subfolder` saves its pattern C.
void savePattern(const std::string& documentFolder, const std::string& subfolder) {
    zorv::test::MidiPartRig rig;
    auto* sequencer = new Vantor::Q6Z::StepSequencerV2(&rig.patch, &rig.stream);
    rig.addSlot(sequencer, Vantor::Q6Z::kQ6CategoryMidiPart);
    rig.install();
    sequencer->setProperty(1000, documentFolder.c_str(), static_cast<int64_t>(documentFolder.size() + 1));
    sequencer->setProperty(1003, subfolder.c_str(), static_cast<int64_t>(subfolder.size() + 1));
    const int32_t slot = 2;
    sequencer->setProperty(1001, &slot, 4);
}

} // namespace

TEST(PatchRenderWriteFolder, PartsWriteOnlyIntoTheFolderTheCommandLineNames) {
    struct Case {
        const char* what;
        bool named;            // --write-dir given
        const char* subfolder; // "@elsewhere": the absolute path of another folder
        bool linkInside;       // "Step Sequencer" in the folder for writing is a link elsewhere
        const char* written;   // relative to the folder for writing; null: nothing is written
        const char* says;      // in a library message; null: none expected
    };
    const Case cases[] = {
        {"no --write-dir", false, "s", false, nullptr, "no folder is named for writing"},
        {"inside", true, "s", false, "Step Sequencer/s/User C.stsq", nullptr},
        {"no sub-folder", true, "", false, "Step Sequencer/User C.stsq", nullptr},
        {"..", true, "..", false, nullptr, "leaves the folder for writing"},
        {"../..", true, "../..", false, nullptr, "leaves the folder for writing"},
        {"absolute", true, "@elsewhere", false, nullptr, "leaves the folder for writing"},
        {"link", true, "s", true, nullptr, "passes through a link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TempFolder writable{"zorv-render-write"};
        const TempFolder document{"zorv-render-document"};
        const TempFolder elsewhere{"zorv-render-elsewhere"};
        if (c.linkInside)
            std::filesystem::create_directory_symlink(elsewhere.path(), writable.file("Step Sequencer"));
        std::vector<std::string> words{"zorv-patchrender", "patch.xml", "out.wav"};
        if (c.named)
            words.insert(words.end(), {"--write-dir", writable.path()});
        std::vector<const char*> argv;
        for (const std::string& w : words)
            argv.push_back(w.c_str());
        zorv::patchrender::PatchRenderArguments arguments;
        std::string error;
        ASSERT_TRUE(zorv::patchrender::parsePatchRenderArguments(static_cast<int>(argv.size()), argv.data(),
                                                                 arguments, error))
            << error;
        std::string why;
        ASSERT_TRUE(zorv::patchrender::installWriteFolder(arguments.writeFolder, why)) << why;

        const zorv::test::ScopedLibraryMessages messages;
        savePattern(document.path(), std::strcmp(c.subfolder, "@elsewhere") == 0 ? elsewhere.path() : c.subfolder);
        Vantor::Q6Z::Q6WriteFolder::set(nullptr);

        EXPECT_EQ(0, filesBelow(document.path())) << "written where the document points";
        EXPECT_EQ(0, filesBelow(elsewhere.path())) << "written outside the folder for writing";
        if (c.written != nullptr) {
            EXPECT_TRUE(std::filesystem::is_regular_file(writable.file(c.written)));
            EXPECT_EQ(1, filesBelow(writable.path()));
        } else {
            EXPECT_EQ(0, filesBelow(writable.path()));
        }
        if (c.says != nullptr) {
            EXPECT_TRUE(messages.has({c.says})) << messages.text();
        }
        if (!c.named) {
            ASSERT_FALSE(messages.lines().empty());
            EXPECT_STREQ(" (--write-dir DIR names one)", zorv::patchrender::writeFolderHint(messages.lines()[0].c_str()));
        }
    }
}

// --write-dir must name a folder; the library writes into it as the user named it (a link to a
// folder included), and without the option nothing is named even after a render that named one.
TEST(PatchRenderWriteFolder, TheNamedFolderIsAFolder) {
    const TempFolder folder{"zorv-render-write"};
    std::string why;
    EXPECT_FALSE(zorv::patchrender::installWriteFolder(folder.file("missing"), why));
    EXPECT_NE(std::string::npos, why.find("missing is not a folder")) << why;
    EXPECT_EQ("", Vantor::Q6Z::Q6WriteFolder::get());

    std::filesystem::create_directory(folder.file("real"));
    std::filesystem::create_directory_symlink(folder.file("real"), folder.file("named"));
    ASSERT_TRUE(zorv::patchrender::installWriteFolder(folder.file("named"), why)) << why;
    EXPECT_EQ(std::filesystem::canonical(folder.file("real")).string(), Vantor::Q6Z::Q6WriteFolder::get());
    ASSERT_TRUE(zorv::patchrender::installWriteFolder("", why));
    EXPECT_EQ("", Vantor::Q6Z::Q6WriteFolder::get());
}

} // namespace ZORV_TEST_FILE
