/*
 * Carries parameter values between the engine's 0..1 range and the modules, where a target is
 * either a module parameter or one field of a modulation link. Setting a value maps it onto each
 * target, or passes it on to the linked parameters instead, then queues relations and marks the
 * change. Modules are reached through pointers cached in the definition, filled on demand from the
 * registry, or through a prebuilt snapshot. Changes, triggers and relations are left behind as
 * slots or bits with a pending flag; processTriggers and processRelations later collect the last
 * two.
 */
#include "engine/model/ParameterApplier.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/model/DvkPlugin.h"
#include "framework/core/ModulationLinkModel.h"
#include "framework/core/ModulationLinksModel.h"

namespace Dvk {

namespace {

// Linked chains are cycle-free (the list drops cycles when it is built); the depth limit
// only guards against a damaged list.
constexpr int32_t kMaxChainDepth = 128;

float clamp01(float v) noexcept { return std::clamp(v, 0.0f, 1.0f); }

// Defaults by field code, as engine values: the minimum starts at 0 and the other known fields at
// 1. The codes are those of setLinkField and getLinkField.
float linkDefault(int32_t field) noexcept {
    switch (field) {
    case 1: return 0.0f;
    case 0: case 2: case 3: case 4: case 5: case 6: return 1.0f;
    default: return 0.0f;
    }
}

// Mode and shape are whole numbers spread evenly over 0..1 and rounded to the nearest: 0.4 gives
// 2.5 and so mode 2, 0.5 gives 7.5 and so shape 7. The factors 5 and 14 must agree with
// getLinkField, getDisplayText and the counts 6 and 15 in hostNumSteps.
void setLinkField(ModulationLinkFields& links, int32_t link, int32_t field, float f) {
    switch (field) {
    case 0: links.setLinkEnabled(link, f > 0.5f); break;
    case 1: links.setLinkMin(link, f); break;
    case 2: links.setLinkMax(link, f); break;
    case 3: links.setLinkAmount(link, f); break;
    case 4: links.setLinkMode(link, static_cast<int32_t>(f * 5.0f + 0.5f)); break;
    case 5: links.setLinkShape(link, static_cast<int32_t>(f * 14.0f + 0.5f)); break;
    case 6: links.setLinkShapeAmount(link, f); break;
    default: break;
    }
}

// The inverse of setLinkField: mode 2 reads as 0.4, which writes back as 2. The caller checks that
// the link exists.
float getLinkField(const Halvern::ModulationLinksModel& model, int32_t link, int32_t field) {
    switch (field) {
    case 0: return model.isLinkEnabled(link) ? 1.0f : 0.0f;
    case 1: return model.getLinkMin(link);
    case 2: return model.getLinkMax(link);
    case 3: return model.getLinkAmount(link);
    case 4: return static_cast<float>(model.getLinkMappingMode(link)) / 5.0f;
    case 5: return static_cast<float>(model.getLinkShape(link)) / 14.0f;
    case 6: return model.getLinkShapeAmount(link);
    default: return 0.0f;
    }
}

// Both ends belong to the range, so a value on the border of two adjacent ranges lies in both, and
// the searches below take the first.
bool contains(const ParametersDefinition::Target& target, float x) noexcept {
    return target.inLow <= x && x <= target.inHigh;
}

} // namespace

// Values outside the in range are held to the nearer end of the out range. With in 0.25..0.75,
// inverseInRange 2 and out 0.2..0.8, a v of 0.375 gives 0.125 * 0.6 * 2 + 0.2 = 0.35. An outLow
// above outHigh simply reverses the direction.
float ParameterApplier::mapToModule(const Target& target, float v) noexcept {
    if (v < target.inLow)
        return target.outLow;
    if (v > target.inHigh)
        return target.outHigh;
    return (v - target.inLow) * (target.outHigh - target.outLow) * target.inverseInRange + target.outLow;
}

float ParameterApplier::mapFromModule(const Target& target, float b) noexcept {
    // The same mapping solved for v: with in 0.25..0.75 and out 0.2..0.8, a b of 0.35 gives 0.5 *
    // 0.25 + 0.25 = 0.375. The result is held to 0..1, not to the in range, so a b of 1 gives
    // about 0.917.
    const float v = (target.inHigh - target.inLow) * ((b - target.outLow) / (target.outHigh - target.outLow)) +
                    target.inLow;
    return v != v ? 0.0f : clamp01(v); // an empty out range (NaN) reads as 0
}

// Only a hit is remembered. A missing module, or an object that is no DvkPlugin, leaves the cache
// null and is searched for again at the next call. A cached pointer stays until forgetModule
// clears it.
DvkPlugin* ParameterApplier::resolveModule(Halvern::UidRegistry& registry, Target& target) noexcept {
    if (target.module == nullptr)
        target.module = dynamic_cast<DvkPlugin*>(registry.find(target.uid));
    return target.module;
}

// The cast goes across to another base of the same object, so it gives null for a module without
// link fields as well as for no module. Like resolveModule, it remembers only a hit.
ModulationLinkFields* ParameterApplier::resolveLinks(Halvern::UidRegistry& registry, Target& target) noexcept {
    if (target.linkFields == nullptr) {
        DvkPlugin* module = resolveModule(registry, target);
        target.linkFields = dynamic_cast<ModulationLinkFields*>(module);
    }
    return target.linkFields;
}

// Chooses the module that supplies a parameter's texts and steps. A named display module is the
// only candidate, even if it is not found. Otherwise the first target whose in range holds x comes
// first, then the first target, then the other targets that hold x. The answer is cached for the
// parameter, so x matters only until a module has been found.
DvkPlugin* ParameterApplier::resolveDisplayModule(Halvern::UidRegistry& registry, Parameter& parameter,
                                                  float x) noexcept {
    if (parameter.displayModule != nullptr)
        return parameter.displayModule;
    DvkPlugin* module = nullptr;
    if (!parameter.displayModuleUid.empty()) {
        module = dynamic_cast<DvkPlugin*>(registry.find(parameter.displayModuleUid));
    } else if (!parameter.targets.empty()) {
        auto found = std::find_if(parameter.targets.begin(), parameter.targets.end(),
                                  [x](const Target& t) { return contains(t, x); });
        if (found != parameter.targets.end())
            module = resolveModule(registry, *found);
        if (module == nullptr)
            module = resolveModule(registry, parameter.targets.front());
        // A parameter that drives the same value on several modules, of which a preset holds
        // only some (Glide on whichever oscillators it has), is shown by the first of them that
        // the preset has, rather than by nothing.
        for (auto t = parameter.targets.begin(); module == nullptr && t != parameter.targets.end(); ++t)
            if (contains(*t, x))
                module = resolveModule(registry, *t);
    }
    parameter.displayModule = module;
    return module;
}

// Finds the target through which the given module shows the parameter. Link targets and other
// modules' targets are passed over. With two targets of the module over 0..0.5 and 0.5..1, an x of
// 0.7 picks the second. If none holds x, the module's first target serves, and failing that the
// parameter's first target, so the result is null only without targets.
const ParametersDefinition::Target* ParameterApplier::displayTarget(Halvern::UidRegistry& registry,
                                                                    Parameter& parameter, const DvkPlugin* module,
                                                                    float x) noexcept {
    if (parameter.targets.empty())
        return nullptr;
    const Target* any = nullptr;
    for (Target& target : parameter.targets) {
        if (target.link >= 0 || resolveModule(registry, target) != module)
            continue;
        if (contains(target, x))
            return &target;
        if (any == nullptr)
            any = &target;
    }
    return any != nullptr ? any : &parameter.targets.front();
}

// Each destination has a single slot, so a relation queued later replaces one still waiting there.
// The slot is written before the flag is raised, so that whoever sees the flag finds the slot
// filled.
void ParameterApplier::queueRelations(const Parameter& parameter, bool onEndEdit) noexcept {
    for (const ParametersDefinition::Relation& relation : parameter.relations) {
        if (relation.onEndEdit != onEndEdit || relation.destination < 0)
            continue;
        definition.pendingRelations.store(static_cast<size_t>(relation.destination), {relation.mode, relation.delay});
        definition.relationsPending.store(true);
    }
}

// Applies v to everything the parameter drives and then stores it as the parameter's value. A
// parameter with links does not touch its own targets; the linked parameters are set instead, each
// with its own targets, relations and re-applied list.
void ParameterApplier::setValue(Halvern::UidRegistry& registry, Values& values, int32_t index,
                                float v) noexcept {
    if (index < 0 || static_cast<size_t>(index) >= values.size())
        return;
    if (Parameter* parameter = parameterAt(index)) {
        if (v >= 0.5f && parameter->isTrigger) {
            definition.triggered.set(static_cast<size_t>(index));
            definition.triggeredPending.store(true);
        }
        if (!parameter->linked.empty()) {
            // A parameter that lists itself would otherwise recurse without end.
            for (int32_t linked : parameter->linked)
                if (linked != index)
                    setValue(registry, values, linked, v);
        } else {
            // Each target is written, including those whose in range does not hold v; they receive
            // the end value from mapToModule. A missing module skips only its own target.
            for (Target& target : parameter->targets) {
                DvkPlugin* module = resolveModule(registry, target);
                if (module == nullptr)
                    continue;
                const float f = mapToModule(target, v);
                if (target.link < 0) {
                    module->setParameter(target.parameter, f);
                    continue;
                }
                ModulationLinkFields* links = resolveLinks(registry, target);
                // The module's list of links can be shorter than the definition expects, so the
                // index is checked against its present size at each write.
                if (links == nullptr || static_cast<size_t>(target.link) >= links->getLinksModel().size())
                    continue;
                setLinkField(*links, target.link, target.parameter, f);
            }
        }
        // Relations that wait for the end of an edit are not queued here but in edit.
        queueRelations(*parameter, false);
        // Re-applying sends the stored values of other parameters to their modules again. If A
        // lists B and B lists A, the inner call for A still writes its targets but finds the flag
        // set and does not start the list again, which ends the recursion.
        if (!parameter->applying) {
            parameter->applying = true;
            for (int32_t r : parameter->reapply)
                if (r >= 0 && static_cast<size_t>(r) < values.size())
                    setValue(registry, values, r, values[static_cast<size_t>(r)]);
            parameter->applying = false;
        }
    }
    // These two lines also run when no parameter record exists for the index; the range check at
    // the top is what protects the array.
    markChanged(index);
    values[static_cast<size_t>(index)] = v;
}

void ParameterApplier::setValue(const ParameterTargetSnapshot* snapshot, Values& values, int32_t index,
                                float v) noexcept {
    // The chain lives on this call's stack and holds the indices being applied, from the outermost
    // to the current one.
    int32_t chain[kMaxChainDepth];
    applySnapshotValue(snapshot, values, index, v, chain, 0);
}

// The snapshot form of setValue: the same steps, with the modules taken from the snapshot and
// the re-entrancy guard of "pa" kept on the caller's stack, so that two threads applying values
// share no mutable state but the atomic signal bits.
void ParameterApplier::applySnapshotValue(const ParameterTargetSnapshot* snapshot, Values& values,
                                          int32_t index, float v, int32_t* chain, int32_t depth) noexcept {
    if (index < 0 || static_cast<size_t>(index) >= values.size() || depth >= kMaxChainDepth)
        return;
    if (const Parameter* parameter = definition.getParameter(index)) {
        // Re-applying stops at a parameter already being applied further up (a "pa" cycle).
        const bool inChain = std::find(chain, chain + depth, index) != chain + depth;
        // The depth check above keeps this write inside the array. Entries from depth on may be
        // left over from an earlier branch, which is why the search looks only at those before it.
        chain[depth] = index;
        if (v >= 0.5f && parameter->isTrigger) {
            definition.triggered.set(static_cast<size_t>(index));
            definition.triggeredPending.store(true);
        }
        if (!parameter->linked.empty()) {
            for (int32_t linked : parameter->linked)
                if (linked != index)
                    applySnapshotValue(snapshot, values, linked, v, chain, depth + 1);
        } else if (snapshot != nullptr) {
            // The resolved entries stand in the same order as the parameter's targets, and the
            // smaller of the two counts bounds the loop. With no snapshot the targets are skipped,
            // while the value, its change mark and its relations are still recorded.
            size_t count = 0;
            const ParameterTargetSnapshot::Resolved* resolved = snapshot->targetsOf(index, count);
            count = std::min(count, parameter->targets.size());
            for (size_t t = 0; t < count; ++t) {
                const Target& target = parameter->targets[t];
                DvkPlugin* module = resolved[t].module;
                if (module == nullptr)
                    continue;
                const float f = mapToModule(target, v);
                if (target.link < 0) {
                    module->setParameter(target.parameter, f);
                    continue;
                }
                ModulationLinkFields* links = resolved[t].links;
                if (links == nullptr || static_cast<size_t>(target.link) >= links->getLinksModel().size())
                    continue;
                setLinkField(*links, target.link, target.parameter, f);
            }
        }
        queueRelations(*parameter, false);
        // If A re-applies B and B re-applies A, the third call has the chain A, B, A: it finds A
        // above itself, writes the targets and stops there. Links and re-applied parameters both
        // add a level.
        if (!inChain) {
            for (int32_t r : parameter->reapply)
                if (r >= 0 && static_cast<size_t>(r) < values.size())
                    applySnapshotValue(snapshot, values, r, values[static_cast<size_t>(r)], chain, depth + 1);
        }
    }
    markChanged(index);
    values[static_cast<size_t>(index)] = v;
}

// Reads the value back from the first target whose module is present, whether or not that target's
// in range covers the result. A linked parameter answers the stored value of the first one it
// follows and asks no module. Nothing is cached or changed on this path.
float ParameterApplier::getValue(const ParameterTargetSnapshot* snapshot, const Values& values,
                                 int32_t index) const noexcept {
    const Parameter* parameter = definition.getParameter(index);
    if (parameter == nullptr)
        return 0.0f;
    if (!parameter->linked.empty()) {
        const int32_t first = parameter->linked.front();
        return first >= 0 && static_cast<size_t>(first) < values.size() ? values[static_cast<size_t>(first)].load() : 0.0f;
    }
    if (snapshot == nullptr)
        return 0.0f;
    size_t count = 0;
    const ParameterTargetSnapshot::Resolved* resolved = snapshot->targetsOf(index, count);
    count = std::min(count, parameter->targets.size());
    for (size_t t = 0; t < count; ++t) {
        const Target& target = parameter->targets[t];
        if (resolved[t].module == nullptr)
            continue;
        if (target.link < 0)
            return mapFromModule(target, resolved[t].module->getParameter(target.parameter));
        if (resolved[t].links == nullptr)
            continue;
        const Halvern::ModulationLinksModel& model = resolved[t].links->getLinksModel();
        // A link beyond the list reads as field value 0, which is still mapped: with in 0.25..0.75
        // and out 0..1 the answer is 0.25.
        const float b = static_cast<size_t>(target.link) < model.size()
                            ? getLinkField(model, target.link, target.parameter)
                            : 0.0f;
        return mapFromModule(target, b);
    }
    return 0.0f;
}

// The caller owns the snapshot. It is built from the definition and the registry, and is then
// passed to the snapshot forms of setValue and getValue.
std::unique_ptr<ParameterTargetSnapshot> ParameterApplier::buildSnapshot(Halvern::UidRegistry& registry,
                                                                         const DvkPlugin* leaving) const {
    return std::make_unique<ParameterTargetSnapshot>(definition, registry, leaving);
}

// The same reading as the snapshot form, but the modules come from the registry and are cached in
// the targets on the way, so this one is not const.
float ParameterApplier::getValue(Halvern::UidRegistry& registry, const Values& values, int32_t index) {
    Parameter* parameter = parameterAt(index);
    if (parameter == nullptr)
        return 0.0f;
    if (!parameter->linked.empty()) {
        const int32_t first = parameter->linked.front();
        return first >= 0 && static_cast<size_t>(first) < values.size() ? values[static_cast<size_t>(first)].load() : 0.0f;
    }
    for (Target& target : parameter->targets) {
        DvkPlugin* module = resolveModule(registry, target);
        if (module == nullptr)
            continue;
        if (target.link < 0)
            return mapFromModule(target, module->getParameter(target.parameter));
        ModulationLinkFields* links = resolveLinks(registry, target);
        if (links == nullptr)
            continue;
        const Halvern::ModulationLinksModel& model = links->getLinksModel();
        const float b = static_cast<size_t>(target.link) < model.size()
                            ? getLinkField(model, target.link, target.parameter)
                            : 0.0f;
        return mapFromModule(target, b);
    }
    return 0.0f;
}

// Pulls the present module value into the stored values. It neither marks a change nor queues
// relations, unlike setValue.
void ParameterApplier::refreshValue(Halvern::UidRegistry& registry, Values& values, int32_t index) {
    if (index >= 0 && static_cast<size_t>(index) < values.size())
        values[static_cast<size_t>(index)] = getValue(registry, values, index);
}

void ParameterApplier::refreshAllValues(Halvern::UidRegistry& registry, Values& values) {
    for (int32_t i = 0; i < definition.getNumParameters(); ++i)
        refreshValue(registry, values, i);
}

// A default of 0 or more in the parameter itself wins; a negative one means that none is set. Then
// the first link is followed, step by step, until a parameter has a default or no links. There the
// first target decides: its module's own default, or linkDefault for a link field.
float ParameterApplier::getDefault(Halvern::UidRegistry& registry, int32_t index) {
    Parameter* parameter = parameterAt(index);
    for (int32_t depth = 0; parameter != nullptr && depth < kMaxChainDepth; ++depth) {
        if (parameter->defaultValue >= 0.0f)
            return parameter->defaultValue;
        if (parameter->linked.empty())
            break;
        parameter = parameterAt(parameter->linked.front());
        if (parameter == nullptr)
            return 0.0f;
    }
    if (parameter == nullptr || parameter->targets.empty())
        return 0.0f;
    Target& first = parameter->targets.front();
    DvkPlugin* module = resolveModule(registry, first);
    if (module == nullptr)
        return 0.0f;
    return first.link < 0 ? module->getParameterDefault(first.parameter) : linkDefault(first.parameter);
}

// A switch has two steps, and a step count other than -1 is answered as it stands. Otherwise the
// display module's parameter type is the answer, chosen at x = 0. Links are not followed here,
// unlike in hostNumSteps.
int32_t ParameterApplier::getNumSteps(Halvern::UidRegistry& registry, int32_t index) {
    Parameter* parameter = parameterAt(index);
    if (parameter == nullptr)
        return -1;
    if (parameter->isSwitch)
        return 2;
    if (parameter->steps != -1)
        return parameter->steps;
    DvkPlugin* module = resolveDisplayModule(registry, *parameter, 0.0f);
    if (module == nullptr)
        return -1;
    int32_t p = 0;
    if (!parameter->displayModuleUid.empty()) {
        p = parameter->displayParameter;
    } else if (const Target* shown = displayTarget(registry, *parameter, module, 0.0f)) {
        p = shown->parameter;
    }
    return module->getParameterType(p);
}

// Lends hostNumSteps a lookup that goes through the registry. The cast takes const off the record
// because resolving stores the found pointer in it. The lookup is called only once no earlier rule
// has settled the count.
int32_t ParameterApplier::getHostNumSteps(Halvern::UidRegistry& registry, int32_t index) {
    return hostNumSteps(definition, index, [&](const Parameter& record) -> DvkPlugin* {
        Parameter& parameter = const_cast<Parameter&>(record);
        if (!parameter.displayModuleUid.empty())
            return resolveDisplayModule(registry, parameter, 0.0f);
        return parameter.targets.empty() ? nullptr : resolveModule(registry, parameter.targets.front());
    });
}

// Answers the number of steps, or 0 where no count can be given. The parameter's own switch flag
// and step count are asked before the links are followed, so a linked parameter can differ from
// the one it follows.
int32_t ParameterApplier::hostNumSteps(const ParametersDefinition& definition, int32_t index,
                                       const StepModuleLookup& moduleOf) {
    const Parameter* parameter = definition.getParameter(index);
    if (parameter == nullptr)
        return 0;
    if (parameter->isSwitch)
        return 2;
    if (parameter->steps > 1)
        return parameter->steps;
    // A linked parameter shows (and so steps like) the one it follows.
    for (int32_t depth = 0; !parameter->linked.empty() && depth < kMaxChainDepth; ++depth) {
        parameter = definition.getParameter(parameter->linked.front());
        if (parameter == nullptr)
            return 0;
    }
    if (parameter->displayTexts.size() > 1)
        return static_cast<int32_t>(parameter->displayTexts.size());
    if (parameter->targets.empty())
        return 0;
    const Target& first = parameter->targets.front();
    // Steps are spread evenly over the parameter's whole 0..1 range, which fits only a target that
    // maps 0..1 straight to 0..1. With an in range of 0..0.5, a module value of three choices
    // would lie at 0, 0.25 and 0.5 rather than at 0, 0.5 and 1.
    const bool wholeRange =
        first.inLow == 0.0f && first.inHigh == 1.0f && first.outLow == 0.0f && first.outHigh == 1.0f;
    if (!wholeRange)
        return 0;
    if (first.link >= 0) {
        switch (first.parameter) {
        case 0: return 2;  // enabled
        case 4: return 6;  // mapping mode int(f * 5 + 0.5)
        case 5: return 15; // shape int(f * 14 + 0.5)
        default: return 0;
        }
    }
    const int32_t p = parameter->displayModuleUid.empty() ? first.parameter : parameter->displayParameter;
    DvkPlugin* module = moduleOf(*parameter);
    return module != nullptr ? module->getParameterValueCount(p) : 0;
}

// Rounds to the nearest of evenly spaced steps: 0.4 with 4 steps gives floor(1.2 + 0.5) / 3, about
// 0.333. Fewer than two steps would divide by zero or less, so v comes back unchanged, as does a
// NaN.
float ParameterApplier::nearestStep(float v, int32_t steps) noexcept {
    if (steps < 2 || !(v == v))
        return v;
    const float last = static_cast<float>(steps - 1);
    return std::floor(clamp01(v) * last + 0.5f) / last;
}

// The first name found wins: the parameter's own, then that of the parameter it follows, and at
// the end of the links the first target's module parameter name. A link field has no name of its
// own, so it gives an empty text.
std::string ParameterApplier::getResolvedName(Halvern::UidRegistry& registry, int32_t index) {
    for (int32_t depth = 0; depth < kMaxChainDepth; ++depth) {
        Parameter* parameter = parameterAt(index);
        if (parameter == nullptr)
            return std::string();
        const std::string name = definition.getParameterName(index);
        if (!name.empty())
            return name;
        if (!parameter->linked.empty()) {
            index = parameter->linked.front();
            continue;
        }
        if (parameter->targets.empty() || parameter->targets.front().link >= 0)
            return std::string();
        Target& first = parameter->targets.front();
        DvkPlugin* module = resolveModule(registry, first);
        return module ? module->getParameterName(first.parameter) : std::string();
    }
    return std::string();
}

// Follows the links to the parameter that has the targets, lets the first target's module read the
// text, and maps the module value back to the engine's range. The percentage below serves link
// fields, parameters without targets and absent modules.
float ParameterApplier::parseText(Halvern::UidRegistry& registry, int32_t index, const std::string& text) {
    Parameter* parameter = parameterAt(index);
    for (int32_t depth = 0; parameter != nullptr && !parameter->linked.empty() && depth < kMaxChainDepth; ++depth)
        parameter = parameterAt(parameter->linked.front());
    if (parameter != nullptr && !parameter->targets.empty() && parameter->targets.front().link < 0) {
        Target& first = parameter->targets.front();
        if (DvkPlugin* module = resolveModule(registry, first))
            return mapFromModule(first, module->parseParameterText(first.parameter, text));
    }
    // Typed text as a percentage.
    int percent = 0;
    // Only the leading whole number counts: "50 %" gives 0.5, "12.7" gives 0.12, "150" is held to
    // 1, and text without a number gives 0.
    return std::sscanf(text.c_str(), "%d", &percent) == 1 ? clamp01(static_cast<float>(percent) * 0.01f) : 0.0f;
}

std::string ParameterApplier::getDisplayText(Halvern::UidRegistry& registry, const Values& values,
                                             int32_t index, float v) {
    Parameter* parameter = parameterAt(index);
    for (int32_t depth = 0; parameter != nullptr && !parameter->linked.empty() && depth < kMaxChainDepth; ++depth) {
        // The index moves along with the parameter, because the stored value and getValue below
        // must be those of the parameter being shown.
        index = parameter->linked.front();
        parameter = parameterAt(index);
    }
    if (parameter == nullptr)
        return std::string();
    // Exactly -1, which lies outside 0..1, asks for the text of the current value instead of a
    // given one.
    const bool current = v == -1.0f;
    const float x = !current ? v
                  : index >= 0 && static_cast<size_t>(index) < values.size() ? values[static_cast<size_t>(index)].load()
                                                                             : 0.0f;
    DvkPlugin* module = resolveDisplayModule(registry, *parameter, x);
    if (module == nullptr || parameter->targets.empty())
        return std::string();
    const Target& first = parameter->targets.front();
    // The first target alone decides whether this is a link field. Its text comes from the engine
    // value without the target's mapping: 0.4 names mode 2, and 0.256 as an amount shows "25 %"
    // because the cast cuts the fraction off.
    if (first.link >= 0) {
        const float e = current ? getValue(registry, values, index) : v;
        switch (first.parameter) {
        case 0: return e > 0.5f ? "ON" : "OFF";
        case 4: return Halvern::ModulationLinkModel::getMappingModeName(static_cast<uint32_t>(e * 5.0f + 0.5f));
        case 5: return Halvern::ModulationLinkModel::getShapeName(static_cast<int32_t>(e * 14.0f + 0.5f));
        case 1: case 2: case 3: case 6: return fmt::format("{} %", static_cast<int>(e * 100.0f));
        default: return "??";
        }
    }
    // Listed texts come before the module's own text, but after the link fields handled above.
    if (!parameter->displayTexts.empty())
        return parameter->displayTextAt(x);
    // The text comes from the module the parameter drives in this patch, through that module's
    // own target: its parameter and its mapping. A filter type shows the diode filter's own
    // type names over the range the diode covers, not the first filter's names of the same
    // value (nor the percentage of another filter's parameter of the first filter's index).
    int32_t p = first.parameter;
    const Target* mapping = &first;
    if (!parameter->displayModuleUid.empty()) {
        p = parameter->displayParameter;
    } else if (const Target* shown = displayTarget(registry, *parameter, module, x)) {
        p = shown->parameter;
        mapping = shown;
    }
    // The module's current value is already a module value; only an engine value is mapped.
    const float m = current ? module->getParameter(p) : mapToModule(*mapping, v);
    return module->getParameterDisplay(p, m) + parameter->unit;
}

// Brackets a gesture on each module parameter behind the index, following links down to the
// parameters that have targets. Link fields have no begin or end and are passed over. The depth
// bounds the recursion, as the same call serves the whole tree of links.
void ParameterApplier::edit(Halvern::UidRegistry& registry, int32_t index, bool begin, int32_t depth) {
    Parameter* parameter = parameterAt(index);
    if (parameter == nullptr || depth >= kMaxChainDepth)
        return;
    if (!parameter->linked.empty()) {
        for (int32_t linked : parameter->linked)
            edit(registry, linked, begin, depth + 1);
    } else {
        for (Target& target : parameter->targets) {
            if (target.link >= 0)
                continue;
            if (DvkPlugin* module = resolveModule(registry, target)) {
                if (begin)
                    module->beginEdit(target.parameter);
                else
                    module->endEdit(target.parameter);
            }
        }
    }
    // Relations marked for the end of an edit are queued after the modules have been told. Linked
    // parameters have queued their own in the recursion.
    if (!begin)
        queueRelations(*parameter, true);
}

void ParameterApplier::beginEdit(Halvern::UidRegistry& registry, int32_t index) { edit(registry, index, true, 0); }
void ParameterApplier::endEdit(Halvern::UidRegistry& registry, int32_t index) { edit(registry, index, false, 0); }

void ParameterApplier::markChanged(int32_t index) noexcept {
    if (index < 0)
        return;
    // The bit is set before the flag, so that a reader who takes the flag down and then scans
    // finds the bit.
    definition.changed.set(static_cast<size_t>(index));
    definition.changedPending.store(true);
}

void ParameterApplier::processTriggers() noexcept {
    // The flag is taken down before the scan. A trigger that arrives during the scan raises it
    // again and is picked up by this pass or the next one. Clearing each bit as it is read hands a
    // trigger on once.
    if (!definition.triggeredPending.exchange(false))
        return;
    bool moved = false;
    for (size_t i = 0; i < definition.triggered.size(); ++i) {
        if (definition.triggered.testAndClear(i)) {
            definition.toReport.set(i);
            moved = true;
        }
    }
    if (moved)
        definition.toReportPending.store(true);
}

// Drops the waiting relations without running them; the slots are touched only if something was
// queued.
void ParameterApplier::clearPendingRelations() noexcept {
    if (definition.relationsPending.exchange(false))
        definition.pendingRelations.clearAll();
}

// Runs the relations whose delay has passed, one slot per destination parameter. The delay counts
// calls of this method, not time: a delay of 2 is lowered to 1 and to 0 by the first two calls,
// and the third one acts.
void ParameterApplier::processRelations(RelationActions& actions) {
    if (!definition.relationsPending.exchange(false))
        return;
    bool waiting = false;
    EngineRelationSlots& slots = definition.pendingRelations;
    for (size_t d = 0; d < slots.size(); ++d) {
        EngineRelationSlots::Slot slot = slots.load(d);
        if (slot.mode == 0)
            continue;
        if (slot.delay != 0) {
            slots.store(d, {slot.mode, slot.delay - 1});
            waiting = true;
            continue;
        }
        // The slot is emptied before the actions run, so a relation that an action queues for the
        // same destination is kept.
        slots.store(d, {0, 0});
        const int32_t index = static_cast<int32_t>(d);
        // The mode packs two things: bit 0x100 asks for a refresh, and the low byte selects the
        // action. A mode of 0x102 refreshes the parameter, then notifies the host and requests a
        // display update. The refresh comes first, so the action follows it.
        if ((slot.mode & 0x100) != 0)
            actions.refreshParameter(index);
        switch (slot.mode & 0xFF) {
        case 1: actions.notifyHostParameter(index); break;
        case 2:
            actions.notifyHostParameter(index);
            actions.requestDisplayUpdate();
            break;
        case 3: actions.beginEndEditTowardsHost(index); break;
        case 4: actions.requestDisplayUpdate(); break;
        default: break;
        }
    }
    // The flag was taken down at the start, so it must be raised again or the delayed slots would
    // wait until some other relation is queued.
    if (waiting)
        definition.relationsPending.store(true);
}

void ParameterApplier::bindTargets(Halvern::UidRegistry& registry) {
    // The bit sets already have one entry per parameter (the list never changes size); only
    // the pending flags start again.
    definition.clearPendingFlags();
    definition.fillAutomatableCache();
    // Looks the modules up ahead of time, so that later calls find cached pointers instead of
    // searching the registry. Pointers already cached are not looked up again. Linked parameters
    // are skipped, since setValue and getValue do not use their own targets.
    for (Parameter& parameter : definition.params) {
        if (!parameter.linked.empty())
            continue;
        for (Target& target : parameter.targets) {
            resolveModule(registry, target);
            if (target.link >= 0)
                resolveLinks(registry, target);
        }
        resolveDisplayModule(registry, parameter, 0.0f);
    }
}

// Must run before the module is destroyed, or the cached pointers would dangle. It only compares
// addresses and leaves the uids in place, so a module registered later under the same uid is found
// again on demand. Snapshots hold pointers of their own, which this does not change.
void ParameterApplier::forgetModule(const DvkPlugin* module) {
    for (Parameter& parameter : definition.params) {
        if (parameter.displayModule == module)
            parameter.displayModule = nullptr;
        for (Target& target : parameter.targets) {
            if (target.module == module) {
                // These pointers go together: linkFields points into the same object as module,
                // and resolveLinks would return it without looking at module first.
                target.module = nullptr;
                target.modulator = nullptr;
                target.linkFields = nullptr;
            }
        }
    }
}

} // namespace Dvk
