#pragma once
// What the shell's editor tests on the X display share: a fixture that skips without a display
// (scripts/test.sh runs them under Xvfb) and fails on X errors, and a bounded wait on the
// message loop.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <functional>

#include "engine/script/EngineVst.h"
#include "shell/DVKVSTPluginInstance.h"
#include "shell/EmbeddedEditorView.h"
#include "tests/shell/X11TestWindow.h"
#include "tools/testhost/HostSession.h"

namespace zorv::test {

// The engine behind a product adapter (null when the adapter runs another effect).
inline Dvk::EngineVst* engineOf(juce_host::DVKVSTPluginInstance& adapter) {
    return dynamic_cast<Dvk::EngineVst*>(static_cast<AudioEffect*>(adapter.getEffect()->object));
}

class ShellDisplayTest : public ::testing::Test {
protected:
    // Skips without a display; counts X errors from here on.
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs an X display (DISPLAY is not set; run under xvfb-run)";
        if (!juce_host::EmbeddedEditorView::hasNativeDisplay())
            GTEST_SKIP() << "needs an X display (cannot connect to DISPLAY)";
        countXErrorsFromNow();
    }
    // Expects no X error since the count began (a subclass closes its windows first).
    void TearDown() override {
        if (!IsSkipped()) {
            EXPECT_EQ(x11::unexpectedErrorCount(), errorsBefore) << "X errors";
        }
    }
    // Leaves the X errors so far out of the check (those of a set-up that is not under test).
    void countXErrorsFromNow() { errorsBefore = x11::unexpectedErrorCount(); }

    // Pumps the message loop until `done` holds (at most about `seconds`).
    static bool pumpUntil(const std::function<bool()>& done, double seconds = 5.0) {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
        while (juce::Time::getMillisecondCounterHiRes() < deadline) {
            if (done())
                return true;
            testhost::HostSession::pumpMessages(20);
        }
        return done();
    }

private:
    int errorsBefore = 0;
};

} // namespace zorv::test
