// Resolving the skin folder: folders as they are, nothing for missing paths and other files,
// zipped skins unpacked once into a private folder with every entry confined to it, and the
// folders removed by the cleanup list.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "framework/core/Alerts.h"
#include "framework/core/Cleanup.h"
#include "framework/gui/GuiProperties.h"
#include "framework/gui/SkinArchive.h"
#include "framework/gui/SkinReader.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using Halvern::CColor;
using Halvern::GuiProperties;

// An ASSERT in here returns from this helper only: the test is marked as failed, but its caller
// goes on with the next entry.
void addEntry(zip_t* archive, const std::string& name, const std::string& text, bool symlink = false) {
    // The archive reads the bytes at its close: it gets a copy of its own to free.
    void* copy = std::malloc(text.size() + 1);
    // The terminator is copied too but stays out of the entry, whose length is text.size(). The
    // extra byte also keeps the allocation from being empty when the text is.
    std::memcpy(copy, text.c_str(), text.size() + 1);
    // The last argument, 1, hands the buffer to libzip, which releases it with free; that is why
    // it comes from malloc and not from new.
    zip_source_t* source = zip_source_buffer(archive, copy, text.size(), 1);
    ASSERT_NE(source, nullptr);
    // Once the add succeeds the archive owns the source, so nothing here frees it.
    const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(index, 0) << name;
    // Unix keeps the file mode in the upper 16 bits of the external attributes, hence the shift.
    // An entry marked as a link holds its target as its text.
    if (symlink)
        zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777u) << 16);
}

class SkinArchiveTest : public ::testing::Test {
protected:
    // Runs before temp is destroyed, and also after a failed assertion, so an unpacked folder does
    // not outlive its test. The lookup may give null, in which case there is nothing to clean up.
    void TearDown() override {
        if (auto* archives = Halvern::existingSingleton<Halvern::SkinArchive>())
            Halvern::IExecutionner::cleanup(archives);
    }
    zorv::test::TempFolder temp;
};

TEST_F(SkinArchiveTest, FoldersMissingPathsAndOtherFiles) {
    // A folder comes back exactly as it was given; the cases below share the empty string as their
    // answer, so a caller needs one check only.
    EXPECT_EQ(GuiProperties::resolveSkinFolder(temp.path()), temp.path());
    EXPECT_EQ(GuiProperties::resolveSkinFolder(temp.file("missing.zip")), "");
    EXPECT_EQ(GuiProperties::resolveSkinFolder(temp.write("skin.txt", "x")), "");
    // The name alone does not make an archive: content that cannot be opened as a zip gives the
    // same empty result as a missing path.
    EXPECT_EQ(GuiProperties::resolveSkinFolder(temp.write("damaged.zip", "not a zip")), "");
}

TEST_F(SkinArchiveTest, UnpacksOnceIntoAPrivateFolderAndConfinesEntries) {
    // Built from the temporary folder's own name, so that a file left by another run is not
    // mistaken for an escaped entry.
    const std::string unique = "zorv-escape-" + fs::path(temp.path()).filename().string();
    const std::string archivePath = temp.file("skin.zip");
    const std::string colours = "RED=#FF0000\n", style = "Knob.color=red\n", escape = "planted";
    {
        int error = 0;
        // Truncating starts from an empty archive even if the file exists.
        zip_t* archive = zip_open(archivePath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_NE(archive, nullptr);
        addEntry(archive, "colors.properties", colours);
        addEntry(archive, "styles/knob.properties", style);
        zip_dir_add(archive, "empty/", ZIP_FL_ENC_UTF_8);
        addEntry(archive, "../" + unique, escape);
        // Enters "styles" and climbs two levels, which ends beside the unpacked folder just as the
        // entry before it would; a check of the first path part alone would miss it.
        addEntry(archive, "styles/../../" + unique + "-2", escape);
        addEntry(archive, "/tmp/" + unique + "-3", escape);
        addEntry(archive, "link", "/etc", true);
        // libzip writes the file at the close, so the archive has to be closed before it is
        // resolved.
        ASSERT_EQ(zip_close(archive), 0);
    }
    const std::string folder = GuiProperties::resolveSkinFolder(archivePath);
    ASSERT_FALSE(folder.empty());
    // Read, write and search for the owner and nothing for group or others. The mask drops the
    // set-id and sticky bits from the comparison.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(fs::is_regular_file(folder + "/colors.properties"));
    EXPECT_TRUE(fs::is_regular_file(folder + "/styles/knob.properties"));
    EXPECT_FALSE(fs::exists(folder + "/link"));
    // The parent of the unpacked folder is where the two entries with ".." would land if they were
    // followed.
    const fs::path outside = fs::path(folder).parent_path();
    for (const char* suffix : {"", "-2", "-3"})
        EXPECT_FALSE(fs::exists(outside / (unique + suffix))) << suffix;

    EXPECT_EQ(GuiProperties::resolveSkinFolder(archivePath), folder);  // once per archive

    GuiProperties::setSkinFolder(folder);
    {
        GuiProperties sheet;
        // Reads through both unpacked files: knob.properties gives "red", which colors.properties
        // defines as #FF0000. The block ends the sheet's life before its folder is removed.
        EXPECT_EQ(sheet.getColor("Knob", "color", CColor()), CColor(255, 0, 0, 255));
    }
    Halvern::IExecutionner::cleanup(Halvern::existingSingleton<Halvern::SkinArchive>());
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(SkinArchiveTest, EntriesBeyondTheSkinsLimitsAreLeftOut) {
    // A few KiB of archive that would inflate past a skin file's limit.
    const std::string archivePath = temp.file("bomb.zip");
    {
        int error = 0;
        zip_t* archive = zip_open(archivePath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_NE(archive, nullptr);
        addEntry(archive, "colors.properties", "RED=#FF0000\n");
        // One byte over the limit once inflated, yet the run of zeros compresses to very little.
        addEntry(archive, "bomb.png", std::string(Halvern::kMaxSkinFileBytes + 1, '\0'));
        addEntry(archive, "styles/knob.properties", "Knob.color=red\n");
        ASSERT_EQ(zip_close(archive), 0);
    }
    // Shows that the archive itself is small, under 1 MiB, so the refusal below can only come from
    // the size of the entry.
    ASSERT_LT(fs::file_size(archivePath), 1u << 20);
    // Has to exist before the archive is resolved, as the alert is raised during the unpacking.
    Halvern::ScopedAlertCapture alerts;
    const std::string folder = GuiProperties::resolveSkinFolder(archivePath);
    ASSERT_FALSE(folder.empty());
    EXPECT_FALSE(fs::exists(folder + "/bomb.png"));
    EXPECT_TRUE(fs::is_regular_file(folder + "/colors.properties"));
    EXPECT_TRUE(fs::is_regular_file(folder + "/styles/knob.properties")) << "the entries after it are unpacked";
    // One entry is refused and one alert results; the two good entries raise none.
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_EQ(alerts.alerts()[0].message, "The skin is damaged: " + archivePath +
                                              ": bomb.png is larger than a skin file may be; it is left out.");
}

} // namespace
