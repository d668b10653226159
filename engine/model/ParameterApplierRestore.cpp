// ParameterApplier: the value a parameter takes back from a state that saved it.

#include <cmath>

#include "engine/model/ParameterApplier.h"

namespace Dvk {

float ParameterApplier::restoredValue(const ParameterTargetSnapshot* snapshot, const Values& values, int32_t index,
                                      float saved) const noexcept {
    const float held = getValue(snapshot, values, index);
    const Parameter* parameter = definition.getParameter(index);
    // The range test is negated so that a NaN, which fails both comparisons, also returns the held
    // value.
    if (parameter == nullptr || snapshot == nullptr || !(saved >= 0.0f && saved <= 1.0f))
        return held;
    if (parameter->linked.empty()) {
        // A parameter without targets leaves count at 0, so it keeps the saved value just like one
        // whose modules are all unresolved.
        size_t count = 0;
        const ParameterTargetSnapshot::Resolved* resolved = snapshot->targetsOf(index, count);
        bool drivesAny = false;
        for (size_t t = 0; t < count && !drivesAny; ++t)
            drivesAny = resolved[t].module != nullptr;
        if (!drivesAny)
            return saved;
    }
    // With 6 steps, a saved 0.5 gives k = int(0.5 * 5 + 0.5) = 3 and step 0.6, so a held 0.6
    // agrees and 0.5 is returned.
    const float step = nearestStep(saved, snapshot->hostStepsOf(index));
    const bool agree = std::fabs(saved - held) <= kSavedValueTolerance || std::fabs(step - held) <= kSavedValueTolerance;
    return agree ? saved : held;
}

} // namespace Dvk
