/*
 * Converts a layer's options to and from a JSON object. A read starts from the defaults, replaces
 * the fields whose keys hold usable values, and finishes by deriving the three fade rates from the
 * times it has just read. The helpers below decide what a bad number does: integers are clamped,
 * times fall to 0 and levels keep what they had. Bad values therefore never make a read fail.
 */
#include "engine/instrument/LayerSettings.h"

#include <algorithm>
#include <cmath>

#include "framework/core/JsonHelpers.h"

namespace Dvk {

namespace {

// A missing, non-numeric or unreadable member leaves the field alone, which after the reset means
// its default. A readable one is clamped: with limits 0 and 1024, 5000 becomes 1024 and -3 becomes
// 0. Passing the full 64-bit range as limits keeps the number unchanged.
void readInteger(const picojson::value& object, const char* key, int64_t& field, int64_t low, int64_t high) {
    const picojson::value* member = Halvern::jsonMember(object, key);
    int64_t value = 0;
    if (member != nullptr && Halvern::jsonIsNumber(*member) && Halvern::jsonReadInt64(*member, value))
        field = std::clamp(value, low, high);
}

// A missing key keeps the default, but a number that is present and negative or not finite becomes
// 0. So -5 gives 0, not the default of 3 or 10 ms.
void readTime(const picojson::value& object, const char* key, float& field) {
    const picojson::value* member = Halvern::jsonMember(object, key);
    double value = 0.0;
    if (member != nullptr && Halvern::jsonReadDouble(*member, value))
        field = std::isfinite(value) && value > 0.0 ? static_cast<float>(value) : 0.0f;
}

// Unlike a time, a level may be negative, and a non-finite one is ignored instead of becoming 0:
// dbMin then stays at -96, where 0 would equal the default dbMax.
void readLevel(const picojson::value& object, const char* key, float& field) {
    const picojson::value* member = Halvern::jsonMember(object, key);
    double value = 0.0;
    if (member != nullptr && Halvern::jsonReadDouble(*member, value) && std::isfinite(value))
        field = static_cast<float>(value);
}

} // namespace

// Assigns only the base part that holds the saved fields, so the pointer to the owning layer
// survives. The rates return to 1/3 together with their 3 ms times.
void LayerSettings::reset() {
    static_cast<LayerSettingsFields&>(*this) = LayerSettingsFields{};
}

// Writes into the caller's object. Keys already there that are not set below are kept, while a
// value that is not an object is replaced by an empty one first, because the reference taken next
// needs an object.
void LayerSettings::getState(picojson::value& value) {
    if (!value.is<picojson::object>())
        value = picojson::value(picojson::object());
    picojson::object& m = value.get<picojson::object>();
    auto number = [](float x) { return picojson::value(static_cast<double>(x)); };
    m["polyphony"] = picojson::value(polyphony);
    m["polyphonyLinux"] = picojson::value(polyphonyLinux);
    m["monoBehavior"] = picojson::value(monoBehavior);
    m["trueLegato"] = picojson::value(trueLegato);
    m["useParametersForPolyAndTrueLegato"] = picojson::value(useParametersForPolyAndTrueLegato);
    m["portamentoRestoredVoices"] = picojson::value(portamentoRestoredVoices);
    m["portamentoIsLegato"] = picojson::value(portamentoIsLegato);
    m["exclusiveZone"] = picojson::value(exclusiveZone);
    m["useParameterForExclusiveZone"] = picojson::value(useParameterForExclusiveZone);
    m["maxExclusiveZones"] = picojson::value(maxExclusiveZones);
    m["globalPitchShiftRange"] = picojson::value(globalPitchShiftRange);
    m["globalTransposeRange"] = picojson::value(globalTransposeRange);
    m["fineTuneRange50"] = picojson::value(fineTuneRange50);
    m["quantizeGlobalPitch"] = picojson::value(quantizeGlobalPitch);
    m["quantizeGlobalTranspose"] = picojson::value(quantizeGlobalTranspose);
    m["alwaysPlaying"] = picojson::value(alwaysPlaying);
    m["dontMixIntoOutput"] = picojson::value(dontMixIntoOutput);
    m["passMidiToGlobalEffects"] = picojson::value(passMidiToGlobalEffects);
    m["passMidiToGlobalModulators"] = picojson::value(passMidiToGlobalModulators);
    // Only the times are saved. The matching rates are left out, since setState works them out
    // again.
    m["levelDezipperTimeMs"] = number(levelDezipperTimeMs);
    m["noEnvFadeoutTimeMs"] = number(noEnvFadeoutTimeMs);
    m["restoredVoiceFadeinTimeMs"] = number(restoredVoiceFadeinTimeMs);
    m["stealVoiceFadeOutTimeMs"] = number(stealVoiceFadeOutTimeMs);
    m["dbMin"] = number(dbMin);
    m["dbMax"] = number(dbMax);
    m["dbMode"] = picojson::value(dbMode);
    m["stealRepeatedVoices"] = picojson::value(stealRepeatedVoices);
    m["fastVoiceStealing"] = picojson::value(fastVoiceStealing);
    m["autoTriggerNoteNum"] = picojson::value(autoTriggerNoteNum);
    m["autoTriggerNoteNumChannel"] = picojson::value(autoTriggerNoteNumChannel);
    m["autoTriggerNoteNumSkipMidiPlayers"] = picojson::value(autoTriggerNoteNumSkipMidiPlayers);
    m["numClones"] = picojson::value(numClones);
}

bool LayerSettings::setState(const picojson::value& value) {
    reset();
    using Halvern::jsonGetBool;
    // 0 is a limit of its own (every note-on steals); above kMaxPolyphony a count would wrap
    // where it is narrowed to 32 bits (the layer's polyphony queries).
    readInteger(value, "polyphony", polyphony, 0, kMaxPolyphony);
    readInteger(value, "polyphonyLinux", polyphonyLinux, 0, kMaxPolyphony);
    jsonGetBool(value, "monoBehavior", monoBehavior);
    jsonGetBool(value, "trueLegato", trueLegato);
    jsonGetBool(value, "useParametersForPolyAndTrueLegato", useParametersForPolyAndTrueLegato);
    jsonGetBool(value, "portamentoRestoredVoices", portamentoRestoredVoices);
    jsonGetBool(value, "portamentoIsLegato", portamentoIsLegato);
    // No limits here, so any stored zone number, negative ones included, comes back unchanged.
    readInteger(value, "exclusiveZone", exclusiveZone, INT64_MIN, INT64_MAX);
    jsonGetBool(value, "useParameterForExclusiveZone", useParameterForExclusiveZone);
    readInteger(value, "maxExclusiveZones", maxExclusiveZones, 1, kMaxExclusiveZones);
    // LayerGlobalOscParameters::applyRanges uses a range as both -range and +range, so 12 gives
    // -12 to 12. The lower limit of 0 keeps the minimum from ending up above the maximum, as a
    // range of -12 would cause.
    readInteger(value, "globalPitchShiftRange", globalPitchShiftRange, 0, kMaxPitchRange);
    readInteger(value, "globalTransposeRange", globalTransposeRange, 0, kMaxPitchRange);
    // A state written before this key existed used the 100-cent range.
    fineTuneRange50 = false;
    // The choice changes what a "Tune" value means: 0.75 is shown as 50 cents when this is false
    // and as 25 cents when it is true.
    jsonGetBool(value, "fineTuneRange50", fineTuneRange50);
    jsonGetBool(value, "quantizeGlobalPitch", quantizeGlobalPitch);
    jsonGetBool(value, "quantizeGlobalTranspose", quantizeGlobalTranspose);
    jsonGetBool(value, "alwaysPlaying", alwaysPlaying);
    jsonGetBool(value, "dontMixIntoOutput", dontMixIntoOutput);
    jsonGetBool(value, "passMidiToGlobalEffects", passMidiToGlobalEffects);
    jsonGetBool(value, "passMidiToGlobalModulators", passMidiToGlobalModulators);
    readTime(value, "levelDezipperTimeMs", levelDezipperTimeMs);
    readTime(value, "noEnvFadeoutTimeMs", noEnvFadeoutTimeMs);
    readTime(value, "restoredVoiceFadeinTimeMs", restoredVoiceFadeinTimeMs);
    readTime(value, "stealVoiceFadeOutTimeMs", stealVoiceFadeOutTimeMs);
    readLevel(value, "dbMin", dbMin);
    readLevel(value, "dbMax", dbMax);
    jsonGetBool(value, "dbMode", dbMode);
    jsonGetBool(value, "stealRepeatedVoices", stealRepeatedVoices);
    jsonGetBool(value, "fastVoiceStealing", fastVoiceStealing);
    // Stored as they are: the automatic note's message takes their low bits (the layer's block
    // processing), so a channel beyond 15 cannot turn the note into another message.
    readInteger(value, "autoTriggerNoteNum", autoTriggerNoteNum, INT64_MIN, INT64_MAX);
    readInteger(value, "autoTriggerNoteNumChannel", autoTriggerNoteNumChannel, INT64_MIN, INT64_MAX);
    jsonGetBool(value, "autoTriggerNoteNumSkipMidiPlayers", autoTriggerNoteNumSkipMidiPlayers);
    readInteger(value, "numClones", numClones, 0, kMaxClones);
    // These must come after the times are read, or they would describe the default times. A time
    // of 3 ms gives about 0.333 per millisecond, and a time of 0 gives a rate of 0. Code that
    // changes one of these times elsewhere has to update its rate as well.
    noEnvFadeoutRate = rateOf(noEnvFadeoutTimeMs);
    restoredVoiceFadeinRate = rateOf(restoredVoiceFadeinTimeMs);
    stealVoiceFadeOutRate = rateOf(stealVoiceFadeOutTimeMs);
    return true;
}

} // namespace Dvk
