#pragma once
// The script class "MouseObserver": new MouseObserver(ui, item) tells its script object
// "whenEnter" / "whenLeave" (no arguments) when the mouse enters or leaves the item's view.
// A missing method or a script error is ignored.
//
// Registration: the observer registers with the frame the root UI lies in when it is made
// (CFrame's mouse observers) and keeps that frame alive until it unregisters. An observer made
// while the UI is in no frame, or for a null item, is inert: it never calls its script.
//
// Lifetime (decided here, the script has no other way to end it): the observer lives until the
// script calls forget(), which unregisters it, cuts its script object off (a second forget()
// raises "Invalid native object for 'this'") and deletes it. A null UI is refused with a script
// error: there is no frame to observe. When the UI is destroyed first, every observer of it is
// unregistered and forgets the UI and the view (`detachAll`): it never calls again, and a
// later forget() still deletes it cleanly.
//
// The observed view is compared by address only and never touched.
//
// Threading: main (editor) thread only, like the frame, the UI and the script engine.

#include "duktape.h"
#include "framework/gui/toolkit/CBaseObject.h"
#include "framework/gui/toolkit/IMouseObserver.h"

namespace zorv::gui {
class CFrame;
class CView;
} // namespace zorv::gui

namespace Halvern {

class CustomPanelItem;
class CustomPluginUI;

class CustomMouseObserver : public zorv::gui::IMouseObserver {
public:
    // Throws std::invalid_argument for a null UI (the script sees the error).
    CustomMouseObserver(CustomPluginUI* ui, CustomPanelItem* item);
    ~CustomMouseObserver() override;
    CustomMouseObserver(const CustomMouseObserver&) = delete;
    CustomMouseObserver& operator=(const CustomMouseObserver&) = delete;

    void onMouseEntered(zorv::gui::CView* view, zorv::gui::CFrame* frame) override;
    void onMouseExited(zorv::gui::CView* view, zorv::gui::CFrame* frame) override;

    // Script method "forget".
    void forget();

    bool isRegistered() const { return frame.get() != nullptr; }
    CustomPluginUI* getUI() const { return ui; }

    // The UI is going: its observers unregister and go inert.
    static void detachAll(const CustomPluginUI* ui) noexcept;

private:
    void detach() noexcept;
    void call(const char* name) noexcept;

    CustomPluginUI* ui;
    const zorv::gui::CView* observed = nullptr;
    zorv::gui::SharedPointer<zorv::gui::CFrame> frame;
    duk_context* context = nullptr;
};

} // namespace Halvern
