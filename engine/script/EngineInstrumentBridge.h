#pragma once
// What the engine face asks of its instrument beyond the instrument's own structure: the loaded
// flag, the global settings, the initial preset and the preset loads. Each function is the one
// place where the engine reaches that instrument operation.
//
// PLACEHOLDERS: the instrument's state, preset and global-settings operations are being built
// next to this; until they land these functions do the least the engine needs (marked below).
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

// True once the instrument holds a state (a state or preset was read into it).
// PLACEHOLDER: tracked here per instrument until the instrument answers it itself.
bool hasLoadedState(const DvkInstrument& instrument);
void markLoaded(const DvkInstrument& instrument);
void forget(const DvkInstrument& instrument);

// Loads the global settings from the configuration. PLACEHOLDER: nothing yet.
void loadGlobalSettings(DvkInstrument& instrument);

// The description's "initialPreset", else the first preset of the first content: raises the
// hub's `loadExpansionPreset` with that content and path. False when there is no preset.
bool loadInitialPreset(DvkInstrument& instrument, const Halvern::PluginDescription* description,
                       DvkExpansion* firstContent);

// Reads a preset into the instrument: from the content's "presets/" folder (file form), or
// the state text stored in the configuration under `path` + ".state" (state-store form).
// PLACEHOLDER: the file form reads the document with the instrument's state reader; the
// state-store form answers false.
bool loadPreset(DvkInstrument& instrument, const std::string& path, DvkExpansion* content, bool fromStateStore);

} // namespace EngineInstrumentBridge
} // namespace Dvk
