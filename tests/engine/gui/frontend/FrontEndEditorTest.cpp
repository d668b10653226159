// The front-end editor: the order in which scripts see the panel come and go, the sizes of the
// panel and the editor (a panel larger than the described editor grows it), a fresh panel at
// each opening, and the editors without a project or without script support.
#include "tests/engine/gui/frontend/FrontEndFixture.h"

#include "engine/gui/EditorAlertView.h"
#include "engine/gui/EngineNoticeView.h"
#include "engine/gui/settings/IoPopupButton.h"
#include "framework/core/LogLines.h"

namespace {

using zorv::gui::CRect;
using zorv::test::FrontEndFixture;

class FrontEndEditorTest : public FrontEndFixture {};

TEST_F(FrontEndEditorTest, OpeningRunsTheScriptsInOrderAndTakesThePanelsFittedSize) {
    makeEngine();
    openEditor();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(logged(), "pack ui:window|expansion ui|main|whenAttached");
    EXPECT_EQ(editor->getNoticeView(), nullptr) << "the front panel replaces the plain view";
    // Largest right (250) + smallest left (5), largest bottom (80) + smallest top (5).
    EXPECT_EQ(root->getViewSize(), CRect(0, 0, 255, 85));
    // Where the described editor is larger than the panel, the panel lies at its top left corner
    // (the editor grows to a larger panel at the next idle).
    EXPECT_EQ(front->getViewSize(), CRect(0, 0, 255, 85));
    EXPECT_EQ(front->getScrollbarWidth(), 0);
    EXPECT_EQ(js("window === kept"), "true");
    EXPECT_EQ(alerts.count(), 0u);
}

TEST_F(FrontEndEditorTest, APanelLargerThanTheDescribedEditorGrowsTheEditor) {
    struct Case {
        const char* keys;
        CRect frame;
    };
    const Case cases[] = {
        // The panel (255 x 85) is wider and taller than described: the editor grows to it.
        {R"(, "editorWidth": 200, "editorHeight": 60)", CRect(0, 0, 255, 85)},
        // Taller only: the described width stays.
        {R"(, "editorWidth": 300, "editorHeight": 60)", CRect(0, 0, 300, 85)},
        // A larger editor keeps its described size.
        {R"(, "editorWidth": 400, "editorHeight": 300)", CRect(0, 0, 400, 300)},
    };
    for (const Case& c : cases) {
        makeEngine(true, true, c.keys);
        openEditor();
        ASSERT_NE(root, nullptr) << c.keys;
        engine->dispatcher(effEditIdle, 0, 0, nullptr, 0.0f);
        EXPECT_EQ(editor->getFrame()->getViewSize(), c.frame) << c.keys;
        ERect* rect = nullptr;
        ASSERT_EQ(engine->dispatcher(effEditGetRect, 0, 0, &rect, 0.0f), 1);
        EXPECT_EQ(rect->right, c.frame.right) << c.keys;
        EXPECT_EQ(rect->bottom, c.frame.bottom) << c.keys;
        // The panel's far corner is drawn inside the frame.
        const juce::Image shown = render();
        EXPECT_EQ(shown.getWidth(), static_cast<int>(c.frame.right)) << c.keys;
        closeEditor();
        engine->dispatcher(effClose, 0, 0, nullptr, 0.0f);
        engine = nullptr;
        editor = nullptr;
    }
}

TEST_F(FrontEndEditorTest, ClosingTellsTheScriptsAndReopeningBuildsAFreshPanel) {
    makeEngine();
    openEditor();
    ASSERT_NE(root, nullptr);
    const Dvk::DvkFrontEndPluginUI* first = root;
    closeEditor();
    EXPECT_EQ(logged(), "pack ui:window|expansion ui|main|whenAttached|window.whenClosed|whenClosed()|whenRemoved");
    EXPECT_EQ(js("window === null"), "true");
    EXPECT_NE(js("(function () { try { kept.refreshControls(); return 'alive'; } catch (e) { return String(e); } })()")
                  .find("Invalid native object"),
              std::string::npos)
        << "the closed panel is gone";

    js("log = []");
    openEditor();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(logged(), "pack ui:window|expansion ui|main|whenAttached");
    EXPECT_EQ(js("window === kept"), "true");
    (void)first;
    closeEditor();
    EXPECT_EQ(alerts.count(), 0u);
}

// The deadline clock of these tests moves 100 ms at every look (each bound native call, each
// check of the executor): the panel scripts and the entry script have
// DvkFrontEndPluginUI::kScriptTimeLimitMs (5 s) of it together.
TEST_F(FrontEndEditorTest, APanelScriptThatNeverEndsStopsTheScriptsAfterItAndTheEditorOpens) {
    // In the expansion: its scripts run after the data pack's (the files of one folder run in
    // the order the folder lists them, which a test cannot choose).
    pack.folder.write("exp/ui/scripts/more.js", "log.push('spin'); while (true) {}");
    makeEngine();
    engine->setScriptDeadlineClock([ms = int64_t{0}]() mutable { return ms += 100; });
    openEditor();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(logged(), "pack ui:window|spin") << "main() did not start";
    ASSERT_EQ(alerts.count(), 2u);
    EXPECT_EQ(alerts.alerts()[0].title, "Script Error");
    EXPECT_EQ(alerts.alerts()[0].message.rfind("RangeError: execution timeout", 0), 0u) << alerts.alerts()[0].message;
    EXPECT_EQ(alerts.alerts()[1].message, Dvk::DvkFrontEndPluginUI::kScriptsCutShort);
    closeEditor();
}

TEST_F(FrontEndEditorTest, AMainThatKeepsAllocatingEndsWithTheTimeoutAndTheEditorOpens) {
    // The loop is bounded only so that it would end without the deadline.
    // In the expansion, whose scripts run after the data pack's that define main().
    pack.folder.write("exp/ui/scripts/more.js", "log.push('expansion ui'); var built = main;"
                                                " main = function () { built();"
                                                " for (var i = 0; i < 200; i++) { new ArrayBuffer(1 << 22); }"
                                                " log.push('main ended'); };");
    makeEngine();
    engine->setScriptDeadlineClock([ms = int64_t{0}]() mutable { return ms += 100; });
    openEditor();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(logged(), "pack ui:window|expansion ui|main|whenAttached");
    EXPECT_EQ(root->getViewSize(), CRect(0, 0, 255, 85)) << "what main() built before it was stopped";
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_EQ(alerts.alerts()[0].message.rfind("RangeError: execution timeout", 0), 0u) << alerts.alerts()[0].message;
    closeEditor();
}

// The closing's scripts share one deadline of kScriptTimeLimitMs as the opening's do (each
// alone had the default 10 s before, one after the other): whichever of them never returns is
// stopped, the global whenClosed() is not started once the time is up, one alert says so, and
// the editor closes and opens again.
TEST_F(FrontEndEditorTest, ClosingScriptsThatNeverEndShareTheEditorsDeadline) {
    struct Case {
        const char* name;
        const char* script;
        const char* logged;  // what the closing logs
        size_t alerts;       // the timeout's own alert (from whenClosed()) and the closing's
    };
    const Case cases[] = {
        {"window.whenClosed", "window.whenClosed = function () { log.push('spin'); while (true) {} };", "spin", 1},
        {"whenClosed()", "whenClosed = function () { log.push('spin'); while (true) {} };",
         "window.whenClosed|spin", 2},
        {"whenRemoved", "window.whenRemoved = function () { log.push('spin'); while (true) {} };",
         "window.whenClosed|whenClosed()|spin", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeEngine();
        int64_t clock = 0;
        engine->setScriptDeadlineClock([&clock] { return clock += 100; });
        openEditor();
        ASSERT_NE(root, nullptr);
        js(c.script);
        js("log = []");
        clock = 0;
        closeEditor();
        EXPECT_EQ(logged(), c.logged);
        EXPECT_LT(clock, Dvk::DvkFrontEndPluginUI::kScriptTimeLimitMs + 1000) << "one deadline for the closing";
        ASSERT_EQ(alerts.count(), c.alerts);
        if (c.alerts == 2) {
            EXPECT_EQ(alerts.alerts()[0].message.rfind("RangeError: execution timeout", 0), 0u)
                << alerts.alerts()[0].message;
        }
        EXPECT_EQ(alerts.alerts().back().title, "Script Error");
        EXPECT_EQ(alerts.alerts().back().message, Dvk::DvkFrontEndPluginUI::kClosingCutShort);
        EXPECT_EQ(js("window === null"), "true");

        js("log = []");
        openEditor();
        EXPECT_NE(root, nullptr) << "the editor opens again";
        closeEditor();
        engine->dispatcher(effClose, 0, 0, nullptr, 0.0f);
        engine = nullptr;
        alerts.clear();
    }
}

// A running engine with a notice (its pack's parameter list is missing or damaged) shows it in
// a strip over the bottom of the front panel, across the frame's width, and keeps it there when
// the panel sizes the frame.
TEST_F(FrontEndEditorTest, ANoticeLiesInAStripOverTheFrontPanel) {
    makeEngine();
    const std::string notice = "parameters.json in /data/data.dvkz: empty or missing";
    editor->setNotice(notice);
    openEditor();
    ASSERT_NE(root, nullptr);
    Dvk::EngineNoticeView* strip = editor->getNoticeView();
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->getNotice(), notice);
    const zorv::gui::CFrame* frame = editor->getFrame();
    const CRect expected(0, frame->getHeight() - Dvk::EngineNoticeView::stripHeight(notice), frame->getWidth(),
                         frame->getHeight());
    EXPECT_EQ(strip->getViewSize(), expected);
    EXPECT_EQ(frame->getView(frame->getNbViews() - 2), strip) << "drawn over the panel";
    EXPECT_EQ(frame->getView(frame->getNbViews() - 1), editor->getAlertView()) << "alerts show over everything";
    const juce::Image shown = render();
    const juce::Colour corner = shown.getPixelAt(1, static_cast<int>(frame->getHeight()) - 2);
    EXPECT_EQ(corner.getRed(), Dvk::EngineNoticeView::kBackground.red);
    EXPECT_EQ(corner.getBlue(), Dvk::EngineNoticeView::kBackground.blue);
    closeEditor();
}

TEST_F(FrontEndEditorTest, WithoutAProjectTheEditorIsEmptyAndRunsNoScript) {
    makeEngine(true, false);
    ASSERT_EQ(engine->getProject(), nullptr);
    EXPECT_EQ(Dvk::FrontEndEditor::buildFrontEndUI(engine, nullptr, nullptr, "main();"), nullptr);
    openEditor();
    ASSERT_NE(front, nullptr) << "the front-end editor is there, empty";
    EXPECT_EQ(root, nullptr);
    EXPECT_EQ(editor->getNoticeView(), nullptr) << "nothing over it without a notice";
    ASSERT_EQ(editor->getFrame()->getNbViews(), 2);
    EXPECT_EQ(editor->getFrame()->getView(0), front);
    EXPECT_EQ(editor->getFrame()->getView(1), editor->getAlertView());
    closeEditor();

    // With a notice (why the engine has no project), the notice lies over the empty editor.
    editor->setNotice("Dravik Engine: the data pack is missing");
    openEditor();
    ASSERT_NE(front, nullptr);
    EXPECT_EQ(root, nullptr);
    ASSERT_NE(editor->getNoticeView(), nullptr);
    const zorv::gui::CFrame* frame = editor->getFrame();
    int frontAt = -1, noticeAt = -1;
    for (int32_t i = 0; i < frame->getNbViews(); ++i) {
        frontAt = frame->getView(i) == front ? i : frontAt;
        noticeAt = frame->getView(i) == editor->getNoticeView() ? i : noticeAt;
    }
    EXPECT_LT(frontAt, noticeAt) << "the notice lies over the empty front-end editor";
    closeEditor();
}

TEST_F(FrontEndEditorTest, WithoutScriptSupportNoScriptRunsAndThePanelIsEmpty) {
    makeEngine(false);
    openEditor();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(logged(), "") << "no panel script, no main()";
    EXPECT_EQ(js("typeof window"), "undefined");
    EXPECT_EQ(root->getViewSize(), CRect(0, 0, 0, 0));
    EXPECT_EQ(front->getViewSize(), CRect(0, 0, 0, 0));
    closeEditor();
    EXPECT_EQ(alerts.count(), 0u) << "no whenClosed() of scripts that never ran";
}

TEST_F(FrontEndEditorTest, AHostOfferingTheSettingsPanelGetsTheSettingsButtonAboveThePanel) {
    host.canDoAnswers["isDvkHost"] = 1;
    makeEngine();
    openEditor();
    ASSERT_NE(front, nullptr);
    zorv::gui::CViewContainer* content = front->getScrollContainer();
    ASSERT_EQ(content->getNbViews(), 2) << "the panel, then the button";
    EXPECT_EQ(content->getView(0), root);
    EXPECT_NE(dynamic_cast<Dvk::IoPopupButton*>(content->getView(1)), nullptr);
    closeEditor();
    openEditor();
    ASSERT_NE(front, nullptr);
    EXPECT_EQ(front->getScrollContainer()->getNbViews(), 2) << "each opening has one button";
    closeEditor();
}

TEST_F(FrontEndEditorTest, TheInProcessHostsAnswerGivesNoSettingsButton) {
    makeEngine();  // the fake host answers "isDvkHost" with 0, as the product's own host does
    openEditor();
    ASSERT_NE(front, nullptr);
    EXPECT_EQ(front->getScrollContainer()->getNbViews(), 1) << "only the panel";
    EXPECT_EQ(host.callsOf(audioMasterVendorSpecific).size(), 0u);
    closeEditor();
}

TEST_F(FrontEndEditorTest, ThePanelIsDrawnInTheFrame) {
    pack.folder.write("pack/ui/look.properties", "feCellA.backgroundColor=#2060C0\n");
    makeEngine();
    openEditor();
    ASSERT_NE(root, nullptr);
    const juce::Image shown = render();
    const juce::Colour cell = shown.getPixelAt(50, 40);
    EXPECT_EQ(cell.getRed(), 0x20);
    EXPECT_EQ(cell.getGreen(), 0x60);
    EXPECT_EQ(cell.getBlue(), 0xC0);
    closeEditor();
}

} // namespace
