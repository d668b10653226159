/*
 * Saves and restores the compressor settings as JSON. Two tables pair each numeric key with a
 * member pointer, so getState and setState walk the same fields and cannot disagree on a name; the
 * boolean "legacyRatio" is handled apart. Loading runs in a fixed order: defaults, keys, repair of
 * unusable ends, then the slopes derived from the repaired ratios.
 */
#include "engine/modules/effects/CompressorSettings.h"

#include <utility>

#include "engine/model/SettingsValues.h"
#include "framework/core/JsonHelpers.h"

namespace Dvk {

namespace {

using Field = std::pair<const char*, std::atomic<float> CompressorSettings::*>;

// The numeric keys in the order they are written ("legacyRatio" goes after "ratioDezipper").
constexpr Field kLeadingFields[] = {
    {"minAttack", &CompressorSettings::minAttack},
    {"maxAttack", &CompressorSettings::maxAttack},
    {"minRelease", &CompressorSettings::minRelease},
    {"maxRelease", &CompressorSettings::maxRelease},
    {"minWindow", &CompressorSettings::minWindow},
    {"maxWindow", &CompressorSettings::maxWindow},
    {"minRatio", &CompressorSettings::minRatio},
    {"maxRatio", &CompressorSettings::maxRatio},
    {"minMakeupGain", &CompressorSettings::minMakeupGain},
    {"maxMakeupGain", &CompressorSettings::maxMakeupGain},
    {"minThreshold", &CompressorSettings::minThreshold},
    {"gainScale", &CompressorSettings::gainScale},
    {"autogainDezipper", &CompressorSettings::autogainDezipper},
    {"ratioDezipper", &CompressorSettings::ratioDezipper},
};
constexpr Field kTrailingFields[] = {
    {"minRange", &CompressorSettings::minRange},
    {"maxRange", &CompressorSettings::maxRange},
    {"maxKneeDb", &CompressorSettings::maxKneeDb},
    {"rmsQmodScale", &CompressorSettings::rmsQmodScale},
    {"uiLowRange", &CompressorSettings::uiLowRange},
    {"uiHighRange", &CompressorSettings::uiHighRange},
};

} // namespace

void CompressorSettings::getState(picojson::value& value) {
    if (!value.is<picojson::object>())
        value = picojson::value(picojson::object());
    // An object passed in keeps its other members; only the keys written here are replaced.
    picojson::object& members = value.get<picojson::object>();
    for (const auto& [key, field] : kLeadingFields)
        members[key] = picojson::value(static_cast<double>((this->*field).load()));
    members["legacyRatio"] = picojson::value(legacyRatio.load());
    for (const auto& [key, field] : kTrailingFields)
        members[key] = picojson::value(static_cast<double>((this->*field).load()));
}

bool CompressorSettings::setState(const picojson::value& value) {
    reset();
    if (!value.is<picojson::object>())
        return false;
    auto readFields = [&](const auto& fields) {
        for (const auto& [key, field] : fields) {
            // A key that does not read as a finite float leaves its field at the default reset()
            // has just stored.
            float v = 0.0f;
            if (readFiniteFloat(value, key, v))
                this->*field = v;
        }
    };
    readFields(kLeadingFields);
    readFields(kTrailingFields);
    const picojson::value* legacy = Halvern::jsonMember(value, "legacyRatio");
    // Only an explicit false clears the flag. An empty object therefore loads with it set, while a
    // value that is not an object returns earlier with the false from reset().
    legacyRatio = legacy == nullptr || !legacy->is<bool>() || legacy->get<bool>();

    // Ends that the laws divide by keep their defaults.
    if (!(minRatio.load() > 0.0f) || !(maxRatio.load() > 0.0f)) {
        // Both ends fall back together: ratios 0 and 8 become 1 and 4, not 1 and 8, so the pair
        // stays consistent.
        minRatio = 1.0f;
        maxRatio = 4.0f;
    }
    // Only equality is repaired; reversed ends pass through as given.
    if (minRange.load() == maxRange.load()) {
        minRange = -100.0f;
        maxRange = -30.0f;
    }
    if (uiLowRange.load() == uiHighRange.load()) {
        uiLowRange = -90.0f;
        uiHighRange = 1.0f;
    }
    if (autogainDezipper.load() < 0.0f)
        autogainDezipper = 0.0f;
    if (ratioDezipper.load() < 0.0f)
        ratioDezipper = 0.0f;
    // Must follow the ratio repair, which keeps the divisors above 0. Ratios 2 and 8 give slopes
    // 0.5 and 0.125. The slopes are not saved, so they are rebuilt on each load.
    minSlope = 1.0f / minRatio.load();
    maxSlope = 1.0f / maxRatio.load();
    return true;
}

void CompressorSettings::reset() {
    legacyRatio = false;
    minAttack = 0.0f;
    maxAttack = 150.0f;
    minRelease = 10.0f;
    maxRelease = 300.0f;
    minWindow = 1.0f;
    maxWindow = 10.0f;
    minThreshold = -36.0f;
    gainScale = 0.0f;
    autogainDezipper = 0.0f;
    ratioDezipper = 0.0f;
    minRatio = 1.0f;
    maxRatio = 4.0f;
    // Kept equal to 1/minRatio and 1/maxRatio by hand, because a rejected state returns before the
    // slopes are derived.
    minSlope = 1.0f;
    maxSlope = 0.25f;
    minMakeupGain = 0.5f;
    maxMakeupGain = 1.0f;
    minRange = -100.0f;
    maxRange = -30.0f;
    maxKneeDb = 30.0f;
    rmsQmodScale = 1.0f;
    uiLowRange = -90.0f;
    uiHighRange = 1.0f;
}

} // namespace Dvk
