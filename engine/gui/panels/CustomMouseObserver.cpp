/*
 * Forwards a frame's enter and leave events for one view to a script object. Construction
 * registers with the frame and with a process-wide list; `detachAll` walks that list when a UI
 * goes. After `detach` the observer stays allocated but silent until `forget` deletes it.
 */
#include "engine/gui/panels/CustomMouseObserver.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "engine/gui/panels/CustomPanelItem.h"
#include "engine/gui/panels/CustomPluginUI.h"
#include "engine/gui/panels/ScriptCallbacks.h"
#include "engine/script/ScriptObjectRegistry.h"
#include "framework/gui/toolkit/CFrame.h"

namespace Halvern {

namespace {

// Every live observer, so that a UI that goes can find its own.
std::vector<CustomMouseObserver*>& liveObservers() {
    static std::vector<CustomMouseObserver*> observers;
    return observers;
}

} // namespace

CustomMouseObserver::CustomMouseObserver(CustomPluginUI* userInterface, CustomPanelItem* item) : ui(userInterface) {
    if (ui == nullptr)
        throw std::invalid_argument("MouseObserver needs the panel's user interface");
    // Kept apart from `ui`, because `forget` still needs the context after `detach` has cleared
    // the UI.
    context = ui->getScriptContextOfUI();
    observed = item != nullptr ? item->getView() : nullptr;
    frame = zorv::gui::SharedPointer<zorv::gui::CFrame>(ui->getFrame());
    if (frame)
        frame->registerMouseObserver(this);
    liveObservers().push_back(this);
}

CustomMouseObserver::~CustomMouseObserver() {
    detach();
    auto& observers = liveObservers();
    observers.erase(std::remove(observers.begin(), observers.end(), this), observers.end());
}

void CustomMouseObserver::detach() noexcept {
    // Resetting `frame` makes a repeated call harmless: `forget` detaches, and the destructor it
    // triggers detaches again.
    if (frame)
        frame->unregisterMouseObserver(this);
    frame.reset();
    ui = nullptr;
    observed = nullptr;
}

void CustomMouseObserver::detachAll(const CustomPluginUI* userInterface) noexcept {
    // Observers are only detached here, not removed from the list, so the loop's iterators stay
    // valid.
    for (CustomMouseObserver* observer : liveObservers())
        if (observer->ui == userInterface)
            observer->detach();
}

void CustomMouseObserver::forget() {
    detach();
    // The script object must lose its native pointer before the memory goes; after `delete this`
    // no member may be touched.
    if (context != nullptr)
        Dvk::ScriptObjectRegistry::invalidateNativeObject(context, this);
    delete this;
}

void CustomMouseObserver::call(const char* name) noexcept {
    if (ui == nullptr || ui->getScriptContextOfUI() == nullptr)
        return;
    callScriptCallback(ui->getScriptContextOfUI(), this, name);
}

void CustomMouseObserver::onMouseEntered(zorv::gui::CView* view, zorv::gui::CFrame*) {
    if (observed != nullptr && view == observed)
        call("whenEnter");
}

void CustomMouseObserver::onMouseExited(zorv::gui::CView* view, zorv::gui::CFrame*) {
    if (observed != nullptr && view == observed)
        call("whenLeave");
}

} // namespace Halvern
