#pragma once
// Vantor::Q6Z DJ delay tables: the seventeen modes with their start rules, the option texts and
// beat values of the time lists of "Param1", the texts of the "Param2" lists, the 96-entry time
// sweep, the stepped-replay tables (step length and steps per group by time option), the decay
// and approach tables by the "1".."9" option, and the semitone scales. Each table exists once.
//
// Threading: constant data, readable from any thread.

#include <array>
#include <cstdint>

namespace Vantor::Q6Z::DjDelayTables {

inline constexpr int kModeCount = 17;
inline constexpr int kFirstTriggerMode = 12; // modes 12..16 start from the fader

struct ModeInfo {
    const char* name;
    bool quantised; // the start waits for the beat grid
    bool halfGrid;  // ... for a grid point at least half a grid period away
};
inline constexpr std::array<ModeInfo, kModeCount> kDjModes = {{
    {"Echo", false, false},       {"Time Sweep", true, false},   {"Ducking Echo", false, false},
    {"Echo Out", true, false},    {"Fill Out", true, true},      {"Spiral", false, false},
    {"Duck Down", true, true},    {"Scale Down", true, true},    {"Scale Ride", true, true},
    {"Helix", false, false},      {"Helix Out", true, false},    {"Roll", true, true},
    {"TR-Echo", false, false},    {"TR-HPEcho", true, false},    {"TR-DuckDown", false, false},
    {"TR-TimeSweep", true, false}, {"TR-Helix", false, false},
}};
inline constexpr const char* kModeOptions = "Echo|Time Sweep|Ducking Echo|Echo Out|Fill Out|Spiral|Duck Down|"
                                            "Scale Down|Scale Ride|Helix|Helix Out|Roll|TR-Echo|TR-HPEcho|"
                                            "TR-DuckDown|TR-TimeSweep|TR-Helix";

// A time list of "Param1": the option texts (in beats: "Time 1/4" is a sixteenth, "Time 4" a bar)
// and the beats of each option.
template <size_t N>
struct TimeList {
    const char* options;
    std::array<float, N> beats;
    // The beats of option `index`, the index clamped to the list.
    constexpr float at(int index) const noexcept {
        return beats[index < 0 ? 0 : (index >= static_cast<int>(N) ? N - 1 : static_cast<size_t>(index))];
    }
};
// T12 is also the beat table; T11 is T12 without its first entry (option i = entry i + 1).
inline constexpr TimeList<12> kT12 = {
    "Time 1/32|Time 1/16|Time 1/8|Time 1/4|Time 1/3|Time 1/2|Time 3/4|Time 1|Time 3/2|Time 2|Time 3|Time 4",
    {1.0f / 32, 1.0f / 16, 1.0f / 8, 1.0f / 4, 1.0f / 3, 1.0f / 2, 3.0f / 4, 1, 1.5f, 2, 3, 4}};
inline constexpr const char* kT11Options =
    "Time 1/16|Time 1/8|Time 1/4|Time 1/3|Time 1/2|Time 3/4|Time 1|Time 3/2|Time 2|Time 3|Time 4";
inline constexpr TimeList<9> kT9 = {"Time 1/4|Time 1/3|Time 1/2|Time 3/4|Time 1|Time 3/2|Time 2|Time 3|Time 4",
                                    {1.0f / 4, 1.0f / 3, 1.0f / 2, 3.0f / 4, 1, 1.5f, 2, 3, 4}};
inline constexpr TimeList<8> kT8S = {"Time 1/16|Time 1/8|Time 1/4|Time 1/3|Time 1/2|Time 3/4|Time 1|Time 2",
                                     {1.0f / 16, 1.0f / 8, 1.0f / 4, 1.0f / 3, 1.0f / 2, 3.0f / 4, 1, 2}};
inline constexpr TimeList<8> kT8 = {"Time 1/4|Time 1/3|Time 1/2|Time 3/4|Time 1|Time 3/2|Time 2|Time 4",
                                    {1.0f / 4, 1.0f / 3, 1.0f / 2, 3.0f / 4, 1, 1.5f, 2, 4}};
inline constexpr TimeList<5> kT5 = {"Time 1/4|Time 1/2|Time 3/4|Time 1|Time 2", {1.0f / 4, 1.0f / 2, 3.0f / 4, 1, 2}};
inline constexpr TimeList<7> kT7 = {"Time 1/32|Time 1/16|Time 1/8|Time 1/4|Time 1/2|Time 1|Time 2",
                                    {1.0f / 32, 1.0f / 16, 1.0f / 8, 1.0f / 4, 1.0f / 2, 1, 2}};
// Beats of T11 option `index` (clamped).
constexpr float t11Beats(int index) noexcept { return kT12.at((index < 0 ? 0 : index) + 1); }

inline constexpr const char* kPatternOptions =
    "Patt 1|Patt 2|Patt 3|Patt 4|Patt 5|Patt 6|Patt 7|Patt 8|Patt 9|Patt 10(T)|Patt 11(T)|Patt 12(T)|Patt 13(T)";
inline constexpr int kFirstTripletPattern = 9; // "Patt 10(T)" .. "Patt 13(T)"
inline constexpr const char* kN9Options = "1|2|3|4|5|6|7|8|9";
inline constexpr const char* kBarsOptions = "1 Bar|2 Bars|3/4 Bars";
inline constexpr const char* kResoOptions = "Reso Low|Reso Mid|Reso High";
inline constexpr const char* kS4Options = "Scl Maj|Scl Min|Scl Whole|Scl Penta";
inline constexpr const char* kS5Options = "Scl Maj|Scl Min|Scl Oct1|Scl Oct2|Scl Penta";
inline constexpr const char* kIgnoredOptions = "--";

// The time sweep, in beats: 1/256 .. 1/9, then 1/8 ×4, 1/4 ×16, 1/2 ×12, 1 ×8, 2 ×8, 3 ×8, 4 ×8.
inline constexpr int kSweepEntries = 96;
float sweepBeats(int index) noexcept;
// Sweep speed (table entries per eighth of a beat) by the N9 option.
inline constexpr std::array<float, 9> kSweepSpeed = {4, 3, 2, 1.5f, 1, 0.75f, 0.5f, 1.0f / 3, 0.25f};

// Stepped replay by the T8S option: step length (beats) and steps per group.
inline constexpr std::array<float, 8> kStepLength = {1.0f / 16, 1.0f / 8, 1.0f / 4, 1.0f / 6,
                                                     1.0f / 4,  1.0f / 4, 1.0f / 4, 1.0f / 4};
inline constexpr std::array<int32_t, 8> kStepsPerGroup = {1, 1, 1, 2, 2, 3, 4, 8};
// By the N9 option: the step decay and the Helix Out approach coefficient.
inline constexpr std::array<float, 9> kStepDecay = {0.5f, 0.6f, 0.7f, 0.81f, 0.87f, 0.91f, 0.94f, 0.96f, 0.975f};
inline constexpr float kScaleDownDecay = 0.94f;
inline constexpr float kScaleRideDecay = 1.0f;
inline constexpr std::array<float, 9> kHelixOutApproach = {0.7f, 0.59f, 0.49f, 0.4f, 0.32f, 0.25f, 0.19f, 0.14f, 0.1f};

// A scale: its semitone steps (applied as 2^(n/12)).
struct Scale {
    std::array<int8_t, 7> steps;
    int32_t length;
};
inline constexpr std::array<Scale, 4> kScaleDown = {{
    {{-1, -2, -2, -2, -1, -2, -2}, 7},
    {{-2, -2, -1, -2, -2, -1, -2}, 7},
    {{-2, -2, -2, -2, -2, -2, 0}, 6},
    {{-2, -3, -2, -2, -3, 0, 0}, 5},
}};
inline constexpr std::array<Scale, 5> kScaleRide = {{
    {{-1, -2, -2, 2, 2, 1, 0}, 6},
    {{-2, -2, -1, 1, 2, 2, 0}, 6},
    {{-12, 12, 0, 0, 0, 0, 0}, 2},
    {{-5, -7, 12, 0, 0, 0, 0}, 3},
    {{-2, -3, 3, 2, 0, 0, 0}, 4},
}};

// The fill patterns: taps of a length (beats until the next tap) and a level, some carrying a bar
// marker (1 and 2 end the first and second bar; the closing entry has length 0 and marker 3).
// The (T) patterns' lengths are the decimals 0.33333, 0.16667 and 0.66667, not exact thirds.
inline constexpr int kPatternCount = 13;
inline constexpr int kPatternCapacity = 25;
struct PatternTap {
    float beats;
    float level;
    int8_t marker;
};
struct Pattern {
    std::array<PatternTap, kPatternCapacity> taps;
    int32_t count; // including the closing entry
};
// Pattern `index` ("Patt 1" = 0), the index clamped to the list.
const Pattern& pattern(int index) noexcept;

// TR-HPEcho's feedback high-pass sweep: Hz at whole positions 0..8 (4000 Hz from 8 on).
inline constexpr std::array<float, 9> kHpSweepHz = {40, 80, 140, 244, 427, 748, 1308, 2287, 4000};
// The frequency at a sweep position: linear between entries, 4000 Hz beyond int(position) 7.
float hpSweepHz(float position) noexcept;

} // namespace Vantor::Q6Z::DjDelayTables
