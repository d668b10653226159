#pragma once
// Dvk::DvkPluginInfo: the static registration record of one module type (type id, display
// name, category, capability flags, panel version, cost), the capability bits of its flag word
// and the five module kinds a registration belongs to.
//
// Every record is constant data built from string literals at compile time (constant
// initialisation, so records may be read from any static initialiser and from any thread);
// the views therefore always point at null-terminated text that lives for the whole process.

#include <cstdint>
#include <string_view>

namespace Dvk {

// Capability bits of DvkPluginInfo::flags. Bits 0x2, 0x4 and 0x20 occur in the registered
// flag words but change no behaviour; 0x1 is never set.
namespace DvkPluginFlags {
// Processing level 0 (one voice per note) may be chosen.
inline constexpr uint64_t kVoiceLevel = 0x8;
// Processing levels 1 and 2 (one shared voice) may be chosen; the default level is 1 when set.
inline constexpr uint64_t kSharedLevel = 0x10;
// As a module of the instrument's global racks, it receives the instrument's MIDI events.
inline constexpr uint64_t kReceivesMidi = 0x40;
// The instrument runs the module's pre-render hook before each rendered segment.
inline constexpr uint64_t kPreRender = 0x80;
// The module accepts a custom feedback effect.
inline constexpr uint64_t kAcceptsFeedbackPlugin = 0x100;
// A parallel effect chain does not pass the effect's output on (analysis effects).
inline constexpr uint64_t kOutputNotPassedOn = 0x200;
// The module's voices keep processing while the module is bypassed.
inline constexpr uint64_t kProcessesWhenBypassed = 0x400;
// The module answers the instance's reload notification by reloading its data.
inline constexpr uint64_t kReloadsData = 0x800;
// The instrument passes the host's transport start and stop to the module.
inline constexpr uint64_t kReceivesTransportChanges = 0x1000;
} // namespace DvkPluginFlags

struct DvkPluginInfo {
    std::string_view typeId;      // exact, case-sensitive key of the module type
    std::string_view displayName; // the module's name for users
    std::string_view category;    // grouping label ("Routing", "Filters\LP", "Q6", ...); may be empty
    uint64_t flags = 0;           // DvkPluginFlags bits
    int64_t panelVersion = 0;     // 0 when the type has no versioned panel
    float cost = 0.0f;            // relative processing cost

    constexpr bool hasFlag(uint64_t bit) const noexcept { return (flags & bit) != 0; }
};

// The factory a module type is registered with.
enum class ModuleKind : uint8_t { oscillator, effect, modulator, midiPlayer, utility };

inline constexpr int kModuleKindCount = 5;

// "oscillator", "effect", "modulator", "MIDI player", "utility" (for diagnostics).
std::string_view moduleKindName(ModuleKind kind) noexcept;

} // namespace Dvk
