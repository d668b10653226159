#pragma once
// The step sequencer's 229-row parameter table, its option types and its derived value tables
// (grid and sync lengths in beats). Row indices are named in StepSequencerV2Table::Row.
//
// Threading: the rows are built once on first use (thread-safe static initialisation) and only
// read afterwards.

#include "dsp/core/base/Q6Processor.h"

namespace Vantor::Q6Z::StepSequencerV2Table {

enum Row : int {
    kOn = 0,
    kNotesOn = 1,
    kCtrl1On = 2,
    kCtrl2On = 3,
    kGrid = 4,
    kGate = 5,
    kSwing = 6,
    kSyncMode = 7,
    kVeloMode = 8,
    kLoop = 9,
    kRestartKey = 10,
    kScaleCorr = 11,
    kScale = 12,
    kRoot = 13,
    kCtrl1Smooth = 14,
    kCtrl2Smooth = 15,
    kPlay = 16,
    kRecord = 17,
    kEraseKey = 18,
    kAutoJoin = 19,
    kClick = 20,
    kClickVol = 21,
    kModWheel = 22,
    kPoly = 23,
    kNumSteps = 24,
    kStepOn = 25,    // + step
    kNote1 = 41,     // + step
    kNote2 = 57,     // + step; notes 3 and 4 follow 16 rows apart
    kVelocity = 105, // + step
    kJoin = 121,     // + step
    kCtrl1 = 137,    // + step
    kCtrl2 = 153,    // + step
    kNoteMode = 169, // + step
    kNoteGate = 185, // + step
    kPreset = 201,
    kFactory = 202,
    kRowCount = 229,
};

constexpr int kSteps = 16;
constexpr int kGridNoteOn = 15; // grid option that advances on key presses

const xrParameterEntry* rows() noexcept;
// The option type of the preset row ("Custom", "A".."H", "User A".."User H").
const xrParameterType& presetType() noexcept;
// 0.05..1000 Hz, exponential: turns the two smoothing parameters into rates.
const xrParameterType& smoothingType() noexcept;
// Grid option 0..14 -> length in beats.
float gridBeats(int index) noexcept;
// Sync mode option 0..5 -> sync length in beats.
float syncBeats(int index) noexcept;

} // namespace Vantor::Q6Z::StepSequencerV2Table
