#pragma once
// The control tick's walk over a modulation target's incoming links (ModulationTarget's
// combineLinksWith), in a header so that a target kind can instantiate it with its own parameter
// access: a kind whose getBaseValue and setModulationValue are final reads and hands over each
// driven parameter without the two virtual calls (and, in the kind's own file, with its
// hand-over inlined). Every instantiation walks the links in the same order and sums them the
// same way, so the values are the same whichever access runs it.
//
// Include it only where the walk is instantiated (ModulationTarget.cpp, a kind's .cpp).
//
// Threading: as ModulationTarget::computeModulations (the audio thread; no allocation, no lock).

#include <utility>

#include "framework/core/ModulationSource.h"
#include "framework/core/ModulationTarget.h"

namespace Halvern {

namespace modulation_walk {

// Clamps to 0..1; NaN (from a source value outside the shapes' domain) gives 0, so a bad
// value never reaches a parameter.
inline float clamp01(float value) noexcept {
    return value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
}

// A link's step from its model and its source's depth, inlined into the tick's walk over a
// target's links (a call per link there cost as much as its arithmetic). The walks, which have
// checked the model and the source already, pass them in; the source's reads (its depth and
// depth mode) only read, so taking them before the shape gives the same values.
[[gnu::always_inline]] inline void applyModelStep(const ModulationLinkModel& linkModel, float depth, int32_t depthMode,
                                                  float& multiplier, float& offset, float sourceValue) noexcept {
    const ModulationLinkModel* model = &linkModel;
    // Linear, the shape of nearly every link, without the call.
    const int32_t shape = model->shape;
    const float shaped =
        shape == ModulationLinkModel::Linear ? sourceValue : ModulationTarget::shapeValue(shape, sourceValue);
    float v = sourceValue + (shaped - sourceValue) * model->shapeAmount;

    float a = depth;
    if (depthMode != 0) {
        // A signed depth around 0.5: above acts upwards, at or below inverts the value.
        if (depth > 0.5f) {
            a = 2.0f * depth - 1.0f;
            if (depthMode == 1)
                v = (v + 1.0f) * 0.5f;
        } else {
            a = 1.0f - 2.0f * depth;
            v = depthMode == 1 ? (1.0f - v) * 0.5f : 1.0f - v;
        }
    }

    const uint32_t mode = model->mappingMode;
    if (mode >= ModulationLinkModel::kNumMappingModes)
        return;
    const float r = model->min + v * (model->max - model->min);
    const float amount = a * model->amount;
    switch (mode) {
    case ModulationLinkModel::Scaled:
        multiplier *= 1.0f + amount * (r - 1.0f);
        break;
    case ModulationLinkModel::Bipolar:
        offset += amount * (2.0f * r - 1.0f);
        break;
    case ModulationLinkModel::CenterScaled:
        multiplier *= 1.0f - amount * (1.0f - r);
        offset += amount * (1.0f - r) * 0.5f;
        break;
    case ModulationLinkModel::ReverseScaled:
        multiplier *= 1.0f - amount * (1.0f - r);
        offset += amount * (1.0f - r);
        break;
    case ModulationLinkModel::Unipolar:
        offset += amount * r;
        break;
    case ModulationLinkModel::ReverseUnipolar:
        offset -= amount * r;
        break;
    default:
        break;
    }
}

// applyLink's step: a link without a model does nothing; one without a source acts at depth 1.
[[gnu::always_inline]] inline void applyLinkStep(const ModulationLink& link, float& multiplier, float& offset,
                                                 float sourceValue) noexcept {
    const ModulationLinkModel* model = link.model.get();
    if (model == nullptr)
        return;
    const float depth = link.source != nullptr ? link.source->getDepth() : 1.0f;
    const int32_t depthMode = link.source != nullptr ? link.source->getDepthMode() : 0;
    applyModelStep(*model, depth, depthMode, multiplier, offset, sourceValue);
}

// The walks' step: the model and the source checked (not null) and read once.
[[gnu::always_inline]] inline void applyCheckedLinkStep(const ModulationLinkModel& model, ModulationSource& source,
                                                        float& multiplier, float& offset, float sourceValue) noexcept {
    const float depth = source.getDepth();
    const int32_t depthMode = source.getDepthMode();
    applyModelStep(model, depth, depthMode, multiplier, offset, sourceValue);
}

} // namespace modulation_walk

// The access of a target known only by its base: the virtual calls.
struct ModulationTarget::VirtualAccess {
    static float base(ModulationTarget& target, int32_t index) noexcept { return target.getBaseValue(index); }
    static void set(ModulationTarget& target, int32_t index, float value) noexcept {
        target.setModulationValue(index, value);
    }
};

// The walk of a target with one link (most targets that have links): the same steps as the
// walk over several, its sum kept in registers without the per-parameter arrays.
template <typename Access>
void ModulationTarget::combineOneLink() noexcept {
    using modulation_walk::clamp01;
    ModulationLink* link = firstLink;
    ModulationLinkModel* model = link->model.get();
    ModulationSource* source = link->source;
    ParameterSet now;
    int32_t p = -1;
    float multiplier = 1.0f;
    float offset = 0.0f;
    if (model != nullptr && source != nullptr && model->enabled && source->isActive()) {
        const int64_t parameter = model->parameter;
        const int64_t output = model->sourceOutput;
        if (ModulationLinkModel::isValidParameterIndex(parameter, getNumModulatableParameters()) &&
            ModulationLinkModel::isValidOutputIndex(output, source->getNumOutputs())) {
            p = static_cast<int32_t>(parameter);
            const float x = source->getOutput(static_cast<int32_t>(output));
            modulation_walk::applyCheckedLinkStep(*model, *source, multiplier, offset, x);
            if (model->oneShot)
                model->enabled = false;
            now.set(p);
        }
    }
    const ParameterSet previous = modulatedParameters;
    modulatedParameters = now;
    if (p >= 0)
        Access::set(*this, p, clamp01(Access::base(*this, p) * multiplier + offset));
    if (previous != modulatedParameters) {
        previous.forEach([this](int32_t q) {
            if (!modulatedParameters.test(q))
                Access::set(*this, q, clamp01(Access::base(*this, q)));
        });
    }
}

template <typename Access>
void ModulationTarget::finishWalk(ParameterSet& seen, const int32_t* touched, int32_t numTouched,
                                  const float* multipliers, const float* offsets) noexcept {
    using modulation_walk::clamp01;
    std::swap(seen, modulatedParameters);  // `seen` now holds the previous set

    for (int32_t i = 0; i < numTouched; ++i) {
        const int32_t p = touched[i];
        Access::set(*this, p, clamp01(Access::base(*this, p) * multipliers[p] + offsets[p]));
    }

    if (seen != modulatedParameters) {
        seen.forEach([this](int32_t p) {
            if (!modulatedParameters.test(p))
                Access::set(*this, p, clamp01(Access::base(*this, p)));
        });
    }
}

// The walk over the steady steps: the moving links read as in the walk over every link, each
// parameter's sum starting from its seed where the full walk would have started it, in a slot
// of its own (the parameters the steps drive are numbered at the rebuild). A moving link whose
// model was edited to another parameter since the rebuild is left out of this one tick (the
// epoch has advanced: the next tick rebuilds), as a reader that saw the field a moment earlier
// would.
template <typename Access>
void ModulationTarget::combineSteadySteps() noexcept {
    using modulation_walk::clamp01;
    float multipliers[kMaxSteadySteps];
    float offsets[kMaxSteadySteps];
    int32_t order[kMaxSteadySteps];
    int32_t numTouched = 0;
    uint32_t touched = 0;
    const int32_t limit = getNumModulatableParameters();
    for (int32_t i = 0; i < numSteadySteps; ++i) {
        const SteadyStep& step = steadySteps[i];
        const int32_t slot = step.slot;
        const uint32_t bit = 1u << slot;
        ModulationLink* link = step.link;
        if (link != nullptr) {
            ModulationLinkModel* model = link->model.get();
            ModulationSource* source = link->source;
            if (model == nullptr || source == nullptr || !model->enabled || !source->isActive())
                continue;
            const int64_t parameter = model->parameter;
            const int64_t output = model->sourceOutput;
            if (parameter != step.parameter || !ModulationLinkModel::isValidParameterIndex(parameter, limit) ||
                !ModulationLinkModel::isValidOutputIndex(output, source->getNumOutputs()))
                continue;
            if ((touched & bit) == 0) {
                multipliers[slot] = step.multiplier;
                offsets[slot] = step.offset;
                touched |= bit;
                order[numTouched++] = slot;
            }
            const float x = source->getOutput(static_cast<int32_t>(output));
            modulation_walk::applyCheckedLinkStep(*model, *source, multipliers[slot], offsets[slot], x);
            if (model->oneShot)
                model->enabled = false;
        } else if ((touched & bit) == 0) {
            multipliers[slot] = step.multiplier;
            offsets[slot] = step.offset;
            touched |= bit;
            order[numTouched++] = slot;
        }
    }

    ParameterSet now;
    if (touched == allSlots) {
        now = stepsParameters;
    } else {
        for (int32_t k = 0; k < numTouched; ++k)
            now.set(slotParameters[order[k]]);
    }
    const ParameterSet previous = modulatedParameters;
    modulatedParameters = now;
    for (int32_t k = 0; k < numTouched; ++k) {
        const int32_t slot = order[k];
        const int32_t p = slotParameters[slot];
        Access::set(*this, p, clamp01(Access::base(*this, p) * multipliers[slot] + offsets[slot]));
    }
    if (previous != modulatedParameters) {
        previous.forEach([this](int32_t q) {
            if (!modulatedParameters.test(q))
                Access::set(*this, q, clamp01(Access::base(*this, q)));
        });
    }
    seedsHandedOver = seedsOnly;
}

// Every step a seed, and the tick before set the modulated parameters to theirs: the walk over
// the steps would hand the same values over in the same order and restore nothing.
template <typename Access>
void ModulationTarget::handOverSeeds() noexcept {
    using modulation_walk::clamp01;
    for (int32_t i = 0; i < numSteadySteps; ++i) {
        const SteadyStep& step = steadySteps[i];
        const int32_t p = step.parameter;
        Access::set(*this, p, clamp01(Access::base(*this, p) * step.multiplier + step.offset));
    }
}

// Links that vanished with a destroyed source leave their parameters marked: restore them once.
template <typename Access>
void ModulationTarget::restoreUnlinked() noexcept {
    using modulation_walk::clamp01;
    modulatedParameters.forEach([this](int32_t p) { Access::set(*this, p, clamp01(Access::base(*this, p))); });
    modulatedParameters = ParameterSet();
}

// The choice of walk, inlined into its caller (a tick reaches it for every target with links): the
// walks themselves are calls of their own (the walk over every link keeps three 128-entry arrays,
// whose frame every target's tick paid for while the choice and the walks were one function).
template <typename Access>
void ModulationTarget::combineLinksWith() noexcept {
    if (firstLink == nullptr) {
        // Otherwise a target without links is left alone.
        if (!modulatedParameters.empty())
            restoreUnlinked<Access>();
        return;
    }

    const uint64_t epoch = ModulationEpoch::current();
    if (epoch != stepsEpoch)
        buildSteadySteps(epoch);
    if (numSteadySteps >= 0) {
        if (seedsHandedOver)
            handOverSeeds<Access>();
        else
            combineSteadySteps<Access>();
        return;
    }

    if (firstLink->nextInTarget == nullptr) {
        combineOneLink<Access>();
        return;
    }
    combineAllLinks<Access>();
}

template <typename Access>
void ModulationTarget::combineAllLinks() noexcept {
    float multipliers[kMaxParameters];
    float offsets[kMaxParameters];
    int32_t touched[kMaxParameters];
    int32_t numTouched = 0;
    ParameterSet seen;
    const int32_t limit = getNumModulatableParameters();

    for (ModulationLink* link = firstLink; link != nullptr; link = link->nextInTarget) {
        ModulationLinkModel* model = link->model.get();
        ModulationSource* source = link->source;
        if (model == nullptr || source == nullptr || !model->enabled || !source->isActive())
            continue;
        // Read each index once and check it against the real ends: a model edited after it was
        // connected must not index past the arrays.
        const int64_t parameter = model->parameter;
        const int64_t output = model->sourceOutput;
        if (!ModulationLinkModel::isValidParameterIndex(parameter, limit) ||
            !ModulationLinkModel::isValidOutputIndex(output, source->getNumOutputs()))
            continue;
        const auto p = static_cast<int32_t>(parameter);
        const bool firstTouch = !seen.test(p);
        if (firstTouch) {
            multipliers[p] = 1.0f;
            offsets[p] = 0.0f;
        }
        const float x = source->getOutput(static_cast<int32_t>(output));
        modulation_walk::applyCheckedLinkStep(*model, *source, multipliers[p], offsets[p], x);
        if (model->oneShot)
            model->enabled = false;
        if (firstTouch) {
            seen.set(p);
            touched[numTouched++] = p;
        }
    }
    finishWalk<Access>(seen, touched, numTouched, multipliers, offsets);
}

} // namespace Halvern
