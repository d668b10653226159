/*
 * Computes the small conversions modules use for values and display: a 0..1 value to a rate
 * multiplier, a pan position to two gains, a note number or a path to a name. The free functions
 * depend only on their arguments. The DvkPlugin members below them mostly forward to these or to
 * the tempo-sync divisions, add the project's settings, and fall back to a neutral answer while
 * the module has no project.
 */
#include "engine/model/ModuleValueHelpers.h"

#include <fmt/format.h>

#include <cmath>

#include "engine/model/DvkPlugin.h"
#include "framework/core/FrameworkHelpers.h"

namespace Dvk {

namespace ModuleValueHelpers {

namespace {
constexpr float kRateMultipliers[] = {0.0625f, 0.125f, 0.25f, 0.5f, 1.0f, 2.0f, 4.0f, 8.0f, 16.0f};
const char* const kRateMultiplierNames[] = {"/16", "/8", "/4", "/2", "x1", "x2", "x4", "x8", "x16"};
const char* const kNoteNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
} // namespace

int32_t rateMultiplierIndex(float x) noexcept {
    const float scaled = x * 8.0f + 0.5f;
    if (!(scaled >= 0.0f))
        return 0;  // negative or NaN
    // Both limits are tested on the float, before the cast, because converting NaN or a value too
    // large for int32_t is undefined. An x of 0.5 gives 4.5 and so index 4, the multiplier 1.
    if (scaled >= 8.0f)
        return 8;
    return static_cast<int32_t>(scaled);
}

float rateMultiplierValue(float x) noexcept {
    return kRateMultipliers[rateMultiplierIndex(x)];
}

std::string rateMultiplierName(float x) {
    return kRateMultiplierNames[rateMultiplierIndex(x)];
}

float panSine(float x) noexcept {
    if (std::isnan(x))
        return 0.0f;
    if (x < 0.0f)
        return -panSine(-x);
    if (x > 2.0f)
        x -= 2.0f;
    if (x > 1.0f)
        x = 2.0f - x;
    // At x = 1 the bracket is 3.1415927 - 1.1415928, about 2, and half of it gives the 1 needed at
    // the end. At 0.5 the result is about 0.7074, the gain of both sides for a centred pan.
    const float x2 = x * x;
    return (3.1415927f - x2 * (1.2831855f - 0.14159274f * x2)) * 0.5f * x;
}

std::pair<float, float> panGains(float pan, float compensation) noexcept {
    return {panSine(1.0f - pan) * compensation, panSine(pan) * compensation};
}

std::string midiNoteName(int32_t note, int32_t octaveOffset) {
    // The remainder of a negative note is negative in C++, so 12 is added and the remainder taken
    // again: -1 gives 11, which is inside the table.
    const int32_t index = ((note % 12) + 12) % 12;
    return fmt::format("{}{}", kNoteNames[index], note / 12 + octaveOffset);
}

std::string nameFromPath(const std::string& path) {
    std::string text = path;
    const size_t slash = text.rfind('/');
    const size_t dot = text.rfind('.');
    // A dot starts an extension only after the last slash, so "v1.2/Pad" stays whole.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        text.erase(dot);

    std::string result;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('/', start);
        std::string component = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const size_t hyphen = component.find('-');
        // The first non-digit must be the hyphen itself, with at least one digit before it:
        // "03-Pad" becomes "Pad", while "-Pad" and "7th-Pad" stay.
        if (hyphen != std::string::npos && hyphen > 0 &&
            component.find_first_not_of("0123456789") == hyphen)
            component.erase(0, hyphen + 1);
        result += component;
        if (end == std::string::npos)
            break;
        result += '/';
        start = end + 1;
    }
    return result;
}

} // namespace ModuleValueHelpers

// ---- the module's value helpers -------------------------------------------------------------

std::string DvkPlugin::formatBalance(float value) const {
    return Halvern::formatBalance(value);
}

const TempoSyncDivisionsManager* DvkPlugin::getTimeDivisions() const noexcept {
    if (ownTimeDivisions != nullptr)
        return ownTimeDivisions.get();
    return project != nullptr ? &project->getDefaultTimeDivisions() : nullptr;
}

// The callback runs only when this call creates the divisions, and after the member is set, so
// getTimeDivisions already answers the new object inside it.
TempoSyncDivisionsManager* DvkPlugin::getOrCreateOwnTimeDivisions(
    bool create, const std::function<void(TempoSyncDivisionsManager&)>& callback) {
    if (create && ownTimeDivisions == nullptr) {
        ownTimeDivisions = project != nullptr
                               ? std::make_unique<TempoSyncDivisionsManager>(project->getDefaultTimeDivisions())
                               : std::make_unique<TempoSyncDivisionsManager>();
        if (callback)
            callback(*ownTimeDivisions);
    }
    return ownTimeDivisions.get();
}

float DvkPlugin::tempoSyncValue(float x) const noexcept {
    const TempoSyncDivisionsManager* divisions = getTimeDivisions();
    // A module can have its own divisions without a project, so the project is tested separately
    // before it is dereferenced.
    if (divisions == nullptr || project == nullptr)
        return 0.0f;
    return divisions->getValue(getTempo(), *project, x);
}

std::string DvkPlugin::getTimeDivisionName(float x) const {
    const TempoSyncDivisionsManager* divisions = getTimeDivisions();
    if (divisions == nullptr || project == nullptr)
        return {};
    return divisions->getLabel(*project, x);
}

float DvkPlugin::rateMultiplierValue(float x) noexcept {
    return ModuleValueHelpers::rateMultiplierValue(x);
}

std::string DvkPlugin::rateMultiplierName(float x) {
    return ModuleValueHelpers::rateMultiplierName(x);
}

std::pair<float, float> DvkPlugin::computePanGains(float pan) const noexcept {
    return ModuleValueHelpers::panGains(pan, project != nullptr ? project->getPanCenterGainCompensation() : 1.0f);
}

void DvkPlugin::formatMidiNote(int32_t note, std::string& into) const {
    into = ModuleValueHelpers::midiNoteName(note, project != nullptr ? project->getMidiNoteDisplayOffset() : 0);
}

std::string DvkPlugin::nameFromPath(const std::string& path) {
    return ModuleValueHelpers::nameFromPath(path);
}

} // namespace Dvk
