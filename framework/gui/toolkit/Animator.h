#pragma once
// Animations of views on the toolkit driver's clock.
//
// An animation is known by its view and name; adding one under a (view, name) that is running
// ends the running one first (finished, cancelled). The target hears `animationStart` when the
// animation is added, `animationTick` with the timing function's position at every tick of the
// animator's timer (every kAnimatorTickMs ms of driven time), and `animationFinished` at the
// end (cancelled when removed before the timing function is done). At the end or removal the
// animator releases the target (one reference, taken over at `addAnimation`) and deletes the
// timing function. A view that leaves its frame, and a frame that closes, end their views'
// animations (cancelled). The animator holds each animated view while it runs.
//
// Threading: main (editor) thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/gui/toolkit/CBaseObject.h"
#include "framework/gui/toolkit/CVSTGUITimer.h"

namespace zorv::gui {

class CView;

namespace Animation {

class ITimingFunction {
public:
    virtual ~ITimingFunction() = default;
    virtual float getPosition(uint32_t milliseconds) = 0;
    virtual bool isDone(uint32_t milliseconds) = 0;
};

// Position = elapsed ÷ duration, at most 1; done once the duration has passed.
class LinearTimingFunction : public ITimingFunction {
public:
    explicit LinearTimingFunction(uint32_t duration) : duration(duration > 0 ? duration : 1) {}
    float getPosition(uint32_t milliseconds) override;
    bool isDone(uint32_t milliseconds) override { return milliseconds >= duration; }

private:
    uint32_t duration;
};

class IAnimationTarget : public CBaseObject {
public:
    virtual void animationStart(CView* view, const std::string& name) = 0;
    virtual void animationTick(CView* view, const std::string& name, float position) = 0;
    virtual void animationFinished(CView* view, const std::string& name, bool wasCanceled) = 0;
};

inline constexpr uint32_t kAnimatorTickMs = 16;

class Animator : public CBaseObject {
public:
    Animator();
    ~Animator() override;

    // Takes over one reference on `target` and the `timingFunction` object.
    void addAnimation(CView* view, const std::string& name, IAnimationTarget* target, ITimingFunction* timingFunction);
    void removeAnimation(CView* view, const std::string& name);
    void removeAnimationsForView(CView* view);
    void removeAll();
    bool hasAnimation(CView* view, const std::string& name) const;
    size_t getNbAnimations() const { return animations.size(); }

private:
    struct Running {
        SharedPointer<CView> view;
        std::string name;
        SharedPointer<IAnimationTarget> target;
        std::unique_ptr<ITimingFunction> timing;
        uint64_t start;
    };
    void tick();
    void finish(std::vector<std::unique_ptr<Running>>::iterator at, bool cancelled);
    void updateTimer();

    std::vector<std::unique_ptr<Running>> animations;
    SharedPointer<CVSTGUITimer> timer;
};

} // namespace Animation
} // namespace zorv::gui
