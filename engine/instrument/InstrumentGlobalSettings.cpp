// DvkInstrument: the global settings kept in the product configuration ("config.json"), the
// initial preset request and the copy of module states between instruments.
//
// The bend, fine-tune and tuning members are plain values read by the audio thread without
// locks; the setters run on the main thread.

#include <algorithm>
#include <cmath>

#include "engine/instrument/DvkInstrument.h"
#include "engine/project/DvkExpansion.h"
#include "engine/project/DvkProject.h"
#include "framework/core/Configuration.h"
#include "framework/core/LogLines.h"
#include "framework/core/PluginDescription.h"

namespace Dvk {

namespace {

constexpr int32_t kInstrumentGlobalSettingsDefaultBendRange = 3;
constexpr int32_t kInstrumentGlobalSettingsDefaultBendSteps = 64;
constexpr int32_t kDefaultBaseNote = 69;
constexpr float kDefaultBaseFrequency = 440.0f;

// For a non-zero count this is one over the count, so 64 steps give 0.015625. A count of 0 gives 0
// instead of a division by zero, which keeps anything multiplied by the result finite.
float inverseSteps(int32_t steps) {
    return steps != 0 ? 1.0f / static_cast<float>(steps) : 0.0f;
}

} // namespace

// Fills the members from the configuration. Each getter is given the same default that the branch
// without a configuration assigns, so a missing key and a missing configuration agree on the bend,
// lock and fine-tune values. Nothing is written back and no event is raised here.
void DvkInstrument::loadGlobalSettings() {
    Halvern::Configuration* config = configuration();
    if (config == nullptr) {
        masterFineTune = 0.0f;
        bendLocked = false;
        bendUp = bendDown = kInstrumentGlobalSettingsDefaultBendRange;
        bendSteps = kInstrumentGlobalSettingsDefaultBendSteps;
        bendStepsInverse = inverseSteps(bendSteps);
        tuningLocked = false;
        tuning.setEqualTemperament();
        tuningScalePath.clear();
        return;
    }
    masterFineTune = config->getFloat("masterFineTune", 0.0f);
    bendLocked = config->getBool("bendLocked", false);
    bendUp = config->getInt("bendUp", kInstrumentGlobalSettingsDefaultBendRange);
    bendDown = config->getInt("bendDown", kInstrumentGlobalSettingsDefaultBendRange);
    bendSteps = config->getInt("bendSteps", kInstrumentGlobalSettingsDefaultBendSteps);
    // A derived value that is not stored in the configuration, so it has to be recomputed wherever
    // bendSteps changes, here and in setBendSteps.
    bendStepsInverse = inverseSteps(bendSteps);
    tuningLocked = config->getBool("tuningLocked", false);
    const std::string path = config->getString("tuningScale", "");
    if (path.empty()) {
        tuning.setEqualTemperament();
        tuningScalePath.clear();
    } else if (tuning.loadScaleFile(path)) {
        // The path is recorded only once the file has loaded. After a failed load it keeps its
        // earlier value, and the configuration still holds the stored path.
        tuningScalePath = path;
    }
    tuning.setBase(config->getInt("tuningBaseNote", kDefaultBaseNote),
                   config->getFloat("tuningBaseFrequency", kDefaultBaseFrequency));
}

// Like the other setters below, this changes the member first and then saves the configuration on
// each call. Without a configuration the new value still applies, but only to this instrument
// object. The value is stored as given, without a range check.
void DvkInstrument::setMasterFineTune(float value) {
    masterFineTune = value;
    if (Halvern::Configuration* config = configuration()) {
        config->setFloat("masterFineTune", value);
        config->save();
    }
}

void DvkInstrument::setBendLocked(bool value) {
    bendLocked = value;
    if (Halvern::Configuration* config = configuration()) {
        config->setBool("bendLocked", value);
        config->save();
    }
}

void DvkInstrument::setBendUp(int32_t value) {
    bendUp = value;
    if (Halvern::Configuration* config = configuration()) {
        config->setInt("bendUp", value);
        config->save();
    }
}

void DvkInstrument::setBendDown(int32_t value) {
    bendDown = value;
    if (Halvern::Configuration* config = configuration()) {
        config->setInt("bendDown", value);
        config->save();
    }
}

void DvkInstrument::setBendSteps(int32_t value) {
    bendSteps = value;
    bendStepsInverse = inverseSteps(value);
    if (Halvern::Configuration* config = configuration()) {
        config->setInt("bendSteps", value);
        config->save();
    }
}

void DvkInstrument::setTuningLocked(bool value) {
    tuningLocked = value;
    if (Halvern::Configuration* config = configuration()) {
        config->setBool("tuningLocked", value);
        config->save();
    }
}

// An empty path selects equal temperament and is stored as an empty string, which
// loadGlobalSettings reads back as the same choice. A file that does not load returns false before
// the recorded path, the configuration and the listeners are touched.
bool DvkInstrument::setTuningScale(const std::string& path) {
    if (path.empty()) {
        tuning.setEqualTemperament();
    } else if (!tuning.loadScaleFile(path, true)) {
        return false;
    }
    tuningScalePath = path;
    if (Halvern::Configuration* config = configuration()) {
        config->setString("tuningScale", path);
        config->save();
    }
    // Raised last, so a listener that looks at the scale path or the configuration already finds
    // the new values.
    if (pluginEvents != nullptr)
        pluginEvents->tuningChanged.raise(this);
    return true;
}

void DvkInstrument::setTuningBaseNote(int32_t note) {
    tuning.setBaseNote(note);
    if (Halvern::Configuration* config = configuration()) {
        config->setInt("tuningBaseNote", note);
        config->save();
    }
    if (pluginEvents != nullptr)
        pluginEvents->tuningChanged.raise(this);
}

void DvkInstrument::setTuningBaseFrequency(float hz) {
    tuning.setBaseFrequency(hz);
    if (Halvern::Configuration* config = configuration()) {
        config->setFloat("tuningBaseFrequency", hz);
        config->save();
    }
    if (pluginEvents != nullptr)
        pluginEvents->tuningChanged.raise(this);
}

// Requests the preset named by the plug-in description, or the first preset of expansion 0 when no
// name is given. A name that is not in the list is logged and still requested; it does not fall
// back to the first preset.
void DvkInstrument::loadInitialPreset() {
    auto* full = dynamic_cast<DvkProject*>(project);
    // Clears the flag on every way out, including the early return and an exception from a
    // listener. It holds a reference to the member, so the assignment that follows stays in force
    // until the function ends.
    struct ClearOnExit {
        bool& flag;
        ~ClearOnExit() { flag = false; }
    } ignore{ignoreSampleLoads};
    // Covers only the work done before this function returns. A project that is not a DvkProject
    // leaves the flag false.
    ignoreSampleLoads = full != nullptr && full->getSettings().ignoreSampleLoadsWhenLoadingTemplatePreset;
    DvkExpansion* first = full != nullptr ? full->getExpansion(0) : nullptr;
    if (first == nullptr)
        return;
    std::string name = description != nullptr ? description->getInitialPreset() : std::string();
    const auto& presets = first->getPresets();
    if (!name.empty() && std::find(presets.begin(), presets.end(), name) == presets.end())
        Halvern::logProblem("pluginDescription.json",
                            "initialPreset \"" + name + "\" is not a preset of the data pack");
    // With an empty preset list the name stays empty and no preset is requested, yet the
    // instrument-changed event below is still posted.
    if (name.empty() && !presets.empty())
        name = presets.front();
    if (!name.empty() && pluginEvents != nullptr && pluginEvents->loadExpansionPreset.isEnabled())
        pluginEvents->loadExpansionPreset.raise(first, name);
    postInstrumentChangedEvent(false);
}

// Copies states between modules registered under the same name in both instruments. A name that is
// missing on either side, or whose module is not a DvkPlugin, is skipped without an error.
void DvkInstrument::copyModuleStates(const std::vector<std::string>& names, DvkInstrument& source) {
    suspendProcessing();
    try {
        for (const std::string& name : names) {
            auto* target = dynamic_cast<DvkPlugin*>(moduleRegistry.find(name));
            auto* from = dynamic_cast<DvkPlugin*>(source.getModuleRegistry().find(name));
            if (target == nullptr || from == nullptr)
                continue;
            // A new object for each module, so keys written by one module cannot reach the next.
            picojson::value state{picojson::object()};
            from->getState(state);
            target->setState(state);
        }
    } catch (...) {
        // Balances the suspend before passing the exception on; otherwise processing would stay
        // suspended. Modules handled before the failure keep their copied state.
        resumeProcessing();
        throw;
    }
    resumeProcessing();
}

} // namespace Dvk
