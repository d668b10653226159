/*
 * Runs view animations from one timer that is stopped whenever the list is empty. addAnimation
 * stores a record, tick turns its elapsed time into a position for the target, and finish is the
 * common way out for completed and cancelled animations. Target callbacks may change the list, so
 * the loops search it again instead of keeping iterators across them.
 */
#include "framework/gui/toolkit/Animator.h"

#include <algorithm>

#include "framework/gui/toolkit/CView.h"
#include "framework/gui/toolkit/ToolkitDriver.h"

namespace zorv::gui::Animation {

float LinearTimingFunction::getPosition(uint32_t milliseconds) {
    // The constructor keeps duration at 1 or more, so this never divides by zero. With a duration
    // of 200, 50 ms gives 0.25, and 250 ms gives 1.25, which is cut to 1.
    const float t = static_cast<float>(milliseconds) / static_cast<float>(duration);
    return t > 1.0f ? 1.0f : t;
}

Animator::Animator()
    : timer(new CVSTGUITimer([this](CVSTGUITimer*) { tick(); }, kAnimatorTickMs, false), true) {}

Animator::~Animator() {
    // Targets still running hear a cancelled end from removeAll before the list goes.
    timer->stop();
    removeAll();
}

void Animator::addAnimation(CView* view, const std::string& name, IAnimationTarget* target,
                            ITimingFunction* timingFunction) {
    // Ownership is taken before the null check, so the early return also frees whatever was passed
    // in.
    std::unique_ptr<ITimingFunction> timing(timingFunction);
    SharedPointer<IAnimationTarget> owned(target, true);
    if (view == nullptr || target == nullptr || timingFunction == nullptr)
        return;
    removeAnimation(view, name);
    auto running = std::make_unique<Running>();
    running->view = SharedPointer<CView>(view);
    running->name = name;
    running->target = std::move(owned);
    running->timing = std::move(timing);
    running->start = toolkitDriver().getMilliseconds();
    // The record is listed before animationStart, and the target may remove it there; this extra
    // reference keeps the target alive until the call returns.
    SharedPointer<IAnimationTarget> hold = running->target;
    animations.push_back(std::move(running));
    updateTimer();
    hold->animationStart(view, name);
}

// Takes the record out of the list before telling the target, which can then add an animation
// under the same view and name. The local record holds view, name and target until the callback is
// over.
void Animator::finish(std::vector<std::unique_ptr<Running>>::iterator at, bool cancelled) {
    std::unique_ptr<Running> ending = std::move(*at);
    animations.erase(at);
    updateTimer();
    ending->target->animationFinished(ending->view.get(), ending->name, cancelled);
}

void Animator::removeAnimation(CView* view, const std::string& name) {
    auto it = std::find_if(animations.begin(), animations.end(),
                           [&](const std::unique_ptr<Running>& r) { return r->view.get() == view && r->name == name; });
    if (it != animations.end())
        finish(it, true);
}

void Animator::removeAnimationsForView(CView* view) {
    for (;;) {
        auto it = std::find_if(animations.begin(), animations.end(),
                               [&](const std::unique_ptr<Running>& r) { return r->view.get() == view; });
        if (it == animations.end())
            return;
        finish(it, true);
    }
}

void Animator::removeAll() {
    while (!animations.empty())
        finish(animations.begin(), true);
}

bool Animator::hasAnimation(CView* view, const std::string& name) const {
    return std::any_of(animations.begin(), animations.end(),
                       [&](const std::unique_ptr<Running>& r) { return r->view.get() == view && r->name == name; });
}

void Animator::tick() {
    // A callback may drop the last outside reference to the animator, so it holds itself for the
    // whole tick.
    SharedPointer<Animator> self(this);
    const uint64_t now = toolkitDriver().getMilliseconds();
    // Each animation running at the start of the tick, by identity (targets may add or remove).
    std::vector<Running*> current;
    for (const auto& r : animations)
        current.push_back(r.get());
    for (Running* running : current) {
        auto it = std::find_if(animations.begin(), animations.end(),
                               [running](const std::unique_ptr<Running>& r) { return r.get() == running; });
        if (it == animations.end())
            continue;
        const auto elapsed = static_cast<uint32_t>(now - running->start);
        // The callback may remove this record, so view and target are held here and isDone is
        // asked beforehand. A finishing animation still gets its last tick: with a linear duration
        // of 100, an elapsed 112 sends position 1 and then finishes.
        SharedPointer<IAnimationTarget> target = running->target;
        SharedPointer<CView> view = running->view;
        const bool done = running->timing->isDone(elapsed);
        target->animationTick(view.get(), running->name, running->timing->getPosition(elapsed));
        if (!done)
            continue;
        it = std::find_if(animations.begin(), animations.end(),
                          [running](const std::unique_ptr<Running>& r) { return r.get() == running; });
        if (it != animations.end())
            finish(it, false);
    }
}

void Animator::updateTimer() {
    if (animations.empty())
        timer->stop();
    else
        timer->start();
}

} // namespace zorv::gui::Animation
