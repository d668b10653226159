// "parameters.json" documents read by both readers, without an engine: the host parameter list
// (every entry's name, features and host properties) and the project's parameter definitions
// (entries, targets, linked parameters, relations, groups, display texts), whose records and
// lookups are then walked. The whole engine on a fuzzed list is fuzz-engine-parameters-json.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/project/ParametersDefinition.h"
#include "framework/core/ParametersDescription.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzTarget.h"

namespace zorv::fuzz::ZORV_TEST_FILE {

int initialize() {
    zorv::fuzz::initProcess();
    return 0;
}

int testOneInput(const uint8_t* data, size_t size) {
    const std::string text = zorv::fuzz::inputText(data, size);
    Halvern::JsonParametersDescription hostList;
    if (hostList.setState(text)) {
        for (int32_t i = -1; i <= hostList.getNumParameters(); ++i) {
            hostList.getParameterName(i);
            hostList.canBeAutomated(i);
            for (int32_t feature = -1; feature <= 5; ++feature)
                hostList.hasFeature(i, feature);
            hostList.getParameterProperties(i);
        }
    }

    Dvk::ParametersDefinition definition(nullptr);
    definition.init(text);
    const int32_t count = definition.getNumParameters();
    for (int32_t i = -1; i <= count; ++i) {
        const std::string id = definition.getParameterId(i);
        definition.findParameterIndex(id);
        definition.getParameterGroup(i);
        definition.isHidden(i);
        definition.canModifyOtherParams(i);
        definition.getSubmenuDelimiter(i);
        definition.isSwitch(i);
        definition.isTrigger(i);
        definition.hasLinkedParameters(i);
        definition.matchesRandomGroup(i, "*");
        definition.canBeAutomated(i);
        if (const Dvk::ParametersDefinition::Parameter* parameter = definition.getParameter(i)) {
            for (float x : {-1.0f, 0.0f, 0.37f, 1.0f, 2.0f})
                parameter->displayTextAt(x);
            for (int32_t linked : parameter->linked)
                definition.getParameter(linked);
            for (const Dvk::ParametersDefinition::Relation& relation : parameter->relations)
                definition.getParameter(relation.destination);
        }
    }
    for (int32_t g = -1; g <= definition.getNumGroups(); ++g)
        definition.getGroupName(g);
    definition.fillAutomatableCache();
    definition.setCanBeAutomated(0, false);
    definition.clearTargetCaches();
    definition.resetRunState();
    return 0;
}

[[maybe_unused]] const bool kRegistered = registerFuzzTarget({"parameters-json", initialize, testOneInput, nullptr});

} // namespace zorv::fuzz::ZORV_TEST_FILE
