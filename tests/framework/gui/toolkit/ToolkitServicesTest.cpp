// The toolkit's services through the driver seam (a scripted driver here): repeating timers on
// the driven clock, keyboard hooks ahead of the focus view, the clipboard's text, the frame's
// cursor, and data packages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/gui/toolkit/CVSTGUITimer.h"
#include "tests/framework/gui/toolkit/ViewTestSupport.h"
#include "tests/support/gui/ScriptedToolkitDriver.h"

namespace {

using namespace zorv::gui;
using zorv::test::addTo;
using zorv::test::EventLog;
using zorv::test::RecordingView;
using zorv::test::ScriptedToolkitDriver;

// One timer runs on a clock that moves only when the test calls advance, so the fire times are
// exact. The last part uses a second timer whose callback stops it.
TEST(ToolkitTimer, FiresOncePerIntervalOfDrivenTimeAndNeverAfterStopOrDestruction) {
    ScriptedToolkitDriver driver;
    std::vector<uint64_t> fired;
    auto timer = makeOwned<CVSTGUITimer>([&](CVSTGUITimer*) { fired.push_back(driver.getMilliseconds()); }, 33, true);
    EXPECT_TRUE(timer->isRunning());
    // The callback notes the clock at each firing. Getting 33, 66 and 99 shows that the driver
    // halts the clock at each due time; a jump straight to 100 would record 100 three times.
    driver.advance(100);
    EXPECT_EQ(fired, (std::vector<uint64_t>{33, 66, 99}));
    // The clock now stands at 132, which is 4 × 33, so a tick due exactly at the end of a step
    // still fires.
    driver.advance(32);
    EXPECT_EQ(fired.size(), 4u);
    EXPECT_TRUE(timer->stop());
    // A second stop answers false because the timer is no longer running.
    EXPECT_FALSE(timer->stop());
    driver.advance(500);
    EXPECT_EQ(fired.size(), 4u);
    timer->start();
    // The clock reads 632 at the restart, and one full interval ends at 665, the last moment of
    // this step, so exactly one more tick arrives.
    driver.advance(33);
    EXPECT_EQ(fired.size(), 5u);
    timer.reset();  // destroyed while running
    // Destroying the timer must also take it off the driver's list, or a later advance would call
    // into a dead object.
    EXPECT_EQ(driver.runningTimers(), 0u);
    driver.advance(500);
    EXPECT_EQ(fired.size(), 5u);

    int count = 0;
    // The callback stops its own timer while the driver is still dispatching it. The 100 ms have
    // room for ten ticks of 10 ms, yet the count stays at 2.
    auto selfStopping = makeOwned<CVSTGUITimer>([&](CVSTGUITimer* t) {
        if (++count == 2)
            t->stop();
    }, 10, true);
    driver.advance(100);
    EXPECT_EQ(count, 2);
}

// Records the keys pressed and gives a configurable answer: -1 passes the key on, 1 consumes it.
// Key-ups use the same answer but are not recorded, so seen counts presses alone.
struct Hook : IKeyboardHook {
    int32_t answer = -1;
    std::vector<VstInt32> seen;
    int32_t onKeyDown(const VstKeyCode& code, CFrame*) override {
        seen.push_back(code.character);
        return answer;
    }
    int32_t onKeyUp(const VstKeyCode& code, CFrame*) override { return answer; }
};

TEST(FrameServices, KeyboardHooksSeeKeysBeforeTheFocusView) {
    EventLog log;
    SharedPointer<CFrame> frame(new CFrame(CRect(0, 0, 100, 100), nullptr));
    auto* view = addTo<RecordingView>(*frame, "V", CRect(0, 0, 10, 10), log);
    // The view consumes keys, so while the hook answers -1 the returned 1 can come only from the
    // view.
    view->keyResult = 1;
    frame->setFocusView(view);
    // RecordingView logs focus changes as well; clearing here leaves just the key events to
    // compare.
    log.clear();
    Hook hook;
    frame->registerKeyboardHook(&hook);
    VstKeyCode key{'a', 0, 0};
    EXPECT_EQ(frame->onKeyDown(key), 1);
    EXPECT_EQ(log, (EventLog{"V.key97"})) << "a hook answering -1 lets the key through";
    hook.answer = 1;
    // Hook and view would both return 1 here, so the result cannot tell them apart. The unchanged
    // log shows that the view was not asked.
    EXPECT_EQ(frame->onKeyDown(key), 1);
    EXPECT_EQ(frame->onKeyUp(key), 1);
    EXPECT_EQ(log, (EventLog{"V.key97"})) << "a hook answering 1 swallows the key";
    EXPECT_EQ(hook.seen, (std::vector<VstInt32>{'a', 'a'}));
    // The frame was given a plain pointer to a local object that is destroyed before the frame, so
    // the hook has to be taken out first.
    frame->unregisterKeyboardHook(&hook);
    EXPECT_EQ(frame->onKeyDown(key), 1);
    EXPECT_EQ(hook.seen.size(), 2u);
    frame->close();
}

TEST(FrameServices, ClipboardTextAndCursor) {
    ScriptedToolkitDriver driver;
    SharedPointer<CFrame> frame(new CFrame(CRect(0, 0, 100, 100), nullptr));
    // Setting the driver's string directly plays the part of another program's copy; the frame
    // wraps it in a package with one item.
    driver.clipboard = "from elsewhere";
    auto clip = frame->getClipboard();
    ASSERT_EQ(clip->getCount(), 1u);
    EXPECT_EQ(firstText(clip.get()), "from elsewhere");

    DataPackage text;
    text.addText("copied");
    text.addFilePath("/tmp/x");
    // The package holds a text and a path, and only the text in first place reaches the driver.
    frame->setClipboard(&text);
    EXPECT_EQ(driver.clipboard, "copied");
    DataPackage path;
    path.addFilePath("/tmp/x");
    frame->setClipboard(&path);
    EXPECT_EQ(driver.clipboard, "") << "the first item is no text";
    frame->setClipboard(nullptr);
    EXPECT_EQ(driver.clipboard, "");

    EXPECT_EQ(frame->getCursor(), kCursorDefault);
    frame->setCursor(kCursorWait);
    EXPECT_EQ(frame->getCursor(), kCursorWait);
    // The driver keeps cursors by frame, so the setting is looked up under this frame's pointer.
    EXPECT_EQ(driver.cursors[frame.get()], kCursorWait);
    frame->setCursor(kCursorDefault);
    EXPECT_EQ(frame->getCursor(), kCursorDefault);
    frame->close();
}

TEST(DataPackage, AnswersCountSizeTypeAndData) {
    DataPackage package;
    package.addText("hello");
    package.addFilePath("/a/b.wav");
    const uint8_t bytes[] = {1, 2, 3};
    package.addBinary(bytes, 3);
    EXPECT_EQ(package.getCount(), 3u);
    struct Case {
        uint32_t index;
        IDataPackage::Type type;
        std::string data;
    };
    for (const auto& c : {Case{0, IDataPackage::kText, "hello"}, Case{1, IDataPackage::kFilePath, "/a/b.wav"},
                          Case{2, IDataPackage::kBinary, std::string("\x01\x02\x03", 3)}}) {
        EXPECT_EQ(package.getDataType(c.index), c.type);
        EXPECT_EQ(package.getDataSize(c.index), c.data.size());
        const void* buffer = nullptr;
        IDataPackage::Type type = IDataPackage::kError;
        // getData answers the size and hands back the pointer and the type through its reference
        // parameters.
        const uint32_t size = package.getData(c.index, buffer, type);
        EXPECT_EQ(type, c.type);
        // The size has to match before memcmp reads that many bytes from both sides, hence ASSERT.
        ASSERT_EQ(size, c.data.size());
        EXPECT_EQ(std::memcmp(buffer, c.data.data(), size), 0);
    }
    // Index 3 is one past the last item. Both variables start with valid-looking values, so the
    // checks prove that a failed call overwrites them.
    const void* buffer = &package;
    IDataPackage::Type type = IDataPackage::kText;
    EXPECT_EQ(package.getData(3, buffer, type), 0u);
    EXPECT_EQ(type, IDataPackage::kError);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(package.getDataType(3), IDataPackage::kError);
    EXPECT_EQ(firstText(&package), "hello");
}

} // namespace
