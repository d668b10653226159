#pragma once
// What the two envelope modulators ("@ADSR", "@ADSRxt") share: the cubic time mapping of their
// time parameters, the conversion of a time into a whole number of control ticks, the typed
// time -> value rule, the legato rule's mode and the held-key count that contextual triggering
// reads.
//
// Threading: pure helpers (audio thread safe), except `envelopeTimeText` (allocates: displays).

#include <picojson.h>

#include <cstdint>
#include <string>

namespace Dvk {
class DvkPlugin;
}

namespace Dvk::Mod {

// min + (max - min) x v^3 milliseconds.
float envelopeTimeMs(float value, float minMs, float maxMs) noexcept;

// The integer part of ticksPerSecond x ms x 0.001, held to 0 .. limit (a NaN or negative time
// gives 0): extreme settings saturate instead of overflowing the count.
int64_t envelopeTicks(double ticksPerSecond, double ms, int64_t limit) noexcept;

// A typed time (ms) back to a value: x = (ms - min) / (max - min); negative x gives 0,
// otherwise its cube root (no upper clamp). An empty range gives 0.
float envelopeTimeToValue(float ms, float minMs, float maxMs) noexcept;

// The time parameter's text: formatTime of the time in seconds, or of 0 for a value of
// exactly 0 when `forceZero` is set.
std::string envelopeTimeText(float value, float minMs, float maxMs, bool forceZero);

// The legato rule's mode from its value: (int)(2v + 0.5) held to 0 .. 2 (NaN: 0).
//   0 "OFF": never restart; 1 "Note On": restart on a new key, not on a return to a held one;
//   2 "Note On/Restore": restart on both.
int32_t legatoMode(float value) noexcept;
// Whether a legato key change restarts the envelope under that mode.
bool legatoRestarts(int32_t mode, bool restored) noexcept;

// Contextual triggering by note-ons: mode 1 triggers on the first held key only, 2 only on
// keys pressed while another is held, 3 on every note-on; 0 and other modes never.
bool contextualTriggers(int64_t mode, int32_t heldKeys) noexcept;

// The keys held in the module's layer, or for a module outside a layer in its instrument
// (the count already includes a key being pressed). Audio thread.
int32_t heldKeysOf(const DvkPlugin& module) noexcept;

// Settings readers: a finite number (integer or not) for a time; an integer (a number is
// truncated) for a mode. A missing or unreadable key leaves `out` unchanged.
void readEnvelopeTime(const picojson::value& object, const char* key, float& out);
void readEnvelopeInteger(const picojson::value& object, const char* key, int64_t& out);

} // namespace Dvk::Mod
