#include "dsp/parts/mod/ModulatorVoice.h"

#include <cmath>
#include <limits>

#include "dsp/core/base/Q6Random.h"
#include "dsp/parts/mod/ModulatorParams.h"

namespace Vantor::Q6Z {

namespace {

// Every point at most twice: a loop region of zero-width segments cannot spin for ever (the
// search then holds where it stands). Segments stay below the last point slot (32) because the
// block takes loop indices only on the slots, so every point read here lies in the record.
constexpr int kModulatorSegmentSearchLimit = 2 * ModulatorParams::kCapacity + 2;

// A point's value as the LFO plays it: within the LFO's output range, -1 .. 1. The record keeps
// what it was given (and is saved so), but a damaged or hostile record's far-out values (1e30)
// would carry a modulation no destination is made for into every one of them: a level or a
// pitch no output allows.
float modulatorPointValue(const ModulatorParams& params, int i) noexcept {
    const float y = params.pointY(i);
    return y > 1.0f ? 1.0f : y < -1.0f ? -1.0f : y;
}

} // namespace

void ModulatorVoice::setUpSegment(int i) noexcept {
    segment = i;
    // Points far outside 0..1 can add up to more time left than a float holds: the segment then
    // lasts as long as a float can say, so that its value stays a number.
    if (!std::isfinite(remaining))
        remaining = std::numeric_limits<float>::max();
    const float y0 = modulatorPointValue(*params, i);
    const float y1 = modulatorPointValue(*params, i + 1);
    if (params->isStep()) {
        endValue = depth * y0;
        slope = 0.0f;
        return;
    }
    const float width = params->pointX(i + 1) - params->pointX(i);
    endValue = depth * y1;
    // A segment without width is a jump to its end value; so is one a few denormals wide, whose
    // slope would overflow to infinity (and infinity times a remaining 0 is NaN), or whose value
    // from its slope and the time left would: a release carries the rest of the segment it left
    // into the next one, so the time left can be more than the segment's width.
    const float rise = width != 0.0f ? -depth * (y1 - y0) / width : 0.0f;
    slope = std::isfinite(rise) && std::isfinite(endValue + rise * remaining) ? rise : 0.0f;
}

void ModulatorVoice::hold(int i) noexcept {
    segment = i - 1;
    endValue = depth * modulatorPointValue(*params, i);
    slope = 0.0f;
    remaining = 100.0f * rate;
}

void ModulatorVoice::start(ModulatorParams& block, bool firstNote) noexcept {
    params = &block;
    seen = block.changes();
    rateFactor =
        block.randomRate() > 0.0f ? std::exp(static_cast<double>(fastRandomBipolar() * block.randomRate())) : 1.0;
    depth = block.randomDepth() > 0.0f ? 1.0f - fastRandomUnipolar() * block.randomDepth() : 1.0f;
    rate = static_cast<float>(rateFactor * block.ratePerTick());
    double p = block.startPhase(firstNote);
    if (block.randomStart() > 0.0f) {
        double g = static_cast<double>(block.randomStart() * fastRandomUnipolar());
        const int steps = block.randomStartSteps();
        if (steps >= 2 && block.isStep())
            g = std::floor(g * steps) / steps;
        p += g;
        if (p >= 1.0)
            p -= 1.0;
    }
    const int i = block.segmentOf(p);
    remaining = static_cast<float>(static_cast<double>(block.pointX(i + 1)) - p);
    setUpSegment(i);
    if (block.isOn()) {
        if (block.delayTicks() > 0.0f || block.fadeStep() < 1.0f) {
            fadeStep = block.fadeStep();
            fadeLevel = -block.delayTicks() * fadeStep;
        } else {
            fadeLevel = 1.0f;
        }
    } else {
        fadeLevel = fadeStep = 0.0f;
    }
}

void ModulatorVoice::nextSegment() noexcept {
    if (params == nullptr)
        return;
    const int loopStart = params->loopStart();
    const int loopEnd = params->loopEnd();
    for (int guard = 0; guard < kModulatorSegmentSearchLimit; ++guard) {
        const int i = segment + 1;
        if (i < loopEnd) {
            segment = i;
            remaining += params->pointX(i + 1) - params->pointX(i);
            if (remaining > 0.0f) {
                setUpSegment(i);
                return;
            }
            continue;
        }
        if (i == loopEnd && loopStart < loopEnd) {
            segment = loopStart;
            if (params->randomDepth() > 0.0f)
                depth = 1.0f - fastRandomUnipolar() * params->randomDepth();
            if (params->randomRate() > 0.0f)
                rateFactor = std::exp(static_cast<double>(fastRandomBipolar() * params->randomRate()));
            rate = static_cast<float>(rateFactor * params->ratePerTick());
            remaining += params->pointX(loopStart + 1) - params->pointX(loopStart);
            if (remaining > 0.0f) {
                setUpSegment(loopStart);
                return;
            }
            continue;
        }
        hold(i);
        return;
    }
    hold(segment + 1);
}

void ModulatorVoice::release() noexcept {
    if (params == nullptr)
        return;
    if (params->loopEnd() < params->pointCount() - 1) {
        segment = params->loopEnd();
        nextSegment();
    }
}

void ModulatorVoice::update() noexcept {
    if (params == nullptr || params->changes() == seen)
        return;
    seen = params->changes();
    rate = static_cast<float>(params->ratePerTick() * rateFactor);
    if (!params->isOn()) {
        fadeLevel = fadeStep = 0.0f;
    } else if (fadeLevel == 0.0f && fadeStep == 0.0f) {
        fadeLevel = 1.0f;
    }
}

float ModulatorVoice::advance(float rateModulation) noexcept {
    if (fadeLevel < 1.0f) {
        fadeLevel += fadeStep;
        if (fadeLevel > 1.0f)
            fadeLevel = 1.0f;
    }
    remaining -= rate * rateModulation;
    if (remaining < 0.0f)
        nextSegment();
    return fadeLevel < 0.0f ? 0.0f : value() * fadeLevel;
}

} // namespace Vantor::Q6Z
