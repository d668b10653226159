#pragma once
// The GUI benchmarks' engine over the installed factory pack, with its editor made (and opened on
// request) in a hidden window of the virtual display.
//
// Threading: the benchmark's thread, which is the toolkit's message thread here.
#include <memory>
#include <string>

#include "bench/FactoryBenchEngine.h"
#include "engine/gui/EngineEditor.h"
#include "engine/project/DravikPluginDescription.h"
#include "engine/project/FileSystem.h"
#include "framework/core/ParametersDescription.h"
#include "framework/gui/toolkit/CFrame.h"
#include "tests/shell/X11TestWindow.h"

namespace zorv::bench {

// An engine over the installed factory pack with its editor (not open); none when the pack is
// not built.
struct FactoryEditor {
    FactoryEditor() {
        // The virtual display's window-manager atoms before the toolkit first connects (without
        // them its first window fails with BadAtom).
        static const bool prepared = (zorv::test::x11::prepareDisplayForJuce(), true);
        (void)prepared;
        const std::string& folder = zorv::bench::installedDataFolder();
        if (folder.empty())
            return;
        description.loadFromPath(folder + "data.dvkz");
        if (std::unique_ptr<Dvk::FileSystem> pack = Dvk::FileSystem::open(folder + "data.dvkz"))
            parameters.setState(pack->readTextFile("parameters.json", false));
        engine = new BenchEngine(folder, &description, &parameters);
        editor = new Dvk::EngineEditor(engine);  // the engine owns it
        effect = engine->getAeffect();
        effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
    }
    ~FactoryEditor() {
        if (effect != nullptr)
            effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);  // deletes the engine and its editor
    }
    // Opens the editor; the frame of its front panel, or none.
    zorv::gui::CFrame* open() {
        effect->dispatcher(effect, effEditOpen, 0, 0, window.handle(), 0.0f);
        return editor->getFrontEndEditor() != nullptr ? editor->getFrame() : nullptr;
    }
    void close() { effect->dispatcher(effect, effEditClose, 0, 0, nullptr, 0.0f); }

    Dvk::DravikPluginDescription description;
    Halvern::JsonParametersDescription parameters;
    BenchEngine* engine = nullptr;
    Dvk::EngineEditor* editor = nullptr;
    AEffect* effect = nullptr;
    // A hidden real window under a display (the toolkit's window needs an existing parent).
    zorv::test::x11::HiddenEditorParent window;
};

} // namespace zorv::bench
