/*
 * Keeps a target's incoming links, turns their source values into a multiplier and offset per
 * parameter, and gives parameters their base value back when links go. Adding a link advances the
 * epoch; a rebuild then splits the links into steady and moving ones and folds the steady ones
 * into seeds, so that a tick has fewer links to read. A rebuild that cannot keep the walk's result
 * gives up and leaves the step count at -1, which means walking every link.
 */
#include "framework/core/ModulationTarget.h"

#include <cmath>
#include <cstddef>
#include <utility>

#include "framework/core/ModulationSource.h"
#include "framework/core/ModulationTargetWalk.h"

namespace Halvern {

namespace {

// Index 70 clears bit 6 of word 1 (70 >> 6 is 1, 70 & 63 is 6); an index out of range is ignored.
inline void clearBit(ParameterBits& bits, int32_t index) noexcept {
    if (ParameterBits::inRange(index))
        bits.words[index >> 6] &= ~(uint64_t(1) << (index & 63));
}

// Leaves 0, 0.5 and 1 where they are and flattens both ends: 0.25 gives 0.0625 * 2.5 = 0.15625.
inline float smoothStep(float x) noexcept {
    return x * x * (3.0f - 2.0f * x);
}

} // namespace

// The trailing () zeroes the array. A negative count becomes 0 for both members, so the cast to
// size_t cannot turn it into a huge size.
ModulationTarget::ModulationTarget(int32_t numParameters)
    : modulationValues(new float[numParameters > 0 ? static_cast<size_t>(numParameters) : 0]()),
      numValues(numParameters > 0 ? numParameters : 0) {}

ModulationTarget::~ModulationTarget() {
    while (firstLink != nullptr)
        firstLink->unlink(false);
}

void ModulationTarget::addIncomingLink(ModulationLink* link) noexcept {
    if (link == nullptr)
        return;
    link->nextInTarget = firstLink;
    firstLink = link;
    // The steady steps hold raw link pointers and sums taken from the old list, so they must count
    // as out of date from here on.
    ModulationEpoch::advance();
}

void ModulationTarget::removeAllLinks() noexcept {
    while (firstLink != nullptr)
        firstLink->disconnect();
}

void ModulationTarget::setModulationValue(int32_t index, float value) noexcept {
    if (index >= 0 && index < numValues)
        modulationValues[static_cast<size_t>(index)] = value;
}

ModulationLink* ModulationTarget::findLinkBySerial(int64_t serial) const noexcept {
    for (ModulationLink* link = firstLink; link != nullptr; link = link->nextInTarget) {
        if (link->model && link->model->serial == serial)
            return link;
    }
    return nullptr;
}

// Expects x in 0..1: a negative x would make the square root NaN. The inverse shapes mirror the
// power curves, so InvSquare turns 0.5 into 1 - 0.25 = 0.75.
float ModulationTarget::shapeValue(int32_t shape, float x) noexcept {
    switch (shape) {
    case ModulationLinkModel::Linear:
        return x;
    case ModulationLinkModel::Square:
        return x * x;
    case ModulationLinkModel::Cubic:
        return x * x * x;
    case ModulationLinkModel::InvSquare: {
        const float y = 1.0f - x;
        return 1.0f - y * y;
    }
    case ModulationLinkModel::InvCubic: {
        const float y = 1.0f - x;
        return 1.0f - y * y * y;
    }
    case ModulationLinkModel::SquareRoot:
        return std::sqrt(x);
    case ModulationLinkModel::CubeRoot:
        return std::cbrt(x);
    case ModulationLinkModel::Sine:
        return smoothStep(x);
    case ModulationLinkModel::DoubleSine:
        return smoothStep(smoothStep(x));
    // Lower bounds are inclusive and upper bounds exclusive: x = 0.25 gives 0 here and 1 in
    // Quantize2550, so neighbouring bands never overlap.
    case ModulationLinkModel::Quantize0025:
        return x < 0.25f ? 1.0f : 0.0f;
    case ModulationLinkModel::Quantize0050:
        return x < 0.5f ? 1.0f : 0.0f;
    case ModulationLinkModel::Quantize0075:
        return x < 0.75f ? 1.0f : 0.0f;
    case ModulationLinkModel::Quantize2550:
        return (x >= 0.25f && x < 0.5f) ? 1.0f : 0.0f;
    case ModulationLinkModel::Quantize5075:
        return (x >= 0.5f && x < 0.75f) ? 1.0f : 0.0f;
    case ModulationLinkModel::Quantize75100:
        return x >= 0.75f ? 1.0f : 0.0f;
    default:
        return x;
    }
}


void ModulationTarget::applyLink(const ModulationLink& link, float& multiplier, float& offset,
                                 float sourceValue) noexcept {
    modulation_walk::applyLinkStep(link, multiplier, offset, sourceValue);
}

void ModulationTarget::buildSteadySteps(uint64_t epoch) noexcept {
    // The epoch is stored and the count set to -1 before anything can fail, so each early return
    // below leaves a finished answer (walk every link) and not a half-built list.
    stepsEpoch = epoch;
    numSteadySteps = -1;
    seedsOnly = false;
    seedsHandedOver = false;

    // The links that can act, in the walk's order: steady ones that act now (whatever would
    // change that advances the epoch), and moving ones naming a parameter (checked every tick).
    // The others are skipped by every walk until a model field or the links change.
    struct Candidate {
        ModulationLink* link;
        int32_t parameter;
        int32_t output;  // a steady link's, checked against its source
        bool steady;
    };
    // Twice the step limit, because several steady links can share one step. A 17th candidate
    // abandons the steps.
    constexpr int32_t kMaxCandidates = 2 * kMaxSteadySteps;
    Candidate candidates[kMaxCandidates];
    int32_t count = 0;
    bool anySteady = false;
    const int32_t limit = getNumModulatableParameters();
    for (ModulationLink* link = firstLink; link != nullptr; link = link->nextInTarget) {
        const ModulationLinkModel* model = link->model.get();
        ModulationSource* source = link->source;
        if (model == nullptr || source == nullptr)
            continue;
        const int64_t parameter = model->parameter;
        if (!ModulationLinkModel::isValidParameterIndex(parameter, limit))
            continue;
        // A one-shot link turns itself off when applied: it stays with the moving links.
        const bool steady = source->isSteady() && !model->oneShot;
        const int64_t output = model->sourceOutput;
        if (steady && (!model->enabled || !source->isActive() ||
                       !ModulationLinkModel::isValidOutputIndex(output, source->getNumOutputs())))
            continue;
        if (count == kMaxCandidates)
            return;
        // A moving link stores -1 as its output, since only steady entries have theirs read below.
        candidates[count++] = {link, static_cast<int32_t>(parameter), steady ? static_cast<int32_t>(output) : -1,
                               steady};
        anySteady = anySteady || steady;
    }
    if (!anySteady)
        return;

    // A parameter can be seeded when its steady links all come before its first moving link,
    // or when it has one of each (two terms sum alike in either order).
    const auto seedable = [&](int32_t p) noexcept {
        int32_t numSteady = 0;
        int32_t numMoving = 0;
        bool steadyAfterMoving = false;
        for (int32_t i = 0; i < count; ++i) {
            if (candidates[i].parameter != p)
                continue;
            if (candidates[i].steady) {
                ++numSteady;
                steadyAfterMoving = steadyAfterMoving || numMoving > 0;
            } else {
                ++numMoving;
            }
        }
        // Steady, steady, moving passes, and moving, steady passes as one of each. Moving, steady,
        // steady fails: with three terms, rounding makes the sum depend on their order.
        return !steadyAfterMoving || (numSteady == 1 && numMoving == 1);
    };

    int32_t steps = 0;
    int32_t numSlots = 0;
    for (int32_t i = 0; i < count; ++i) {
        const Candidate& c = candidates[i];
        // Only an earlier steady link clears this, so moving, steady on one parameter still yields
        // two steps, both with the same seed.
        bool firstOfParameter = true;
        for (int32_t j = 0; j < i; ++j)
            firstOfParameter = firstOfParameter && !(candidates[j].parameter == c.parameter && candidates[j].steady);
        if (c.steady && !firstOfParameter)
            continue;  // folded into the seed of the step of its parameter's first steady link
        // One parameter that cannot be seeded sends the whole target back to the full walk.
        if (c.steady && !seedable(c.parameter))
            return;
        if (steps == kMaxSteadySteps)
            return;
        // The parameter's seed: its steady links in the walk's order, from 1 and 0.
        float multiplier = 1.0f;
        float offset = 0.0f;
        // Starts at 0 and not at i, so a moving step also receives a steady link that comes after
        // it. A parameter with moving links only keeps 1 and 0.
        for (int32_t j = 0; j < count; ++j) {
            const Candidate& d = candidates[j];
            if (!d.steady || d.parameter != c.parameter)
                continue;
            const float x = d.link->source->getOutput(d.output);
            modulation_walk::applyLinkStep(*d.link, multiplier, offset, x);
        }
        // Steps on parameters 5, 9, 5 get slots 0, 1, 0. Slots never outnumber steps, so
        // slotParameters cannot overflow.
        int32_t slot = 0;
        while (slot < numSlots && slotParameters[slot] != c.parameter)
            ++slot;
        if (slot == numSlots)
            slotParameters[numSlots++] = c.parameter;
        steadySteps[steps++] = {c.steady ? nullptr : c.link, c.parameter, slot, multiplier, offset};
    }
    // Published only once every step is filled in.
    numSteadySteps = steps;
    // Three slots give binary 111; with at most 8 slots the shift stays well inside 32 bits.
    allSlots = (1u << numSlots) - 1u;
    stepsParameters = ParameterSet();
    seedsOnly = true;
    for (int32_t i = 0; i < steps; ++i) {
        seedsOnly = seedsOnly && steadySteps[i].link == nullptr;
        stepsParameters.set(steadySteps[i].parameter);
    }
}

void ModulationTarget::combineLinks() noexcept {
    combineLinksWith<VirtualAccess>();
}

void ModulationTarget::onLinkRemoved(int64_t parameter) noexcept {
    // The range is checked on the 64-bit value, before the narrowing cast could wrap it into a
    // valid index.
    if (parameter >= 0 && parameter < getNumModulatableParameters()) {
        const auto p = static_cast<int32_t>(parameter);
        if (!modulatedParameters.test(p)) {
            setModulationValue(p, getBaseValue(p));
        } else {
            // The removed link must already be off the list, or this scan would find it and skip
            // the restore. A disabled link still counts as driving, since only the model's
            // parameter is compared.
            bool stillDriven = false;
            for (ModulationLink* link = firstLink; link != nullptr; link = link->nextInTarget) {
                if (link->model && link->model->parameter == parameter) {
                    stillDriven = true;
                    break;
                }
            }
            if (!stillDriven) {
                // The parameter lost its last link: give it its base value back now rather than
                // leave it at the last modulated value.
                setModulationValue(p, modulation_walk::clamp01(getBaseValue(p)));
                clearBit(modulatedParameters, p);
            }
        }
    }
    // With no links left, this also restores marked parameters other than the one passed in.
    // Emptying the set afterwards lets later ticks return at once.
    if (firstLink == nullptr && !modulatedParameters.empty()) {
        modulatedParameters.forEach(
            [this](int32_t q) { setModulationValue(q, modulation_walk::clamp01(getBaseValue(q))); });
        modulatedParameters = ParameterSet();
    }
}

} // namespace Halvern
