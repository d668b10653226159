#include <algorithm>
#include <cmath>

#include "dsp/core/kernels/EngineRandom.h"
#include "engine/modules/modulators/LfoExt.h"
#include "engine/modules/modulators/LfoRate.h"

namespace Dvk::Mod {

DvkLFOExt::Voice::Voice(DvkLFOExt* owner) : ModulatorVoice(owner), lfoModule(owner) {
    lfo.increment = 0.0f;
    lfo.phase = 0.0f;
    lfo.rateFactor = 1.0f;
    lfo.shape = 1;
    lfo.lastPhase = -1.0f;
}

void DvkLFOExt::Voice::start() noexcept {
    ModulatorVoice::start();
    retrigger(true);
}

void DvkLFOExt::Voice::retrigger(bool restartFade) noexcept {
    const DvkLfoSettingsX& s = lfoModule->getLfoSettings();
    if (restartFade) {
        const float fadeIn = value(kFadeIn);
        const float seconds = fadeIn * fadeIn * s.maxFadeinTime;
        const float ticks = seconds * lfoModule->getControlRate() * lfoModule->getSampleRate();
        if (!(ticks > 0.0f)) {
            fadeGain = 1.0f;
            fadeStep = 1.0f;
        } else {
            fadeGain = 0.0f;
            fadeStep = 1.0f / ticks;
        }
    }
    if (lfoModule->getParameter(kRandomPhase) != 0.0f) {
        lfo.phase = Halvern::Dsp::randomBipolar();
    } else {
        const int32_t shape = std::clamp(lfo.shape, 0, DvkLfoSettingsX::kNumShapes - 1);
        lfo.phase = s.startPhases[static_cast<size_t>(shape)];
    }
    output = lfo.shapeAt(lfo.phase);
    oneShotActive = getNumModulationValues() >= kNumParameters && value(kOneShot) > 0.5f && value(kNoteOnRetrig) > 0.5f;
    oneShotBudget = 2.0f;
    // The next tick catches up from the start phase (computeOutput).
    retriggerLead = lfoModule->isTicking() ? 0 : 1;
    if (restartFade)
        fadeLead = retriggerLead;
}

void DvkLFOExt::Voice::updateRate() noexcept {
    const DvkLfoSettingsX& s = lfoModule->getLfoSettings();
    const float f = lfoFrequency(*lfoModule, value(kSpeed), s.minFreq, s.maxFreq);
    const float k = DvkPlugin::rateMultiplierValue(value(kSpeedX));
    const float x = k * f * static_cast<float>(lfoModule->getControlBlockSize()) * lfoModule->getSamplePeriod();
    // At most half a cycle per tick; a non-finite rate stands still.
    lfo.increment = std::isfinite(x) ? 2.0f * std::clamp(x, 0.0f, 0.5f) : 0.0f;
}

void DvkLFOExt::Voice::onOneShotDisabled() noexcept {
    const bool restart = lfoModule->getLfoSettings().restartFadeinOnRetrigger;
    switch (lfoModule->getLfoSettings().retriggerWhenDisablingOneShot) {
    case 1:
        oneShotActive = false;
        retrigger(restart);
        break;
    case 2:
        oneShotActive = false;
        if (!(value(kRetrigger) > 0.5f))
            retrigger(restart);
        break;
    case 3:
        if (oneShotActive) {
            oneShotActive = false;
            if (oneShotBudget <= 0.0f)
                retrigger(restart);
        }
        break;
    default: oneShotActive = false; break;
    }
}

void DvkLFOExt::Voice::handleParameterChange(int32_t index, float v) noexcept {
    switch (index) {
    case kShape: {
        const int32_t shape = lfoModule->getLfoSettings().selectShape(v);
        lfo.shape = shape;
        lfo.rateFactor = rateFactorOf(shape);
        break;
    }
    case kSpeed:
    case kSpeedX: updateRate(); break;
    case kRetrigger:
        if (v > 0.5f)
            retrigger(lfoModule->getLfoSettings().restartFadeinOnRetrigger);
        break;
    case kShapeControl: applyShapeControl(lfo, v); break;
    case kOneShot:
        if (!(v > 0.5f))
            onOneShotDisabled();
        break;
    case kNoteOnRetrig:
        if (!(v > 0.5f) && oneShotActive)
            retrigger(lfoModule->getLfoSettings().restartFadeinOnRetrigger);
        break;
    default: break;
    }
}

void DvkLFOExt::Voice::setLegatoNote(int32_t note, int32_t velocity, bool restored) noexcept {
    DvkVoice::setNote(note, velocity);
    const float mode = getNumModulationValues() > kTrueLegatoRetrig ? std::trunc(2.0f * value(kTrueLegatoRetrig) + 0.5f) : 0.0f;
    if (mode >= 2.0f || (mode >= 1.0f && !restored))
        retrigger(true);
}

void DvkLFOExt::Voice::setTempo(float /*bpm*/) noexcept { updateRate(); }

void DvkLFOExt::Voice::setTempoSync(bool /*on*/) noexcept { updateRate(); }

bool DvkLFOExt::Voice::startAmplitude() noexcept {
    // The layer ticks the voice at once as the note starts: no control block lies between the
    // note's start and that tick.
    if (retriggerLead > 0)
        retriggerLead = 0;
    fadeLead = 0;
    return false;
}

float DvkLFOExt::Voice::getDepth() noexcept { return ModulatorVoice::getDepth() * fadeGain; }

float DvkLFOExt::Voice::getOutput(int32_t /*output*/) noexcept {
    const float min = value(kMin);
    const float max = value(kMax);
    return min + (max - min) * output;
}

inline bool DvkLFOExt::Voice::stepKernel() noexcept {
    // A one-shot cycle spends 2.0 phase units: a step answers the phase it starts from, so the
    // last answered is the last one within the cycle, at the last tick time before its end.
    if (oneShotActive && !(oneShotBudget > 0.0f))
        return false;
    Halvern::Dsp::SharedRandom random;
    output = lfo.next(random);
    if (oneShotActive)
        oneShotBudget -= lfo.increment;
    return true;
}

void DvkLFOExt::Voice::computeOutput() noexcept {
    // A tick gives the value at the end of the block that follows it: without a retrigger the
    // kernel already stands there, and the tick's own step answers it.
    if (retriggerLead >= 0) {
        catchUp();
        return;
    }
    // An ended one-shot holds its depth with its value.
    if (oneShotActive && !(oneShotBudget > 0.0f))
        return;
    if (fadeGain != 1.0f)
        fadeGain = std::min(1.0f, fadeGain + fadeStep);
    stepKernel();
}

// Out of line: the first tick after a retrigger is rare, and the usual tick stays as short as
// a single step.
[[gnu::noinline]] void DvkLFOExt::Voice::catchUp() noexcept {
    // The kernel stands at the start phase: it steps over the blocks from the retrigger to the
    // end of this tick's block (one per block from the retrigger to this tick, then the tick's
    // own step, plus the one the answer-before-step leaves), the fade over those after its
    // restart.
    const int32_t steps = retriggerLead + 2;
    const int32_t fadeSteps = 1 + fadeLead;
    retriggerLead = -1;
    fadeLead = 0;
    bool moved = false;
    for (int32_t i = 0; i < steps && stepKernel(); ++i)
        moved = true;
    if (!moved)
        return;
    for (int32_t i = 0; i < fadeSteps && fadeGain != 1.0f; ++i)
        fadeGain = std::min(1.0f, fadeGain + fadeStep);
}

} // namespace Dvk::Mod
