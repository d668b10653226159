#pragma once
// Dvk::EngineEditor: the engine's VST 2.4 editor. It is the framework's editor shell
// (Halvern::VstEditor: size from the plug-in description and the GUI scale, the frame in the
// host's window, the size kept across close and re-open, the wheel and keyboard events of idle)
// and, once the shell has opened its frame, puts the front-end editor into it (FrontEndEditor.h),
// which holds the scripted front panel of an engine with its project; for any other engine it
// stays empty, and for an engine without its data pack (inert) a notice over it shows the alert
// that said why, which the user would otherwise never see on screen (EngineNoticeView.h).
//
// The editor scale is the one the plug-in object chose when it was made ("scaling" of
// "config.json", EditorScale.h). The editor never opens wider or taller than the screen (the
// toolkit driver's screen area): when the host first asks for its size and at each open a scale
// that does not fit gives way to the largest offered one that does (EditorScale.h), since an
// editor larger than the screen holds controls the user cannot reach, and the size kept from the
// larger scale is then not restored over it. The screen is asked no earlier than that: on this
// platform asking it opens the display connection, which a plug-in that never shows its editor
// (a render, a scan) must not open, so the plug-in object cannot ask it when it is made. A front
// panel larger than the frame grows the editor (the host is asked at the next idle) instead of
// being cut at the frame's edge, where its controls could not be reached.
//
// Alerts the engine raises while the editor is open are shown on it (EditorAlerts.h,
// EditorAlertView.h): notes at the next idle, questions at once, the editor waiting for the
// answer through the toolkit driver. Notes not dismissed when the editor closes show again when
// it opens. Alerts raised while the editor is closed go to the log at
// once, and once an editor has been open the newest few are kept and shown when an editor opens
// next (EditorAlerts.h); those the shell keeps while the plug-in is created (DeferredAlerts) it
// shows when the editor's window opens.
//
// The product class creates the editor together with the engine; the editor's construction
// makes it the engine's editor, and the engine deletes it.
//
// Threading: main (editor) thread only, like the shell.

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

    // Text shown over the empty editor (lines separated by "\n"); empty shows none. With the
    // front panel it shows in a strip over the panel's bottom. Takes effect at the next open.
    void setNotice(std::string text) { notice = std::move(text); }
    const std::string& getNotice() const { return notice; }

    // The shell's open, then the front panel and the notice (see above).
    bool open(void* window) override;
    // The shell's; the host's first request before any open fits the scale to the screen first.
    bool getRect(ERect** rect) override;
    // The shell's close, the alerts not dismissed kept for the next open.
    void close() override;
    // The shell's idle, then the alerts raised since the last one.
    void idle() override;
    // The shell's, except that right after an open at a scale fitted to the screen, the kept size
    // (the larger scale's) is not restored: the editor keeps the fitted scale's size.
    void readState(const picojson::value& state) override;

    // The notice (over the empty editor, or in a strip over the front panel) of the open frame,
    // or null while closed or without a notice.
    EngineNoticeView* getNoticeView() const;
    // The front-end editor of the open frame (empty without a project), or null while closed.
    FrontEndEditor* getFrontEndEditor() const;
    // The view that shows alerts over the open frame (null while closed).
    EditorAlertView* getAlertView() const { return alertView; }

private:
    // The front-end editor and, when there is one, the notice over it.
    void openPanel(zorv::gui::CFrame* shown);
    // The alert view over everything else, and the alerts kept for it.
    void addAlertView();
    void removeAlertView();
    void showPendingAlerts();
    int32_t askOnPanel(const Halvern::AlertRequest& request) override;

    EngineVst* engine;
    std::string notice;
    // Set by an open whose scale was fitted to the screen; cleared by the next state read or idle.
    bool openedAtNewScale = false;
    // Set by the first size request or open: the screen has been asked.
    bool screenAsked = false;
    EditorAlertView* alertView = nullptr;             // owned by the frame
    std::vector<Halvern::AlertRequest> unshownAlerts; // kept from the last opening
};

} // namespace Dvk
