/*
 * Maps each module kind to a string literal, so the returned view never dangles.
 */
#include "engine/model/DvkPluginInfo.h"

namespace Dvk {

std::string_view moduleKindName(ModuleKind kind) noexcept {
    switch (kind) {
    case ModuleKind::oscillator: return "oscillator";
    case ModuleKind::effect: return "effect";
    case ModuleKind::modulator: return "modulator";
    case ModuleKind::midiPlayer: return "MIDI player";
    case ModuleKind::utility: return "utility";
    }
    // Reached only when a cast produced a value outside the enumerators.
    return "unknown";
}

} // namespace Dvk
