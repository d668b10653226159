#pragma once
// A panel item: the script-visible part of every widget of a scripted panel. The view part
// (a control, a container, ...) is mixed in by CustomPanelItemControl.h or by the widget itself;
// this part gives the widget its class name (its style class, Named.h), the root UI that owns
// it (`owner`, CustomPluginUI.h), an optional binding to one engine parameter, notification
// switches, one script timer and the drag hooks, and it calls the widget's script callbacks.
//
// Binding: `parameterIndex` is the effective parameter (and the control's tag), `vstParameter`
// the base index scripts see; their difference is the script's "vstParameterOffset". Index
// sums are computed in 64 bits and limited to the 32-bit range (scripts may pass any int32).
//
// Callbacks run only with an owner that has a script context; every error is swallowed
// (ScriptCallbacks.h). While a callback runs the item's view holds one reference of its own,
// so an item that a callback destroys ("destroy", its parent's "removeAll") is deleted once,
// after the callback has returned.
//
// Destruction (`prepareDestruction`, run once while the item is still whole: from the view's
// last release, or from the destructor of the most derived panel class when the item is
// deleted directly): "whenDeleted" when asked for, the timer ends, the script object is cut
// off, the parameter binding and the registry entry go, and the owner's drag package forgets
// the item. Nothing of it throws. "destroy" during it does nothing.
//
// Mouse notifications look at the button bits 2, 4, 8, 256 and 512 (mask 0x30E): left alone
// is a click (a double click with bit 1024), right alone a right click; anything else no
// callback.
//
// Threading: main (editor) thread only, like the views, the script engine and the timer ticks.

#include <cstdint>
#include <string>

#include "duktape.h"
#include "engine/gui/panels/Named.h"
#include "engine/gui/panels/ScriptCallbacks.h"
#include "framework/core/MainTimer.h"
#include "framework/gui/IDropable.h"
#include "framework/gui/toolkit/CBaseObject.h"
#include "framework/gui/toolkit/CButtonState.h"
#include "framework/gui/toolkit/CRect.h"

namespace picojson {
class value;
}

namespace zorv::gui {
class CControl;
class CView;
} // namespace zorv::gui

namespace Halvern {

class CustomPluginUI;

class CustomPanelItem : public Named, public IDropable {
public:
    static constexpr int32_t kButtonMask = 0x30E;

    CustomPanelItem();
    ~CustomPanelItem() override;
    CustomPanelItem(const CustomPanelItem&) = delete;
    CustomPanelItem& operator=(const CustomPanelItem&) = delete;

    // Name, owner, parameter look-up, registration, change notifications (see the file comment);
    // answers the item's view (none when the item is no view).
    virtual zorv::gui::CView* init(const picojson::value& json, const std::string& basePath,
                                   const std::string& className, CustomPluginUI* ui);
    bool accepts() override { return acceptsDrop(); }
    virtual bool acceptsDrop() const { return acceptDrop; }
    virtual void refresh();

    // The view and control parts (none when the item is not one).
    zorv::gui::CView* getView();
    const zorv::gui::CView* getView() const;
    zorv::gui::CControl* getControl();
    const zorv::gui::CControl* getControl() const;

    // ---- notifications -------------------------------------------------------------------------
    bool notifyMouseDown(const zorv::gui::CButtonState& buttons, const zorv::gui::CPoint& where);
    bool notifyMouseMoved(const zorv::gui::CButtonState& buttons, const zorv::gui::CPoint& where);
    bool notifyMouseUp(const zorv::gui::CButtonState& buttons, const zorv::gui::CPoint& where);
    bool notifyIdle();
    // Calls the script method `name` (see the file comment); true when it ran without error.
    template <typename... Args>
    bool callback(const char* name, const Args&... arguments) noexcept {
        duk_context* ctx = getScriptContext();
        if (ctx == nullptr)
            return false;
        ViewHold hold(destroying ? nullptr : getView());
        return callScriptCallback(ctx, this, name, arguments...);
    }

    duk_context* getScriptContext() const;
    CustomPanelItem* getDraggedItem() const;
    CustomPluginUI* getOwner() const { return owner; }
    int32_t getParameterIndex() const { return parameterIndex; }
    void setParameterIndex(int32_t index) { parameterIndex = index; }
    bool isBeingDestroyed() const { return destroying; }
    bool isTimerActive() const { return timerActive; }

    // ---- script members -----------------------------------------------------------------------
    std::string getClassName() const { return getName(); }
    bool getAcceptDrop() const { return acceptDrop; }
    void setAcceptDrop(bool state) { acceptDrop = state; }
    float getItemValue() const;
    void setItemValue(float value);
    void setValueAutomated(float value);
    virtual float getItemDefaultValue() const;
    virtual void setItemDefaultValue(float value);
    bool getWantIdle() const;
    void setWantIdle(bool state);
    bool getWantAutomationNotifications() const { return wantAutomationNotifications; }
    void setWantAutomationNotifications(bool state) { wantAutomationNotifications = state; }
    bool getWantDeleteNotifications() const { return wantDeleteNotifications; }
    void setWantDeleteNotifications(bool state) { wantDeleteNotifications = state; }
    bool getWantChangesNotifications() const { return wantChangesNotifications; }
    void setWantChangesNotifications(bool state) { wantChangesNotifications = state; }
    float getAlpha() const;
    void setAlpha(float value);
    bool isCommandDown() const { return modifierDown(32); }
    bool isShiftDown() const { return modifierDown(16); }
    bool isAltDown() const { return modifierDown(64); }
    bool isItemVisible() const;
    void setItemVisible(bool state);
    bool getItemMouseEnabled() const;
    void setItemMouseEnabled(bool state);
    int32_t getVstParameter() const { return vstParameter; }
    void setVstParameter(int32_t value);
    int32_t getVstParameterOffset() const;
    void setVstParameterOffset(int32_t offset);
    int32_t getX() const;
    void setX(int32_t value);
    int32_t getY() const;
    void setY(int32_t value);
    int32_t getXCenter() const;
    void setXCenter(int32_t value);
    int32_t getYCenter() const;
    void setYCenter(int32_t value);
    int32_t getItemWidth() const;
    void setItemWidth(int32_t value);
    int32_t getItemHeight() const;
    void setItemHeight(int32_t value);
    const char* getVariant() const { return variant.c_str(); }
    void setVariant(const char* value);
    const std::string& getForcedVariant() const { return variant; }
    int32_t getUserData() const { return userData; }
    void setUserData(int32_t value) { userData = value; }

    void addTimer(int32_t milliseconds);
    void removeTimer();
    void destroy();
    CustomPanelItem* getParent() const;
    void toFront();
    void click() { clickWith(2); }
    void rightClick() { clickWith(8); }
    void setModal();
    void clearModal();
    void refreshItem() { refresh(); }
    // Opens an http(s) address, or a file inside the places the owner's engine lets scripts
    // open (its data and user content folders), with the desktop's handler; anything else is
    // refused. True when the handler was started. The desktop's handler runs programs and
    // launchers as readily as it shows documents, so a panel script (an expansion's included)
    // must not hand it any path of the disk.
    bool openFile(const std::string& path);
    void openPath(const std::string& path) { openFile(path); }
    std::string getClipboardText() const;
    void startDrag();
    int32_t toFrameX(int32_t x) const;
    int32_t toFrameY(int32_t y) const;
    std::string getProperty(const std::string& key) const { return getStringProperty(key, std::string()); }

    // One timer tick: "onTimer" must answer a boolean; the timer runs while it answers true.
    bool timerTick(void*& userData);

    // Limits a 64-bit index sum to the 32-bit range.
    static int32_t clampIndex(int64_t value);

protected:
    // See the file comment; idempotent.
    void prepareDestruction() noexcept;

    int32_t parameterIndex = -1;
    int32_t vstParameter = -1;
    bool wantAutomationNotifications = false;
    bool wantDeleteNotifications = false;
    bool wantChangesNotifications = true;
    bool acceptDrop = false;
    bool timerActive = false;
    CustomPluginUI* owner = nullptr;
    std::string variant;
    int32_t userData = 0;
    MainTimer::CallID timerCall;

private:
    friend class CustomPluginUI;

    // One reference on a view for the length of a call (none for a null view).
    class ViewHold {
    public:
        explicit ViewHold(zorv::gui::CView* view);
        ~ViewHold();
        ViewHold(const ViewHold&) = delete;
        ViewHold& operator=(const ViewHold&) = delete;

    private:
        zorv::gui::CView* view;
    };

    bool modifierDown(int32_t bit) const;
    void moveTo(double left, double top, double width, double height);
    void clickWith(int32_t buttons);
    void rebindTo(int32_t newIndex);

    bool destroying = false;
};

} // namespace Halvern
