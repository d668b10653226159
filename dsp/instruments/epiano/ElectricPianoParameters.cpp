/*
 * Describes the instrument's controls as constant data: each row joins a key and a shown name to a
 * value type, its position, its group and a normalised default. Several rows share one type
 * object, so editing a type's range or format reaches all rows that point to it. The voice code
 * reads the value array by plain numbers that equal these positions, so the row order is a
 * contract between the two. A second type and a table of counts, paired by index, serve the
 * alternative voice list. All of it has static storage, so the pointers handed out stay valid and
 * are not owned by the caller.
 */
#include "dsp/instruments/epiano/ElectricPianoParameters.h"

#include "dsp/core/base/Q6ParameterType.h"
#include "dsp/core/base/Q6ParameterTypeExp.h"
#include "dsp/core/base/Q6ParameterTypeInt.h"

#include <algorithm>
#include <cstdio>

namespace Vantor::Q6Z::EPiano {

namespace {

// "Attack": above the middle a soft ramp, below it a hard peak, each shown as a percentage.
class ElectricPianoAttackType : public xrParameterTypeFloat {
public:
    ElectricPianoAttackType() noexcept : xrParameterTypeFloat("%.0f", "%", 0, 0, true, 0.0f, 100.0f) {}
    void valueText(char* buffer, std::size_t size, float x) const override {
        if (buffer == nullptr || size == 0)
            return;
        // Both halves span 0 to 100 and meet at the middle: 0.75 gives "50% Soft", 0.25 gives "50%
        // Hard", and exactly 0.5 falls to the second branch as "0% Hard".
        if (x > 0.5f)
            std::snprintf(buffer, size, "%.0f%% Soft", static_cast<double>((x - 0.5f) * 200.0f));
        else
            std::snprintf(buffer, size, "%.0f%% Hard", static_cast<double>(100.0f - 200.0f * x));
    }
};

// "Pickup Type": the mix of the electrostatic and the electromagnetic pickup.
class ElectricPianoPickupMixType : public xrParameterTypeFloat {
public:
    ElectricPianoPickupMixType() noexcept : xrParameterTypeFloat("%.0f", "%", 0, 0, true, 0.0f, 100.0f) {}
    void valueText(char* buffer, std::size_t size, float x) const override {
        if (buffer == nullptr || size == 0)
            return;
        // The ends show a plain name instead of a percentage, and the two halves count away from
        // an even mix: 0.25 reads "50% El-Sta.", 0.5 reads "0% El-Mag." and 0.75 reads "50%
        // El-Mag.". The order of the tests matters, since each branch relies on the ones before it
        // for its lower bound.
        if (x < 0.02f)
            std::snprintf(buffer, size, "El-Static");
        else if (x < 0.5f)
            std::snprintf(buffer, size, "%.0f%% El-Sta.", static_cast<double>(100.0f - 200.0f * x));
        else if (x < 0.99f)
            std::snprintf(buffer, size, "%.0f%% El-Mag.", static_cast<double>((x - 0.5f) * 200.0f));
        else
            std::snprintf(buffer, size, "El-Magnetic");
    }
};

const ElectricPianoPickupMixType kEpPickupMix;
const ElectricPianoAttackType kEpAttack;
// The millimetre ranges of this type and the next only affect what is shown for height and
// distance. The voice computes from the normalised 0 to 1 value, so changing a range here relabels
// the control without changing its sound.
const xrParameterTypeFloat kEpMillimetres5("%.1f", "mm", 0, 0, true, 0.0f, 5.0f);
const xrParameterTypeFloat kEpMillimetres10("%.1f", "mm", 0, 0, true, 0.1f, 10.0f);
const xrParameterTypePercent kEpPercent("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeBiPercent kEpBiPercent("%+.0f", "%", 0, 0, true, -100.0f, 100.0f);
const xrParameterTypeSec kEpDecaySeconds(0.1f, 20.0f);
const xrParameterTypeSec kEpPeakSeconds(0.003f, 0.05f);
const xrParameterTypeSec kEpReleaseSeconds(0.1f, 5.0f);
const xrParameterTypeSec kEpBellSeconds(0.1f, 7.0f);
const xrParameterTypeSec kEpNoiseSeconds(0.1f, 3.0f);
const xrParameterTypeOnOff kEpOnOff("%d", nullptr, 0, 1, true, 1);
const xrParameterTypeInt kEpSemitones("%d", "semi", 0, 60, true, 1);
const xrParameterTypeInt kEpMilliseconds("%d", "ms", 1, 49, true, 1);
const xrParameterTypedB kEpDecibels("%+.1f", "dB", 0, 0, true, -100.0f, 6.0f, "-Inf");
const xrParameterTypeExp kEpNoiseHertz("Hz", nullptr, 200.0f, 16000.0f);
const xrParameterTypeInt kEpPolyphony("%d", "Voices", 1, 15, true, 1);
// "On" comes first because the row is a bypass: low values mean the tremolo runs, and the row's
// default of 1.0 lands on "Off".
const xrParameterTypeString kEpTremoloBypass("On|Off", -1);
const xrParameterTypeExp kEpTremoloHertz("Hz", "%.2f", 0.25f, 13.0f);
const xrParameterTypeString kEpTremoloMode("Trem|Pan", -1);
// Sixteen steps rather than fifteen: the default 0.75 picks entry 12 (25 voices) as the
// Polyphony row's integer law picks 12 voices; the top value is held to the last entry.
const xrParameterTypeString kEpVoiceList("1 Voice|2 Voices|3 Voices|4 Voices|5 Voices|6 Voices|8 Voices|10 Voices|"
                                         "12 Voices|14 Voices|16 Voices|20 Voices|25 Voices|30 Voices|35 Voices|"
                                         "40 Voices",
                                         ElectricPianoParameters::kVoiceListSize);
// Entry i must be the number spelled out in entry i of the list above; nothing checks this, so
// edit both together. The steps widen toward the top: entry 5 is 6 voices, entry 6 is 8 and entry
// 15 is 40.
constexpr int kEpVoiceCounts[ElectricPianoParameters::kVoiceListSize] = {1,  2,  3,  4,  5,  6,  8,  10,
                                                                         12, 14, 16, 20, 25, 30, 35, 40};

// The fifth column repeats the row's own position and must match the header's enum, whose names
// sometimes differ from the keys here (the "AttackMode" row is kPeakLength). Inserting or moving a
// row shifts every later index, including the literal ones in the voice, where v[3] is the clip
// amount and v[26] the velocity to tone. A row left out would still compile, as the array has a
// fixed size, and leave a null type at the end.
const xrParameterEntry kEpRows[ElectricPianoParameters::kCount] = {
    {"PickupType", "Pickup Type", &kEpPickupMix, "", 0, 0, 0.0f, 0},
    {"PickupHeight", "Pickup Height", &kEpMillimetres5, "", 1, 0, 1.0f, 0},
    {"PickupDistance", "Pickup Distance", &kEpMillimetres10, "", 2, 0, 0.5f, 0},
    {"PickupClip", "Pickup Clip", &kEpPercent, "", 3, 0, 0.0f, 0},
    {"PickupKeytrack", "Pickup Keytrack", &kEpPercent, "", 4, 0, 0.5f, 0},
    {"Decay", "Decay", &kEpDecaySeconds, "", 5, 1, 0.5f, 0},
    {"DecayKeytrack", "Dec Keytrack", &kEpPercent, "", 6, 1, 0.5f, 0},
    {"Attack", "Attack", &kEpAttack, "", 7, 1, 0.5f, 0},
    {"AttackMode", "Peak Length", &kEpPeakSeconds, "P", 8, 1, 0.1f, 0},
    {"Release", "Release", &kEpReleaseSeconds, "", 9, 1, 0.1f, 0},
    {"BellOn", "Bell On", &kEpOnOff, "", 10, 2, 1.0f, 0},
    {"BellTune", "Bell Tune", &kEpSemitones, "", 11, 2, 0.5f, 0},
    {"BellKey2Tune", "Tune Keytrack", &kEpPercent, "", 12, 2, 1.0f, 0},
    {"BellDecay", "Bell Decay", &kEpBellSeconds, "", 13, 2, 0.2f, 0},
    {"BellMix", "Bell Volume", &kEpDecibels, "", 14, 2, 0.0f, 0},
    {"BellPUMix", "Bell Dry/PU", &kEpBiPercent, "", 15, 2, 0.0f, 0},
    {"BellKeytrack", "Bell Keytrack", &kEpBiPercent, "", 16, 2, 0.5f, 0},
    {"NoiseOn", "Noise On", &kEpOnOff, "", 17, 3, 1.0f, 0},
    {"NoiseAttack", "Noise Attack", &kEpMilliseconds, "", 18, 3, 1.0f, 0},
    {"NoiseDecay", "Noise Decay", &kEpNoiseSeconds, "", 19, 3, 0.5f, 0},
    {"NoiseFreq", "Noise Frequency", &kEpNoiseHertz, "", 20, 3, 0.8f, 0},
    {"NoiseRand", "Noise Random", &kEpPercent, "", 21, 3, 0.0f, 0},
    {"NoiseFreqKeytrack", "Noise Keytrack", &kEpPercent, "", 22, 3, 0.5f, 0},
    {"NoiseMix", "Noise Mix", &kEpDecibels, "", 23, 3, 0.0f, 0},
    {"Polyphony", "Polyphony", &kEpPolyphony, "", 24, 4, 0.75f, 0},
    {"VeloToLevel", "Velo Level", &kEpPercent, "", 25, 4, 0.3f, 0},
    {"VeloToCharacter", "Velo Tone", &kEpPercent, "", 26, 4, 1.0f, 0},
    {"AttackVelo", "Velo Attack", &kEpPercent, "", 27, 4, 0.0f, 0},
    {"MasterLevel", "Global Level", &kEpDecibels, "", 28, 4, 0.71f, 0},
    {"TremoloBypass", "Tremolo", &kEpTremoloBypass, "", 29, 5, 1.0f, 0},
    {"TremoloDepth", "Tremolo Depth", &kEpPercent, "", 30, 5, 0.0f, 0},
    {"TremoloSync", "Tremolo Sync", &kEpOnOff, "", 31, 5, 1.0f, 0},
    {"TremoloRate", "Tremolo Rate", &kEpTremoloHertz, "", 32, 5, 0.78f, 0},
    {"TremoloMode", "Tremolo Mode", &kEpTremoloMode, "", 33, 5, 1.0f, 0},
};

} // namespace

const xrParameterEntry* ElectricPianoParameters::rows() noexcept {
    return kEpRows;
}

// Used in place of the Polyphony row's own type; an index obtained from it is turned into a number
// of voices by voiceListCount, not by adding one.
const xrParameterType* ElectricPianoParameters::voiceListType() noexcept {
    return &kEpVoiceList;
}

int ElectricPianoParameters::voiceListCount(int index) noexcept {
    // Clamping keeps the read inside the table for an out-of-range index: -3 gives 1 voice and 99
    // gives 40.
    return kEpVoiceCounts[std::clamp(index, 0, kVoiceListSize - 1)];
}

} // namespace Vantor::Q6Z::EPiano
