#pragma once
// Dvk::ParameterTargetSnapshot: the modules that the engine parameters drive, resolved once from
// the instrument's module registry. It is built on the main thread and never changed afterwards,
// so a thread that applies engine parameters (the host's automation, often the audio thread)
// reads it without a lock and without looking anything up; when the modules change (a state or
// preset read, modules added or removed) the owner builds a new snapshot and retires this one
// only after its readers have left (see EngineVstParameterSnapshot).
//
// Per engine parameter it holds one entry per target of the parameter's record, in the record's
// order: the target's module (null when the registry holds none under the target's uid) and,
// for a modulation-link target, the module's link face (null when the module offers none). It
// also holds each parameter's step count (ParameterApplier::hostNumSteps over the resolved
// modules), which a state restore compares saved values on without a lookup.
//
// Threading: built on the main thread while the registry is not changed; read-only afterwards
// (any thread).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/core/InternalPlugin.h"

namespace Dvk {

class DvkPlugin;
class ModulationLinkFields;
class ParametersDefinition;

class ParameterTargetSnapshot {
public:
    struct Resolved {
        DvkPlugin* module = nullptr;
        ModulationLinkFields* links = nullptr;
    };

    // `leaving`: a module about to be taken away (still registered): neither it nor any module
    // inside it (its children, or the modules of a leaving layer) is resolved. The same holds
    // for every module marked as being removed (DvkPlugin::isBeingRemoved), so a snapshot built
    // by any handler during a removal never holds the module about to be disposed.
    ParameterTargetSnapshot(const ParametersDefinition& definition, Halvern::UidRegistry& registry,
                            const DvkPlugin* leaving = nullptr);

    // The resolved targets of parameter `index` (`count` of them); none outside the list.
    const Resolved* targetsOf(int32_t index, size_t& count) const noexcept;
    int32_t getNumParameters() const noexcept { return static_cast<int32_t>(offsets.size()) - 1; }
    // How many values a host steps parameter `index` through (0: continuous, or outside the list).
    int32_t hostStepsOf(int32_t index) const noexcept {
        return index >= 0 && static_cast<size_t>(index) < hostSteps.size() ? hostSteps[static_cast<size_t>(index)] : 0;
    }
    // True when `module` is one of the resolved modules.
    bool refersTo(const DvkPlugin* module) const noexcept;

private:
    std::vector<size_t> offsets{0}; // parameter i owns resolved[offsets[i] .. offsets[i + 1])
    std::vector<Resolved> resolved;
    std::vector<int32_t> hostSteps;
};

} // namespace Dvk
