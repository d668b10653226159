/*
 * Turns normalised 0..1 values into units and display text for the channel strips, and hands out
 * one shared instance of each type. A class overrides normalisedToPlain where its curve differs
 * from the base, and valueText with unitText where the unit depends on the value. Number and unit
 * are fetched by separate calls, so both must switch at the same threshold. The accessors return
 * function-local statics, built on first use, so static parameter tables elsewhere can take their
 * addresses at any time.
 */
#include "dsp/effects/multi/SynthMultiTypes.h"

#include <cmath>

#include "dsp/core/base/Q6TypeText.h"

namespace Vantor::Q6Z {

namespace {
constexpr float kSynthMultiAttackK = 9.2103405f;  // ln(0.1 / 0.00001)
constexpr float kSynthMultiReleaseK = 6.9077554f; // ln(10 / 0.01)
} // namespace

// The range 0..0.8 given to the base does not limit the time, because normalisedToPlain below
// ignores it.
xrParameterTypeCompAttackSM::xrParameterTypeCompAttackSM() noexcept
    : xrParameterTypeFloat("%.2f", "ms", 0, 0, true, 0.0f, 0.8f) {}

// Seconds on an exponential curve, times 1000 for milliseconds. Halfway, x = 0.5 gives 0.01 ×
// exp(3.80), about 0.45 ms, so the lower half of the control covers only very short attacks.
float xrParameterTypeCompAttackSM::normalisedToPlain(float x) const noexcept {
    return 1000.0f * 0.00001f * std::exp(0.82525f * kSynthMultiAttackK * x);
}

xrParameterTypeCompReleaseSM::xrParameterTypeCompReleaseSM() noexcept
    : xrParameterTypeFloat("%.0f", "ms", 0, 0, true, 0.4f, 0.8f) {}

// The offset 0.3335 lifts the start of the curve and the slope 0.4658 ends it before the full
// range: x = 0.5 gives an exponent of 0.5664 × 6.908, or about 500 ms.
float xrParameterTypeCompReleaseSM::normalisedToPlain(float x) const noexcept {
    return 1000.0f * 0.01f * std::exp(kSynthMultiReleaseK * (0.4658f * x + 0.3335f));
}

ParameterInfo_SM_DelayTime::ParameterInfo_SM_DelayTime() noexcept
    : xrParameterTypeSquared("%.1f", "ms", 0, 0, true, 1.0f, 4000.0f) {}

void ParameterInfo_SM_DelayTime::valueText(char* buffer, std::size_t size, float x) const {
    const float value = normalisedToPlain(x);
    // The switch lies at 999.5 because "%.2f" already rounds 0.9995 s to "1.00". A value of 999.4
    // prints as "999.4", 1500 as "1.50".
    if (value < 999.5f)
        TypeText::formatNumber(buffer, size, "%.1f", static_cast<double>(value));
    else
        TypeText::formatNumber(buffer, size, "%.2f", static_cast<double>(value) / 1000.0);
}

// The unit follows the value's own threshold: just below x = 0.5 (999.5 to 1000 ms) the value
// already prints in seconds ("1.00"), and a unit of "ms" there would read a thousand times short.
void ParameterInfo_SM_DelayTime::unitText(char* buffer, std::size_t size, float x) const {
    TypeText::copy(buffer, size, normalisedToPlain(x) < 999.5f ? "ms" : "s");
}

xrParameterTypeSMLFORate::xrParameterTypeSMLFORate() noexcept : xrParameterTypeExp("mHz", "%.0f", 10.0f, 5000.0f) {}

void xrParameterTypeSMLFORate::valueText(char* buffer, std::size_t size, float x) const {
    const float value = normalisedToPlain(x);
    // Compared after scaling, with the same expression as in unitText, so rounding cannot give a
    // number in hertz the unit "mHz". 2500 prints as "2.50"; 999.7 is still below the limit and
    // prints as "1000" in millihertz.
    if (value * 0.001f >= 1.0f)
        TypeText::formatNumber(buffer, size, "%.2f", static_cast<double>(value * 0.001f));
    else
        TypeText::formatNumber(buffer, size, "%.0f", static_cast<double>(value));
}

void xrParameterTypeSMLFORate::unitText(char* buffer, std::size_t size, float x) const {
    TypeText::copy(buffer, size, normalisedToPlain(x) * 0.001f >= 1.0f ? "Hz" : "mHz");
}

xrParameterTypeLimThresh::xrParameterTypeLimThresh() noexcept
    : xrParameterTypeFloat("%.1f", "dB", 0, 0, true, -12.0f, 12.0f) {}

float xrParameterTypeLimThresh::normalisedToPlain(float x) const noexcept {
    // Dividing by 0.99 lets the range reach +12 dB just before the "Off" zone: x = 0.495 is 0 dB.
    // From 0.99 the value leaps to 100, far above the normal range, so code reading the plain
    // value must expect it.
    return x < 0.99f ? x / 0.99f * 24.0f - 12.0f : 100.0f;
}

void xrParameterTypeLimThresh::valueText(char* buffer, std::size_t size, float x) const {
    // Tests x and not the plain value, at the same bound as normalisedToPlain, so the word appears
    // exactly where the threshold leaps to 100.
    if (x >= 0.99f)
        TypeText::copy(buffer, size, "Off");
    else
        TypeText::formatNumber(buffer, size, "%.1f", static_cast<double>(normalisedToPlain(x)));
}

void xrParameterTypeLimThresh::unitText(char* buffer, std::size_t size, float x) const {
    TypeText::copy(buffer, size, x >= 0.99f ? "" : "dB");
}

namespace SynthMultiTypes {

const xrParameterType& onOff() {
    static const xrParameterTypeOnOff type("%d", nullptr, 0, 1, true, 1);
    return type;
}
const xrParameterTypeFloat& percent() {
    static const xrParameterTypePercent type("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
    return type;
}
const xrParameterTypeFloat& biPercent() {
    static const xrParameterTypeBiPercent type("%+.0f", "%", 0, 0, true, -100.0f, 100.0f);
    return type;
}
const xrParameterTypeString& none() {
    static const xrParameterTypeString type("-", -1);
    return type;
}
const xrParameterTypeFloat& flutterRate() {
    static const xrParameterTypeFloat type("%.2f", "Hz", 0, 0, true, 0.5f, 20.0f);
    return type;
}
const xrParameterTypeFloat& wowRate() {
    static const xrParameterTypeFloat type("%.2f", "Hz", 0, 0, true, 0.1f, 4.0f);
    return type;
}
const xrParameterTypeLfoRate& lfoRate() {
    static const xrParameterTypeLfoRate type("Hz", 0.01f, 10.0f);
    return type;
}
const ParameterInfo_SM_DelayTime& delayTime() {
    static const ParameterInfo_SM_DelayTime type;
    return type;
}
const xrParameterTypeString& tempoDivisions() {
    // The position of a name is its index into syncDivisionBeats, so the order and the count of 20
    // must match that table.
    static const xrParameterTypeString type("32|16T|32D|16|8T|16D|8|4T|8D|1|2T|4D|2/4|5/8|3/4|7/8|4/4|5/4|6/4|8/4", -1);
    return type;
}
const xrParameterTypeFloat& spreadTime() {
    static const xrParameterTypeFloat type("%.0f", "ms", 0, 0, true, 0.0f, 50.0f);
    return type;
}
const xrParameterTypeFloat& feedbackAmount() {
    // The range goes past 100 %, which is reached at x = 2/3; above that the setting asks for more
    // than unity feedback.
    static const xrParameterTypeFloat type("%.0f", "%", 0, 0, true, 0.0f, 150.0f);
    return type;
}
const xrParameterTypeExp& exponential(int which) {
    // In the order of the Exponential enum, which is used as the index. On these curves the middle
    // is the geometric mean: 5 Hz to 20 kHz gives about 316 Hz at x = 0.5. A null format selects
    // the automatic text.
    static const xrParameterTypeExp types[kNumExponentials] = {
        {"Hz", "%.0f", 5.0f, 20000.0f},     {"Hz", "%.0f", 1000.0f, 20000.0f}, {"Hz", nullptr, 20.0f, 6000.0f},
        {"Hz", nullptr, 200.0f, 20000.0f},  {"Hz", nullptr, 20.0f, 1000.0f},   {"Hz", nullptr, 40.0f, 16000.0f},
        {"Hz", nullptr, 2000.0f, 20000.0f}, {"Hz", nullptr, 100.0f, 10000.0f}, {"Hz", nullptr, 10.0f, 1000.0f},
    };
    // An index out of range falls back to the first type instead of reading past the array.
    return types[which >= 0 && which < kNumExponentials ? which : 0];
}
const xrParameterTypeSquared& preDelay() {
    // A squared curve gives short times more travel: x = 0.5 is 62.5 ms, a quarter of the range.
    static const xrParameterTypeSquared type("%.0f", "ms", 0, 0, true, 0.0f, 250.0f);
    return type;
}
const xrParameterTypeFloat& shelfGain() {
    static const xrParameterTypeFloat type("%.1f", "dB", 0, 0, true, -12.0f, 12.0f);
    return type;
}
const xrParameterTypePan& balance() {
    static const xrParameterTypePan type("LCR", nullptr, 0, 0, true, 0.0f, 200.0f);
    return type;
}
const xrParameterTypeCompAttackSM& compAttack() {
    static const xrParameterTypeCompAttackSM type;
    return type;
}
const xrParameterTypeCompReleaseSM& compRelease() {
    static const xrParameterTypeCompReleaseSM type;
    return type;
}
const xrParameterTypeFloat& cutBoost() {
    static const xrParameterTypeCutBoost type("%+.1f", "dB", 0, 0, true, -15.0f, 15.0f);
    return type;
}
const xrParameterTypeSMQ& q() {
    static const xrParameterTypeSMQ type;
    return type;
}
const xrParameterTypedB& outputGain() {
    static const xrParameterTypedB type("%+.1f", "dB", 0, 0, true, -100.0f, 6.0f, "-Inf");
    return type;
}
const xrParameterTypeLimThresh& limiterThreshold() {
    static const xrParameterTypeLimThresh type;
    return type;
}
const xrParameterTypeSMLFORate& feedbackLfoRate() {
    static const xrParameterTypeSMLFORate type;
    return type;
}

const xrParameterTypeString& options(int list) {
    // In the order of the Options enum. Names are separated by bars and their position is the
    // option number, which also selects entries in SynthMultiTables, so new names need matching
    // entries there. Adjacent literals join without a separator, so a name split across two lines,
    // such as "Boom Box 2", stays whole only if its space is kept.
    static const xrParameterTypeString lists[kNumOptionLists] = {
        {"Amp Classic|Amp Heavy|Tubes|Transformer|Vinyl|Speaker|Diodes|Synth|Digital", -1},
        {"Flutter|Wow|Tremolo|Auto-Pan", -1},
        {"Chorus|Multi-Chorus|Phaser|Flanger", -1},
        {"Oct High|Oct Low|Minor|Minor Low|Major|Major Low|Fifth|Fifth Low", -1},
        {"Notes|Bass|Perc|Chords|Textures", -1},
        {"Reverb|Del & Rev", -1},
        {"Single|Dual|Cross", -1},
        {"Flat|Tape Low|Tape Low Mid|Tape Mid|Tape High Mid|Tape High|EQ Low|EQ Low Mid|EQ Mid|EQ High Mid|EQ "
         "High|Reso Low|Reso Low Mid|Reso Mid|Reso High Mid|Reso High|Dist Low|Dist Low Mid|Dist Mid|Dist High "
         "Mid|Dist High|Highpass Low|Highpass Mid|Highpass High",
         -1},
        {"Dense|Gritty|Loose|Roomy|Boxy|Cramped|Tiny|Nano", -1},
        {"Mix|Sidechain|Del+Rev", -1},
        {"MANUAL|Amp Bass 1|Amp Bass 2|Amp Guitar 1|Amp Guitar 2|Dance Mix|Earbuds New|Earbuds Old|Boom Box 1|Boom "
         "Box 2|Gramophone 1|Gramophone 2|Headphones 1|Headphones 2|Into The Pale|Low & Soft|Megaphone 1|Megaphone "
         "2|Phone Handset|Phone Mobile|Radio Transistor 1|Radio Transistor 2|Radio Tube 1|Radio Tube 2|Speaker Old "
         "1|Speaker Old 2|Speaker Old 3|Studio Large|Studio Medium|Studio Old|Studio Small|Studio Tiny",
         -1},
    };
    // An unknown list number yields the first list, the distortion models, so a wrong index shows
    // up as wrong names rather than a bad read.
    return lists[list >= 0 && list < kNumOptionLists ? list : 0];
}

} // namespace SynthMultiTypes

} // namespace Vantor::Q6Z
