#pragma once
// The root of a scripted panel ("window" for its scripts): a container item that owns every
// item below it. It keeps the engine whose parameters the panel shows, the main timer of the
// items' script timers, the script context of their callbacks, the registry of items by class
// name (several per name, in insertion order) and the table of controls per parameter index.
//
// Values: a user change of a bound control goes to the outer listener (into the engine) and is
// then copied into the other controls of that parameter without telling anyone; an engine
// change (`parameterChanged`) is copied into every control of the parameter and reported to
// the items that asked for "whenAutomated". A control follows engine changes only once it is in
// the table: the registration at the end of `initFromJson`, or its "vstParameter"/
// "vstParameterOffset" being set.
//
// Parameter look-up of a description: "parameter" absent, or not an integer number (3.5, "7"),
// gives -1 (unbound); an integer is truncated to 32 bits.
//
// Registration: one entry per item (an item initialised again is registered once).
//
// Teardown: the children are released; then every item still registered is deleted exactly
// once, whatever else refers to it: containers and tab lists let go of registered items first
// (without releasing them), the drop tracker drops its target, and each remaining registry
// entry is taken out before its item is deleted. The root's own script object is cut off, so a
// script that kept "window" gets "Invalid native object for 'this'".
//
// Threading: main (editor) thread only; nothing is locked.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "duktape.h"
#include "engine/gui/panels/CustomContainer.h"
#include "framework/core/vst/Vst24.h"
#include "framework/gui/DropTargetTracker.h"
#include "framework/gui/toolkit/CControl.h"
#include "framework/gui/toolkit/IDataPackage.h"

namespace Dvk {
class EngineVst;
}

namespace Halvern {

class MainTimer;

class CustomPluginUI : public CustomContainer, public zorv::gui::CControlListener, public DropTargetTracker {
public:
    // The package of an item drag: the dragged item and its view (both null when none).
    class PanelItemDataPackage : public zorv::gui::IDataPackage {
    public:
        uint32_t getCount() const override { return 1; }
        uint32_t getDataSize(uint32_t) const override { return 8; }
        Type getDataType(uint32_t) const override { return kBinary; }
        uint32_t getData(uint32_t, const void*& buffer, Type& type) const override {
            buffer = &item;
            type = kBinary;
            return 8;
        }
        CustomPanelItem* item = nullptr;
        zorv::gui::CView* view = nullptr;
    };

    CustomPluginUI(zorv::gui::CControlListener* outerListener, Dvk::EngineVst* enginePlugin, MainTimer* mainTimer);
    ~CustomPluginUI() override;

    // ---- what items use ---------------------------------------------------------------------------
    void registerItem(const std::string& name, CustomPanelItem* item);
    bool unregisterItem(CustomPanelItem* item);
    void rebindParameter(zorv::gui::CControl* control, int32_t oldIndex, int32_t newIndex);
    std::vector<CustomPanelItem*> getItems(const std::string& name) const;
    bool removeItems(const std::string& name);
    virtual int32_t getParameterIndex(const picojson::value& json);
    virtual float getParameterDefault(int32_t index);
    float getEngineParameter(int32_t index) const;
    duk_context* getScriptContextOfUI() const { return scriptContext; }
    void setScriptContext(duk_context* ctx) { scriptContext = ctx; }
    MainTimer* getMainTimer() const { return mainTimer; }
    Dvk::EngineVst* getEnginePlugin() const { return enginePlugin; }
    PanelItemDataPackage& getDragPackage() { return dragPackage; }
    const PanelItemDataPackage& getDragPackage() const { return dragPackage; }
    bool getDefaultWantChangesNotifications() const { return defaultWantChangesNotifications; }
    void setDefaultWantChangesNotifications(bool state) { defaultWantChangesNotifications = state; }
    const std::multimap<int32_t, zorv::gui::CControl*>& getParameterControls() const { return parameterControls; }
    size_t getNumRegisteredItems() const { return itemRegistry.size(); }

    // ---- the panel ------------------------------------------------------------------------------
    virtual void initFromJson(const std::string& basePath, const picojson::value& json);
    // Loads the style files of a skin folder (or ".zip") that `acceptStyleSheet` accepts, with
    // its fonts, and initialises the root without a description.
    void load(const std::string& path);
    void setViewSize(const zorv::gui::CRect& rect, bool invalid = true) override;
    virtual void refreshControls();
    virtual int32_t getNumParameters() const;
    virtual bool acceptStyleSheet(const std::string& stem) const;
    void parameterChanged(int32_t index, float value);

    // ---- CControlListener --------------------------------------------------------------------------
    void valueChanged(zorv::gui::CControl* control) override;
    void controlBeginEdit(zorv::gui::CControl* control) override;
    void controlEndEdit(zorv::gui::CControl* control) override;

    // ---- script members ----------------------------------------------------------------------------
    void refreshControlsFromScript() { refreshControls(); }
    std::vector<CustomPanelItem*> getControls(const std::string& name) const { return getItems(name); }
    std::vector<std::string> showFileSelector(const std::string& title, const std::string& initialPath, int32_t style,
                                              std::vector<std::string> types, bool allowMultiple);
    int32_t getInitialWidth() const;
    int32_t getInitialHeight() const;

    // The file types of "showFileSelector": (name, extension) pairs; an odd last text is ignored.
    static std::vector<VstFileType> makeFileTypes(const std::vector<std::string>& texts);

private:
    void teardown() noexcept;

    Dvk::EngineVst* enginePlugin;
    MainTimer* mainTimer;
    std::multimap<std::string, CustomPanelItem*> itemRegistry;
    std::multimap<int32_t, zorv::gui::CControl*> parameterControls;
    zorv::gui::CControlListener* outerListener;
    duk_context* scriptContext = nullptr;
    bool defaultWantChangesNotifications = true;
    zorv::gui::CRect initialRect;
    PanelItemDataPackage dragPackage;
};

} // namespace Halvern
