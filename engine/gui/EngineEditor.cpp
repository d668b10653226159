#include "engine/gui/EngineEditor.h"

#include "engine/gui/EngineNoticeView.h"
#include "engine/script/EngineVst.h"
#include "framework/core/PluginDescription.h"
#include "framework/gui/EditorScale.h"
#include "framework/gui/toolkit/CFrame.h"

namespace Dvk {

namespace {

// The engine's editor scale reaches the style sheet before the shell reads any style.
EngineVst* withEditorScale(EngineVst* engine) {
    if (engine != nullptr)
        Halvern::applyEditorScale(*engine);
    return engine;
}

} // namespace

EngineEditor::EngineEditor(EngineVst* engineToEdit) : VstEditor(withEditorScale(engineToEdit)), engine(engineToEdit) {}

EngineEditor::~EngineEditor() = default;

std::string EngineEditor::titleText() const {
    std::string name;
    if (engine != nullptr && engine->getPluginDescription() != nullptr)
        name = engine->getPluginDescription()->getName();
    const std::string version = engine != nullptr ? engine->getVersionText() : std::string();
    if (name.empty() || version.empty())
        return name + version;
    return name + " " + version;
}

bool EngineEditor::open(void* window) {
    if (!VstEditor::open(window))
        return false;
    zorv::gui::CFrame* shown = getFrame();
    if (shown != nullptr) {
        const zorv::gui::CRect area(0, 0, shown->getWidth(), shown->getHeight());
        shown->addView(new EngineNoticeView(area, titleText(), notice));
    }
    return true;
}

EngineNoticeView* EngineEditor::getNoticeView() const {
    zorv::gui::CFrame* shown = getFrame();
    if (shown == nullptr)
        return nullptr;
    for (int32_t i = 0; i < shown->getNbViews(); ++i)
        if (auto* view = dynamic_cast<EngineNoticeView*>(shown->getView(i)))
            return view;
    return nullptr;
}

} // namespace Dvk
