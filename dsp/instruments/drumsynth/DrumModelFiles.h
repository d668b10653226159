#pragma once
// Vantor::Q6Z::DrumSynth::DrumModelFiles: the drum synthesizer's model files, read into a DrumModelLoad.
// A model is a preset ("<folder>/<instrument>/<model>.adss", lines "Param <i>: <value>" setting
// parameter 17 + i) and a macro map (".adsm": an optional first line "ParamOffset\t<N>", lines
// "Macro\t<m>\tParam\t<p>\t<min>\t<max>\t<mode>\tDef\t<default>\t<name>" binding knob m to
// parameter N + 1 + p, and "Pitch\t<n>" naming the parameter shown as the pitch text).
//
// Only engine parameters (17–281) are accepted as preset indices, macro targets and pitch
// parameters: a macro that drove a macro knob would recurse without end, and indices past 281
// are outside the value array. Preset values are 0..1; names are cut to 31 characters;
// malformed lines are skipped silently; a file over 1 MiB or a path over 1023 characters
// counts as missing.
//
// Threading: reading runs on the main thread (file I/O through the patch's content cache and
// its path handler, so a host's file hooks and confinement see it); the filled DrumModelLoad is then handed to the audio thread. The pure helpers
// (macroTargetValue, buildPitchText) run on any thread and allocate nothing.

#include "dsp/instruments/drumsynth/DrumSynthRows.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Vantor::Q6Z {
class content;
}

namespace Vantor::Q6Z::DrumSynth {

struct DrumMacro {
    static constexpr int kMaxTargets = 7;
    char name[32] = {};
    int32_t count = 0;
    int32_t targets[kMaxTargets] = {};
    float minimums[kMaxTargets] = {};
    float maximums[kMaxTargets] = {};
    int32_t modes[kMaxTargets] = {};
};

// One model as read from its files, applied by the synth in one step.
struct DrumModelLoad {
    static constexpr int kPresetValues = DrumSynthTable::kValueCount - DrumSynthTable::kKickOn;

    bool presetFound = false;
    bool hasValue[kPresetValues] = {};
    float value[kPresetValues] = {};
    DrumMacro macros[DrumSynthTable::kMacroCount];
    bool macroSet[DrumSynthTable::kMacroCount] = {};
    float macroDefault[DrumSynthTable::kMacroCount] = {};
    int32_t pitchIndex = 0;
    // Accepted macro lines: each is announced to the observer (a changed row description).
    int32_t rowNotices = 0;
};

namespace DrumModelFiles {

inline constexpr int64_t kMaxFileBytes = 1 << 20;
inline constexpr std::size_t kMaxFolderLength = 1023;

// "Param <i>: <v>" with i 0..264 and v 0..1: parameter 17 + i and its value.
bool parsePresetLine(const char* line, int& parameter, float& value) noexcept;
void readPreset(const std::string& text, DrumModelLoad& load);
void readMacroMap(const std::string& text, DrumModelLoad& load);
// Reads both files of `model` of `instrument` below `folder` into `load` (reset first), through
// `cache`, so the patch's path handler resolves them (a relative folder is taken within the
// patch's content folder) and the cache's listener hears of a preset that cannot be opened.
void loadModel(content& cache, const char* folder, const char* instrument, const char* model, DrumModelLoad& load);
// The whole file through `cache`; false when it cannot be opened or exceeds kMaxFileBytes. An
// `optional` file that is missing is not reported to the cache's listener.
bool readTextFile(content& cache, const char* path, bool optional, std::string& text);

// The value a target of `mode` takes between `minimum` and `maximum` at knob value x.
float macroTargetValue(int mode, float minimum, float maximum, float x) noexcept;

// The pitch text of parameter `q` from the stored values (empty for q ≤ 0).
void buildPitchText(int q, const float* values, char* text, std::size_t size) noexcept;

} // namespace DrumModelFiles

} // namespace Vantor::Q6Z::DrumSynth
