#include "engine/script/EngineInstrumentBridge.h"

#include <mutex>
#include <set>

#include "engine/instrument/DvkInstrument.h"
#include "engine/project/DvkExpansion.h"
#include "framework/core/PluginDescription.h"

namespace Dvk::EngineInstrumentBridge {

namespace {

std::mutex loadedMutex;
std::set<const DvkInstrument*>& loadedInstruments() {
    static std::set<const DvkInstrument*> instruments;
    return instruments;
}

} // namespace

bool hasLoadedState(const DvkInstrument& instrument) {
    std::lock_guard<std::mutex> lock(loadedMutex);
    return loadedInstruments().count(&instrument) != 0;
}

void markLoaded(const DvkInstrument& instrument) {
    std::lock_guard<std::mutex> lock(loadedMutex);
    loadedInstruments().insert(&instrument);
}

void forget(const DvkInstrument& instrument) {
    std::lock_guard<std::mutex> lock(loadedMutex);
    loadedInstruments().erase(&instrument);
}

void loadGlobalSettings(DvkInstrument& /*instrument*/) {}

bool loadInitialPreset(DvkInstrument& instrument, const Halvern::PluginDescription* description,
                       DvkExpansion* firstContent) {
    PluginEvents* events = instrument.getPluginEvents();
    if (events == nullptr || firstContent == nullptr)
        return false;
    std::string preset;
    if (description != nullptr)
        preset = description->getInitialPreset();
    if (preset.empty() && firstContent->numPresets() > 0)
        preset = firstContent->getPreset(0);
    if (preset.empty())
        return false;
    events->loadExpansionPreset.raise(firstContent, preset);
    return true;
}

bool loadPreset(DvkInstrument& instrument, const std::string& path, DvkExpansion* content, bool fromStateStore) {
    if (fromStateStore || content == nullptr)
        return false;
    const std::string prefix = "presets/";
    const std::string file = path.compare(0, prefix.size(), prefix) == 0 ? path : prefix + path;
    const std::string text = content->readFile(file);
    if (text.empty() || !instrument.setState(text))
        return false;
    markLoaded(instrument);
    return true;
}

} // namespace Dvk::EngineInstrumentBridge
