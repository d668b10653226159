#pragma once
// The root view of the editor shell (VstEditor.h): a frame whose children are placed by a
// constraint layout strategy, that shows a stack of modal views over a modal obscurer, and that
// routes a requested size to the host through its editor.
//
// Size: `setViewSize` does not resize the frame. It clamps the request to the editor's minimum
// size (from below) and to `kMaximumSide` (from above), gives the obscurer the clamped
// rectangle and records it in the editor's rectangle with a pending resize; the editor's next
// idle resizes the frame, its children and the host window.
//
// Modal views: `setModalView`(view) pushes a view (centred in the frame, obscurer under the
// lowest one); `setModalView`(none) pops the top one (removed without releasing it) and makes
// the next one modal again. A view already attached to a container is refused (false); that is
// also the answer when a popped stack re-shows the lower view, which is still attached.
//
// Mouse: while a view tracks a press, a further press (another button) answers 3 (handled, no
// moves or release) without reaching any view. A Control-click is not turned into a right-click
// here: on this platform Control with the left button is the reset gesture of the controls.
//
// The obscurer is owned (one reference) and released with the frame. The plug-in and the editor
// are not owned.
//
// Threading: main (editor) thread only.

#include <vector>

#include "framework/gui/ConstraintLayoutStrategy.h"
#include "framework/gui/ModalObscurer.h"
#include "framework/gui/NamedObject.h"
#include "framework/gui/StrategyContainer.h"
#include "framework/gui/toolkit/CFrame.h"

namespace Halvern {

class VstPlugin;
class VstEditor;

// The style class of the editor frame ("Frame.background" is its bitmap).
inline constexpr char VstEditorFrameClassName[] = "Frame";

class VstEditorFrame : public StrategyContainer<ConstraintLayoutStrategy, zorv::gui::CFrame>,
                       public NamedObject<VstEditorFrameClassName> {
public:
    // The largest editor side accepted from a request or a saved state, in pixels.
    static constexpr double kMaximumSide = 8192.0;

    VstEditorFrame(const zorv::gui::CRect& rect, VstPlugin* plugin);
    ~VstEditorFrame() override;

    void setViewSize(const zorv::gui::CRect& rect, bool invalid = true) override;
    bool setModalView(zorv::gui::CView* view) override;
    zorv::gui::CMouseEventResult onMouseDown(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override;
    zorv::gui::CMouseEventResult platformOnMouseDown(zorv::gui::CPoint& where,
                                                     const zorv::gui::CButtonState& buttons) override;

    VstPlugin* getPlugin() const { return plugin; }
    ModalObscurer* getObscurer() const { return obscurer; }
    const std::vector<zorv::gui::CView*>& getModalViews() const { return modalViews; }

private:
    bool showModal(zorv::gui::CView* modal);

    std::vector<zorv::gui::CView*> modalViews;
    ModalObscurer* obscurer;
    VstPlugin* plugin;
};

} // namespace Halvern
