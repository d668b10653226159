#pragma once
// The engine-aware mix-ins of the editor's engine widgets.
//
// `CustomDvkItem<T>` marks a panel item type T whose code reaches, through the root UI that owns
// it, the engine (its VST face, its event hub and its module look-up). It adds no state.
//
// `CustomDvkItemWithStateWatch<T>` also watches the engine's preset loads: an item that holds
// references into the engine's modules drops them in `onPresetWillChange` (before the preset is
// replaced) and looks them up again in `onPresetChanged` (after the load, and around a state
// restore). The subscriptions end with the item, so no notification reaches a destroyed item.
//
// Threading: main thread only (the engine raises both events on the main thread).

#include "engine/gui/panels/CustomPluginUI.h"
#include "engine/model/PluginEvents.h"
#include "engine/script/EngineVst.h"
#include "framework/core/Event.h"

#include <string>
#include <utility>

namespace Dvk {

template <typename T>
class CustomDvkItem : public T {
public:
    using T::T;

    // The engine of the owning root UI (null before init or for a root without an engine).
    EngineVst* getEngine() const {
        auto* ui = this->getOwner();
        return ui != nullptr ? ui->getEnginePlugin() : nullptr;
    }
};

template <typename T>
class CustomDvkItemWithStateWatch : public CustomDvkItem<T>, public Halvern::ScopedCallbacksHolder {
public:
    using CustomDvkItem<T>::CustomDvkItem;

    zorv::gui::CView* init(const picojson::value& json, const std::string& basePath, const std::string& className,
                           Halvern::CustomPluginUI* ui) override {
        zorv::gui::CView* view = CustomDvkItem<T>::init(json, basePath, className, ui);
        if (EngineVst* engine = ui != nullptr ? ui->getEnginePlugin() : nullptr) {
            if (PluginEvents* events = engine->getPluginEvents()) {
                addCallback(events->presetLoaded, [this] { onPresetChanged(); });
                addCallback(events->beforePresetLoad, [this] { onPresetWillChange(); });
            }
        }
        return view;
    }

    // After the engine has loaded a preset or restored a state.
    virtual void onPresetChanged() = 0;
    // Before the engine replaces its instrument's preset.
    virtual void onPresetWillChange() = 0;
};

} // namespace Dvk
