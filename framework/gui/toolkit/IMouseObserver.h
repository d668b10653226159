#pragma once
// Something told when the mouse enters or leaves any view of a frame (CFrame's hover
// bookkeeping), registered with the frame by `registerMouseObserver`. The observer answers
// nothing that changes the frame's routing.
//
// Threading: main (editor) thread only, like the frame.

namespace zorv::gui {

class CFrame;
class CView;

class IMouseObserver {
public:
    virtual ~IMouseObserver() = default;
    virtual void onMouseEntered(CView* view, CFrame* frame) = 0;
    virtual void onMouseExited(CView* view, CFrame* frame) = 0;
};

} // namespace zorv::gui
