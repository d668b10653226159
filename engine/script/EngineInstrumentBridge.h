#pragma once
// What the engine face asks of its instrument beyond the instrument's own structure: the loaded
// flag, the global settings, the initial preset and the preset loads. Each function is the one
// place where the engine reaches that instrument operation.
// They forward to the instrument's own operations.
//
// Threading: main thread.

#include <string>

namespace Halvern {
class PluginDescription;
}

namespace Dvk {

class DvkExpansion;
class DvkInstrument;

namespace EngineInstrumentBridge {

// True once the instrument holds a state (a state or preset was read into it). The instrument
// marks itself when it reads a document, so markLoaded and forget have nothing left to do.
bool hasLoadedState(const DvkInstrument& instrument);
void markLoaded(const DvkInstrument& instrument);
void forget(const DvkInstrument& instrument);

// Loads the global settings from the configuration.
void loadGlobalSettings(DvkInstrument& instrument);

// The description's "initialPreset", else the first preset of the first content: the
// instrument raises the hub's `loadExpansionPreset` with that content and path. False when
// there is no content.
bool loadInitialPreset(DvkInstrument& instrument, const Halvern::PluginDescription* description,
                       DvkExpansion* firstContent);

// Reads a preset into the instrument: from the content's "presets/" folder (file form), or
// the state text stored in the configuration under `path` + ".state" (state-store form).
bool loadPreset(DvkInstrument& instrument, const std::string& path, DvkExpansion* content, bool fromStateStore);

} // namespace EngineInstrumentBridge
} // namespace Dvk
