#pragma once
// An engine over the built factory pack (a copy in a data folder of the test's own) with its
// editor open off-screen in a window that shows nowhere, a scripted toolkit driver, a fake host
// and the alerts captured; the panel's scripts read the test's clock. The factory front panel's
// test programs build on it (their sources get ZORV_DATA_PACK, cmake/ZorvContent.cmake).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/gui/EngineEditor.h"
#include "engine/gui/frontend/DvkFrontEndPluginUI.h"
#include "engine/gui/frontend/FrontEndEditor.h"
#include "engine/project/DravikPluginDescription.h"
#include "engine/project/FileSystem.h"
#include "engine/script/ScriptHeap.h"
#include "framework/core/Alerts.h"
#include "framework/core/ParametersDescription.h"
#include "framework/gui/toolkit/CFrame.h"
#include "framework/gui/toolkit/COffscreenContext.h"
#include "tests/engine/content/FactoryPackEngine.h"
#include "tests/framework/gui/BoxStyleFixture.h"
#include "tests/shell/X11TestWindow.h"
#include "tests/support/FakeVstHost.h"
#include "tests/support/gui/ScriptedToolkitDriver.h"

namespace zorv::test {

class FactoryPanelFixture : public BoxStyleFixture {
protected:
    void SetUp() override {
        BoxStyleFixture::SetUp();
        folder = temp.file("data") + "/";
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(ZORV_DATA_PACK, folder + "data.dvkz");
        openInstance();
    }
    void TearDown() override {
        if (engine != nullptr)
            closeInstance();
        BoxStyleFixture::TearDown();
    }

    // A new engine over the data folder, with its editor open.
    void openInstance() {
        description.loadFromPath(folder + "data.dvkz");
        if (std::unique_ptr<Dvk::FileSystem> pack = Dvk::FileSystem::open(folder + "data.dvkz"))
            parameters.setState(pack->readTextFile("parameters.json", false));
        engine = new FactoryPackEngine(folder, &description, &parameters, &now);
        // The scripts' deadlines (the editor's opening and closing, timer ticks, evaluations)
        // read the test's clock, which moves only when a test moves it: these suites check
        // pictures, controls and sound, and a starved machine must not cut the panel's scripts
        // short. The limits themselves are tested on injected clocks elsewhere.
        engine->setScriptDeadlineClock(
            [this] { return std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count(); });
        editor = new Dvk::EngineEditor(engine); // the engine owns it
        engine->dispatcher(effOpen, 0, 0, nullptr, 0.0f);
        ASSERT_EQ(engine->dispatcher(effEditOpen, 0, 0, hostWindow.handle(), 0.0f), 1);
        ASSERT_NE(editor->getFrontEndEditor(), nullptr);
        root = editor->getFrontEndEditor()->getRootPanel();
        ASSERT_NE(root, nullptr);
    }
    void closeInstance() {
        engine->dispatcher(effEditClose, 0, 0, nullptr, 0.0f);
        engine->dispatcher(effClose, 0, 0, nullptr, 0.0f); // deletes the engine and its editor
        engine = nullptr;
        editor = nullptr;
        root = nullptr;
    }

    std::string js(const std::string& code) {
        const Dvk::ScriptEvalResult result = Dvk::evaluateScriptText(engine->getContext(), code);
        EXPECT_TRUE(result.ok) << code << " -> " << result.text;
        return result.text;
    }

    // The whole editor drawn off-screen.
    juce::Image render() {
        zorv::gui::CFrame* frame = editor->getFrame();
        const auto width = static_cast<int>(frame->getWidth());
        const auto height = static_cast<int>(frame->getHeight());
        auto context = zorv::gui::COffscreenContext::create(frame, width, height);
        frame->render(context.get(), zorv::gui::CRect(0, 0, width, height));
        context->endDraw();
        return context->getBitmap()->getImage().createCopy();
    }

    // The host parameter named `name` (a failure and 0 when there is none).
    int parameterIndex(const std::string& name) {
        for (int i = 0; i < parameters.getNumParameters(); ++i)
            if (parameters.getParameterName(i) == name)
                return i;
        ADD_FAILURE() << "no parameter " << name;
        return 0;
    }

    // Every view below `container`, depth first.
    static void collect(zorv::gui::CViewContainer* container, std::vector<zorv::gui::CView*>& out) {
        for (int32_t i = 0; i < container->getNbViews(); ++i) {
            zorv::gui::CView* view = container->getView(i);
            out.push_back(view);
            if (auto* inner = dynamic_cast<zorv::gui::CViewContainer*>(view))
                collect(inner, out);
        }
    }

    ScriptedToolkitDriver driver;
    FakeVstHost host;
    Halvern::ScopedAlertCapture alerts;
    std::string folder;
    Dvk::DravikPluginDescription description;
    Halvern::JsonParametersDescription parameters;
    FactoryPackEngine::Clock::time_point now{};
    FactoryPackEngine* engine = nullptr;
    Dvk::EngineEditor* editor = nullptr;
    Dvk::DvkFrontEndPluginUI* root = nullptr;
    x11::HiddenEditorParent hostWindow;
};

} // namespace zorv::test
