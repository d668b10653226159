/*
 * Passes the engine's requests on to the DvkInstrument it is given and keeps no state between
 * calls, so hasLoadedState reports the instrument's own flag.
 */
#include "engine/script/EngineInstrumentBridge.h"


#include "engine/instrument/DvkInstrument.h"
#include "engine/project/DvkExpansion.h"
#include "framework/core/PluginDescription.h"

namespace Dvk::EngineInstrumentBridge {

bool hasLoadedState(const DvkInstrument& instrument) {
    return instrument.isLoaded();
}

void markLoaded(const DvkInstrument& /*instrument*/) {}

void forget(const DvkInstrument& /*instrument*/) {}

void loadGlobalSettings(DvkInstrument& instrument) {
    instrument.loadGlobalSettings();
}

bool loadInitialPreset(DvkInstrument& instrument, const Halvern::PluginDescription* /*description*/,
                       DvkExpansion* firstContent) {
    if (firstContent == nullptr)
        return false;
    // firstContent only decides whether the load is tried and is not passed on. The true returned
    // below therefore means the load was requested, not that a preset was read.
    instrument.loadInitialPreset();
    return true;
}

bool loadPreset(DvkInstrument& instrument, const std::string& path, DvkExpansion* content, bool fromStateStore) {
    return instrument.loadPreset(path, content, fromStateStore);
}

} // namespace Dvk::EngineInstrumentBridge
