#pragma once
// Halvern::ICurveDisplayer deformers: the reshaping tools of the deformable waveform views and
// of the single-cycle oscillator. The user grabs the waveform at (x, y) and drags; the
// deformer turns a waveform function f(t), t in [0, 1], into the bent one, evaluated point by
// point:
// - PwmDeformer draws the grab phase m of the unbent cycle at the dragged phase w (each side
//   stretched linearly; a drag to exactly 0 or 1 keeps the last width, so the warp never
//   divides by zero) and adds a bell of the vertical drag distance centred on m,
//   (s - t) x 0.0025 / ((x - m)^2 + 0.0025), half-width 0.05; the result is limited to
//   [-1, 1];
// - SyncDeformer plays the cycle up to the sync point r and restarts it there, compressed into
//   the rest of the period (r = 0 leaves it unchanged);
// - ClipDeformer clips at the dragged level: from above for a level >= 0, from below for a
//   negative one. Its level starts at 0, so a press without a drag removes the positive half.
// x is in [0, 1] and y in [-1, 1]; callers clamp before they pass them.
//
// Threading: main thread only (editor and module edits).

#include "framework/core/ICurveDisplayer.h"

namespace Halvern {

class ICurveDisplayer::Deformer {
public:
    virtual ~Deformer() = default;
    // The grab point.
    virtual void beginDeform(float /*x*/, float /*y*/) {}
    // The current drag position.
    virtual void moveDeform(float x, float y) = 0;
    // The bent waveform at phase x.
    virtual float apply(const Function& f, float x) const = 0;
};

class ICurveDisplayer::PwmDeformer : public ICurveDisplayer::Deformer {
public:
    void beginDeform(float x, float y) override;
    void moveDeform(float x, float y) override;
    float apply(const Function& f, float x) const override;

private:
    float width = 0.5f;     // where the grab phase is drawn
    float grabPhase = 0.0f;
    float current = 0.0f;   // the current value of the drag
    float grabValue = 0.0f;
};

class ICurveDisplayer::SyncDeformer : public ICurveDisplayer::Deformer {
public:
    void moveDeform(float x, float y) override;
    float apply(const Function& f, float x) const override;

private:
    float syncPoint = 0.0f;
};

class ICurveDisplayer::ClipDeformer : public ICurveDisplayer::Deformer {
public:
    void moveDeform(float x, float y) override;
    float apply(const Function& f, float x) const override;

private:
    float level = 0.0f;
};

} // namespace Halvern
