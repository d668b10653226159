/*
 * Checks who records and answers alerts when no dialog is shown, how answers and texts are fitted
 * to limits, and where the data folder is placed. A scoped capture or witness takes over alerts
 * for its lifetime and then gives way to what was there before, so nesting decides who sees an
 * alert. Without one, alerts go to a shared record that takeRecordedAlerts empties, and tests that
 * count it drain it first.
 */
#include <gtest/gtest.h>

#include <thread>

#include "framework/core/Alerts.h"
#include "framework/core/Platform.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Halvern;

TEST(Alerts, CaptureRecordsAndAnswers) {
    ScopedAlertCapture capture;
    // A capture answers 0 unless told otherwise, and messageBox returns true only for a cancel.
    EXPECT_FALSE(messageBox("Dravik Engine", "missing file"));
    capture.setAnswer(1);
    EXPECT_TRUE(messageBox("Title", "Text", 1, true));
    // Without a Cancel button an answer of 1 is not a cancel.
    EXPECT_FALSE(messageBox("Title", "Text", 1, false));
    ASSERT_EQ(capture.count(), 3u);
    EXPECT_EQ(capture.alerts()[0].title, "Dravik Engine");
    EXPECT_EQ(capture.alerts()[0].message, "missing file");
    EXPECT_TRUE(capture.alerts()[1].withCancel);
}

TEST(Alerts, ShowAlertClampsAnswerToButtons) {
    ScopedAlertCapture capture(2);
    EXPECT_EQ(showAlert("T", "M", 1, {"Yes", "No", "Maybe"}), 2);
    // Two buttons have the indexes 0 and 1, so an answer of 2 is out of range and becomes 0, not
    // the nearest button.
    EXPECT_EQ(showAlert("T", "M", 1, {"Yes", "No"}), 0);
    // An empty button list turns into a single "OK", and the level 7 is recorded as 0.
    EXPECT_EQ(showAlert("T", "M", 7, {}), 0);
    const auto alerts = capture.alerts();
    ASSERT_EQ(alerts.size(), 3u);
    EXPECT_EQ(alerts[2].level, 0);
    EXPECT_EQ(alerts[2].buttons, std::vector<std::string>{"OK"});
}

TEST(Alerts, DefaultHookRecordsWithoutBlocking) {
    takeRecordedAlerts();
    // The default answer is shared by later alerts too, so it is set back to 0 right after use.
    setDefaultAlertAnswer(1);
    EXPECT_TRUE(messageBox("Error", "data folder missing", 0, true));
    setDefaultAlertAnswer(0);
    const auto recorded = takeRecordedAlerts();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].title, "Error");
    EXPECT_TRUE(takeRecordedAlerts().empty());
}

TEST(Platform, DataFolderFollowsXdgDataHome) {
    {
        // The trailing slash is dropped, so joining the product folders gives no double slash.
        zorv::test::ScopedEnv env("XDG_DATA_HOME", "/tmp/xdg-test/");
        EXPECT_EQ(applicationSupportFolder(), "/tmp/xdg-test");
        EXPECT_EQ(productDataFolder("Brannoway", "Zorv Synth"), "/tmp/xdg-test/Brannoway/Zorv Synth");
    }
    {
        // A relative XDG_DATA_HOME does not count, and the folder falls back to .local/share under
        // HOME.
        zorv::test::ScopedEnv env("XDG_DATA_HOME", "relative/ignored");
        zorv::test::ScopedEnv home("HOME", "/home/someone");
        EXPECT_EQ(applicationSupportFolder(), "/home/someone/.local/share");
    }
}

TEST(Alerts, TextsThatQuoteTheirInputAreCutToAReadableLength) {
    ScopedAlertCapture capture;
    // A 2 MB message, and one whose cut would fall inside a UTF-8 character.
    messageBox("Error loading parameters.json", "bad entry: " + std::string(2 << 20, 'x'));
    // The letters fill all but one byte of the limit and the next character takes two bytes. A cut
    // exactly at the limit would keep half of it, so the cut moves back one byte, before the
    // character.
    const std::string accents = std::string(kMaxAlertMessageBytes - 1, 'a') + "\xC3\xA9tude";
    showAlert(std::string(5000, 'T'), accents, 0, {"OK"});
    messageBox("Short", "left whole");
    const auto alerts = capture.alerts();
    ASSERT_EQ(alerts.size(), 3u);
    // The limit covers the kept text only; the three dots come on top of it.
    EXPECT_EQ(alerts[0].message.size(), kMaxAlertMessageBytes + 3);
    EXPECT_EQ(alerts[0].message.substr(0, 11), "bad entry: ");
    EXPECT_EQ(alerts[0].message.substr(alerts[0].message.size() - 3), "...");
    EXPECT_EQ(alerts[1].message, std::string(kMaxAlertMessageBytes - 1, 'a') + "...");
    EXPECT_EQ(alerts[1].title.size(), kMaxAlertTitleBytes + 3);
    EXPECT_EQ(alerts[2].message, "left whole");
}

TEST(Alerts, AWitnessNotesThisThreadsAlertsAndPassesEveryAlertOn) {
    // Passed on to the hook installed before it.
    {
        ScopedAlertCapture outer(1);
        {
            ScopedAlertWitness witness;
            EXPECT_TRUE(messageBox("Dravik Engine", "Folder /x is missing", 0, true)) << "the outer hook answers";
            // The thread is joined before anything is counted, so its alert has certainly been
            // handled by then. The outer capture gets it as well, which makes its count 2.
            std::thread other([] { messageBox("Other", "from another thread"); });
            other.join();
            const auto noted = witness.alerts();
            ASSERT_EQ(noted.size(), 1u) << "another thread's alert is not noted";
            EXPECT_EQ(noted[0].message, "Folder /x is missing");
        }
        EXPECT_EQ(outer.count(), 2u);
        messageBox("After", "the witness is gone");
        EXPECT_EQ(outer.count(), 3u) << "the outer hook is back";
    }
    // Without a hook before it: the default handling records and answers.
    takeRecordedAlerts();
    {
        ScopedAlertWitness witness;
        // With no outer hook the witness still notes the alert, and the shared record receives it
        // once, not twice.
        showAlert("Title", "text", 0, {"OK", "Other"});
        EXPECT_EQ(witness.alerts().size(), 1u);
    }
    const auto recorded = takeRecordedAlerts();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].message, "text");
}

} // namespace ZORV_TEST_FILE
