#pragma once
// The vocal harmonizer's parameter rows: the shared table and the rows whose type follows a
// voice's mode (Note 1..4: "Scale", "Chroma", "Fixed") or Delay Sync (Delay 1..4: milliseconds
// or tempo divisions), with what each option means.
//
// Threading: constant rows and types, built on first use and never changed.

#include "dsp/core/base/Q6Processor.h"

namespace Vantor::Q6Z {

inline constexpr int kHarmonyVoices = 4;
inline constexpr int kHarmonyModes = 3; // Scale, Chroma, Fixed
inline constexpr int kHarmonyDelayDivisions = 21;

const xrParameterEntry* vocalHarmonizerTable();
// Row of Note `voice` while its mode is `mode`.
const xrParameterEntry& harmonyNoteRow(int voice, int mode);
// Row of Delay `voice`, synced or in milliseconds.
const xrParameterEntry& harmonyDelayRow(int voice, bool synced);
// Option count of the Note type of a mode.
int harmonyNoteOptions(int mode) noexcept;
// Interval of option k: the base interval (Scale), 24 − k (Chroma) or 59 − k (Fixed).
int harmonyInterval(int mode, int option) noexcept;
// Beats of a delay division.
float harmonyDivisionBeats(int option) noexcept;
// Plain milliseconds of a normalised free delay (0..1000, square law).
float harmonyDelayMs(float x) noexcept;

} // namespace Vantor::Q6Z
