// The X11 headers come in only here: JUCE's window system (to learn whether a display is open)
// needs them, and their macros stay out of the rest of the shell.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "shell/EmbeddedEditorView.h"

#include <cstdint>

#if JUCE_LINUX || JUCE_BSD
namespace juce {
// The X11 embedding's event handler (juce_gui_extra), which the message loop calls for every
// event; JUCE declares it only inside its window system's sources.
bool juce_handleXEmbedEvent(ComponentPeer*, void*);
} // namespace juce
#endif

namespace zorv::juce_host {

bool EmbeddedEditorView::hasNativeDisplay() {
#if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstance();
    return windowSystem != nullptr && windowSystem->isX11Available() && windowSystem->getDisplay() != nullptr;
#else
    return false;
#endif
}

bool EmbeddedEditorView::hasOpenNativeDisplay() {
#if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    return windowSystem != nullptr && windowSystem->isX11Available() && windowSystem->getDisplay() != nullptr;
#else
    return false;
#endif
}

EmbeddedEditorView::EmbeddedEditorView() {
    setOpaque(true);
#if JUCE_LINUX || JUCE_BSD
    if (hasNativeDisplay()) {
        // The effect's editor takes keyboard focus itself; it never resizes this component (the
        // window follows the effect's size requests instead).
        embedded = std::make_unique<juce::XEmbedComponent>(true, false);
        addAndMakeVisible(*embedded);
    }
#endif
}

EmbeddedEditorView::~EmbeddedEditorView() {
#if JUCE_LINUX || JUCE_BSD
    if (embedded == nullptr)
        return;
    removeChildComponent(embedded.get());
    // When the effect's window is reconfigured, the XEmbed component posts a message that refers
    // to itself. Deleting it here would leave such a message pointing at freed memory, to be run
    // later by whichever thread next dispatches messages (in a plug-in, the message thread JUCE
    // starts again once the host lets go of the editor). The message queue is first in, first out,
    // so a deletion posted now runs after every message the component has posted. Without a
    // message manager nothing can be pending and the component goes at once; if the queue is
    // discarded unrun at shutdown, the component is left undeleted rather than touched late.
    auto* component = embedded.release();
    if (!juce::MessageManager::callAsync([component] { delete component; }))
        delete component;
#endif
}

void* EmbeddedEditorView::getNativeView() const {
#if JUCE_LINUX || JUCE_BSD
    if (embedded != nullptr)
        return reinterpret_cast<void*>(static_cast<uintptr_t>(embedded->getHostWindowID()));
#endif
    return nullptr;
}

void EmbeddedEditorView::releaseEditorWindow() {
#if JUCE_LINUX || JUCE_BSD
    if (embedded != nullptr)
        embedded->removeClient();
#endif
}

void EmbeddedEditorView::adoptOpenedEditorWindow() {
    takeEditorWindowAnnouncements(true);
}

void EmbeddedEditorView::forgetClosedEditorWindows() {
    takeEditorWindowAnnouncements(false);
}

void EmbeddedEditorView::takeEditorWindowAnnouncements([[maybe_unused]] bool adopt) {
#if JUCE_LINUX || JUCE_BSD
    if (embedded == nullptr)
        return;
    ::Display* display = juce::XWindowSystem::getInstance()->getDisplay();
    const auto host = static_cast<::Window>(embedded->getHostWindowID());
    if (display == nullptr || host == 0)
        return;
    auto* x = juce::X11Symbols::getInstance();
    // After the round trip every event the server made for the requests so far (the effect's
    // window creation among them) is in the queue. The embedding finds a client through these
    // two kinds only (both reported on the view's own window); it ignores the other events of
    // windows it has not adopted, and the message loop hands those on as usual.
    {
        juce::XWindowSystemUtilities::ScopedXLock xLock;
        x->xSync(display, False);
    }
    for (const int type : {CreateNotify, ReparentNotify}) {
        for (;;) {
            XEvent event;
            {
                juce::XWindowSystemUtilities::ScopedXLock xLock;
                if (x->xCheckTypedWindowEvent(display, host, type, &event) != True)
                    break;
            }
            // The embedding's own handler, as the message loop would call it (it takes the X
            // lock itself for its requests).
            if (adopt)
                juce::juce_handleXEmbedEvent(nullptr, &event);
        }
    }
#endif
}

void EmbeddedEditorView::resized() {
#if JUCE_LINUX || JUCE_BSD
    if (embedded != nullptr)
        embedded->setBounds(getLocalBounds());
#endif
}

} // namespace zorv::juce_host
