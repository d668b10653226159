// The sampler module's saved state (SamplerEngine.h).

#include <algorithm>

#include "engine/model/InstrumentServices.h"
#include "engine/modules/sampler/SamplerEngine.h"
#include "engine/project/ProjectServices.h"
#include "engine/project/SampleFileContent.h"
#include "framework/core/JsonHelpers.h"

namespace Dvk::Sampler {

namespace {

// True when a region of the multisample was edited since it was read.
bool hasEditedRegions(const MultiSample& multisample) {
    for (size_t i = 0; i < multisample.getNumRegions(); ++i) {
        const std::shared_ptr<Region> region = multisample.getRegion(i);
        if (region && region->modified)
            return true;
    }
    return false;
}

} // namespace

void Engine::getProgramState(picojson::value& object, bool forState) {
    DvkOsc::getProgramState(object, forState);
    if (!object.is<picojson::object>())
        return;
    picojson::object& members = object.get<picojson::object>();
    members["multisample"] = picojson::value(getMultisampleName());
    members["automapScript"] = picojson::value(automapScript);
    members["automappingType"] = picojson::value(automappingType);
    if (MultiSample* multisample = getMultisample(); multisample != nullptr && hasEditedRegions(*multisample)) {
        picojson::value state;
        multisample->getState(state);
        members["multisampleState"] = state;
    }
    members["playAtBaseKey"] = picojson::value(getPlayAtBaseKey());
    members["singleKeyOverride"] = picojson::value(static_cast<int64_t>(getSingleKeyOverride()));
}

bool Engine::setProgramState(const picojson::value& value, bool fullState) {
    const bool result = DvkOsc::setProgramState(value, fullState);
    buildRegionVoicePool();
    const bool memoryMode = !settings->streaming.load();
    const picojson::value* saved = nullptr;
    if (value.is<picojson::object>()) {
        const auto& members = value.get<picojson::object>();
        if (auto it = members.find("multisampleState"); it != members.end() && it->second.is<picojson::object>())
            saved = &it->second;
    }
    if (saved != nullptr) {
        auto next = std::make_unique<MultiSample>(getProject());
        if (next->setState(*saved)) {
            next->loadSamples(this, memoryMode);
            installMultisample(std::move(next));
        }
    } else if (!settings->sampleParameterSelection.load()) {
        std::string name;
        // An empty name (what a module without a multisample saves) names nothing to load: it
        // keeps the current multisample and lets its background loads go on, where a load that
        // is bound to fail would first cancel them and leave its regions silent.
        if (Halvern::jsonGetString(value, "multisample", name) && !name.empty()) {
            const SampleFileContent* content = contentForPath(name);
            loadMultisample(content, name);
        }
    }
    automapScript = "Default";
    Halvern::jsonGetString(value, "automapScript", automapScript);
    automappingType = 0;
    Halvern::jsonGetInteger(value, "automappingType", automappingType);
    bool atBaseKey = false;
    Halvern::jsonGetBool(value, "playAtBaseKey", atBaseKey);
    setPlayAtBaseKey(atBaseKey);
    int64_t key = -1;
    Halvern::jsonGetInteger(value, "singleKeyOverride", key);
    setSingleKeyOverride(static_cast<int32_t>(std::clamp<int64_t>(key, -1, 0x7fffffff)));
    return result;
}

} // namespace Dvk::Sampler
