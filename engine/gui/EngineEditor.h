#pragma once
// Dvk::EngineEditor: the engine's VST 2.4 editor. It is the framework's editor shell
// (Halvern::VstEditor: size from the plug-in description and the GUI scale, the frame in the
// host's window, the size kept across close and re-open, the wheel and keyboard events of idle)
// and, once the shell has opened its frame, fills it: an engine with its project gets the
// scripted front panel (FrontEndEditor.h); any other gets one plain view with the product's
// name and the engine's version, and for an engine without its data pack (inert) the alert that
// said why, which the user would otherwise never see on screen.
//
// The product class creates the editor together with the engine; the editor's construction
// makes it the engine's editor, and the engine deletes it.
//
// Threading: main (editor) thread only, like the shell.

#include <optional>
#include <string>
#include <utility>

#include "framework/gui/VstEditor.h"

namespace Dvk {

class EngineVst;
class EngineNoticeView;
class FrontEndEditor;

class EngineEditor : public Halvern::VstEditor {
public:
    explicit EngineEditor(EngineVst* engine);
    ~EngineEditor() override;

    // Text shown under the product's name and version (lines separated by "\n"); empty shows
    // none. With the front panel it shows in a strip over the panel's bottom. Takes effect at
    // the next open.
    void setNotice(std::string text) { notice = std::move(text); }
    const std::string& getNotice() const { return notice; }

    // The shell's open, then the front panel or the plain view (see above).
    bool open(void* window) override;
    // The shell's close; a scale chosen meanwhile then becomes the style sheet's, and the
    // editor's size with it, so the next open (and the host's size request before it) uses it.
    void close() override;

    // The editor scale (and its bitmap folder) to open at from the next open on; the open
    // editor keeps its own until it closes.
    void chooseScaleAtNextOpen(float scale, std::string folder);

    // "<product name> <engine version>" (either part left out when empty).
    std::string titleText() const;

    // The plain view (or the notice strip over the front panel) of the open frame, or null
    // while closed or showing the front panel alone.
    EngineNoticeView* getNoticeView() const;
    // The front-end editor of the open frame, or null while closed or showing the plain view.
    FrontEndEditor* getFrontEndEditor() const;

private:
    EngineVst* engine;
    std::string notice;
    std::optional<std::pair<float, std::string>> nextScale;
};

} // namespace Dvk
