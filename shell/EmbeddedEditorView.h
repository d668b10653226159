#pragma once
// EmbeddedEditorView: the native view into which a hosted VST 2.4 effect opens its own editor.
//
// On Linux the view is an X11 window embedded with the XEmbed protocol (juce::XEmbedComponent,
// host-initiated): its window id is what effEditOpen receives, and the effect creates its
// editor window as a child of it. The embedded window follows this component's bounds inside
// whatever desktop window holds the component.
//
// Without an X display (a headless process) there is no native view: `getNativeView` answers
// null and the editor is never opened.
//
// Threading: message thread only.

#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>

namespace zorv::juce_host {

class EmbeddedEditorView final : public juce::Component {
public:
    EmbeddedEditorView();
    ~EmbeddedEditorView() override;

    // The native window handed to effEditOpen (an X11 window id), or null without a display.
    void* getNativeView() const;

    // True when the process has a connection to an X display (it is opened by this call when
    // there is none yet).
    static bool hasNativeDisplay();
    // True when the process has a connection to an X display already; never opens one.
    static bool hasOpenNativeDisplay();

    // Lets go of the effect's editor window embedded in the native view (it is moved out of the
    // view, unmapped, while it still exists). Call it before the effect closes its editor: the
    // embedding otherwise addresses that window after the effect has destroyed it (an X error
    // for each of the three requests of the release), and X errors go to the host's handler.
    // The next editor window the effect opens in the view is embedded again.
    void releaseEditorWindow();

    // The embedding adopts an editor window when it handles the event that announces it
    // (created in, or reparented into, the view). Both calls below first wait until the display
    // has handled every request made so far, so that the announcements of the windows made
    // meanwhile are in the connection's queue.
    //
    // Call `adoptOpenedEditorWindow` right after the effect opened its editor: the window is
    // adopted at once. (Left to the message loop, an announcement that a request of the
    // toolkit's had already read from the connection waits until some other event arrives.)
    void adoptOpenedEditorWindow();
    // Call `forgetClosedEditorWindows` right after the effect closed its editor. An editor
    // closed before its announcement was handled is gone by then, and adopting it would address
    // a window that no longer exists (BadWindow, to the host's handler): with the editor closed,
    // no window in the view is to be adopted until the effect opens the next one, so pending
    // announcements are dropped. An effect that destroys its window on a connection of its own
    // has to have that destruction reach the server (XSync, or closing the connection) before
    // it returns from effEditClose; the engine uses the host's connection.
    void forgetClosedEditorWindows();

    void resized() override;

private:
    // Syncs the display and takes every pending announcement of a window in the view from the
    // queue, handing it to the embedding when `adopt` holds, else dropping it.
    void takeEditorWindowAnnouncements(bool adopt);

#if JUCE_LINUX || JUCE_BSD
    std::unique_ptr<juce::XEmbedComponent> embedded;
#endif

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EmbeddedEditorView)
};

} // namespace zorv::juce_host
