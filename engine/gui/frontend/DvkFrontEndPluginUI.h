#pragma once
// Dvk::DvkFrontEndPluginUI: the root panel of the engine's front panel, the object the panel
// scripts know as "window". It is a scripted panel root (Halvern::CustomPluginUI) over the
// engine's parameter list that
// - loads the skin pieces of a "ui" folder of a content pack (`loadFromFileSystem`): every
//   ".properties" style sheet but "pc.properties" (exact stem), the ".png" bitmaps their values
//   name and the ".ttf" fonts of "ui/fonts", all read through the pack's own file system;
// - runs the panel scripts of every content pack ("ui/scripts/", sub-folders included) and then
//   the entry script when the plug-in description has "hasJavascriptSupport" (the panel's grid,
//   when its style sets one, places what the panel scripts add and is switched off before the
//   entry script, whose items keep the positions it gives) and sizes itself to what they built
//   (`initFromJson`). They run under one deadline, kScriptTimeLimitMs from the first of them
//   (they run on the host's main thread, which a script that never returned would hang):
//   a script that loops or keeps allocating ends with RangeError "execution timeout" (its
//   "Script Error" alert), the scripts after it and the entry script are not started (one more
//   "Script Error" alert, kScriptsCutShort, says so), and the editor opens with what was built;
// - follows the engine: parameter changes set the bound controls; a preset change tells the
//   scripts ("window.notifyEvent('whenPresetChanged')") and refreshes every control;
// - tells the scripts of its life ("whenAttached"; on removal "whenClosed", the global
//   "whenClosed()" and "whenRemoved") and turns drops of files, samples and regions into the
//   drop callbacks of the item under the drop point (SampleDropTarget.h). The removal runs
//   inside the closing's deadline when the editor closes (FrontEndEditor::removed): once that
//   time is up, "whenClosed()" is not started.
//
// Bitmaps: a ".png" value is read as "<folder>/<scaling folder><value>" through the pack's file
// system, which keeps names inside the pack: a value with ".." parts or an absolute path loads
// nothing, shows the alert of a damaged skin, and its entry is set to "none" so that the style
// sheet does not read it from disk either (any other value naming a file outside the skin is
// refused by the sheet when a widget asks for it as a bitmap). A bitmap that cannot be read or
// decoded is skipped without a message; the sheet's other entries are merged all the same.
// Fonts are registered from memory under their file stem (nothing is written to disk) and take
// effect whenever a pack brings them. Style sheets, bitmaps and fonts keep to the skin's limits
// (SkinReader.h): their sizes are asked of the pack before they are read, and a bitmap's
// declared size is checked before it is decoded; a file beyond them is refused with the alert
// of a damaged skin.
//
// Parameters: "parameter" of an item's description is an integer index, or a parameter id of
// the engine's parameter list (an unknown id alerts "Error looking up parameter" and binds
// nothing); anything else, a number with a fraction included, binds nothing.
//
// Threading: main (editor) thread only; the engine raises both hub events there.

#include <cstdint>
#include <string>

#include "engine/gui/frontend/SampleDropTarget.h"
#include "engine/gui/panels/CustomPluginUI.h"
#include "framework/core/Event.h"

namespace Dvk {

class EngineVst;
class FileSystem;

class DvkFrontEndPluginUI : public Halvern::CustomPluginUI, public SampleDropTarget {
public:
    // The text the preset-change notice evaluates.
    static constexpr const char* kPresetChangedNotice =
        "if (window && window.notifyEvent) window.notifyEvent('whenPresetChanged')";
    // Time the panel scripts and the entry script have together while the editor opens: well
    // inside the 10 s in which the editor opens or says why, with room for the skin.
    static constexpr int64_t kScriptTimeLimitMs = 5000;
    static constexpr const char* kScriptsCutShort =
        "The editor's scripts took longer than 5 s together: the scripts after that point and main() did not run";
    // The closing's scripts have the same time together (FrontEndEditor::removed).
    static constexpr const char* kClosingCutShort =
        "The editor's scripts took longer than 5 s together while it closed: the scripts after that point did not run";

    DvkFrontEndPluginUI(zorv::gui::CControlListener* listener, EngineVst* engine, const std::string& initScript);
    ~DvkFrontEndPluginUI() override;

    // The skin pieces of `folder` of one file system (none: only makes the panel its own owner).
    void loadFromFileSystem(FileSystem* fileSystem, const std::string& folder);

    void initFromJson(const std::string& basePath, const picojson::value& json) override;
    void refreshControls() override;
    int32_t getNumParameters() const override;
    bool acceptStyleSheet(const std::string& stem) const override;
    int32_t getParameterIndex(const picojson::value& json) override;
    float getParameterDefault(int32_t index) override;

    bool attached(zorv::gui::CView* parent) override;
    bool removed(zorv::gui::CView* parent) override;
    bool onDrop(zorv::gui::IDataPackage* drag, const zorv::gui::CPoint& where) override;

    // SampleDropTarget: the script callback of the drop target with the text.
    void dropFolder(const std::string& text) override;
    void dropFile(const std::string& text) override;
    void dropWaveFile(const std::string& text) override;
    void dropFlacFile(const std::string& text) override;
    void dropProjectSample(const std::string& text) override;
    void dropProjectMultiSample(const std::string& text) override;
    void dropRegion(const std::string& text) override;

    Halvern::CustomPanelItem* getDropTarget() const { return dropTarget; }
    EngineVst* getEngine() const { return engine; }

    // The size the panel takes for its children: the largest right edge plus the smallest left
    // edge, the largest bottom plus the smallest top, over the shown children that are not fully
    // transparent; 0 by 0 without one. The top-left corner stays.
    void fitToChildren();

private:
    void runScripts();
    void onPresetChanged();
    void callDropTarget(const char* callbackName, const std::string& text);
    void collectGarbage();

    EngineVst* engine;
    Halvern::CustomPanelItem* dropTarget = nullptr;
    std::string initScript;
    // Whether the panel scripts and the entry script ran (script support and a context).
    bool scriptsRan = false;
    Halvern::ScopedCallbackID parameterSubscription;
    Halvern::ScopedCallbackID presetSubscription;
};

} // namespace Dvk
