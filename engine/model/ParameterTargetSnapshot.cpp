/*
 * Resolves the targets of each engine parameter to module pointers once, so that later reads need
 * no registry lookup. The constructor walks the parameters in index order, appends their targets
 * to one flat array and records where each parameter's run ends; a second pass counts host steps
 * from the same registry. Modules that are leaving or being removed become null in both passes.
 * targetsOf cuts a parameter's run out of the array, and refersTo searches the whole array for a
 * module.
 */
#include "engine/model/ParameterTargetSnapshot.h"

#include <algorithm>

#include "engine/model/DvkPlugin.h"
#include "engine/model/ParameterApplier.h"
#include "engine/project/ParametersDefinition.h"

namespace Dvk {

namespace {

// Parent chains and layers are short; the bound only guards against a damaged chain.
constexpr int kMaxNesting = 64;

// True when the module, or a module or layer holding it, is `leaving` or is being removed.
bool isWithin(const DvkPlugin* module, const DvkPlugin* leaving) {
    // With a null `leaving` only the isBeingRemoved test can match, and a null module is within
    // nothing.
    for (int depth = 0; module != nullptr && depth < kMaxNesting; ++depth) {
        if (module == leaving || module->isBeingRemoved())
            return true;
        const auto* layer = dynamic_cast<const DvkPlugin*>(module->getLayer());
        if (layer != nullptr && layer != module && isWithin(layer, leaving))
            return true;
        module = module->getParent();
    }
    return false;
}

} // namespace

ParameterTargetSnapshot::ParameterTargetSnapshot(const ParametersDefinition& definition,
                                                 Halvern::UidRegistry& registry, const DvkPlugin* leaving) {
    const int32_t count = std::max(definition.getNumParameters(), 0);
    offsets.reserve(static_cast<size_t>(count) + 1);
    for (int32_t i = 0; i < count; ++i) {
        if (const ParametersDefinition::Parameter* parameter = definition.getParameter(i)) {
            for (const ParametersDefinition::Target& target : parameter->targets) {
                Resolved entry;
                entry.module = dynamic_cast<DvkPlugin*>(registry.find(target.uid));
                // The entry is still appended with a null module, so positions in the run match
                // the parameter's target list.
                if (isWithin(entry.module, leaving))
                    entry.module = nullptr;
                if (target.link >= 0)
                    entry.links = dynamic_cast<ModulationLinkFields*>(entry.module);
                resolved.push_back(entry);
            }
        }
        // Pushed even for a missing record, which keeps offsets aligned with parameter indices:
        // target counts 2, 0, 3 push 2, 2, 5.
        offsets.push_back(resolved.size());
    }
    // The modules a count depends on, left out like the targets when they are leaving.
    const ParameterApplier::StepModuleLookup moduleOf = [&](const ParametersDefinition::Parameter& parameter) {
        const std::string& uid = !parameter.displayModuleUid.empty() ? parameter.displayModuleUid
                                 : !parameter.targets.empty()       ? parameter.targets.front().uid
                                                                    : parameter.displayModuleUid;
        auto* module = uid.empty() ? nullptr : dynamic_cast<DvkPlugin*>(registry.find(uid));
        return isWithin(module, leaving) ? nullptr : module;
    };
    hostSteps.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        hostSteps.push_back(ParameterApplier::hostNumSteps(definition, i, moduleOf));
}

const ParameterTargetSnapshot::Resolved* ParameterTargetSnapshot::targetsOf(int32_t index,
                                                                            size_t& count) const noexcept {
    count = 0;
    if (index < 0 || index >= getNumParameters())
        return nullptr;
    const auto i = static_cast<size_t>(index);
    count = offsets[i + 1] - offsets[i];
    // An empty run at the end starts one past the last entry, so it must not be indexed.
    return count != 0 ? &resolved[offsets[i]] : nullptr;
}

bool ParameterTargetSnapshot::refersTo(const DvkPlugin* module) const noexcept {
    // Unresolved entries hold null, so a null module would otherwise match them.
    return module != nullptr && std::any_of(resolved.begin(), resolved.end(),
                                            [module](const Resolved& r) { return r.module == module; });
}

} // namespace Dvk
