#pragma once
// A view: a rectangle in its parent container's coordinates that draws itself and takes mouse,
// wheel and key events. Views live in a tree of CViewContainers whose root is a CFrame.
//
// Coordinates: `getViewSize` and the points of the view's mouse handlers are in its parent's
// coordinates; `localToFrame`/`frameToLocal` convert such points to and from the frame's.
// The mouseable area (where presses reach the view) starts as the view size; `setViewSize`
// moves and resizes it along while it equals the view size, an area set apart stays as set.
//
// Dirty: `setDirty`(true) marks the view for redrawing. With the process-wide option
// `setInvalidateOnDirty` on (the editor shell turns it on), it invalidates the view at once;
// otherwise the frame's idle invalidates dirty views.
//
// Autosize flags (how a child follows its container's size change when the container has
// autosizing on): kAutosizeLeft 1, kAutosizeTop 2, kAutosizeRight 4, kAutosizeBottom 8; left
// and right together stretch, right alone moves with the right edge, left alone (or none)
// stays; the same for top and bottom.
//
// References: see CBaseObject.h. Threading: main (editor) thread only.

#include <cstdint>
#include <string>
#include <utility>

#include "framework/core/vst/Vst24.h"
#include "framework/gui/toolkit/CBaseObject.h"
#include "framework/gui/toolkit/CBitmap.h"
#include "framework/gui/toolkit/CButtonState.h"
#include "framework/gui/toolkit/CRect.h"

namespace zorv::gui {

class CDrawContext;
class CFrame;
class IDataPackage;
class CViewContainer;

enum CViewAutosizing : int32_t {
    kAutosizeNone = 0,
    kAutosizeLeft = 1 << 0,
    kAutosizeTop = 1 << 1,
    kAutosizeRight = 1 << 2,
    kAutosizeBottom = 1 << 3,
    kAutosizeAll = kAutosizeLeft | kAutosizeTop | kAutosizeRight | kAutosizeBottom,
};

class CView : public CBaseObject {
public:
    explicit CView(const CRect& size);
    ~CView() override;

    // ---- Geometry ----------------------------------------------------------------------------
    const CRect& getViewSize() const { return size; }
    // Sets the rectangle; on a real change the old and new places are invalidated (when
    // `invalid`) and the parent is told (kMsgViewSizeChanged).
    virtual void setViewSize(const CRect& rect, bool invalid = true);
    CCoord getWidth() const { return size.getWidth(); }
    CCoord getHeight() const { return size.getHeight(); }
    const CRect& getMouseableArea() const { return mouseableArea; }
    virtual void setMouseableArea(const CRect& rect) { mouseableArea = rect; }
    int32_t getAutosizeFlags() const { return autosizeFlags; }
    void setAutosizeFlags(int32_t flags) { autosizeFlags = flags; }
    // A point in this view's (parent) coordinates to the frame's, and back.
    virtual CPoint& localToFrame(CPoint& point) const;
    virtual CPoint& frameToLocal(CPoint& point) const;

    // ---- Flags -------------------------------------------------------------------------------
    bool isVisible() const { return visible; }
    virtual void setVisible(bool state);
    bool getMouseEnabled() const { return mouseEnabled; }
    virtual void setMouseEnabled(bool state) { mouseEnabled = state; }
    bool isTransparent() const { return transparent; }
    void setTransparency(bool state) { transparent = state; }
    bool wantsFocus() const { return focusWanted; }
    void setWantsFocus(bool state) { focusWanted = state; }
    bool wantsIdle() const { return idleWanted; }
    // Views that want idle get `onIdle` from the frame's idle while attached.
    void setWantsIdle(bool state);
    float getAlphaValue() const { return alpha; }
    void setAlphaValue(float value);

    // ---- Tree --------------------------------------------------------------------------------
    CView* getParentView() const { return parent; }
    CFrame* getFrame() const { return frame; }
    bool isAttached() const { return parent != nullptr; }
    // Called by the container that adds or removes the view (after/before the change).
    virtual bool attached(CView* parentView);
    virtual bool removed(CView* parentView);
    virtual bool isTypeOf(const char* name) const;

    // ---- Drawing -----------------------------------------------------------------------------
    // Draws the background bitmap into the view size; subclasses draw themselves.
    virtual void draw(CDrawContext* context);
    // Draws the part of the view within `updateRect` (parent coordinates); by default `draw`.
    virtual void drawRect(CDrawContext* context, const CRect& updateRect);
    void setBackground(CBitmap* bitmap);
    CBitmap* getBackground() const { return background.get(); }
    void setDisabledBackground(CBitmap* bitmap);
    CBitmap* getDisabledBackground() const { return disabledBackground.get(); }
    virtual void setDirty(bool state = true);
    virtual bool isDirty() const { return dirty; }
    // Asks the frame to redraw the view (or a rectangle of the parent's coordinates).
    virtual void invalid();
    virtual void invalidRect(const CRect& rect);
    static void setInvalidateOnDirty(bool state);
    static bool getInvalidateOnDirty();

    // ---- Events ------------------------------------------------------------------------------
    // Whether a press at `where` (parent coordinates) reaches the view: by default inside the
    // mouseable area.
    virtual bool hitTest(const CPoint& where, const CButtonState& buttons = -1);
    virtual CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons);
    virtual CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons);
    virtual CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons);
    virtual CMouseEventResult onMouseEntered(CPoint& where, const CButtonState& buttons);
    virtual CMouseEventResult onMouseExited(CPoint& where, const CButtonState& buttons);
    // The drag ended without a release (the view was removed or the frame closed).
    virtual CMouseEventResult onMouseCancel();
    // `distance` in wheel notches; true when the view used it.
    virtual bool onWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance,
                         const CButtonState& buttons);
    // 1 when used, -1 when not (the key then goes on to the parent).
    virtual int32_t onKeyDown(VstKeyCode& keyCode);
    virtual int32_t onKeyUp(VstKeyCode& keyCode);
    virtual void takeFocus() {}
    virtual void looseFocus() {}
    virtual void onIdle() {}

    // Drag and drop inside a frame (points in frame coordinates): a drag entered, moved over or
    // left the view; `onDrop` offers the data, true when the view took it. Nothing by default.
    virtual void onDragEnter(IDataPackage* /*drag*/, const CPoint& /*where*/) {}
    virtual void onDragLeave(IDataPackage* /*drag*/, const CPoint& /*where*/) {}
    virtual void onDragMove(IDataPackage* /*drag*/, const CPoint& /*where*/) {}
    virtual bool onDrop(IDataPackage* /*drag*/, const CPoint& /*where*/) { return false; }

protected:
    // The container sets these while adding and removing.
    friend class CViewContainer;
    void setParentView(CView* view) { parent = view; }
    void setFrame(CFrame* value) { frame = value; }

    CRect size;
    CRect mouseableArea;

private:
    CView* parent = nullptr;
    CFrame* frame = nullptr;
    SharedPointer<CBitmap> background;
    SharedPointer<CBitmap> disabledBackground;
    int32_t autosizeFlags = kAutosizeNone;
    float alpha = 1.0f;
    bool visible = true;
    bool mouseEnabled = true;
    bool transparent = false;
    bool focusWanted = false;
    bool idleWanted = false;
    bool dirty = false;
};

} // namespace zorv::gui
