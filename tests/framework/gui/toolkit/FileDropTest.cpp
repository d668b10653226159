// Files dropped on the frame's window from the desktop (Xvfb in CI; skipped without a display):
// the paths reach the view under the point as a package of file paths, down the tree to the first
// view that takes them; what the platform hands over that is no local path of something that
// exists is left out. Driven through the window's file-drop entry points, and through a real
// XDND drag made on the X server.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <filesystem>
#include <string>
#include <vector>

#include "framework/gui/toolkit/vst/AEffGUIEditor.h"
#include "framework/gui/toolkit/CFrame.h"
#include "framework/gui/toolkit/IDataPackage.h"
#include "tests/framework/gui/toolkit/TestPlugin.h"
#include "tests/framework/gui/toolkit/WindowTestSupport.h"
#include "tests/shell/X11TestWindow.h"
#include "tests/shell/XdndDrag.h"
#include "tests/support/FakeVstHost.h"
#include "tests/support/TempFolder.h"

namespace {

using namespace zorv::gui;
using zorv::test::FrameWindow;
using zorv::test::WindowEditor;
namespace x11 = zorv::test::x11;

// One drop as a view saw it: its file paths (other items as "?") and the point.
struct SeenDrop {
    std::string view;
    std::vector<std::string> paths;
    CPoint where;
};
using DropLog = std::vector<SeenDrop>;

SeenDrop seen(const std::string& name, IDataPackage* drag, const CPoint& where) {
    SeenDrop drop{name, {}, where};
    for (uint32_t i = 0; i < drag->getCount(); ++i) {
        const void* data = nullptr;
        IDataPackage::Type type = IDataPackage::kError;
        const uint32_t size = drag->getData(i, data, type);
        drop.paths.push_back(type == IDataPackage::kFilePath ? std::string(static_cast<const char*>(data), size) : "?");
    }
    return drop;
}

template <typename Base>
class Dropping : public Base {
public:
    Dropping(const std::string& name, const CRect& size, bool takes, DropLog& log)
        : Base(size),
          name(name),
          takes(takes),
          log(log) {}
    bool onDrop(IDataPackage* drag, const CPoint& where) override {
        log.push_back(seen(name, drag, where));
        return takes;
    }

private:
    std::string name;
    bool takes;
    DropLog& log;
};
using DropView = Dropping<CView>;
using DropContainer = Dropping<CViewContainer>;

// The frame of the window tests with, over its recording view: a plain container "outer" at
// (20, 20) holding a view that takes drops ("taker", its (10, 10) 100 x 50) and one that refuses
// them ("refuser", its (150, 10) 40 x 50); and a container that takes drops itself ("handler",
// (240, 20) 50 x 50) holding a view that would take them too ("inner").
class FileDrop : public FrameWindow {
protected:
    void SetUp() override {
        FrameWindow::SetUp();
        if (IsSkipped())
            return;
        editor = new WindowEditor(&plugin);
        ASSERT_TRUE(editor->open(reinterpret_cast<void*>(hostWindow.window)));
        frame = editor->getFrame();
        auto* outer = new CViewContainer(CRect(20, 20, 220, 170));
        outer->addView(new DropView("taker", CRect(10, 10, 110, 60), true, log));
        outer->addView(new DropView("refuser", CRect(150, 10, 190, 60), false, log));
        frame->addView(outer);
        auto* handler = new DropContainer("handler", CRect(240, 20, 290, 70), true, log);
        handler->addView(new DropView("inner", CRect(0, 0, 50, 50), true, log));
        frame->addView(handler);
        pump();
        window = dynamic_cast<juce::FileDragAndDropTarget*>(frame->getWindowComponent());
        ASSERT_NE(window, nullptr) << "the frame's window takes no file drops";
        file = folder.write("kit/a.wav", "RIFF");
        kit = folder.file("kit");
    }
    void TearDown() override {
        if (editor != nullptr)
            editor->close(); // the plug-in deletes its editor
        FrameWindow::TearDown();
    }

    zorv::test::FakeVstHost host;
    zorv::test::EditedPlugin plugin;
    WindowEditor* editor = nullptr;
    CFrame* frame = nullptr;
    juce::FileDragAndDropTarget* window = nullptr;
    DropLog log;
    zorv::test::TempFolder folder;
    std::string file, kit;
};

TEST_F(FileDrop, PathsReachTheFirstViewDownTheTreeThatTakesThem) {
    // Only absolute paths of things that exist go on, as dropped.
    const std::string link = folder.file("link.wav");
    std::filesystem::create_symlink(folder.file("gone.wav"), link);
    const juce::StringArray dropped{file.c_str(), "http://host/b.wav",    "relative/c.wav", "/no/such/d.wav",
                                    kit.c_str(),  (file + "\nx").c_str(), link.c_str()};
    EXPECT_TRUE(window->isInterestedInFileDrag(dropped));
    EXPECT_FALSE(window->isInterestedInFileDrag({"http://host/b.wav", "relative/c.wav", "/no/such/d.wav"}));

    window->filesDropped(dropped, 40, 35);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].view, "taker");
    EXPECT_EQ(log[0].paths, (std::vector<std::string>{file, kit, link}));
    EXPECT_EQ(log[0].where, CPoint(20, 15)) << "in the coordinates of the view's parent";

    struct Case {
        int x, y;
        std::vector<std::string> offered; // the views offered the drop, in order
    };
    for (const Case& c : {Case{175, 40, {"refuser"}}, // refused: nobody else is asked
                          Case{250, 30, {"handler"}}, // the container takes it before its child
                          Case{30, 180, {}},          // the recording view under the point refuses
                          Case{10, 10, {}}}) {        // outside every drop view
        log.clear();
        window->filesDropped({file.c_str()}, c.x, c.y);
        std::vector<std::string> offered;
        for (const SeenDrop& drop : log)
            offered.push_back(drop.view);
        EXPECT_EQ(offered, c.offered) << c.x << ", " << c.y;
    }

    // Nothing usable, or a modal view shown: no view is offered anything.
    log.clear();
    window->filesDropped({"relative/c.wav"}, 40, 35);
    auto* modal = new CView(CRect(0, 0, 10, 10));
    frame->addView(modal);
    frame->setModalView(modal);
    window->filesDropped({file.c_str()}, 40, 35);
    EXPECT_TRUE(log.empty());
    frame->setModalView(nullptr);
}

TEST_F(FileDrop, ARealXdndDragDropsItsFilesOnTheViewUnderThePoint) {
    const auto frameWindow = reinterpret_cast<unsigned long>(frame->getPlatformWindow());
    int rootX = 0, rootY = 0;
    ASSERT_TRUE(x11::rootPointOf(frameWindow, 40, 35, rootX, rootY));
    // A file manager's list: URLs, one a line, ended by CR LF; spaces escaped.
    const std::string spaced = folder.write("kit/my sample.wav", "RIFF");
    const std::string uriList = "file://" + file + "\r\nfile://" + folder.file("kit/my%20sample.wav") + "\r\n";
    const x11::XdndOutcome outcome = x11::dragUriListOnto(frameWindow, rootX, rootY, uriList, [] { pump(20); });
    EXPECT_TRUE(outcome.accepted);
    EXPECT_TRUE(outcome.dataRequested);
    EXPECT_TRUE(outcome.finished);
    // The toolkit hands the drop over from the message loop once the drag has finished.
    for (int i = 0; i < 50 && log.empty(); ++i)
        pump(20);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].view, "taker");
    EXPECT_EQ(log[0].paths, (std::vector<std::string>{file, spaced}));
    EXPECT_EQ(log[0].where, CPoint(20, 15));
}

} // namespace
