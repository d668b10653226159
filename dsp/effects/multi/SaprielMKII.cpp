/*
 * Maps one flat list of parameter rows onto a chain of six embedded effects plus a global output
 * stage, and sets both up for playback. A write to an own row is stored by the base class and then
 * turned by applyOwn into a slot switch, depth offsets or a target value; a write to a later row
 * is translated by mapRow and handed to the embedded effect, which is where that value lives. The
 * targets set here are what the block code ramps toward, so the constructor and prepare copy them
 * into the running values to start without a ramp. prepare has to run with a stream before the
 * slots have scratch buffers to fade with.
 */
#include "dsp/effects/multi/SaprielMKII.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6MeterMath.h"
#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6TypeText.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypeOnOff kSaprielOnOff("%d", nullptr, 0, 1, true, 1);
const xrParameterTypePercent kSaprielPercent("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
// The top of +6 dB matches the 2·v² law in applyOwn, where v = 1 gives a factor of 2. The default
// of 0.707 gives 2 · 0.5 = 1, which is unity gain.
const xrParameterTypedB kSaprielGain("%+.1f", "dB", 0, 0, true, -100.0f, 6.0f, "-Inf");
const xrParameterTypeFloat kSaprielWidth("%.0f", "%", 0, 0, true, 0.0f, 200.0f);

// Close to the Butterworth value of 0.7071, so the corner has no resonant peak. runOutputStage
// redesigns the same filters with a literal 0.7, so both places have to change together.
constexpr float kSaprielFilterQ = 0.7f;

} // namespace

SaprielMKII::xrParameterTypeHP::xrParameterTypeHP() noexcept : xrParameterTypeExp("Hz", "%.0f", 20.0f, 6000.0f) {}

// The 0.01 threshold is the one applyOwn uses to blend the high-pass out, so "Off" shows exactly
// when the filter is bypassed. At v = 0.01 the text starts at about 21 Hz. unitText repeats the
// threshold and has to move with it.
void SaprielMKII::xrParameterTypeHP::valueText(char* buffer, std::size_t size, float x) const {
    if (x < 0.01f)
        TypeText::copy(buffer, size, "Off");
    else
        xrParameterTypeExp::valueText(buffer, size, x);
}

void SaprielMKII::xrParameterTypeHP::unitText(char* buffer, std::size_t size, float x) const {
    if (x < 0.01f)
        TypeText::copy(buffer, size, "");
    else
        xrParameterTypeExp::unitText(buffer, size, x);
}

SaprielMKII::xrParameterTypeLP::xrParameterTypeLP() noexcept : xrParameterTypeExp("Hz", "%.0f", 200.0f, 20000.0f) {}

// Mirrors the high-pass at the other end of the range: above 0.99 applyOwn blends the low-pass
// out. At v = 0.99 the corner is still about 19.1 kHz and the filter is active.
void SaprielMKII::xrParameterTypeLP::valueText(char* buffer, std::size_t size, float x) const {
    if (x > 0.99f)
        TypeText::copy(buffer, size, "Off");
    else
        xrParameterTypeExp::valueText(buffer, size, x);
}

void SaprielMKII::xrParameterTypeLP::unitText(char* buffer, std::size_t size, float x) const {
    if (x > 0.99f)
        TypeText::copy(buffer, size, "");
    else
        xrParameterTypeExp::unitText(buffer, size, x);
}

namespace {

// The parameter table and applyOwn share this one instance, so the frequency shown and the
// frequency designed come from the same curve. It is built on the first call, and it lives until
// program exit, which the table needs because it keeps the address.
const SaprielMKII::xrParameterTypeHP& saprielHighPassType() {
    static const SaprielMKII::xrParameterTypeHP type;
    return type;
}

const SaprielMKII::xrParameterTypeLP& saprielLowPassType() {
    static const SaprielMKII::xrParameterTypeLP type;
    return type;
}

} // namespace

const xrParameterEntry* SaprielMKII::ownRows() {
    // The position in this array is the row number, so the order has to follow the Parameter enum.
    // The first six switches must also follow the Slot enum, because applyOwn uses their row
    // number directly as a slot index.
    static const xrParameterEntry rows[kNumOwnRows] = {
        {"VibOn", "Pitch Mods On", &kSaprielOnOff, nullptr, 0, 0, 0.0f, 0},
        {"DistOn", "Distortion On", &kSaprielOnOff, nullptr, 0, 0, 0.0f, 0},
        {"DigitalOn", "Digital Mods On", &kSaprielOnOff, nullptr, 0, 0, 0.0f, 0},
        {"NoiseOn", "Vinyl Noise On", &kSaprielOnOff, nullptr, 0, 0, 0.0f, 0},
        {"VolOn", "Volume Mods On", &kSaprielOnOff, nullptr, 0, 0, 0.0f, 0},
        {"EQOn", "Timbre Mods On", &kSaprielOnOff, nullptr, 0, 0, 0.0f, 0},
        {"GlobalDepth", "Intensity", &kSaprielPercent, nullptr, 0, 0, 1.0f, 0},
        {"GlobalGain", "Global Gain", &kSaprielGain, nullptr, 0, 0, 0.707f, 0},
        {"GlobalHP", "Global High-Pass", &saprielHighPassType(), nullptr, 0, 0, 0.0f, 0},
        {"GloablLP", "Global Low-Pass", &saprielLowPassType(), nullptr, 0, 0, 1.0f, 0},
        {"GlobalWidth", "Global Width", &kSaprielWidth, nullptr, 0, 0, 0.5f, 0},
    };
    return rows;
}

SaprielMKII::SaprielMKII(xrDSP_Parent* parent_, xrStreamInfo* stream_)
    : Q6Effect(parent_, stream_),
      vibrato(new DoubleVibrato(parent_, stream_)),
      distortion(new ProfiledDistortion(parent_, stream_)),
      digital(new DigitalDistortion(parent_, stream_)),
      noise(new VinylNoise(parent_, stream_)),
      volume(new VolumeMods(parent_, stream_)),
      timbre(new ProfiledEQ(parent_, stream_)) {
    // Ownership passes to the array here; the typed pointers stay valid because these entries are
    // not reset again in this code. The slots get plain, non-owning pointers to the same objects.
    effects[kVibrato].reset(vibrato);
    effects[kDistortion].reset(distortion);
    effects[kDigital].reset(digital);
    effects[kNoise].reset(noise);
    effects[kVolume].reset(volume);
    effects[kTimbre].reset(timbre);
    for (int s = 0; s < kNumSlots; ++s)
        slots[static_cast<std::size_t>(s)].effect = effects[static_cast<std::size_t>(s)].get();
    setParameterTable(ownRows(), kNumOwnRows, kNumOwnRows);
    // Working values from the defaults; the embedded effects keep theirs (Intensity 100 % is
    // their own depth offset of 1).
    for (int64_t row = kGlobalGain; row < kNumOwnRows; ++row)
        applyOwn(row, values[row]);
    // Each running value starts on its target, so the first block does not ramp away from the
    // member initialisers.
    gain = gainTarget;
    width = widthTarget;
    highPassBlend = highPassBlendTarget;
    lowPassBlend = lowPassBlendTarget;
    lowPassFrequency = lowPassTarget;
}

SaprielMKII::~SaprielMKII() = default;

int64_t SaprielMKII::getCount(int) const noexcept {
    return kNumRows;
}

bool SaprielMKII::mapRow(int64_t row, Slot& s, int64_t& embeddedRow) const noexcept {
    // Rejects the own rows as well as anything past the end, leaving both output arguments
    // untouched. The upper bound also ends the search below, since the last entry of kFirstRow
    // equals kNumRows.
    if (row < kFirstRow[0] || row >= kNumRows)
        return false;
    int k = 0;
    // Row 30, for example, passes 21 and 28 but not 39, so it ends at k = 2: kDigital, embedded
    // row 30 − 28 = 2.
    while (row >= kFirstRow[k + 1])
        ++k;
    s = static_cast<Slot>(k);
    embeddedRow = row - kFirstRow[k];
    return true;
}

int64_t SaprielMKII::depthOffsetRow(Slot s) noexcept {
    switch (s) {
    case kVibrato: return DoubleVibrato::kDepthOffset;
    case kDistortion: return ProfiledDistortion::kDepthOffset;
    case kDigital: return DigitalDistortion::kDepthOffset;
    case kNoise: return VinylNoise::kDepthOffset;
    case kVolume: return VolumeMods::kDepthOffset;
    default: return ProfiledEQ::kDepthOffset;
    }
}

const xrParameterEntry* SaprielMKII::getParameterInfo(int64_t index) const noexcept {
    if (index >= 0 && index < kNumOwnRows)
        return Q6Effect::getParameterInfo(index);
    Slot s = kVibrato;
    int64_t row = 0;
    if (!mapRow(index, s, row))
        return nullptr;
    return effects[static_cast<std::size_t>(s)]->getParameterInfo(row);
}

float SaprielMKII::getParameter(int64_t index) const noexcept {
    // Own rows are answered from the stored values, not from the ramped ones, so a read returns
    // what was set even while the sound is still gliding.
    if (index >= 0 && index < kNumOwnRows)
        return values[index];
    Slot s = kVibrato;
    int64_t row = 0;
    if (!mapRow(index, s, row))
        return 0.0f;
    return effects[static_cast<std::size_t>(s)]->getParameter(row);
}

// The order the embedded effects are visited in by idle and loadDefaults.
namespace {
constexpr SaprielMKII::Slot kSaprielVisitOrder[SaprielMKII::kNumSlots] = {
    SaprielMKII::kTimbre,  SaprielMKII::kVibrato,    SaprielMKII::kNoise,
    SaprielMKII::kDigital, SaprielMKII::kDistortion, SaprielMKII::kVolume};
} // namespace

void SaprielMKII::idle() {
    for (const Slot s : kSaprielVisitOrder)
        effects[static_cast<std::size_t>(s)]->idle();
}

void SaprielMKII::loadDefaults() noexcept {
    // The own values stay as they are.
    for (const Slot s : kSaprielVisitOrder)
        effects[static_cast<std::size_t>(s)]->loadDefaults();
}

const void* SaprielMKII::getProperty(uint64_t id, int64_t& size) {
    static constexpr int32_t kMeterIds[4] = {fourCharCode("imtl"), fourCharCode("imtr"), fourCharCode("omtl"),
                                             fourCharCode("omtr")};
    for (int m = 0; m < 4; ++m) {
        if (id != static_cast<uint64_t>(kMeterIds[m]))
            continue;
        // The result stays in a member because the caller receives a pointer to it; the next meter
        // query overwrites it, so it has to be read before then. A held peak of 1.0 reads 1.0, and
        // after the halving 0.5 is about −6 dB and reads 0.94.
        meterValue = std::max(0.0f, meterReading(peaks[m]));
        peaks[m] *= 0.5f;
        size = 4;
        return &meterValue;
    }
    size = 0;
    return nullptr;
}

void SaprielMKII::applyOwn(int64_t index, float v) noexcept {
    switch (index) {
    case kVibOn:
    case kDistOn:
    case kDigitalOn:
    case kNoiseOn:
    case kVolOn:
    case kEQOn: slots[static_cast<std::size_t>(index)].setTarget(v > 0.5f); break;
    case kGlobalDepth: {
        // Has to come before the loop, which changes the distortion's depth offset along with the
        // others; setParameter keeps the same order for a direct depth change.
        noise->setProperty(static_cast<uint64_t>(fourCharCode("redu")), nullptr, 0);
        // The exponent lifts the middle of the range: 50 % gives an offset of about 0.66, while 0
        // and 100 % stay at 0 and 1. Clamping at zero keeps pow from returning NaN for a negative
        // value.
        const float u = std::pow(std::max(0.0f, v), 0.6f);
        for (const Slot s : {kVibrato, kNoise, kDigital, kDistortion, kVolume, kTimbre})
            effects[static_cast<std::size_t>(s)]->setParameter(depthOffsetRow(s), u);
        break;
    }
    case kGlobalGain: gainTarget = 2.0f * v * v; break;
    case kGlobalHP:
        highPassFrequency = saprielHighPassType().normalisedToPlain(v);
        // Only the blend target changes at the threshold; the filter keeps running, and the output
        // stage fades between the plain and the filtered signal.
        highPassBlendTarget = v < 0.01f ? 0.0f : 1.0f;
        break;
    case kGlobalLP:
        lowPassTarget = saprielLowPassType().normalisedToPlain(v);
        lowPassBlendTarget = v > 0.99f ? 0.0f : 1.0f;
        break;
    case kGlobalWidth: widthTarget = 2.0f * v; break;
    default: break;
    }
}

void SaprielMKII::setParameter(int64_t index, float v) noexcept {
    if (index >= 0 && index < kNumOwnRows) {
        Q6Effect::setParameter(index, v); // stores and tells the observer
        applyOwn(index, v);
        return;
    }
    Slot s = kVibrato;
    int64_t row = 0;
    if (!mapRow(index, s, row))
        return;
    // The vinyl noise's detector learns of a distortion depth or model change before the
    // distortion does, so that the louder signal does not open its gate.
    if (s == kDistortion && row == ProfiledDistortion::kDepth)
        noise->setProperty(static_cast<uint64_t>(fourCharCode("redu")), nullptr, 0);
    else if (s == kDistortion && row == ProfiledDistortion::kModel)
        noise->setProperty(static_cast<uint64_t>(fourCharCode("red2")), nullptr, 0);
    effects[static_cast<std::size_t>(s)]->setParameter(row, v);
    // The observer gets this effect's row number, not the embedded one. Here it is told after the
    // value has been applied, whereas for own rows the base class tells it before applyOwn runs.
    if (observer != nullptr)
        observer->notify(this, xrObserver::ParameterSet, index, nullptr, 0, v);
}

bool SaprielMKII::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    // Allocation happens only when the block size really changes. The raw pointers are fetched
    // again after the resize because the vectors may have moved their storage.
    if (stream_ != nullptr && stream_->blockSize != scratchBlock && stream_->blockSize > 0) {
        scratchBlock = stream_->blockSize;
        scratchLeft.assign(static_cast<std::size_t>(scratchBlock), 0.0f);
        scratchRight.assign(static_cast<std::size_t>(scratchBlock), 0.0f);
        scratch[0] = scratchLeft.data();
        scratch[1] = scratchRight.data();
    }
    // Goes through setParameter so that the switches, depth offsets and targets are all current
    // before the filters are designed and the running values are set from them.
    for (int64_t row = 0; row < kNumOwnRows; ++row)
        setParameter(row, values[row]);
    const float R = sampleRate > 0.0f ? sampleRate : 44100.0f;
    newHighPass.setHighPass(true, designCorner(highPassFrequency, R), kSaprielFilterQ, 1.0f, R);
    // Both high-passes start identical, so the first crossfade blends between equal filters.
    oldHighPass = newHighPass;
    lowPass.setLowPass(true, designCorner(lowPassTarget, R), kSaprielFilterQ, 1.0f, R);
    lowPassBlend = lowPassBlendTarget;
    highPassBlend = highPassBlendTarget;
    lowPassFrequency = lowPassTarget;
    crossfade = 0.0f;
    // One crossfade lasts 10 ms, or 480 samples at 48 kHz. The control period below is 0.7 ms,
    // rounded down to 33 samples at that rate, and is at least 1 so that the countdown stays
    // meaningful at very low rates.
    crossfadeIncrement = 1.0f / (0.01f * R);
    controlPeriod = std::max(1, static_cast<int32_t>(0.0007f * R));
    controlCountdown = controlPeriod;
    glideCoefficient = onePoleCoefficient(0.0035f);
    for (EffectSlot& s : slots)
        s.prepare(stream_, scratch[0] != nullptr ? scratch : nullptr, R);
    gain = gainTarget;
    width = widthTarget;
    std::fill(std::begin(peaks), std::end(peaks), 0.0f);
    return true;
}

} // namespace Vantor::Q6Z
