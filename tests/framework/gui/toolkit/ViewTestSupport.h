/*
 * Wraps a toolkit view class so that tests can read back which handlers ran and in which order.
 * Recording derives from the view type it is given, so the same overrides serve plain views and
 * containers. A handler typically logs first, then runs its hook if there is one, then returns a
 * preset answer. Several views usually write to one log, which shows their order relative to each
 * other; it is held by reference and must outlive them. The pointer from addTo is not an owning
 * one: it is good only as long as the parent or another holder keeps the view.
 */
#pragma once
// A view that records what reaches it, for the view tree and frame tests. Every call appends
// "<name>.<event>" (with the point where it matters) to a shared log; answers are configurable,
// and a hook may run inside the mouse-down, mouse-moved and idle handlers (to remove the view,
// close the frame, ...).
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "framework/gui/toolkit/CFrame.h"
#include "framework/gui/toolkit/CViewContainer.h"

namespace zorv::test {

using EventLog = std::vector<std::string>;

// For example, at("down", p) with p at 3, 4 gives "down(3,4)".
inline std::string at(const char* what, const zorv::gui::CPoint& p) {
    std::ostringstream out;
    out << what << "(" << p.x << "," << p.y << ")";
    return out.str();
}

template <typename Base>
class Recording : public Base {
public:
    Recording(const std::string& name, const zorv::gui::CRect& rect, EventLog& log, int* destroyed = nullptr)
        : Base(rect), name(name), log(log), destroyed(destroyed) {}
    // The optional counter lets a test see the moment of deletion without touching the dead view.
    ~Recording() override {
        if (destroyed != nullptr)
            ++*destroyed;
    }

    zorv::gui::CMouseEventResult downResult = zorv::gui::kMouseEventHandled;
    bool hit = true;
    // -1 means the key was not used; a test sets 1 to make the view consume it.
    int32_t keyResult = -1;
    bool wheelUsed = false;
    std::function<void()> onDown;
    std::function<void()> onMoved;
    std::function<void()> onIdleHook;
    int sizeMessages = 0;

    bool hitTest(const zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override {
        // Setting hit to false makes the view miss at any point; true still leaves the decision to
        // the base class.
        return hit && Base::hitTest(where, buttons);
    }
    zorv::gui::CMouseEventResult onMouseDown(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override {
        // Logged before the hook, which may remove the view or close the frame. The members are
        // still read after the hook, so somebody must hold a reference to the view during the
        // call.
        record(at("down", where) + bits(buttons));
        if (onDown)
            onDown();
        // A container lets its children try first, and a child's answer wins. downResult counts
        // only when no child handled the press, or for a plain view, whose base handler is not
        // called.
        if constexpr (std::is_base_of_v<zorv::gui::CViewContainer, Base>) {
            const auto inner = Base::onMouseDown(where, buttons);
            if (inner != zorv::gui::kMouseEventNotHandled)
                return inner;
        }
        return downResult;
    }
    zorv::gui::CMouseEventResult onMouseMoved(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override {
        record(at("moved", where));
        if (onMoved)
            onMoved();
        // The base class still runs, so a container can pass the move on, but its answer is
        // dropped and the event counts as handled.
        Base::onMouseMoved(where, buttons);
        return zorv::gui::kMouseEventHandled;
    }
    zorv::gui::CMouseEventResult onMouseUp(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override {
        record(at("up", where));
        Base::onMouseUp(where, buttons);
        return zorv::gui::kMouseEventHandled;
    }
    zorv::gui::CMouseEventResult onMouseEntered(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override {
        record("entered");
        return zorv::gui::kMouseEventHandled;
    }
    zorv::gui::CMouseEventResult onMouseExited(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override {
        record("exited");
        return zorv::gui::kMouseEventHandled;
    }
    bool onWheel(const zorv::gui::CPoint& where, const zorv::gui::CMouseWheelAxis& axis, const float& distance,
                 const zorv::gui::CButtonState& buttons) override {
        // Unlike the mouse handlers, this one logs after the base class: a wheel step used there,
        // as by a child of a container, leaves no entry for this view.
        if (Base::onWheel(where, axis, distance, buttons))
            return true;
        std::ostringstream out;
        out << at("wheel", where) << axis << ":" << distance;
        record(out.str());
        return wheelUsed;
    }
    int32_t onKeyDown(VstKeyCode& key) override {
        // The character is written as its decimal code, so 'a' appears as "key97".
        record("key" + std::to_string(key.character));
        return keyResult;
    }
    int32_t onKeyUp(VstKeyCode& key) override {
        record("keyUp" + std::to_string(key.character));
        return keyResult;
    }
    void takeFocus() override { record("takeFocus"); }
    void looseFocus() override { record("looseFocus"); }
    void onIdle() override {
        record("idle");
        if (onIdleHook)
            onIdleHook();
    }
    zorv::gui::CBaseObject::CMessageResult notify(zorv::gui::CBaseObject* sender, const char* message) override {
        // Counts size changes reported to this view, comparing the message by its text, and still
        // passes each message to the base class.
        if (std::strcmp(message, zorv::gui::kMsgViewSizeChanged) == 0)
            ++sizeMessages;
        return Base::notify(sender, message);
    }

    std::string name;

private:
    static std::string bits(const zorv::gui::CButtonState& buttons) {
        // A press with the left button alone adds nothing, which keeps the common entry short;
        // other states append "#" and their numeric value.
        return int32_t(buttons) == zorv::gui::kLButton ? "" : "#" + std::to_string(int32_t(buttons));
    }
    void record(const std::string& what) { log.push_back(name + "." + what); }
    EventLog& log;
    int* destroyed;
};

using RecordingView = Recording<zorv::gui::CView>;
using RecordingContainer = Recording<zorv::gui::CViewContainer>;

// Makes a view and adds it (the container takes over the creation reference).
template <typename T>
T* addTo(zorv::gui::CViewContainer& parent, const std::string& name, const zorv::gui::CRect& rect, EventLog& log,
         int* destroyed = nullptr) {
    auto* view = new T(name, rect, log, destroyed);
    parent.addView(view);
    return view;
}

} // namespace zorv::test
