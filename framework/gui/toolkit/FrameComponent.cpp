// The X11 headers come in only here: JUCE's window system (to learn whether a display is open)
// needs them.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "framework/gui/toolkit/FrameComponent.h"

#include <cstdint>

#include "framework/gui/toolkit/CDrawContext.h"
#include "framework/gui/toolkit/CFrame.h"
#include "framework/gui/toolkit/IDataPackage.h"
#include "framework/gui/toolkit/PlatformEvents.h"

namespace zorv::gui {

namespace {

// True once an X11 display is open. Other platforms answer false, so `create` gives no window
// there.
bool hasDisplay() {
#if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstance();
    return windowSystem != nullptr && windowSystem->isX11Available() && windowSystem->getDisplay() != nullptr;
#else
    return false;
#endif
}

CPoint pointOf(const juce::MouseEvent& event) {
    return {event.position.x, event.position.y};
}

} // namespace

std::unique_ptr<FrameComponent> FrameComponent::create(CFrame& frame, void* parentWindow) {
    // The display test comes first because `addToDesktop` needs an open connection to make the
    // native window.
    if (parentWindow == nullptr || !hasDisplay())
        return nullptr;
    // The constructor is private, so `std::make_unique` cannot reach it.
    std::unique_ptr<FrameComponent> window(new FrameComponent(frame));
    window->addToDesktop(0, parentWindow);
    // If JUCE could not place the window, leaving here destroys it and the caller gets null.
    if (!window->isOnDesktop())
        return nullptr;
    window->setVisible(true);
    return window;
}

FrameComponent::FrameComponent(CFrame& owner) : frame(&owner) {
    setOpaque(true);
    setWantsKeyboardFocus(true);
    followFrameSize();
}

FrameComponent::~FrameComponent() {
    if (isOnDesktop())
        removeFromDesktop();
}

void FrameComponent::detach() {
    // `paint`, `dispatch`, `followFrameSize` and the drag test check for null, so JUCE may go on
    // calling this component after the frame has gone.
    frame = nullptr;
    setVisible(false);
}

void* FrameComponent::getNativeWindow() const {
    return getWindowHandle();
}

void FrameComponent::invalidRect(const CRect& rect) {
    // JUCE repaints whole pixels; a copy is made integral first so that the casts below do not cut
    // fractions off.
    CRect whole = rect;
    whole.makeIntegral();
    repaint(static_cast<int>(whole.left), static_cast<int>(whole.top), static_cast<int>(whole.getWidth()),
            static_cast<int>(whole.getHeight()));
}

void FrameComponent::followFrameSize() {
    if (frame == nullptr)
        return;
    const auto& r = frame->getViewSize();
    // Only the size is followed; where the frame's rectangle starts plays no part.
    setSize(static_cast<int>(r.getWidth()), static_cast<int>(r.getHeight()));
}

template <typename Call>
void FrameComponent::dispatch(Call&& call) {
    if (frame == nullptr)
        return;
    // A count rather than a flag: a handler may run a nested message loop (a menu or a dialog)
    // that delivers further events, and `isDispatching` must stay true until the outermost one
    // returns.
    ++dispatching;
    call(*frame);
    // The handler may have detached the frame, so only the counter is touched here. The component
    // itself must still exist, which is why it may not be destroyed while dispatching.
    --dispatching;
}

void FrameComponent::paint(juce::Graphics& g) {
    if (frame == nullptr || getWidth() <= 0 || getHeight() <= 0)
        return;
    // The image is kept between paints and made anew only when the size changes, so pixels outside
    // the clip keep their last drawing.
    if (backing.getWidth() != getWidth() || backing.getHeight() != getHeight())
        backing = juce::Image(juce::Image::ARGB, getWidth(), getHeight(), true, juce::SoftwareImageType());
    const auto area = g.getClipBounds();
    const CRect clip(area.getX(), area.getY(), area.getRight(), area.getBottom());
    {
        // The context lives in its own scope so that drawing has ended before the image is read
        // below.
        CDrawContext context(backing);
        context.clearRect(clip);
        frame->render(&context, clip);
        context.endDraw();
    }
    // The whole image is offered, but the clip of `g` limits the copy to the area just rendered.
    g.drawImageAt(backing, 0, 0);
}

void FrameComponent::mouseDown(const juce::MouseEvent& event) {
    dispatch([&](CFrame& f) {
        CPoint p = pointOf(event);
        // Only a press passes the click count, from which the double-click bit is made.
        f.platformOnMouseDown(p, buttonStateFrom(event.mods, event.getNumberOfClicks()));
    });
}

void FrameComponent::mouseUp(const juce::MouseEvent& event) {
    dispatch([&](CFrame& f) {
        CPoint p = pointOf(event);
        f.platformOnMouseUp(p, buttonStateFrom(event.mods));
    });
}

// JUCE reports movement with a button held as a drag and without one as a move; both reach the
// same frame entry, told apart by the button bits.
void FrameComponent::mouseDrag(const juce::MouseEvent& event) {
    dispatch([&](CFrame& f) {
        CPoint p = pointOf(event);
        f.platformOnMouseMoved(p, buttonStateFrom(event.mods));
    });
}

void FrameComponent::mouseMove(const juce::MouseEvent& event) {
    dispatch([&](CFrame& f) {
        CPoint p = pointOf(event);
        f.platformOnMouseMoved(p, buttonStateFrom(event.mods));
    });
}

void FrameComponent::mouseExit(const juce::MouseEvent& event) {
    dispatch([&](CFrame& f) {
        CPoint p = pointOf(event);
        f.platformOnMouseExited(p, buttonStateFrom(event.mods));
    });
}

void FrameComponent::mouseDoubleClick(const juce::MouseEvent&) {
    // The second press already carried the double-click bit.
}

void FrameComponent::mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) {
    dispatch([&](CFrame& f) {
        const CPoint p = pointOf(event);
        const int32_t buttons = buttonStateFrom(event.mods);
        // A diagonal movement becomes two calls, vertical first; an axis that did not move sends
        // nothing.
        if (wheel.deltaY != 0.0f)
            f.platformOnWheel(p, kMouseWheelAxisY, wheelNotches(wheel.deltaY), buttons);
        if (wheel.deltaX != 0.0f)
            f.platformOnWheel(p, kMouseWheelAxisX, wheelNotches(wheel.deltaX), buttons);
    });
}

bool FrameComponent::keyPressed(const juce::KeyPress& key) {
    VstKeyCode code{};
    if (!vstKeyCodeFrom(key, code))
        return false;
    // Kept because JUCE's key-up callback does not name the key.
    lastKey = key;
    keyHeld = true;
    bool used = false;
    // -1 means the frame did not use the key; false then lets JUCE offer it elsewhere, as it does
    // when the frame is gone.
    dispatch([&](CFrame& f) { used = f.platformOnKeyDown(code) != -1; });
    return used;
}

bool FrameComponent::keyStateChanged(bool isKeyDown) {
    // JUCE calls this for keys going down as well; only the first release after a translated press
    // counts, and it is reported as `lastKey`.
    if (isKeyDown || !keyHeld)
        return false;
    keyHeld = false;
    VstKeyCode code{};
    if (!vstKeyCodeFrom(lastKey, code))
        return false;
    bool used = false;
    dispatch([&](CFrame& f) { used = f.platformOnKeyUp(code) != -1; });
    return used;
}

bool FrameComponent::isInterestedInFileDrag(const juce::StringArray& files) {
    return frame != nullptr && !droppedFilePaths(files).empty();
}

void FrameComponent::filesDropped(const juce::StringArray& files, int x, int y) {
    DataPackage package;
    for (const std::string& path : droppedFilePaths(files))
        package.addFilePath(path);
    if (package.getCount() == 0)
        return;
    // The package is on the stack, so the receiver may use it only during this call.
    dispatch([&](CFrame& f) { f.platformOnDrop(&package, CPoint(x, y)); });
}

} // namespace zorv::gui
