#pragma once
// The frame's window: one juce::Component per open frame, placed on the desktop as a child of
// the host's native window. It paints the frame through a CDrawContext on a software image of
// its own (the same drawing code as off-screen renderings) and hands mouse, wheel and key events
// to the frame's platform entry points, translated by PlatformEvents.h. Files dropped on it
// from the desktop (XDND on Linux, through JUCE's file drag and drop) reach the frame as a
// package of file paths (`CFrame::platformOnDrop`).
//
// Threading: JUCE's message thread (the host's main thread).

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "framework/gui/toolkit/CRect.h"

namespace zorv::gui {

class CFrame;

class FrameComponent final : public juce::Component, public juce::FileDragAndDropTarget {
public:
    // A window for `frame` inside `parentWindow` (an X11 window id); none without a display.
    static std::unique_ptr<FrameComponent> create(CFrame& frame, void* parentWindow);
    ~FrameComponent() override;

    // The window's native handle (an X11 window id).
    void* getNativeWindow() const;
    void invalidRect(const CRect& rect);
    void followFrameSize();
    // True while an event of this window is being handed to the frame.
    bool isDispatching() const { return dispatching > 0; }
    // The frame is going: later events are dropped (the window may outlive it for a moment when
    // the frame closes from inside one of the window's events).
    void detach();

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseMove(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;
    void mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    bool keyPressed(const juce::KeyPress& key) override;
    bool keyStateChanged(bool isKeyDown) override;

    // juce::FileDragAndDropTarget: interested while the frame is there and the drag holds a
    // usable path (PlatformEvents.h); a drop hands those paths to the frame.
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;


private:
    explicit FrameComponent(CFrame& frame);
    // Hands an event to the frame, unless it is gone.
    template <typename Call>
    void dispatch(Call&& call);

    CFrame* frame;
    int dispatching = 0;
    juce::Image backing;
    juce::KeyPress lastKey;
    bool keyHeld = false;
};

} // namespace zorv::gui
