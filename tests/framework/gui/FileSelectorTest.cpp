// File selector through the scripted dialog driver: open, save and folder dialogs with their
// filters, the initial path, the mouse released before the dialog, the records made from
// pairs, and declaring file types that keeps failing.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "framework/core/Alerts.h"
#include "framework/gui/FileSelector.h"
#include "framework/gui/toolkit/CFrame.h"
#include "tests/framework/gui/toolkit/ViewTestSupport.h"
#include "tests/support/gui/ScriptedToolkitDriver.h"

namespace {

using Halvern::FileSelector;
using zorv::gui::CNewFileSelector;
using zorv::gui::CRect;
using Paths = std::vector<std::string>;

// Runs file selectors without a real dialog: a test queues the paths to be chosen in the driver's
// fileAnswers, calls run, and then reads selectedPaths and the request that the driver recorded in
// shownDialogs. An answer has to be queued before the run that uses it. The frame is the parent of
// the selectors and receives the mouse events.
class FileSelectorRuns : public ::testing::Test {
protected:
    void TearDown() override { frame->close(); }
    // Declared before the frame, so the driver exists when the frame is built and is still there
    // when the frame goes.
    zorv::test::ScriptedToolkitDriver driver;
    zorv::gui::SharedPointer<zorv::gui::CFrame> frame{new zorv::gui::CFrame(CRect(0, 0, 100, 100), nullptr)};
};

// Opening keeps the paths whose extension was declared, so a.WAV stays and b.aiff goes. Saving
// drops nothing but appends the first declared extension where no declared one is present:
// take1.txt becomes take1.txt.wav. Without declared types an open dialog keeps nothing, and
// folders pass unfiltered.
TEST_F(FileSelectorRuns, FiltersByTypeIgnoringCase) {
    const struct {
        int32_t style;
        bool withTypes;
        Paths chosen;
        Paths kept;
    } cases[] = {
        {CNewFileSelector::kSelectFile, true, {"/x/a.WAV", "/x/b.aiff", "/x/c.flac", "/x/noext"}, {"/x/a.WAV", "/x/c.flac"}},
        {CNewFileSelector::kSelectSaveFile, true, {"/x/take1", "/x/take1.txt", "/x/take2.wav"},
         {"/x/take1.wav", "/x/take1.txt.wav", "/x/take2.wav"}},
        {CNewFileSelector::kSelectFile, false, {"/x/a.wav"}, {}},
        {CNewFileSelector::kSelectDirectory, true, {"/x/folder", "/x/folder.d"}, {"/x/folder", "/x/folder.d"}},
    };
    for (const auto& c : cases) {
        FileSelector selector(frame.get(), c.style, std::vector<VstFileType*>{}, true);
        if (c.withTypes) {
            selector.addFileType(".wav", "Wave");
            selector.addFileType(".flac", "FLAC");
        }
        driver.fileAnswers.push_back(c.chosen);
        // True means that the dialog was answered with a path, not that a path survived the
        // filter: the third case keeps none and still succeeds.
        EXPECT_TRUE(selector.run("Choose", "")) << c.style;
        EXPECT_EQ(selector.selectedPaths, c.kept) << c.style;
    }
    ASSERT_EQ(driver.shownDialogs.size(), 4u);
    // The first type added supplies the default extension, without its dot.
    EXPECT_EQ(driver.shownDialogs[0].defaultExtension, "wav");
    EXPECT_EQ(driver.shownDialogs[0].extensions.size(), 1u);
    EXPECT_TRUE(driver.shownDialogs[0].multiple);
    EXPECT_EQ(driver.shownDialogs[0].title, "Choose");
}

// An empty answer plays the part of a cancelled dialog.
TEST_F(FileSelectorRuns, NothingChosenAnswersFalse) {
    FileSelector selector(frame.get(), CNewFileSelector::kSelectFile, ".wav", "Wave", false);
    driver.fileAnswers.push_back({});
    EXPECT_FALSE(selector.run("t", "/a/b/"));
    EXPECT_TRUE(selector.selectedPaths.empty());
}

// The path is split at its last slash. A path that ends in a slash is all folder and keeps that
// slash, while "/a/b/c.wav" gives "/a/b" without one.
TEST_F(FileSelectorRuns, InitialPathGivesFolderAndName) {
    const struct {
        const char* path;
        const char* folder;
        const char* name;
    } cases[] = {{"/a/b/c.wav", "/a/b", "c.wav"}, {"/a/b/", "/a/b/", ""},
                 // A name at the root starts in the root; a bare name in no folder.
                 {"/c.wav", "/", "c.wav"}, {"c.wav", "", "c.wav"}, {"", "", ""}};
    for (const auto& c : cases) {
        FileSelector selector(frame.get(), CNewFileSelector::kSelectSaveFile, ".wav", "Wave", false);
        driver.fileAnswers.push_back({});
        selector.run("t", c.path);
        EXPECT_EQ(driver.shownDialogs.back().initialDirectory, c.folder) << c.path;
        EXPECT_EQ(driver.shownDialogs.back().defaultSaveName, c.name) << c.path;
    }
}

// The extension is cut to seven characters after the dot, so ".aiffextra" is known as "aiffext".
// The comparison ignores case and needs a dot in the name.
TEST_F(FileSelectorRuns, RecordFromAPair) {
    FileSelector selector(frame.get(), CNewFileSelector::kSelectFile, ".aiffextra", std::string(200, 'd'), false);
    EXPECT_TRUE(selector.hasKnownExtension("x.AIFFEXT"));
    EXPECT_FALSE(selector.hasKnownExtension("x.aiffextra")) << "seven characters kept";
    EXPECT_FALSE(selector.hasKnownExtension("aiffext"));
}

// The release comes from the selector's constructor: run is not called here, and no dialog has
// been shown when the view gets its mouse-up at the point of the press.
TEST_F(FileSelectorRuns, HeldButtonIsReleasedOnTheFrameFirst) {
    zorv::test::EventLog log;
    frame->addView(new zorv::test::RecordingView("V", CRect(0, 0, 50, 50), log));
    zorv::gui::CPoint where(10, 10);
    frame->onMouseDown(where, zorv::gui::kLButton);
    FileSelector selector(frame.get(), CNewFileSelector::kSelectFile, ".wav", "Wave", false);
    // Stops the test before log[1] is read from a log that is too short.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[1], "V.up(10,10)");
    EXPECT_TRUE(driver.shownDialogs.empty());
}

// Throws while the file types are being declared, until the set number of failures is used up, and
// then lets the base class do the work.
class FailingTypes : public FileSelector {
public:
    using FileSelector::FileSelector;
    int attempts = 0;
    // Far more than the tries run makes, so by default the failure lasts.
    int failures = 1000;

protected:
    void declareFileTypes(CNewFileSelector& platform) override {
        // The count is raised before the comparison: with failures at 1, the first call throws and
        // the second goes through.
        if (++attempts <= failures)
            throw std::runtime_error("no types");
        FileSelector::declareFileTypes(platform);
    }
};

TEST_F(FileSelectorRuns, LastingFailureGivesUpAfterThreeTries) {
    Halvern::ScopedAlertCapture alerts(0);  // OK: retry
    FailingTypes selector(frame.get(), CNewFileSelector::kSelectFile, ".wav", "Wave", false);
    EXPECT_FALSE(selector.run("t", ""));
    EXPECT_EQ(selector.attempts, 3);
    // The third failure is shown as well, although its OK leads to no further try.
    ASSERT_EQ(alerts.count(), 3u);
    EXPECT_EQ(alerts.alerts()[0].title, "Error opening file selector");
    EXPECT_EQ(alerts.alerts()[0].message, "An error occured while opening a file selector. Retry ?");
    EXPECT_EQ(alerts.alerts()[0].level, 1);
    EXPECT_TRUE(alerts.alerts()[0].withCancel);
    // The types are declared before the dialog is shown, so a failure there leaves nothing
    // recorded.
    EXPECT_TRUE(driver.shownDialogs.empty());

    // One failure and one OK: the second attempt reaches the dialog and takes the queued answer.
    FailingTypes once(frame.get(), CNewFileSelector::kSelectFile, ".wav", "Wave", false);
    once.failures = 1;
    driver.fileAnswers.push_back({"/a.wav"});
    EXPECT_TRUE(once.run("t", ""));
    EXPECT_EQ(once.attempts, 2);
    EXPECT_EQ(once.selectedPaths, Paths{"/a.wav"});

    alerts.setAnswer(1);  // Cancel
    FailingTypes cancelled(frame.get(), CNewFileSelector::kSelectFile, ".wav", "Wave", false);
    EXPECT_FALSE(cancelled.run("t", ""));
    // Cancel ends the run after the first failure, with two tries unused.
    EXPECT_EQ(cancelled.attempts, 1);
}

} // namespace
