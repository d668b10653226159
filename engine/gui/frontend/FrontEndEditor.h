#pragma once
// Dvk::FrontEndEditor: the view the engine editor puts into its frame when the engine has a
// project. It is a styled scroll view of the class "frontEndEditor" without scroll bars (their
// width is 0 whatever the style says) whose content is the front panel.
//
// Attaching it to the frame builds the root panel (`buildFrontEndUI`): the panel is made,
// published to the scripts as "window" when the description has "hasJavascriptSupport", given
// the skin pieces of the "ui" folder of the project's content folder on disk and then of every
// content pack (the data pack first, then the expansions; later entries replace earlier ones),
// and initialised (panel scripts, "main();", fitted size); then it is added here, which runs
// its "whenAttached". The editor view then takes the panel's rectangle. Without a project
// there is no panel and the view stays empty. A host that answers the capability "isDvkHost"
// (a stand-alone host) gets the settings button (settings/IoPopupButton.h) above the panel;
// the product's own in-process host does not answer it, so there is no button under it.
//
// Removing it from the frame (the editor closes) removes the settings button, removes and
// destroys the panel (its "whenClosed", "whenClosed()" and "whenRemoved"), collects the script
// heap's garbage twice and sets "window" to null (whenever the engine has a script context). Each opening builds a new panel. Every script the closing runs
// (those callbacks, the items' "whenRemoved" and "whenDeleted", the finalizers the collections
// run) shares one deadline, DvkFrontEndPluginUI::kScriptTimeLimitMs from the start of the
// closing, as the opening's scripts do: a script that never returns ends with RangeError
// "execution timeout", the scripts after it fail at once or are not started, one "Script Error"
// alert (kClosingCutShort) says so, and the editor closes.
//
// Threading: main (editor) thread only: the host opens and closes editors there, and the
// script context is only used there.

#include <string>

#include "duktape.h"
#include "engine/gui/frontend/CustomPluginUiListener.h"
#include "engine/gui/panels/ScrollingContainer.h"

namespace Dvk {

class EngineVst;
class DvkFrontEndPluginUI;
class IoPopupButton;

// The style class of the front-end editor.
inline constexpr char frontEndEditorClassName[] = "frontEndEditor";

class FrontEndEditor : public Halvern::ScrollingContainer<frontEndEditorClassName> {
public:
    // The entry script the front end runs after the panel scripts.
    static constexpr const char* kEntryScript = "main();";

    explicit FrontEndEditor(EngineVst* engine);
    ~FrontEndEditor() override;

    bool attached(zorv::gui::CView* parent) override;
    bool removed(zorv::gui::CView* parent) override;

    // Builds the root panel for `engine` (none without a project); adds it to `editor` when
    // one is given. Answers the panel.
    static DvkFrontEndPluginUI* buildFrontEndUI(EngineVst* engine, FrontEndEditor* editor,
                                                zorv::gui::CControlListener* listener, const std::string& entryScript);
    // Makes `panel` the script global "window" (null for none), after two garbage collections.
    static void publishWindowObject(duk_context* ctx, DvkFrontEndPluginUI* panel);

    DvkFrontEndPluginUI* getRootPanel() const { return rootPanel; }
    CustomPluginUiListener& getListener() { return listener; }

private:
    CustomPluginUiListener listener;
    DvkFrontEndPluginUI* rootPanel = nullptr;
    IoPopupButton* settingsButton = nullptr;  // above the panel, under a stand-alone host only
    EngineVst* engine;
};

} // namespace Dvk
