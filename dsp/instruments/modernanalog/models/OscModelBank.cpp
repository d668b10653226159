/*
 * Routes one oscillator's calls to whichever of its embedded models is chosen, so switching models
 * needs no allocation. Select initialises a model, update passes on its controls and render
 * produces the sample. After a select, the first update should have its reset flag set, because
 * some models load their starting values there rather than in init. The overridden setup, update
 * and next are thin adapters onto these three.
 */
#include "dsp/instruments/modernanalog/models/OscModelBank.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z::ModernAnalog {

// Gives `routine` an initialised model to run even before the first setup call.
OscModelBank::OscModelBank() noexcept {
    select(kWaveshaper, 44100.0f, 0.0f);
}

void OscModelBank::select(int model, float rate, float startPhase) noexcept {
    // `selected` takes the request as it is, while `routine` changes only for a known model. After
    // an unknown number, update therefore does nothing and render goes on with the earlier model.
    selected = model;
    if (model < 0 || model >= kModelCount)
        return;
    routine = model;
    switch (model) {
    case kWaveshaper: waveshaper.init(rate, startPhase); break;
    case kFm: fm.init(rate, startPhase); break;
    case kFormant: formant.init(rate, startPhase); break;
    // Both poly variants share one object and the same init; the flag passed in update tells them
    // apart.
    case kPolySaw:
    case kPolySquare: poly.init(rate); break;
    case kPhysical: string.init(rate); break;
    case kElectric: electric.init(rate); break;
    case kFeedback: feedback.init(rate, startPhase); break;
    case kAdditive: additive.init(rate); break;
    case kOrgan: organ.init(rate); break;
    default: tunedNoise.init(rate); break;
    }
}

void OscModelBank::update(bool reset, const float* p, float key) noexcept {
    switch (selected) {
    case kWaveshaper: waveshaper.update(reset, p, key); break;
    case kFm: fm.update(reset, p, key); break;
    case kFormant: formant.update(reset, p); break;
    case kPolySaw: poly.update(reset, p, false); break;
    case kPolySquare: poly.update(reset, p, true); break;
    case kPhysical: string.update(reset, p, key); break;
    case kElectric: electric.update(reset, p, key); break;
    case kFeedback: feedback.update(reset, p); break;
    case kAdditive: additive.update(reset, p); break;
    case kOrgan: organ.update(reset, p); break;
    case kTunedNoise: tunedNoise.update(reset, p); break;
    default: break;
    }
}

float OscModelBank::render(float f, float& extraLeft, float& extraRight) noexcept {
    // The limits protect the models, which divide by the phase increment: zero, negative or
    // non-finite input becomes 1 Hz.
    f = std::isfinite(f) ? std::clamp(f, 1.0f, 20000.0f) : 1.0f;
    switch (routine) {
    // Models that are not handed the extra pair leave those two values as the caller set them.
    case kWaveshaper: return waveshaper.render(f);
    case kFm: return fm.render(f);
    case kFormant: return formant.render(f);
    case kPolySaw:
    case kPolySquare: return poly.render(f, extraLeft, extraRight);
    case kPhysical: return string.render(f);
    case kElectric: return electric.render(f);
    case kFeedback: return feedback.render(f);
    case kAdditive: return additive.render(f, extraLeft, extraRight);
    case kOrgan: return organ.render(f);
    default: return tunedNoise.render(f, extraLeft, extraRight);
    }
}

void OscModelBank::setup(int kind, float oversampledRate, float startPhase) noexcept {
    // The oscillator hands over its oversampled rate; every model but "3 OP FM" and "Formant"
    // runs at 1x there, and those two at half the oscillator's factor, which is what that rate is.
    select(kind, oversampledRate, startPhase);
}

void OscModelBank::update(bool firstSample, float p1, float p2, float p3, float p4, float p5, float p6,
                          float keyFrequency) noexcept {
    // The array fixes the order the models index by, p1 as p[0] up to p6 as p[5], and selects the
    // pointer overload.
    const float p[6] = {p1, p2, p3, p4, p5, p6};
    update(firstSample, p, keyFrequency);
}

// The phase behind getPhase and setPhase takes no part here; it is a stored value that rendering
// neither reads nor advances.
float OscModelBank::next(float frequency, float& side1, float& side2) noexcept {
    return render(frequency, side1, side2);
}

} // namespace Vantor::Q6Z::ModernAnalog
