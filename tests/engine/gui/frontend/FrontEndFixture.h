#pragma once
// The engine's front end on a real engine, headless: an engine over the test pack (parameters
// "level", "pan", "locked") with one expansion folder ("exp", found through the description's
// "extraExpansionFolders") and the content folder on disk, each of which a test gives "ui"
// pieces; the engine's editor opened in a window that shows nowhere (the frame is drawn
// off-screen) and a fake host that records automation and answers capability queries.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/gui/EngineEditor.h"
#include "engine/gui/frontend/DvkFrontEndPluginUI.h"
#include "engine/gui/frontend/FrontEndEditor.h"
#include "engine/script/ScriptHeap.h"
#include "framework/core/Alerts.h"
#include "framework/gui/toolkit/CControl.h"
#include "framework/gui/toolkit/CFrame.h"
#include "framework/gui/toolkit/COffscreenContext.h"
#include "tests/engine/script/fixtures/EngineTestProduct.h"
#include "tests/framework/gui/BoxStyleFixture.h"
#include "tests/shell/X11TestWindow.h"

namespace zorv::test {

// A control of the panel with a tag of its own.
class FrontEndTestControl : public zorv::gui::CControl {
public:
    FrontEndTestControl(const zorv::gui::CRect& size, zorv::gui::CControlListener* listener, int32_t tag)
        : CControl(size, listener, tag) {}
    void draw(zorv::gui::CDrawContext*) override {}
};

// The panel script of the data pack: it logs what happens in the global `log` (made by the
// pack's engine script), builds two cells (10,20 100x50 and 200,30 50x50) and a drop target
// (5,5 8x8), and defines the close hooks and endEdit.
inline const char* kFrontEndPackScript = R"(
    log.push('pack ui:' + (typeof window === 'object' && window !== null ? 'window' : 'no window'));
    function main() {
        log.push('main');
        var a = new Panel('feCellA'); window.addView(a); a.x = 10; a.y = 20; a.width = 100; a.height = 50;
        var b = new Panel('feCellB'); window.addView(b); b.x = 200; b.y = 30; b.width = 50; b.height = 50;
        var drop = new Panel('feDrop'); window.addView(drop); drop.x = 5; drop.y = 5; drop.width = 8; drop.height = 8;
        ['whenDropFolder', 'whenDropFile', 'whenDropSampleFile', 'whenDropProjectSample',
         'whenDropProjectMultiSample', 'whenDropRegion'].forEach(function (name) {
            drop[name] = function (text) { log.push(name + ' ' + text); };
        });
        window.whenAttached = function () { log.push('whenAttached'); };
        window.whenClosed = function () { log.push('window.whenClosed'); };
        window.whenRemoved = function () { log.push('whenRemoved'); };
        window.notifyEvent = function (name) { log.push(name); };
        kept = window;
    }
    function whenClosed() { log.push('whenClosed()'); }
    function endEdit(n) { edits.push('end' + n); }
)";

class FrontEndFixture : public BoxStyleFixture {
protected:
    FrontEndFixture() : pack("var log = []; var kept = null;") {}

    void SetUp() override {
        BoxStyleFixture::SetUp();
        useStyle("");
        std::filesystem::create_directories(Halvern::productDataFolder("Brannoway", "Zorv Synth"));
        pack.folder.write("exp/contentDescription.json",
                          R"({"name": "Exp", "vendor": "Brannoway", "vstid": "ZrvT", "expansionID": "ZRVX"})");
        pack.folder.write("pack/ui/scripts/panel.js", kFrontEndPackScript);
        pack.folder.write("exp/ui/scripts/more.js", "log.push('expansion ui');");
    }
    void TearDown() override {
        if (engine != nullptr)
            engine->dispatcher(effClose, 0, 0, nullptr, 0.0f);  // closes and deletes the editor too
        BoxStyleFixture::TearDown();
    }

    // The engine (scripted unless `scripted` is false), opened, with its editor; `withProject`
    // false leaves the engine unopened, so it has no project.
    // `extraKeys`: more keys of the description (each with a leading comma).
    void makeEngine(bool scripted = true, bool withProject = true, const std::string& extraKeys = "") {
        const std::string keys = std::string(R"(, "extraExpansionFolders": ["../exp"])") +
                                 (scripted ? R"(, "hasJavascriptSupport": true)" : "") + extraKeys;
        description = std::make_unique<Halvern::JsonPluginDescription>(engineTestDescription(true, false, keys));
        parameters.setState(std::string(kEngineTestParameters));
        engine = new EngineTestProduct(pack.dataFolder(), description.get(), &parameters, &now);
        editor = new Dvk::EngineEditor(engine);  // before the first open, as the product does
        if (withProject)
            engine->dispatcher(effOpen, 0, 0, nullptr, 0.0f);
    }
    // Opens the editor; the front-end editor and its root panel (none without).
    void openEditor() {
        ASSERT_EQ(engine->dispatcher(effEditOpen, 0, 0, hostWindow.handle(), 0.0f), 1);
        front = editor->getFrontEndEditor();
        root = front != nullptr ? front->getRootPanel() : nullptr;
    }
    void closeEditor() {
        engine->dispatcher(effEditClose, 0, 0, nullptr, 0.0f);
        front = nullptr;
        root = nullptr;
    }

    // The completion value of `code` as text; fails the test when the code throws.
    std::string js(const std::string& code) {
        const Dvk::ScriptEvalResult result = Dvk::evaluateScriptText(engine->getContext(), code);
        EXPECT_TRUE(result.ok) << code << " -> " << result.text;
        return result.text;
    }
    std::string logged() { return js("log.join('|')"); }

    // The open frame drawn off-screen.
    juce::Image render() {
        zorv::gui::CFrame* frame = editor->getFrame();
        const auto width = static_cast<int>(frame->getWidth());
        const auto height = static_cast<int>(frame->getHeight());
        auto context = zorv::gui::COffscreenContext::create(frame, width, height);
        frame->render(context.get(), zorv::gui::CRect(0, 0, width, height));
        context->endDraw();
        return context->getBitmap()->getImage().createCopy();
    }

    FakeVstHost host;
    EngineTestPack pack;
    Halvern::ScopedAlertCapture alerts;
    std::unique_ptr<Halvern::JsonPluginDescription> description;
    Halvern::JsonParametersDescription parameters;
    EngineTestProduct::Clock::time_point now{};
    EngineTestProduct* engine = nullptr;
    Dvk::EngineEditor* editor = nullptr;
    Dvk::FrontEndEditor* front = nullptr;
    Dvk::DvkFrontEndPluginUI* root = nullptr;
    x11::HiddenEditorParent hostWindow;
};

} // namespace zorv::test
