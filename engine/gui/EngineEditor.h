#pragma once
// Dvk::EngineEditor: the engine's VST 2.4 editor. It is the framework's editor shell
// (Halvern::VstEditor: size from the plug-in description and the GUI scale, the frame in the
// host's window, the size kept across close and re-open, the wheel and keyboard events of idle)
// and, once the shell has opened its frame, puts the front-end editor into it (FrontEndEditor.h),
// which holds the scripted front panel of an engine with its project; for any other engine it
// stays empty and one plain view over it shows the product's name and the engine's version, and
// for an engine without its data pack (inert) the alert that said why, which the user would
// otherwise never see on screen.
//
// A frame larger than the front panel (a size kept from a state saved at another scale, or one
// the host asked for) never shows black around it: the panel lies centred in the frame and the
// margin takes the skin's "editorFrame.backgroundColor" (the panel's own background; black when
// the skin names none). Each open reads the scale kept in "config.json" again, so a scale written
// there while the host runs applies at the next open. The editor never opens wider or taller than
// the screen (the toolkit driver's screen area): when the host first asks for its size and at
// each open a scale that does not fit gives way to the largest offered one that does
// (EditorScale.h). The screen is asked no earlier: asking it opens the display connection, which
// a plug-in that never shows its editor does not open. A scale chosen on the open panel applies at the
// editor's next idle: the editor closes and opens again in the same host window at the new size
// (fonts, bitmaps and style objects of that scale: the style caches keep each scale's apart), and
// asks the host for that size.
//
// Alerts the engine raises while the editor is open are shown on it (EditorAlerts.h,
// EditorAlertView.h): notes at the next idle, questions at once, the editor waiting for the
// answer through the toolkit driver. Notes not dismissed when the editor closes show again when
// it opens (a scale change reopens it). Alerts raised while the editor is closed go to the log at
// once, and once an editor has been open the newest few are kept and shown when an editor opens
// next (EditorAlerts.h); those the shell keeps while the plug-in is created (DeferredAlerts) it
// shows when the editor's window opens.
//
// The product class creates the editor together with the engine; the editor's construction
// makes it the engine's editor, and the engine deletes it.
//
// Threading: main (editor) thread only, like the shell.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/gui/EditorAlerts.h"
#include "framework/gui/VstEditor.h"

namespace Dvk {

class EngineVst;
class EngineNoticeView;
class EditorAlertView;
class FrontEndEditor;

class EngineEditor : public Halvern::VstEditor, private EditorAlertSink {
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
    // The shell's; the host's first request before any open fits the scale to the screen first.
    bool getRect(ERect** rect) override;
    // The shell's close; a scale chosen meanwhile then becomes the style sheet's, and the
    // editor's size with it, so the next open (and the host's size request before it) uses it.
    void close() override;
    // The shell's idle, then a chosen scale applied to the open editor (see above), and the
    // panel centred again when the frame's size changed.
    void idle() override;
    // The shell's, except that right after an open at another scale than the editor had, the
    // kept size (the old scale's) is not restored: the editor keeps the new scale's size.
    void readState(const picojson::value& state) override;

    // The editor scale (and its bitmap folder) to open at: the open editor takes it at its next
    // idle, a closed one at its next open.
    void chooseScale(float scale, std::string folder);

    // "<product name> <engine version>" (either part left out when empty).
    std::string titleText() const;

    // The plain view (or the notice strip over the front panel) of the open frame, or null
    // while closed or showing the front panel alone.
    EngineNoticeView* getNoticeView() const;
    // The front-end editor of the open frame (empty under the plain view), or null while closed.
    FrontEndEditor* getFrontEndEditor() const;
    // The view that shows alerts over the open frame (null while closed).
    EditorAlertView* getAlertView() const { return alertView; }

private:
    // Centres the front panel in the frame and gives the margin the skin's background.
    void fitPanelToFrame();
    // Reads "config.json" again and makes its kept scale (and bitmap folder) the style sheet's
    // when it differs; nothing while a scale chosen on the panel waits, and for the automatic
    // choice ("0.0"). True when the scale changed.
    bool takeKeptScale();
    // The front-end editor and, for an engine without its project, the plain view over it.
    void openPanel(zorv::gui::CFrame* shown);
    // The alert view over everything else, and the alerts kept for it.
    void addAlertView();
    void removeAlertView();
    void showPendingAlerts();
    int32_t askOnPanel(const Halvern::AlertRequest& request) override;

    EngineVst* engine;
    std::string notice;
    std::optional<std::pair<float, std::string>> nextScale;
    // Set by an open whose scale differs from the one the editor had; cleared by the next state
    // read or idle.
    bool openedAtNewScale = false;
    // Set by the first size request or open: the screen has been asked.
    bool screenAsked = false;
    zorv::gui::CRect fittedFrame;
    EditorAlertView* alertView = nullptr;             // owned by the frame
    std::vector<Halvern::AlertRequest> unshownAlerts; // kept from the last opening
};

} // namespace Dvk
