// The X11 headers come in only here: JUCE's window system (to learn whether a display is open)
// needs them, and their macros stay out of the rest of the shell.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "shell/EmbeddedEditorView.h"

#include <cstdint>

namespace zorv::juce_host {

bool EmbeddedEditorView::hasNativeDisplay() {
#if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstance();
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
    embedded.reset();
#endif
}

void* EmbeddedEditorView::getNativeView() const {
#if JUCE_LINUX || JUCE_BSD
    if (embedded != nullptr)
        return reinterpret_cast<void*>(static_cast<uintptr_t>(embedded->getHostWindowID()));
#endif
    return nullptr;
}

void EmbeddedEditorView::resized() {
#if JUCE_LINUX || JUCE_BSD
    if (embedded != nullptr)
        embedded->setBounds(getLocalBounds());
#endif
}

} // namespace zorv::juce_host
