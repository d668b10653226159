#pragma once
// Halvern::ICurveDisplayer deformers: the reshaping tools of the editor's deformable waveform
// view. The user grabs the waveform at (x, y) and drags; the deformer turns a waveform
// function f(t), t in [0, 1), into the deformed one, evaluated point by point.
//
// Only the deformers themselves live here (the curve displays of the editor build on them):
// - PwmDeformer moves the grabbed point of the cycle to the drag position (a piecewise-linear
//   phase warp) and adds a narrow bump of the vertical drag distance there, clamped to
//   [-1, 1];
// - SyncDeformer restarts the cycle at the dragged position;
// - ClipDeformer clips the cycle at the dragged level: from above for a level >= 0, from below
//   for a negative level. Its level starts at 0 whatever the grab point, so a click without a
//   drag removes the positive half of the cycle.
// x is in [0, 1] and y in [-1, 1]; callers clamp before they pass them.
//
// Threading: main thread only (editor and module edits).

#include <functional>

namespace Halvern {

class ICurveDisplayer {
public:
    using Function = std::function<float(float)>;

    class Deformer {
    public:
        virtual ~Deformer() = default;
        // The grab point.
        virtual void begin(float x, float y) = 0;
        // The current drag position.
        virtual void set(float x, float y) = 0;
        // The deformed waveform at position x in [0, 1).
        virtual float apply(const Function& f, float x) const = 0;
    };

    class PwmDeformer;
    class SyncDeformer;
    class ClipDeformer;
};

class ICurveDisplayer::PwmDeformer : public ICurveDisplayer::Deformer {
public:
    // Half the width of the bump, as a fraction of the cycle.
    static constexpr float kBumpHalfWidth = 0.03f;

    void begin(float x, float y) override;
    void set(float x, float y) override;
    float apply(const Function& f, float x) const override;

private:
    float grabX = 0.5f;
    float grabY = 0.0f;
    float dragX = 0.5f;
    float dragY = 0.0f;
};

class ICurveDisplayer::SyncDeformer : public ICurveDisplayer::Deformer {
public:
    void begin(float x, float y) override;
    void set(float x, float y) override;
    float apply(const Function& f, float x) const override;

private:
    float restart = 1.0f;  // a restart at 1 leaves the cycle as it is
};

class ICurveDisplayer::ClipDeformer : public ICurveDisplayer::Deformer {
public:
    void begin(float x, float y) override;
    void set(float x, float y) override;
    float apply(const Function& f, float x) const override;

private:
    float level = 0.0f;
};

} // namespace Halvern
