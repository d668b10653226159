/*
 * Runs the signal through an output gain and then a chain of filter sections in series, and
 * computes the chain's response curve for display. A parameter change is stored first, then
 * applyParameter redesigns the section group it belongs to, reading positions through the
 * instance's own rows so that a shelf and a bell can give one position different ranges. Inside a
 * patch, the display curve comes from a second instance, created on the first request, and
 * setParameter forwards later changes to it. Three-band mode widens one frequency row and makes
 * process run three sections in place.
 */
#include "dsp/effects/eq_tone_distortion/ParametricEQ.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6TailProtocol.h"
#include "dsp/parts/patch/Q6Patch.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypeExp kPeqLowCutFreqType("Hz", nullptr, 20.0f, 8000.0f);
const xrParameterTypeExp kPeqLowFreqType("Hz", nullptr, 20.0f, 1000.0f);
const xrParameterTypeExp kPeqLowMidFreqType("Hz", nullptr, 40.0f, 8000.0f);
const xrParameterTypeExp kPeqWideLowMidFreqType("Hz", nullptr, 40.0f, 16000.0f);
const xrParameterTypeExp kPeqHighMidFreqType("Hz", nullptr, 120.0f, 16000.0f);
const xrParameterTypeExp kPeqHighFreqType("Hz", nullptr, 1200.0f, 20000.0f);
const xrParameterTypeExp kPeqHighCutFreqType("Hz", nullptr, 120.0f, 20000.0f);
const xrParameterTypeCutBoost kPeqShelfGainType("%+.1f", "dB", 0, 0, true, -12.0f, 12.0f);
const xrParameterTypeCutBoost kPeqBellGainType("%+.1f", "dB", 0, 0, true, -18.0f, 18.0f);
const xrParameterTypeCutBoost kPeqOutputType("%+.1f", "dB", 0, 0, true, -20.0f, 20.0f);
const xrParameterTypeExp kPeqShelfQType(nullptr, "%.2f", 0.4f, 2.0f);
const xrParameterTypeExp kPeqBellQType(nullptr, "%.2f", 0.4f, 10.0f);

// The string types are built on first use, inside functions, so the table can refer to them
// whatever the order of static initialisation.
const xrParameterTypeString& peqSlopeType() {
    static const xrParameterTypeString type("6 dB|12 dB|18 dB|24 dB", -1);
    return type;
}
const xrParameterTypeString& peqSwitchType() {
    static const xrParameterTypeString type("Off|On", -1);
    return type;
}
const xrParameterTypeString& peqShapeType() {
    static const xrParameterTypeString type("Shelf|Bell", -1);
    return type;
}

// Shared by all instances. The rows of a band must stay adjacent and in order, since the apply
// methods address them as a base index plus 1 to 4 and applyParameter sorts indexes by range.
const xrParameterEntry* parametricEqTable() {
    static const xrParameterEntry rows[ParametricEQ::kNumParameters] = {
        {"LowCutFreq", "Low Cut Freq", &kPeqLowCutFreqType, nullptr, 0, 0, 0.0f, 0},
        {"LowCutType", "Low Cut Type", &peqSlopeType(), nullptr, 0, 0, 0.4f, 0},
        {"LowCutIn", "Low Cut", &peqSwitchType(), nullptr, 0, 0, 0.0f, 0},
        {"LowFreq", "Low Freq", &kPeqLowFreqType, nullptr, 0, 0, 0.4114f, 0},
        {"LowGain", "Low Gain", &kPeqShelfGainType, nullptr, 0, 0, 0.5f, 0},
        {"LowQ", "Low Q", &kPeqShelfQType, nullptr, 0, 0, 0.57f, 0},
        {"LowType", "Low Type", &peqShapeType(), nullptr, 0, 0, 0.0f, 0},
        {"LowIn", "Low", &peqSwitchType(), nullptr, 0, 0, 1.0f, 0},
        {"LowMidFreq", "Low Mid Freq", &kPeqLowMidFreqType, nullptr, 0, 0, 0.3038f, 0},
        {"LowMidGain", "Low Mid Gain", &kPeqBellGainType, nullptr, 0, 0, 0.5f, 0},
        {"LowMidQ", "Low Mid Q", &kPeqBellQType, nullptr, 0, 0, 0.2839f, 0},
        {"LowMidIn", "Low Mid", &peqSwitchType(), nullptr, 0, 0, 1.0f, 0},
        {"HighMidFreq", "High Mid Freq", &kPeqHighMidFreqType, nullptr, 0, 0, 0.575f, 0},
        {"HighMidGain", "High Mid Gain", &kPeqBellGainType, nullptr, 0, 0, 0.5f, 0},
        {"HighMidQ", "High Mid Q", &kPeqBellQType, nullptr, 0, 0, 0.2839f, 0},
        {"HighMidIn", "High Mid", &peqSwitchType(), nullptr, 0, 0, 1.0f, 0},
        {"HighFreq", "High Freq", &kPeqHighFreqType, nullptr, 0, 0, 0.5721f, 0},
        {"HighGain", "High Gain", &kPeqShelfGainType, nullptr, 0, 0, 0.5f, 0},
        {"HighQ", "High Q", &kPeqShelfQType, nullptr, 0, 0, 0.57f, 0},
        {"HighType", "High Type", &peqShapeType(), nullptr, 0, 0, 0.0f, 0},
        {"HighIn", "High", &peqSwitchType(), nullptr, 0, 0, 1.0f, 0},
        {"HighCutFreq", "High Cut Freq", &kPeqHighCutFreqType, nullptr, 0, 0, 1.0f, 0},
        {"HighCutType", "High Cut Type", &peqSlopeType(), nullptr, 0, 0, 0.4f, 0},
        {"HighCutIn", "High Cut", &peqSwitchType(), nullptr, 0, 0, 0.0f, 0},
        {"Gain", "Output", &kPeqOutputType, nullptr, 0, 0, 0.5f, 0},
    };
    return rows;
}

bool isOn(float x) noexcept { return x >= 0.5f; }

} // namespace

// These five rows can change their type while running, so the instance keeps its own copies and
// the shared table stays untouched.
ParametricEQ::ParametricEQ(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    const xrParameterEntry* rows = parametricEqTable();
    lowGainRow = rows[kLowGain];
    lowQRow = rows[kLowQ];
    lowMidFreqRow = rows[kLowMidFreq];
    highGainRow = rows[kHighGain];
    highQRow = rows[kHighQ];
    setParameterTable(rows, kNumParameters, kNumParameters);
}

ParametricEQ::~ParametricEQ() = default;

const xrParameterEntry* ParametricEQ::parameterTable() noexcept {
    return parametricEqTable();
}

// Names the rows whose range follows the Low Type and High Type switches. The low-mid frequency
// row changes through a property instead and isn't listed.
bool ParametricEQ::isDependentParameter(int64_t index) const noexcept {
    return index == kLowGain || index == kLowQ || index == kHighGain || index == kHighQ;
}

const xrParameterEntry* ParametricEQ::getParameterInfo(int64_t index) const noexcept {
    switch (index) {
    case kLowGain: return &lowGainRow;
    case kLowQ: return &lowQRow;
    case kLowMidFreq: return &lowMidFreqRow;
    case kHighGain: return &highGainRow;
    case kHighQ: return &highQRow;
    default: return xrDSP::getParameterInfo(index);
    }
}

// Going through getParameterInfo matters: it returns the instance's row, so a gain at 1.0 reads 12
// dB as a shelf and 18 dB as a bell.
float ParametricEQ::plainOf(int64_t index) const noexcept {
    return getParameterInfo(index)->type->normalisedToPlain(values[index]);
}

float ParametricEQ::frequencyOf(int64_t index) const noexcept {
    // Before the first prepare (no stream yet) the bands are designed at 44.1 kHz; prepare
    // designs them again at the stream's rate.
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    // Sections take frequency as a fraction of Nyquist: 1000 Hz at 48000 becomes 0.0417.
    return 2.0f * plainOf(index) / rate;
}

void ParametricEQ::setParameter(int64_t index, float value) noexcept {
    if (index < 0 || index >= kNumParameters)
        return;
    // Stored before applyParameter, which reads its inputs from values and not from an argument.
    values[index] = value;
    applyParameter(index);
    // The display copy takes the value the owning patch reports for this parameter of this
    // module; the patch reports a part's parameter as the part's own stored value, which is the
    // value just stored, so it is forwarded as it is (and the patch's part list, an editing-
    // thread structure, is not walked from the audio thread).
    if (display != nullptr)
        display->setParameter(index, value);
    xrDSP::setParameter(index, value);
}

// Finds the section group by comparing the index with the last row of each group, so it depends on
// the groups following one another in table order. Any change in a group redesigns the whole group
// from the stored values.
void ParametricEQ::applyParameter(int64_t index) noexcept {
    if (index <= kLowCutIn) {
        applyCut(true);
    } else if (index <= kLowIn) {
        applyShelfOrBell(true);
        // The positions of gain and Q are unchanged, but their rows now have another range, so
        // both are passed to the base class again.
        if (index == kLowType) {
            xrDSP::setParameter(kLowGain, values[kLowGain]);
            xrDSP::setParameter(kLowQ, values[kLowQ]);
        }
    } else if (index <= kLowMidIn) {
        applyMid(true);
    } else if (index <= kHighMidIn) {
        applyMid(false);
    } else if (index <= kHighIn) {
        applyShelfOrBell(false);
        if (index == kHighType) {
            xrDSP::setParameter(kHighGain, values[kHighGain]);
            xrDSP::setParameter(kHighQ, values[kHighQ]);
        }
    } else if (index <= kHighCutIn) {
        applyCut(false);
    } else {
        output.setGainDb(plainOf(kOutput));
    }
}

// Builds one cut filter from two sections. Its three rows are frequency, slope and switch, and the
// fourth setup argument is the inverse of Q, as in the bell and shelf calls.
void ParametricEQ::applyCut(bool low) noexcept {
    const int64_t base = low ? kLowCutFreq : kHighCutFreq;
    EqBand& first = sections[low ? kLowCut1 : kHighCut1];
    EqBand& second = sections[low ? kLowCut2 : kHighCut2];
    const float f = frequencyOf(base);
    const int slope = getParameterInfo(base + 1)->type->normalisedToIndex(values[base + 1]);
    const bool on = isOn(values[base + 2]);
    const int64_t firstOrder = low ? 1 : 0;
    const int64_t secondOrder = low ? 3 : 2;
    switch (slope) {
    // A slope that needs one section still sets up the second, switched off, so a section left
    // over from a steeper slope doesn't stay in the path.
    case 0:
        first.setup(firstOrder, on, f, 1.414f, 0.0f);
        second.setup(secondOrder, false, f, 1.414f, 0.0f);
        break;
    case 1:
        first.setup(secondOrder, on, f, 1.414f, 0.0f);
        second.setup(secondOrder, false, f, 1.414f, 0.0f);
        break;
    // 18 dB is a first-order section followed by a second-order one with a Q of 1 / 1.111, about
    // 0.9.
    case 2:
        first.setup(firstOrder, on, f, 1.414f, 0.0f);
        second.setup(secondOrder, on, f, 1.111f, 0.0f);
        break;
    default:
        // The two values are 2cos(pi/8) and 2cos(3pi/8), the dampings of a fourth-order
        // Butterworth filter split into two sections.
        first.setup(secondOrder, on, f, 1.847759f, 0.0f);
        second.setup(secondOrder, on, f, 0.765367f, 0.0f);
        break;
    }
}

void ParametricEQ::applyShelfOrBell(bool low) noexcept {
    const int64_t base = low ? kLowFreq : kHighFreq; // freq, gain, Q, type, in
    const bool bell = getParameterInfo(base + 3)->type->normalisedToIndex(values[base + 3]) == 1;
    xrParameterEntry& gainRow = low ? lowGainRow : highGainRow;
    xrParameterEntry& qRow = low ? lowQRow : highQRow;
    // Both rows must change before setup is called, since plainOf reads gain and Q through them. A
    // Q position of 0.57 means about 1.0 on the shelf row and about 2.5 on the bell row.
    gainRow.type = bell ? &kPeqBellGainType : &kPeqShelfGainType;
    qRow.type = bell ? &kPeqBellQType : &kPeqShelfQType;
    const int64_t type = bell ? 4 : (low ? 5 : 6);
    // The Q rows start at 0.4, so the inverse stays finite and at most 2.5.
    sections[low ? kLowBand : kHighBand].setup(type, isOn(values[base + 4]), frequencyOf(base),
                                               1.0f / plainOf(base + 2), plainOf(base + 1));
}

// The mid bands have no type row, so their switch is at base + 3 where the shelf bands have it at
// base + 4.
void ParametricEQ::applyMid(bool low) noexcept {
    const int64_t base = low ? kLowMidFreq : kHighMidFreq; // freq, gain, Q, in
    sections[low ? kLowMidBand : kHighMidBand].setup(4, isOn(values[base + 3]), frequencyOf(base),
                                                     1.0f / plainOf(base + 2), plainOf(base + 1));
}

bool ParametricEQ::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    output.prepare(sampleRate);
    for (EqBand& band : sections)
        band.prepare(sampleRate);
    // With smoothing off, the replayed parameters take effect at once, so playback doesn't open
    // with a sweep from the previous settings. It is turned on again after the loop for live
    // changes.
    output.setSmoothing(false);
    for (EqBand& band : sections)
        band.setSmoothing(false);
    for (int64_t i = 0; i < kNumParameters; ++i)
        ParametricEQ::setParameter(i, values[i]);
    output.setSmoothing(true);
    for (EqBand& band : sections)
        band.setSmoothing(true);
    curve.fill(0.0f);
    peakLeft = peakRight = lastPeakLeft = lastPeakRight = 0.0f;
    if (display != nullptr)
        display->prepare(stream_);
    return true;
}

bool ParametricEQ::allIdle(std::initializer_list<int> which) const noexcept {
    for (int s : which) {
        if (!sections[static_cast<size_t>(s)].isIdle())
            return false;
    }
    return true;
}

void ParametricEQ::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (frames <= 0)
        return;
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    // A caller may pass no status word; a local one then takes the flag changes and is dropped.
    uint64_t none = 0;
    uint64_t& flags = status != nullptr ? *status : none;
    // The end of the input tail isn't enough to stop: sections may still ring or glide. The block
    // is marked silent and skipped when the sections in use are idle; otherwise processing goes on
    // and the mark is removed below.
    if (!continueTail(flags, frames)) {
        flags |= kOutputSilent;
        peakLeft = peakRight = 0.0f;
        const bool idle = threeBandMode
                              ? allIdle({kLowBand, kLowMidBand, kHighBand})
                              : output.isIdle() && allIdle({kLowCut1, kLowCut2, kLowBand, kLowMidBand, kHighMidBand,
                                                            kHighBand, kHighCut1, kHighCut2});
        if (idle)
            return;
    }
    flags &= ~kOutputSilent;
    // The three sections work in place on the output buffers and the inputs aren't read, so the
    // caller must have put the signal there. Output gain and metering are bypassed.
    if (threeBandMode) {
        for (int s : {kLowBand, kLowMidBand, kHighBand})
            sections[static_cast<size_t>(s)].processBlock(outL, outR, frames);
        return;
    }
    // The gain stage also carries the signal from input to output, so it has to run before the
    // sections, which work in place.
    output.process(inputs[0] + offset, inputs[1] + offset, outL, outR, frames);
    for (EqBand& band : sections)
        band.processBlock(outL, outR, frames);
    // A section ringing down after its input fell silent passes through the float denormal range
    // within a long block (its double states are cleared below 1e-15 only at the block's end):
    // such values leave as 0, as in the surround equaliser.
    for (int i = 0; i < frames; ++i) {
        if (std::fabs(outL[i]) < 1e-30f)
            outL[i] = 0.0f;
        if (std::fabs(outR[i]) < 1e-30f)
            outR[i] = 0.0f;
    }
    // Peaks are gathered once a meter has been asked for; until then the scan is skipped.
    if (meterEnabled) {
        for (int i = 0; i < frames; ++i) {
            peakLeft = std::max(peakLeft, std::fabs(outL[i]));
            peakRight = std::max(peakRight, std::fabs(outR[i]));
        }
    }
}

bool ParametricEQ::setProperty(uint64_t id, const void* data, int64_t size) {
    if (id == kCurveCountProperty) {
        if (data == nullptr || size < 4)
            return false;
        // Copied bytewise because the pointer carries no promise of alignment for an int32_t.
        int32_t n = 0;
        std::memcpy(&n, data, sizeof n);
        if (n < 1 || n > kMaxCurvePoints)
            return false;
        curveCount = n;
        return true;
    }
    if (id == kThreeBandModeProperty) {
        // The wider low-mid range belongs to this instance's row 8 only.
        lowMidFreqRow.type = &kPeqWideLowMidFreqType;
        // The display copy reads row 8 in the same range (the row it would share with this
        // instance if the range were the table's).
        if (display != nullptr)
            display->setProperty(kThreeBandModeProperty, nullptr, 0);
        ParametricEQ::setParameter(kLowMidFreq, values[kLowMidFreq]);
        threeBandMode = true;
        return true;
    }
    return false;
}

// Each reading halves the held peak, so without new signal the meter falls about 6 dB per poll.
// The result lives in one member shared by left and right, so the next call overwrites it.
const float* ParametricEQ::meter(float& peak, float& last) noexcept {
    meterEnabled = true;
    last = peak;
    peak *= 0.5f;
    // The scale puts a peak of 5 at 0 dB, which reads 1.0; a peak of 0.5 is -20 dB and reads 0.8.
    // Zero is handled apart to avoid log10(0) and reads 0.
    const float dB = last > 0.0f ? 20.0f * std::log10(0.2f * last) : -100.0f;
    meterReading = std::max(dB, -100.0f) * 0.01f + 1.0f;
    return &meterReading;
}

const void* ParametricEQ::getProperty(uint64_t id, int64_t& size) {
    if (id == kCurveCountProperty) {
        size = 4;
        return &curveCount;
    }
    if (id == kCurveProperty) {
        // The curve is computed anew at each request into a member array, so the returned pointer
        // shows the latest request's data.
        computeCurve();
        size = static_cast<int64_t>(curveCount - 1) * 4;
        return curve.data();
    }
    if (id == kDisplayCurveProperty) {
        // The copy is asked for the plain curve, so the request doesn't lead it to make a copy of
        // its own.
        if (ParametricEQ* copy = displayCopyForCurve())
            return copy->getProperty(kCurveProperty, size);
        // Outside a library patch no copy is made: the request is answered like the left meter.
    }
    if (id == kDisplayCurveProperty || id == static_cast<uint64_t>(fourCharCode("omtl"))) {
        size = 4;
        return meter(peakLeft, lastPeakLeft);
    }
    if (id == static_cast<uint64_t>(fourCharCode("omtr"))) {
        size = 4;
        return meter(peakRight, lastPeakRight);
    }
    size = 0;
    return nullptr;
}

// Returns the existing copy or makes one, and returns null when the effect has no owning patch.
// The copy receives the point count and the three-band range before the parameter values, so those
// are read in the right range.
ParametricEQ* ParametricEQ::displayCopyForCurve() {
    if (display != nullptr)
        return display.get();
    if (getOwningPatch(parent) == nullptr)
        return nullptr;
    auto copy = std::make_unique<ParametricEQ>(nullptr, stream);
    copy->prepare(stream);
    int32_t count = curveCount;
    copy->setProperty(kCurveCountProperty, &count, sizeof count);
    if (threeBandMode)
        copy->setProperty(kThreeBandModeProperty, nullptr, 0);
    // The copy must be in place before the loop, since setParameter forwards to display when it is
    // set.
    display = std::move(copy);
    // Every parameter again, which forwards them to the copy.
    for (int64_t i = 0; i < kNumParameters; ++i)
        ParametricEQ::setParameter(i, values[i]);
    return display.get();
}

// Fills curve with the response in dB at logarithmically spaced frequencies, from the sections
// alone; the output gain isn't included.
void ParametricEQ::computeCurve() noexcept {
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    // The top is 20 kHz or just under Nyquist, whichever is lower: at 32000 it is 15984 Hz. This
    // keeps the frequency fractions below 1.
    float upper = std::min(std::max(20000.0f, 10.0f), 0.4995f * rate);
    upper = std::max(upper, 10.0f);
    const float lower = std::min(std::max(20.0f, 10.0f), upper);
    const int n = std::clamp(curveCount - 1, 10, kMaxCurvePoints - 1);
    // Equal ratios give equal spacing on a log axis: from 20 to 20000 Hz in 100 steps each point
    // is 1.0715 times the one before.
    const float ratio = std::pow(upper / lower, 1.0f / static_cast<float>(n));
    const float nyquist = 0.5f * rate;
    float f = lower;
    for (int i = 0; i <= n; ++i) {
        curveFrequencies[static_cast<size_t>(i)] = f / nyquist;
        // Starts at 1 because the sections are in series and their magnitudes are multiplied in.
        curve[static_cast<size_t>(i)] = 1.0f;
        f *= ratio;
    }
    for (const EqBand& band : sections) {
        // A section that returns false leaves the product as it is.
        if (band.magnitudeResponse(curveFrequencies.data(), curveMagnitudes.data(), n)) {
            for (int i = 0; i <= n; ++i)
                curve[static_cast<size_t>(i)] *= curveMagnitudes[static_cast<size_t>(i)];
        }
    }
    // The floor turns a zero magnitude into -300 dB instead of minus infinity.
    for (int i = 0; i <= n; ++i)
        curve[static_cast<size_t>(i)] = 20.0f * std::log10(std::max(curve[static_cast<size_t>(i)], 1e-15f));
}

} // namespace Vantor::Q6Z
