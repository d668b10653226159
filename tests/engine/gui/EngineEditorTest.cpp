// The engine's editor: the shell's size from the description, the engine owning it, the empty
// front-end editor of an engine without its project and, when given, the notice of an inert
// engine that fills the frame over it, drawn, following the frame's size, and made again at
// re-open.
// Headless: the frame is rendered off-screen; on a display it opens in a real child window.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/gui/EditorAlertView.h"
#include "engine/gui/EngineEditor.h"
#include "engine/gui/EngineNoticeView.h"
#include "engine/gui/frontend/FrontEndEditor.h"
#include "engine/script/EngineVst.h"
#include "framework/core/Alerts.h"
#include "framework/core/ParametersDescription.h"
#include "framework/core/PluginDescription.h"
#include "framework/gui/GuiProperties.h"
#include "framework/gui/toolkit/CFrame.h"
#include "framework/gui/toolkit/COffscreenContext.h"
#include "tests/shell/X11TestWindow.h"
#include "tests/support/FakeVstHost.h"
#include "tests/support/TempFolder.h"

namespace {

using Dvk::EngineEditor;
using Dvk::EngineNoticeView;
using zorv::gui::CColor;
using zorv::gui::CRect;

class TestEngine final : public Dvk::EngineVst {
public:
    TestEngine(std::string folder, Halvern::PluginDescription* description, Halvern::ParametersDescription* parameters)
        : Dvk::EngineVst(zorv::test::FakeVstHost::callback(), description, parameters), folder(std::move(folder)) {}
    std::string getDataFolder() override { return folder; }
    std::string getDataFilePath() override { return folder + "data.dvkz"; }

private:
    std::string folder;
};

class EngineEditorTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (engine != nullptr)
            engine->dispatcher(effClose, 0, 0, nullptr, 0.0f);  // deletes the engine and its editor
    }

    // An engine of the described name (none: inert) with its editor.
    EngineEditor* build(const std::string& name) {
        description = std::make_unique<Halvern::JsonPluginDescription>(
            "{\"name\": \"" + name +
            "\", \"editorWidth\": 400, \"editorHeight\": 240, \"editorMinWidth\": 300, \"editorMinHeight\": 200}");
        engine = new TestEngine(folder.path() + "/", description.get(), &parameters);
        engine->setVersionText("9.8.7");
        return new EngineEditor(engine);
    }
    void* hostWindow() { return host.handle(); }

    // The frame drawn off-screen.
    static juce::Image render(zorv::gui::CFrame* frame) {
        const auto width = static_cast<int>(frame->getWidth());
        const auto height = static_cast<int>(frame->getHeight());
        auto context = zorv::gui::COffscreenContext::create(frame, width, height);
        frame->render(context.get(), CRect(0, 0, width, height));
        context->endDraw();
        return context->getBitmap()->getImage().createCopy();
    }
    static bool sameColour(const juce::Colour& shown, const CColor& expected) {
        return shown.getRed() == expected.red && shown.getGreen() == expected.green && shown.getBlue() == expected.blue;
    }
    // Pixels of the row that differ from the background (text drawn there).
    static int inkInRow(const juce::Image& image, int y) {
        int ink = 0;
        for (int x = 0; x < image.getWidth(); ++x)
            ink += sameColour(image.getPixelAt(x, y), EngineNoticeView::kBackground) ? 0 : 1;
        return ink;
    }

    zorv::test::TempFolder folder{"zorv-engine-editor"};
    Halvern::ScopedAlertCapture alerts;
    std::unique_ptr<Halvern::JsonPluginDescription> description;
    Halvern::JsonParametersDescription parameters;
    TestEngine* engine = nullptr;
    zorv::test::x11::HiddenEditorParent host;
};

TEST_F(EngineEditorTest, IsTheEnginesEditorAtTheDescribedSize) {
    EngineEditor* editor = build("Test Synth");
    EXPECT_EQ(engine->getEditor(), editor);
    EXPECT_NE(engine->getAeffect()->flags & effFlagsHasEditor, 0);
    ERect* rect = nullptr;
    ASSERT_EQ(engine->dispatcher(effEditGetRect, 0, 0, &rect, 0.0f), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right, 400);
    EXPECT_EQ(rect->bottom, 240);
    EXPECT_EQ(editor->getNoticeView(), nullptr) << "no view while closed";
}

TEST_F(EngineEditorTest, OpenFillsTheFrameWithTheNoticeAndReopenMakesItAgain) {
    EngineEditor* editor = build("Test Synth");
    ASSERT_EQ(engine->dispatcher(effEditOpen, 0, 0, hostWindow(), 0.0f), 1);
    // Without a notice: the front-end editor (empty: the engine has no project) and the alert
    // view over it, nothing else.
    ASSERT_NE(editor->getFrame(), nullptr);
    EXPECT_EQ(editor->getNoticeView(), nullptr);
    ASSERT_EQ(editor->getFrame()->getNbViews(), 2);
    EXPECT_EQ(editor->getFrame()->getView(0), editor->getFrontEndEditor());
    EXPECT_EQ(editor->getFrame()->getView(1), editor->getAlertView());
    engine->dispatcher(effEditClose, 0, 0, nullptr, 0.0f);

    editor->setNotice("Dravik Engine: the data pack is missing");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first open" : "re-open");
        ASSERT_EQ(engine->dispatcher(effEditOpen, 0, 0, hostWindow(), 0.0f), 1);
        zorv::gui::CFrame* frame = editor->getFrame();
        ASSERT_NE(frame, nullptr);
        EngineNoticeView* view = editor->getNoticeView();
        ASSERT_NE(view, nullptr);
        // The front-end editor (empty), the notice over it, and over both the alert view (hidden
        // while no alert shows).
        EXPECT_EQ(frame->getNbViews(), 3);
        ASSERT_NE(editor->getFrontEndEditor(), nullptr);
        EXPECT_EQ(frame->getView(0), editor->getFrontEndEditor());
        EXPECT_EQ(editor->getFrontEndEditor()->getRootPanel(), nullptr);
        EXPECT_EQ(frame->getView(1), view);
        EXPECT_EQ(frame->getView(2), editor->getAlertView());
        EXPECT_FALSE(editor->getAlertView()->isVisible());
        EXPECT_EQ(view->getViewSize(), CRect(0, 0, 400, 240));
        EXPECT_EQ(view->getNotice(), "Dravik Engine: the data pack is missing");

        const juce::Image shown = render(frame);
        EXPECT_TRUE(sameColour(shown.getPixelAt(2, 2), EngineNoticeView::kBackground));
        EXPECT_TRUE(sameColour(shown.getPixelAt(397, 237), EngineNoticeView::kBackground));
        EXPECT_GT(inkInRow(shown, 120), 20) << "the notice is drawn across the middle";
        EXPECT_EQ(inkInRow(shown, 20), 0);

        engine->dispatcher(effEditClose, 0, 0, nullptr, 0.0f);
        EXPECT_EQ(editor->getFrame(), nullptr);
        EXPECT_EQ(editor->getNoticeView(), nullptr);
    }
}

TEST_F(EngineEditorTest, TheNoticeFollowsTheFramesSize) {
    EngineEditor* editor = build("Test Synth");
    editor->setNotice("Dravik Engine: the data pack is missing");
    ASSERT_EQ(engine->dispatcher(effEditOpen, 0, 0, hostWindow(), 0.0f), 1);
    editor->getFrame()->setViewSize(CRect(0, 0, 520, 330));
    editor->idle();
    ASSERT_NE(editor->getNoticeView(), nullptr);
    EXPECT_EQ(editor->getNoticeView()->getViewSize(), CRect(0, 0, 520, 330));
    engine->dispatcher(effEditClose, 0, 0, nullptr, 0.0f);
}

TEST_F(EngineEditorTest, AnInertEngineShowsItsNoticeCentred) {
    EngineEditor* editor = build("");
    ASSERT_TRUE(engine->isInert());
    editor->setNotice("Dravik Engine: Folder /nowhere/data.dvkz is missing\nsecond line");
    ASSERT_EQ(engine->dispatcher(effEditOpen, 0, 0, hostWindow(), 0.0f), 1);
    EngineNoticeView* view = editor->getNoticeView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->getNotice(), "Dravik Engine: Folder /nowhere/data.dvkz is missing\nsecond line");
    // Two notice lines as one centred block: one above the middle, one below, nothing near the
    // edges.
    const juce::Image shown = render(editor->getFrame());
    const auto amberIn = [&shown](int fromY, int toY) {
        int ink = 0;
        for (int y = fromY; y < toY; ++y)
            for (int x = 0; x < 400; ++x) {
                const auto c = shown.getPixelAt(x, y);
                ink += c.getRed() > c.getBlue() + 60 ? 1 : 0;  // the notice's amber
            }
        return ink;
    };
    EXPECT_GT(amberIn(90, 120), 50);
    EXPECT_GT(amberIn(120, 150), 50);
    EXPECT_EQ(amberIn(0, 80) + amberIn(160, 240), 0);
    engine->dispatcher(effEditClose, 0, 0, nullptr, 0.0f);
}

} // namespace
