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

    // True when the process has a connection to an X display.
    static bool hasNativeDisplay();

    // Lets go of the effect's editor window embedded in the native view (it is moved out of the
    // view, unmapped, while it still exists). Call it before the effect closes its editor: the
    // embedding otherwise addresses that window after the effect has destroyed it (an X error
    // for each of the three requests of the release), and X errors go to the host's handler.
    // The next editor window the effect opens in the view is embedded again.
    void releaseEditorWindow();

    void resized() override;

private:
#if JUCE_LINUX || JUCE_BSD
    std::unique_ptr<juce::XEmbedComponent> embedded;
#endif

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EmbeddedEditorView)
};

} // namespace zorv::juce_host
