#include "dsp/effects/multi/SynthMultiV2.h"

#include <array>
#include <cmath>

#include "dsp/effects/multi/SynthMultiTypes.h"
#include "dsp/effects/utility/FourBandEQ.h"

namespace Vantor::Q6Z {

namespace {

namespace T = SynthMultiTypes;

// The second version's row of each first-version row.
constexpr int32_t synthMultiV2Row(int32_t v1) noexcept {
    if (v1 <= 54)
        return v1;
    if (v1 <= 66)
        return v1 + 1; // after "Comp Make-Up": routing .. "Mid Q"
    if (v1 <= 68)
        return v1 + 4; // "High Gain", "High Freq"
    if (v1 <= 71)
        return v1 + 6; // output width, gain, limiter
    return v1 + 16;    // the hidden feedback rows
}

const char* const kSynthMultiV2UnusedIds[10] = {"OTT01", "OTT02", "OTT03", "OTT04", "OTT05",
                                                "OTT06", "OTT07", "OTT08", "OTT09", "OTT10"};

const xrParameterEntry* synthMultiV2Rows(const xrParameterEntry* first) {
    static const std::array<xrParameterEntry, SynthMultiV2::kNumValuesV2> rows = [first] {
        std::array<xrParameterEntry, SynthMultiV2::kNumValuesV2> r{};
        for (int32_t v1 = 0; v1 < SynthMulti::kNumValues; ++v1)
            r[static_cast<std::size_t>(synthMultiV2Row(v1))] = first[v1];
        // Most sections start switched off.
        for (const int32_t off : {SynthMulti::kPitchOn, SynthMulti::kDelOn, SynthMulti::kRevOn, SynthMulti::kEnvFdbkOn,
                                  SynthMulti::kWetEQOn, SynthMulti::kCompOn})
            r[static_cast<std::size_t>(off)].defaultValue = 0.0f;
        r[SynthMulti::kFdbkSetup].name = "FdbkSetup";
        r[SynthMulti::kCompDepth].defaultValue = 0.5f;
        r[SynthMultiV2::kCompMakeUp] = {"CompMakeUp", "Comp Make-Up", &T::cutBoost(), nullptr, 0, 0, 0.5f, 0};
        r[SynthMultiV2::kEQHiMidGain] = {"EQHiMidGain", "High Mid Gain", &T::cutBoost(), nullptr, 0, 0, 0.5f, 0};
        r[SynthMultiV2::kEQHiMidFreq] = {
            "EQHiMidFreq", "High Mid Freq", &T::exponential(T::kHz40To16k), nullptr, 0, 0, 0.5f, 0};
        r[SynthMultiV2::kEQHiMidQ] = {"EQHiMidQ", "High Mid Q", &T::q(), nullptr, 0, 0, 0.5f, 0};
        r[SynthMultiV2::kEQLowCut] = {"EQLowCut", "Low Cut", &T::exponential(T::kHz10To1k), nullptr, 0, 0, 0.0f, 0};
        r[SynthMultiV2::kEQHighCut] = {"EQHighCut", "High Cut", &T::exponential(T::kHz200To20k), nullptr, 0, 0,
                                       1.0f,        0};
        for (int k = 0; k < 10; ++k)
            r[static_cast<std::size_t>(SynthMultiV2::kFirstUnusedRow + k)] = {
                kSynthMultiV2UnusedIds[k], "-", &T::none(), nullptr, 0, 0, k == 0 ? 0.0f : (k == 1 ? 1.0f : 0.5f), 0};
        return r;
    }();
    return rows.data();
}

const SynthMulti::ManualEqRow* synthMultiV2ManualEq() {
    static const SynthMulti::ManualEqRow rows[] = {
        {63, FourBandEQ::kLowGain, true, &T::cutBoost()},
        {64, FourBandEQ::kLowFreq, false, &T::exponential(T::kHz20To1k)},
        {65, FourBandEQ::kMidGain, true, &T::cutBoost()},
        {66, FourBandEQ::kMidFreq, false, &T::exponential(T::kHz40To16k)},
        {67, FourBandEQ::kMidQ, false, &T::q()},
        {SynthMultiV2::kEQHiMidGain, FourBandEQ::kHiMidGain, true, &T::cutBoost()},
        {SynthMultiV2::kEQHiMidFreq, FourBandEQ::kHiMidFreq, false, &T::exponential(T::kHz40To16k)},
        {SynthMultiV2::kEQHiMidQ, FourBandEQ::kHiMidQ, false, &T::q()},
        {71, FourBandEQ::kHighGain, true, &T::cutBoost()},
        {72, FourBandEQ::kHighFreq, false, &T::exponential(T::kHz2kTo20k)},
        {SynthMultiV2::kEQLowCut, FourBandEQ::kLowCut, false, &T::exponential(T::kHz10To1k)},
        {SynthMultiV2::kEQHighCut, FourBandEQ::kHighCut, false, &T::exponential(T::kHz200To20k)},
    };
    return rows;
}

} // namespace

const SynthMulti::Layout& SynthMultiV2::secondLayout() noexcept {
    static const Layout layout = [] {
        Layout l{};
        l.rows = synthMultiV2Rows(firstLayout().rows);
        l.entries = kNumEntriesV2;
        l.values = kNumValuesV2;
        for (int32_t i = 0; i < kNumValues; ++i)
            l.ownIndex[static_cast<std::size_t>(i)] = synthMultiV2Row(i);
        l.manualEq = synthMultiV2ManualEq();
        l.manualEqCount = 12;
        l.makeUpRow = kCompMakeUp;
        l.fourBandEq = true;
        l.meters = false;
        l.tailBeforeFinalEq = true;
        return l;
    }();
    return layout;
}

SynthMultiV2::SynthMultiV2(xrDSP_Parent* parent_, xrStreamInfo* stream_)
    : SynthMulti(parent_, stream_, secondLayout()) {}

SynthMultiV2::~SynthMultiV2() = default;

void SynthMultiV2::applyExtraRow(int64_t index, float x) noexcept {
    // The rows "OTT01" .. "OTT10" only keep their values.
    if (index == kCompMakeUp)
        setMakeUpGain(compressorOn > 0.5f ? std::pow(10.0f, (30.0f * x - 15.0f) / 20.0f) : 1.0f);
}

bool SynthMultiV2::setProperty(uint64_t id, const void*, int64_t) {
    if (id != kClearPropertyV2)
        return false;
    raiseClear();
    return true;
}

const void* SynthMultiV2::getProperty(uint64_t id, int64_t& size) {
    if (id == static_cast<uint64_t>(fourCharCode("omtl")))
        return answerFloat(envelope(), size);
    if (id == static_cast<uint64_t>(fourCharCode("omtr")) || id == static_cast<uint64_t>(fourCharCode("trig")) ||
        id == kTriggerPropertyNumber)
        return readTrigger(size);
    size = 0;
    return nullptr;
}

} // namespace Vantor::Q6Z
