#include "dsp/instruments/drumsynth/DrumModelFiles.h"

#include "dsp/parts/content/ContentCache.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace Vantor::Q6Z::DrumSynth::DrumModelFiles {

namespace {

using namespace DrumSynthTable;

bool drumEngineIndex(int index) noexcept {
    return index >= kKickOn && index <= kLastValue;
}

// Calls `handle` with each line of `text` (without its line end) as a terminated string.
template <class Handle>
void forEachDrumLine(const std::string& text, Handle&& handle) {
    std::size_t start = 0;
    std::string line;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        line.assign(text, start, end - start);
        handle(line.c_str());
        start = end + 1;
    }
}

} // namespace

bool parsePresetLine(const char* line, int& parameter, float& value) noexcept {
    int i = -1;
    float v = -1.0f;
    if (std::sscanf(line, "Param %d: %f", &i, &v) != 2)
        return false;
    if (i < 0 || i > kLastValue - kKickOn || !(v > -1.0f) || !std::isfinite(v))
        return false;
    parameter = kKickOn + i;
    // Values past the ends of the normalised range are held to it: the engine curves are made
    // for 0..1 and would run off their tables beyond.
    value = std::clamp(v, 0.0f, 1.0f);
    return true;
}

void readPreset(const std::string& text, DrumModelLoad& load) {
    load.presetFound = true;
    forEachDrumLine(text, [&](const char* line) {
        int parameter = 0;
        float value = 0.0f;
        if (!parsePresetLine(line, parameter, value))
            return;
        load.hasValue[parameter - kKickOn] = true;
        load.value[parameter - kKickOn] = value;
    });
}

void readMacroMap(const std::string& text, DrumModelLoad& load) {
    int offset = 1;
    bool first = true;
    forEachDrumLine(text, [&](const char* line) {
        const bool isFirst = first;
        first = false;
        int n = 0;
        if (isFirst && std::sscanf(line, "ParamOffset\t%d", &n) == 1) {
            if (n >= -1 && n <= kLastValue)
                offset = n + 1;
            return;
        }
        int m = -1, p = 0, mode = -1;
        float a = -1.0f, b = -1.0f, d = -1.0f;
        char name[32] = {};
        if (std::sscanf(line, "Macro\t%d\tParam\t%d\t%f\t%f\t%d\tDef\t%f\t%31s", &m, &p, &a, &b, &mode, &d, name) ==
            7) {
            const long target = static_cast<long>(offset) + p;
            if (!drumEngineIndex(static_cast<int>(std::clamp(target, -1L, 1000L))) || m < 0 || m >= kMacroCount ||
                !(a > -1.0f) || !(b > -1.0f) || !(d > -1.0f) || mode < 0 || !std::isfinite(a) || !std::isfinite(b) ||
                !std::isfinite(d))
                return;
            DrumMacro& macro = load.macros[m];
            if (macro.count < DrumMacro::kMaxTargets) {
                const int j = macro.count++;
                macro.targets[j] = static_cast<int32_t>(target);
                macro.minimums[j] = a;
                macro.maximums[j] = b;
                macro.modes[j] = mode;
                if (j == 0)
                    std::memcpy(macro.name, name, sizeof macro.name);
                load.macroDefault[m] = d;
            }
            load.macroSet[m] = true;
            ++load.rowNotices;
            return;
        }
        if (std::sscanf(line, "Pitch\t%d", &n) == 1 && n > 0) {
            const long q = static_cast<long>(offset) + n;
            if (q >= kKickOn && q <= kLastValue)
                load.pitchIndex = static_cast<int32_t>(q);
        }
    });
}

bool readTextFile(content& cache, const char* path, bool optional, std::string& text) {
    // Not shared: the text is copied out and the item freed at once. An optional file is loaded as
    // a preview, for which the cache reports no failure to open.
    Q6ContentItem* item = cache.load(path, false, optional);
    if (item == nullptr)
        return false;
    const bool fits = item->size >= 0 && item->size <= kMaxFileBytes && item->data != nullptr;
    if (fits)
        text.assign(item->data, static_cast<std::size_t>(item->size));
    item->release();
    return fits;
}

void loadModel(content& cache, const char* folder, const char* instrument, const char* model, DrumModelLoad& load) {
    load = DrumModelLoad{};
    // Without a content folder there are no model files (no path is tried).
    if (folder == nullptr || folder[0] == '\0' || instrument == nullptr || model == nullptr)
        return;
    char path[2 * (kMaxFolderLength + 1)];
    std::string text;
    const int written = std::snprintf(path, sizeof path, "%s/%s/%s.adss", folder, instrument, model);
    // A missing preset is reported by the cache (its listener hears the path); the engine values
    // then stay as they are.
    if (written < 0 || static_cast<std::size_t>(written) >= sizeof path - 1 || !readTextFile(cache, path, false, text))
        return;
    readPreset(text, load);
    path[written - 1] = 'm'; // ".adss" → ".adsm"; a model may come without a macro map
    if (readTextFile(cache, path, true, text))
        readMacroMap(text, load);
}

float macroTargetValue(int mode, float a, float b, float x) noexcept {
    switch (mode) {
    case 0: return a + (b - a) * x;
    case 1: return a + (b - a) * std::min(2.0f * x, 1.0f);
    case 2: return x < 0.5f ? a : a + (b - a) * (2.0f * x - 1.0f);
    case 3: return a + (b - a) * (1.0f - (1.0f - x) * (1.0f - x));
    default: return 0.0f;
    }
}

void buildPitchText(int q, const float* values, char* text, std::size_t size) noexcept {
    if (size == 0)
        return;
    text[0] = '\0';
    if (q <= 0 || q > kLastValue)
        return;
    const float x = values[q];
    const xrParameterType* type = rows()[q].type;
    if (q == kTone1Freq || q == kTone2Freq)
        type = &toneFrequencyType(values[q + 1] > 0.5f);
    if (q != kKickFreq && q != kTone1Freq && q != kTone2Freq && q != kRingFreq1 && q != kNineFreq) {
        type->valueWithUnit(text, size, x);
        return;
    }
    static const char* const kNoteNames[12] = {"A", "Bb", "B", "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab"};
    const float f = type->normalisedToPlain(x);
    const float s = std::log(f / 6.875f) / 0.057762265f;
    // A value whose frequency is not a positive number (a damaged model's NaN or a value far
    // outside 0..1) has no note: it is shown as its value alone.
    if (!std::isfinite(s)) {
        type->valueWithUnit(text, size, x);
        return;
    }
    const int n = static_cast<int>(std::floor(s + 0.5f));
    const char* name = kNoteNames[((n % 12) + 12) % 12];
    float cents = 100.0f * (s - std::floor(s));
    if (cents > 50.0f)
        cents -= 100.0f;
    if (std::fabs(cents) < 1.0f)
        std::snprintf(text, size, "%.0fHz (%s)", static_cast<double>(f), name);
    else
        std::snprintf(text, size, cents > 0.0f ? "%.0fHz (%s+%d)" : "%.0fHz (%s-%d)", static_cast<double>(f), name,
                      static_cast<int>(std::fabs(cents) + 0.5f));
}

} // namespace Vantor::Q6Z::DrumSynth::DrumModelFiles
