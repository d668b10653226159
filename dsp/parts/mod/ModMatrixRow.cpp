/*
 * Holds the settings of the matrix rows and derives from them what the row kernels need.
 * setParameter stores one field, then works out the row's scaled amount and mode again and keeps
 * the active count and change counter up to date. getParameterType picks the display type of a
 * field from the row's current modifier and destination. The free functions at the end hold the
 * amount laws and turn normalised times into per-tick steps, using a control rate shared by the
 * whole process.
 */
#include "dsp/parts/mod/ModMatrixRow.h"

#include <atomic>
#include <cmath>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6TypeText.h"

namespace Vantor::Q6Z {

namespace {

// The second value caches ln(100 / rate), about -2.6 for this default rate, so that tickStep needs
// no division or logarithm.
std::atomic<float> gMatrixControlRate{1378.125f};
std::atomic<float> gMatrixLogStep{-2.6f};

// An entry's position is the stored source index, and polarityOf relies on it: 7 is Pitch Bend, 28
// Key, 32 Random. Moving an entry changes what existing rows mean.
const xrParameterTypeString& matrixSourceType() {
    static const xrParameterTypeString type(
        "-|LFO 1|LFO 2|LFO 3|LFO 4|Filt Env|Amp Env|Pitch Bend|Aftertouch|Poly Press|Mod Wheel|Breath Ctl|Wheel 3|"
        "Foot Ctl|Sustain|Soft Pedal|Knob 1|Knob 2|Knob 3|Knob 4|Knob 5|Knob 6|Bus A|Bus B|Gate|Legato|Vel|Off Vel|"
        "Key|Pitch|Constant|Alternate|Random",
        -1);
    return type;
}

// The first 33 entries repeat the source list; from index 33 (kFirstOperator) on, an entry is an
// operator and its index doubles as the additive row mode.
const xrParameterTypeString& matrixModifierType() {
    static const xrParameterTypeString type(
        "-|LFO 1|LFO 2|LFO 3|LFO 4|Filt Env|Amp Env|Pitch Bend|Aftertouch|Poly Press|Mod Wheel|Breath Ctl|Wheel 3|"
        "Foot Ctl|Sustain|Soft Pedal|Knob 1|Knob 2|Knob 3|Knob 4|Knob 5|Knob 6|Bus A|Bus B|Gate|Legato|Vel|Off Vel|"
        "Key|Pitch|Constant|Alternate|Random|Switch|Offset|Scale|Clip +|Clip -|Drive|Wrap|X-Fade|Curve|Exp|Quantize|"
        "S&H|Drift|Fade In|Fade Out|Lag|Smooth|Peak Hold",
        -1);
    return type;
}

const xrParameterTypeString& matrixDestinationType() {
    static const xrParameterTypeString type(
        "-|Delay|Pitch|Cutoff|Reso|Amp|Pan|Filt Attack|Filt Hold|Filt Decay|Filt Release|Amp Attack|Amp Hold|Amp Decay|"
        "Amp Release|LFO 3 Rate|LFO 4 Rate|Bus A|Bus B",
        -1);
    return type;
}

const xrParameterTypeString& matrixZoneType() {
    static const xrParameterTypeString type(
        "1/2|2/2|1/3|2/3|3/3|1/4|2/4|3/4|4/4|1/5|2/5|3/5|4/5|5/5|1/6|2/6|3/6|4/6|5/6|6/6", -1);
    return type;
}

const ModMatrixRow::xrParameterTypeExpInf& matrixTimeType() {
    static const ModMatrixRow::xrParameterTypeExpInf type;
    return type;
}

const xrParameterTypeSquared kMatrixScaleType("%.2f", "x", 0, 0, true, 1.0f, 10.0f);
const xrParameterTypeInt kMatrixStepsType("%d", "steps", 2, 30, true, 1);
const xrParameterTypeBiPercent kMatrixPercentType("%+.1f", "%", 0, 0, true, -100.0f, 100.0f);
const xrParameterTypeBiSquared kMatrixSemitoneType("%+.2f", "semi", 0, 0, true, -12.0f, 12.0f);

// Operators by modifier index.
enum MatrixOperator {
    kSwitch = 33,
    kScale = 35,
    kDrive = 38,
    kWrap = 39,
    kXFade = 40,
    kQuantize = 43,
    kSampleHold = 44,
    kPeakHold = 50
};

} // namespace

// The range has to match tickStep, whose 9.21034 is ln(10000), the ratio of 100 s to 0.01 s.
ModMatrixRow::xrParameterTypeExpInf::xrParameterTypeExpInf() noexcept
    : xrParameterTypeExp("s", nullptr, 0.01f, 100.0f) {}

void ModMatrixRow::xrParameterTypeExpInf::valueText(char* buffer, std::size_t size, float x) const {
    if (x >= 0.99f)
        TypeText::copy(buffer, size, "inf");
    else
        xrParameterTypeExp::valueText(buffer, size, x);
}

void ModMatrixRow::xrParameterTypeExpInf::unitText(char* buffer, std::size_t size, float x) const {
    if (x >= 0.99f)
        TypeText::copy(buffer, size, "");
    else
        xrParameterTypeExp::unitText(buffer, size, x);
}

ModMatrixRow::~ModMatrixRow() = default;

// The results are combined as bits in setParameter, so they must stay 0, 1 and 2.
int ModMatrixRow::polarityOf(int source) noexcept {
    switch (source) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 22:
    case 23:
    case 32: return 1;
    case 7:
    case 28:
    case 29: return 2;
    default: return 0;
    }
}

// An amount of 0.5 is the centre of the signed range and so means no modulation. The destination
// count is kept.
void ModMatrixRow::reset() noexcept {
    for (Row& r : rows)
        r = Row{0, 0, 0.5f, 0, 0.0f, 0, 0.5f};
    active = 0;
    changeCounter = 0;
}

void ModMatrixRow::setDestinationCount(int count) noexcept {
    if (count >= kDestinations && count <= kDestinations + kMaxExtraDestinations)
        destinations = count;
}

// One changed field can alter the whole row, so the derived values are computed again on each
// accepted call. A rejected value returns before the derived fields and the counter are touched.
void ModMatrixRow::setParameter(int index, float value) noexcept {
    if (index < 0 || index >= kParameters || !std::isfinite(value))
        return;
    const int r = index / kFieldsPerRow;
    Row& row = rows[r];
    // List values far outside every list are not converted (they are ignored below anyway).
    const int listValue = value > -2.0f && value < 1000.0f ? static_cast<int>(value) : -1;
    switch (index % kFieldsPerRow) {
    case kSource:
        if (listValue < 0 || listValue >= kSources)
            return;
        row.source = listValue;
        break;
    case kModifier:
        if (listValue < 0 || listValue >= kModifiers)
            return;
        row.modifier = listValue;
        break;
    case kParameter: row.parameter = value; break;
    case kDestination:
        if (listValue < 0 || listValue >= destinations)
            return;
        row.destination = listValue;
        break;
    default: row.amount = value; break;
    }
    switch (row.destination) {
    // 4.60517 is 2·ln 10, so the ends of the range give ±ln 10, a tenfold rate change either way.
    case kLfo3Rate:
    case kLfo4Rate: row.amountValue = (row.amount - 0.5f) * 4.60517f; break;
    case kCutoff: row.amountValue = modCutoffLaw(row.amount); break;
    case kPitch: row.amountValue = modPitchLaw(row.amount); break;
    default: row.amountValue = modBipolarLaw(row.amount); break;
    }
    row.mode = row.modifier >= kFirstOperator ? row.modifier : 0;
    if (row.destination != kNoDestination) {
        // Amp is scaled rather than added to, so its mode depends on polarity. An LFO source (1)
        // with Key as modifier (2) gives P = 3 and mode 1; Amp Env with Mod Wheel gives 0 and mode
        // 2. Pitch Bend alone gives 2 and mode 0, the plain additive row.
        if (row.destination == kAmp) {
            int P = row.source >= kFirstOperator ? 0 : polarityOf(row.source);
            if (row.modifier > 0 && row.modifier < kFirstOperator)
                P |= polarityOf(row.modifier);
            // Either offset leads modRowKernel to the same multiplying kernel; the number also
            // records whether the source was unipolar.
            if (row.modifier >= kFirstOperator)
                row.mode = row.modifier + (P == 0 ? 256 : 512);
            else
                row.mode = P == 2 ? 0 : (P == 1 || P == 3) ? 1 : 2;
        }
        // active is one past the last row with a destination, so rows without one may lie below
        // it.
        if (r >= active)
            active = r + 1;
    } else if (r == active - 1) {
        // Only clearing the last active row can shrink the count, and the scan then skips empty
        // rows beneath it: with rows 0 and 3 in use, clearing row 3 takes active from 4 to 1.
        int last = r - 1;
        while (last >= 0 && rows[last].destination == kNoDestination)
            --last;
        active = last + 1;
    }
    // Counts accepted calls, even those that store the value already there.
    ++changeCounter;
}

// The answer for the parameter and amount fields changes with the row's modifier and destination,
// so it has to be fetched again after either is set.
const xrParameterType* ModMatrixRow::getParameterType(int index) const noexcept {
    if (index < 0 || index >= kParameters)
        return nullptr;
    const Row& row = rows[index / kFieldsPerRow];
    switch (index % kFieldsPerRow) {
    case kSource: return &matrixSourceType();
    case kModifier: return &matrixModifierType();
    case kParameter:
        if (row.modifier == kScale || row.modifier == kDrive || row.modifier == kWrap)
            return &kMatrixScaleType;
        if (row.modifier == kXFade)
            return &matrixZoneType();
        if (row.modifier == kQuantize)
            return &kMatrixStepsType;
        if (row.modifier >= kSampleHold && row.modifier <= kPeakHold)
            return &matrixTimeType();
        return &kMatrixPercentType;
    case kDestination: return &matrixDestinationType();
    default:
        return row.destination == kPitch ? static_cast<const xrParameterType*>(&kMatrixSemitoneType)
                                         : &kMatrixPercentType;
    }
}

// The signed square gives finer control near the centre: 0.75 yields a quarter of ln 2, which is 3
// semitones, while 1 yields the full 12.
float modPitchLaw(float x) noexcept {
    const float d = x - 0.5f;
    return 4.0f * 0.69314718f * d * std::fabs(d);
}

float modCutoffLaw(float x) noexcept {
    const float e = 2.0f * x - 1.0f;
    // The fourth power loses the sign of e, so it is put back here; without it the lower half
    // would not mirror the upper. At e = ±1 the bracket is ±2, and 2 · 3.80045 is ln 2000.
    const float sign = e < 0.0f ? -1.0f : (e > 0.0f ? 1.0f : 0.0f);
    return 3.80045f * (e + sign * e * e * e * e);
}

float modBipolarLaw(float x) noexcept {
    return 2.0f * x - 1.0f;
}

void setControlRate(float ticksPerSecond) noexcept {
    // Written as a negated comparison so that NaN is rejected too.
    if (!(ticksPerSecond > 0.0f) || !std::isfinite(ticksPerSecond))
        return;
    gMatrixControlRate.store(ticksPerSecond, std::memory_order_relaxed);
    gMatrixLogStep.store(std::log(100.0f / ticksPerSecond), std::memory_order_relaxed);
}

float controlRate() noexcept {
    return gMatrixControlRate.load(std::memory_order_relaxed);
}

float tickStep(float x) noexcept {
    if (x > 0.99f)
        return 0.0f;
    // Equals (100 / rate) · 10^(-4x), one over the ramp's length in ticks. After
    // setControlRate(1000), x = 0.5 stands for 1 s and gives 0.001.
    return std::exp(-9.21034f * x + gMatrixLogStep.load(std::memory_order_relaxed));
}

float tickStepFast(float x) noexcept {
    // Both branches give 0.25 at x = 0.25 (0.1 s), so the time does not jump there; x = 0 maps to
    // -0.25, which is 1 ms.
    return tickStep(x < 0.25f ? 2.0f * x - 0.25f : x);
}

} // namespace Vantor::Q6Z
