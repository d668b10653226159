// The VST 2.4 editor binding without a window: the editor becomes the plug-in's editor, hands
// out its rectangle, opens and closes its frame, gives the frame idle time, asks the host to size
// its window before the frame changes size, and brackets edits at the plug-in and the host.
#include <gtest/gtest.h>

#include <vector>

#include "framework/core/vst/AudioEffectX.h"
#include "framework/gui/toolkit/vst/AEffGUIEditor.h"
#include "tests/framework/gui/toolkit/ViewTestSupport.h"
#include "tests/framework/gui/toolkit/TestPlugin.h"
#include "tests/support/FakeVstHost.h"

namespace {

using namespace zorv::gui;
using zorv::test::EditedPlugin;
using zorv::test::EventLog;
using zorv::test::FakeVstHost;
using zorv::test::RecordingView;

// An editor with a frame and one recording view. It never opens the frame in the window it is
// given, which is why these tests need no display and can pass any pointer as the window.
class TestEditor : public AEffGUIEditor {
public:
    explicit TestEditor(AudioEffect* effect) : AEffGUIEditor(effect) {
        rect.right = 320;
        rect.bottom = 240;
    }
    bool open(void* window) override {
        AEffGUIEditor::open(window);
        frame = new CFrame(CRect(0, 0, rect.right, rect.bottom), this);
        view = new RecordingView("V", CRect(0, 0, 10, 10), log);
        // The view asks for idle time, so the editor's idle calls show up in the log.
        view->setWantsIdle(true);
        frame->addView(view);
        return true;
    }
    EventLog log;
    RecordingView* view = nullptr;
};

TEST(AEffGUIEditor, IsThePluginsEditorAndHandsOutItsRect) {
    FakeVstHost host;
    EditedPlugin plugin;
    auto* editor = new TestEditor(&plugin);  // the plug-in owns and deletes it
    EXPECT_EQ(plugin.getEditor(), editor);
    EXPECT_NE(plugin.getAeffect()->flags & effFlagsHasEditor, 0);
    ERect* rect = nullptr;
    // getRect points the caller at a rectangle instead of filling one in, hence the pointer to a
    // pointer. A null argument is refused with false.
    ASSERT_TRUE(editor->getRect(&rect));
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right, 320);
    EXPECT_EQ(rect->bottom, 240);
    EXPECT_FALSE(editor->getRect(nullptr));
}

TEST(AEffGUIEditor, OpensClosesAndIdlesItsFrame) {
    FakeVstHost host;
    EditedPlugin plugin;
    auto* editor = new TestEditor(&plugin);
    editor->idle();  // no frame yet: nothing happens
    // Only the address matters: it serves as a recognisable window handle.
    int hostWindow = 0;
    ASSERT_TRUE(editor->open(&hostWindow));
    EXPECT_TRUE(editor->isOpen());
    EXPECT_EQ(editor->getSystemWindow(), &hostWindow);
    ASSERT_NE(editor->getFrame(), nullptr);
    EXPECT_EQ(editor->getFrame()->getEditor(), editor);
    editor->idle();
    editor->idle();
    // Two entries for the two calls after opening; the idle before open had no view to reach.
    EXPECT_EQ(editor->log, (EventLog{"V.idle", "V.idle"}));

    VstKeyCode key{'k', 0, 0};
    editor->view->keyResult = 1;
    // A key counts as used only if a focus view takes it, so the view needs both the focus and the
    // answer 1.
    editor->getFrame()->setFocusView(editor->view);
    EXPECT_TRUE(editor->onKeyDown(key));
    EXPECT_TRUE(editor->setKnobMode(kLinearMode));
    EXPECT_EQ(editor->getKnobMode(), kLinearMode);

    // Closing drops the frame, so editor->view must not be used afterwards. Idle and keys may
    // still arrive and must do nothing; the key answers false.
    editor->close();
    EXPECT_FALSE(editor->isOpen());
    EXPECT_EQ(editor->getFrame(), nullptr);
    editor->idle();
    EXPECT_FALSE(editor->onKeyDown(key));
}

TEST(AEffGUIEditor, AsksTheHostToSizeItsWindowWhenTheHostCan) {
    for (const VstIntPtr canDo : {1, 0}) {
        FakeVstHost host;
        // The host's answer to this question decides whether the editor asks it to resize. The
        // frame changes size in both runs.
        host.canDoAnswers["sizeWindow"] = canDo;
        EditedPlugin plugin;
        auto* editor = new TestEditor(&plugin);
        int hostWindow = 0;
        ASSERT_TRUE(editor->open(&hostWindow));
        // Forgets what opening sent, so only the calls made by setSize are counted.
        host.clear();
        EXPECT_TRUE(editor->getFrame()->setSize(400, 300));
        EXPECT_EQ(editor->getFrame()->getViewSize(), CRect(0, 0, 400, 300));
        const auto calls = host.callsOf(audioMasterSizeWindow);
        ASSERT_EQ(calls.size(), canDo == 1 ? 1u : 0u);
        if (canDo == 1) {
            // The width travels in the index and the height in the value.
            EXPECT_EQ(calls[0].index, 400);
            EXPECT_EQ(calls[0].value, 300);
        }
        host.clear();
        EXPECT_TRUE(editor->getFrame()->setSize(400, 300));
        EXPECT_EQ(host.count(audioMasterSizeWindow), 0u) << "the same size asks nothing";
        // A direct call answers true with either host, so a host that cannot size windows does not
        // block the change.
        EXPECT_TRUE(editor->beforeSizeChange(CRect(0, 0, 1, 1), CRect(0, 0, 2, 2)));
        editor->close();
    }
}

TEST(AEffGUIEditor, EditsReachThePluginAndTheHost) {
    FakeVstHost host;
    EditedPlugin plugin;
    auto* editor = new TestEditor(&plugin);
    int hostWindow = 0;
    ASSERT_TRUE(editor->open(&hostWindow));
    // The calls go through the interface the frame uses, the same way as edits coming from the
    // frame.
    VSTGUIEditorInterface* asFrameSees = editor->getFrame()->getEditor();
    asFrameSees->beginEdit(3);
    asFrameSees->endEdit(3);
    // The plug-in lists the begin of edit 3 as 3 and its end as -4, so this checks the order as
    // well.
    EXPECT_EQ(plugin.edits, (std::vector<VstInt32>{3, -4}));
    // The host must hear of the edit too: one begin and one end, both carrying the same index.
    const auto begins = host.callsOf(audioMasterBeginEdit);
    const auto ends = host.callsOf(audioMasterEndEdit);
    ASSERT_EQ(begins.size(), 1u);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(begins[0].index, 3);
    EXPECT_EQ(ends[0].index, 3);
    editor->close();
}

} // namespace
