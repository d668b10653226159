#include "dsp/parts/mod/ModulatorParams.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Vantor::Q6Z {

namespace {

constexpr float kModulatorDivisionCycles[16] = {0.125f, 1.0f / 6.0f, 0.2f,  0.25f, 1.0f / 3.0f, 0.375f,
                                                0.5f,   2.0f / 3.0f, 0.75f, 1.0f,  4.0f / 3.0f, 1.5f,
                                                2.0f,   8.0f / 3.0f, 3.0f,  4.0f};
constexpr float kModulatorDefaultPoints[4][2] = {{0.0f, 0.0f}, {0.25f, 1.0f}, {0.75f, -1.0f}, {1.0f, 0.0f}};

float modulatorFloatAt(const uint8_t* bytes, bool swapped) noexcept {
    uint8_t b[4];
    if (swapped) {
        b[0] = bytes[3];
        b[1] = bytes[2];
        b[2] = bytes[1];
        b[3] = bytes[0];
    } else {
        std::memcpy(b, bytes, 4);
    }
    float value;
    std::memcpy(&value, b, 4);
    return value;
}

// The block's parameter types, built at load so that no owner thread builds (allocates) them
// on first use.
const xrParameterTypeLfoRate kModulatorHertzType("Hz", 0.01f, 20.0f);
const xrParameterTypeLfoRate kModulatorSecondsType("s", 0.0f, 10.0f);
const xrParameterTypeString kModulatorModeType("Ramp|Step", -1);
const xrParameterTypeString kModulatorDivisionType("8/4|6/4|5/4|4/4|3/4|1T|2|4D|2T|4|8D|4T|8|16D|8T|16", -1);
const xrParameterTypeString kModulatorKeyTriggerType("Off|1st|On", -1);
const xrParameterTypeString kModulatorShapeType(
    "Sine|Cosine|Fret|Triangle|Saw|Square|S&&H|S&&H Alt|Random|8-Step|16-Step|Envelope", -1);

// The option index of x on a list. A value outside 0..1 (or not a number) is taken at the
// nearer end first: the list's rounding would give a negative index, or overflow, for it, and
// the division table would be read outside.
int modulatorOption(const xrParameterTypeString& list, float x) noexcept {
    const float inside = x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
    return list.normalisedToIndex(inside);
}

} // namespace

// The block starts as a usable LFO: on, full level from the start, restarting with each note
// (the owner's parameter table sets all of these anyway).
ModulatorParams::ModulatorParams() noexcept {
    setDefaultShape();
}

ModulatorParams::~ModulatorParams() = default;

const xrParameterTypeLfoRate& ModulatorParams::hertzType() noexcept {
    return kModulatorHertzType;
}

const xrParameterTypeLfoRate& ModulatorParams::secondsType() noexcept {
    return kModulatorSecondsType;
}

const xrParameterTypeString& ModulatorParams::divisionType() noexcept {
    return kModulatorDivisionType;
}

const xrParameterTypeString& ModulatorParams::modeType() noexcept {
    return kModulatorModeType;
}

const xrParameterTypeString& ModulatorParams::keyTriggerType() noexcept {
    return kModulatorKeyTriggerType;
}

const xrParameterTypeString& ModulatorParams::shapeType() noexcept {
    return kModulatorShapeType;
}

void ModulatorParams::setDefaultShape() noexcept {
    std::memset(record, 0, sizeof record);
    record[0] = 1;
    record[2] = kCapacity;
    record[3] = 4;
    record[4] = 0;
    record[5] = 3;
    for (int i = 0; i < kCapacity; ++i) {
        const float x = i < 4 ? kModulatorDefaultPoints[i][0] : 1.0f;
        const float y = i < 4 ? kModulatorDefaultPoints[i][1] : 0.0f;
        std::memcpy(record + kHeaderBytes + 8 * i, &x, 4);
        std::memcpy(record + kHeaderBytes + 8 * i + 4, &y, 4);
    }
}

void ModulatorParams::reset() noexcept {
    setDefaultShape();
    ++changeCounter;
}

float ModulatorParams::pointX(int i) const noexcept {
    return modulatorFloatAt(record + kHeaderBytes + 8 * i, false);
}
float ModulatorParams::pointY(int i) const noexcept {
    return modulatorFloatAt(record + kHeaderBytes + 8 * i + 4, false);
}

double ModulatorParams::tempo() const noexcept {
    return stream != nullptr && std::isfinite(stream->tempo) && stream->tempo > 0.0 ? stream->tempo : 0.0;
}

void ModulatorParams::prepare(xrStreamInfo* stream_, float ticksPerSecond) noexcept {
    stream = stream_;
    tickRate = ticksPerSecond;
    tickPeriod = ticksPerSecond > 0.0f ? 1.0f / ticksPerSecond : 0.0f;
    const float rateHz = stream_ != nullptr ? stream_->sampleRate : 0.0f;
    samplePeriod = rateHz > 0.0f ? 1.0f / rateHz : 0.0f;
    ticksPerSample = rateHz > 0.0f ? ticksPerSecond / rateHz : 0.0f;
    freeRunning = freeStep = 0.0;
    // Rates, delay and fade are counted in ticks: computed again for the new tick rate, so that
    // the LFO keeps its rate and times after a sample-rate change (and parameters set before the
    // first prepare, at no tick rate, take effect).
    setRateEntry();
    setTimes();
}

void ModulatorParams::setTimes() noexcept {
    delay = secondsType().normalisedToPlain(delayValue) * tickRate;
    fadeIncrement = 1.0f / (secondsType().normalisedToPlain(fadeValue) * tickRate + 1.0f);
}

void ModulatorParams::setRateEntry() noexcept {
    cyclesPerBeat = kModulatorDivisionCycles[modulatorOption(kModulatorDivisionType, rate)];
    const double cycles =
        sync ? cyclesPerBeat * tempo() / 60.0 : static_cast<double>(hertzType().normalisedToPlain(rate));
    cyclesPerTick = tickRate > 0.0f ? cycles / static_cast<double>(tickRate) : 0.0;
    cyclesPerSample = static_cast<double>(ticksPerSample) * cyclesPerTick;
}

void ModulatorParams::setParameter(int index, float x) noexcept {
    switch (index) {
    case kOn: on = x >= 0.5f; break;
    case kMode: step = x >= 0.5f; break;
    case kSync:
        sync = x >= 0.5f;
        setRateEntry();
        break;
    case kRate:
        rate = x;
        setRateEntry();
        break;
    case kKeyTrigger: trigger = modulatorOption(kModulatorKeyTriggerType, x); break;
    case kDelay:
        delayValue = x;
        delay = secondsType().normalisedToPlain(x) * tickRate;
        break;
    case kFade:
        fadeValue = x;
        fadeIncrement = 1.0f / (secondsType().normalisedToPlain(x) * tickRate + 1.0f);
        break;
    case kRandomRate: randomRateAmount = 1.1513f * x * x; break;
    case kRandomDepth: randomDepthAmount = 2.0f * x; break;
    case kRandomStart: randomStartAmount = x; break;
    default: break;
    }
    ++changeCounter;
}

const xrParameterType& ModulatorParams::getRateParameterType() const noexcept {
    if (sync)
        return divisionType();
    return hertzType();
}

void ModulatorParams::update(int flags) noexcept {
    if ((flags & 0x20) == 0 || !sync)
        return;
    const float perTick =
        tickRate > 0.0f ? static_cast<float>(cyclesPerBeat) * static_cast<float>(tempo()) / 60.0f / tickRate : 0.0f;
    cyclesPerTick = perTick;
    cyclesPerSample = static_cast<double>(ticksPerSample) * cyclesPerTick;
}

void ModulatorParams::advancePosition(double songPositionBeats, int frames) noexcept {
    const double synced = songPositionBeats * cyclesPerBeat + 8.0;
    songPhase = std::isfinite(synced) ? synced - std::floor(synced) : 0.0;
    const double free = freeRunning + freeStep;
    freeRunning = std::isfinite(free) ? free - std::floor(free) : 0.0;
    freeStep = static_cast<double>(frames) * cyclesPerSample;
}

double ModulatorParams::startPhase(bool firstNote) noexcept {
    if (trigger == kTriggerOn || loopStart() > 0)
        return 0.0;
    if (trigger == kTriggerFirst) {
        if (firstNote)
            freeRunning = 0.0;
        return freeRunning;
    }
    return sync ? songPhase : freeRunning;
}

int ModulatorParams::segmentOf(double phase) const noexcept {
    const int n = pointCount();
    if (n < 2 || phase < static_cast<double>(pointX(1)))
        return 0;
    int i = std::clamp(static_cast<int>(std::floor(static_cast<double>(n - 2) * phase)), 0, n - 2);
    while (i > 0 && static_cast<double>(pointX(i)) > phase)
        --i;
    while (i < n - 2 && phase > static_cast<double>(pointX(i + 1)))
        ++i;
    return i;
}

const uint8_t* ModulatorParams::getState(int& size) const noexcept {
    size = kHeaderBytes + 8 * pointCount();
    return record;
}

void ModulatorParams::setState(const void* data, int size) noexcept {
    ++changeCounter;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (bytes == nullptr || size < kHeaderBytes + 16 || bytes[0] != 1) {
        setDefaultShape();
        return;
    }
    const int n = static_cast<int8_t>(bytes[3]);
    const int start = static_cast<int8_t>(bytes[4]);
    const int end = static_cast<int8_t>(bytes[5]);
    const bool swapped = bytes[1] != 0;
    // Counts and loop indices are taken as they stand as long as every point the voice reads
    // lies in the record: the count within the 33 slots and the bytes given, each loop index on
    // one of the slots. A record beyond that is damaged and gives the default shape instead; so
    // does one of fewer than two points, which holds no segment and which, saved as 8 bytes per
    // point plus the header, would be under the 24 bytes a record must have to be read back.
    if (n < 2 || n > kCapacity || size < kHeaderBytes + 8 * n || start < 0 || start >= kCapacity || end < 0 ||
        end >= kCapacity) {
        setDefaultShape();
        return;
    }
    float xs[kCapacity];
    float ys[kCapacity];
    for (int i = 0; i < n; ++i) {
        xs[i] = modulatorFloatAt(bytes + kHeaderBytes + 8 * i, swapped);
        ys[i] = modulatorFloatAt(bytes + kHeaderBytes + 8 * i + 4, swapped);
        // A value that is not a number would carry NaN or infinity into every destination.
        if (!std::isfinite(xs[i]) || !std::isfinite(ys[i])) {
            setDefaultShape();
            return;
        }
    }
    const int old = pointCount();
    for (int i = n; i < old && i < kCapacity; ++i) {
        const float one = 1.0f;
        std::memcpy(record + kHeaderBytes + 8 * i, &one, 4);
    }
    std::memmove(record + 2, bytes + 2, 6);
    for (int i = 0; i < n; ++i) {
        std::memcpy(record + kHeaderBytes + 8 * i, &xs[i], 4);
        std::memcpy(record + kHeaderBytes + 8 * i + 4, &ys[i], 4);
    }
}

} // namespace Vantor::Q6Z
