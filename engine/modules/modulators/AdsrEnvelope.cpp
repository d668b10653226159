/*
 * Describes the envelope module to its host: the parameter table, the texts and ranges of its
 * times, its voices and the curve drawn in the editor. The settings object holds the limits of
 * each time, and timeRange picks the pair for a parameter index. Writes arrive through
 * setParameter, which counts up waveformVersion when the drawn shape may change; each display
 * takes that count as it is built. The module owns the settings while the base class works through
 * a registered pointer, so registration and destruction have a fixed order.
 */
#include "engine/modules/modulators/AdsrEnvelope.h"

#include <iterator>

#include "engine/modules/modulators/AdsrVoice.h"
#include "engine/modules/modulators/EnvelopeCommon.h"
#include "framework/core/EnvelopeSampleProvider.h"
#include "framework/core/VoiceManager.h"

namespace Dvk::Mod {

namespace {

// The table takes plain function pointers, so the parameter index is a template argument and each
// time gets its own instance. The cast relies on the table being used with DvkADSR modules.
template <int32_t Index>
std::string adsrEnvelopeTimeText(const Halvern::InternalPlugin& owner, float value) {
    const auto& adsr = static_cast<const DvkADSR&>(owner);
    const auto [low, high] = adsr.timeRange(Index);
    return envelopeTimeText(value, low, high, adsr.getAdsrSettings().forceZeroDisplay);
}

constexpr std::string_view kAdsrEnvelopeLegatoModes[] = {"OFF", "Note On", "Note On/Restore"};

// Entries go by position: entry i is parameter 7 + i, so "Delay" at i = 8 is kDelay = 15. Keep the
// order of the Parameter enum.
constexpr ParameterSpec kAdsrEnvelopeSpecs[] = {
    ParameterSpec::custom("Attack", 0.1f, &adsrEnvelopeTimeText<DvkADSR::kAttack>),
    ParameterSpec::custom("Hold", 0.5f, &adsrEnvelopeTimeText<DvkADSR::kHold>),
    ParameterSpec::custom("Decay", 0.5f, &adsrEnvelopeTimeText<DvkADSR::kDecay>),
    ParameterSpec::percent("Sustain", 0.5f),
    ParameterSpec::custom("Release", 0.25f, &adsrEnvelopeTimeText<DvkADSR::kRelease>),
    ParameterSpec::percent("Curve1", 0.5f),
    ParameterSpec::percent("Curve2", 0.5f),
    ParameterSpec::onOff("Retrigger", 0.0f),
    ParameterSpec::custom("Delay", 0.0f, &adsrEnvelopeTimeText<DvkADSR::kDelay>),
    ParameterSpec::onOff("OneShot", 0.0f),
    ParameterSpec::onOff("Looped", 0.0f),
    ParameterSpec::choice("TrueLegato Retrigger", 0.0f, kAdsrEnvelopeLegatoModes).stepped(3),
};

// The envelope's shape for the editor, from the module's current values.
class AdsrDisplay : public Halvern::EnvelopeSampleProvider {
public:
    // A negative width would wrap to a huge unsigned count, so it becomes 0.
    AdsrDisplay(DvkADSR& module, int32_t width) : EnvelopeSampleProvider(width > 0 ? uint64_t(width) : 0u), adsr(module) {
        takeVersion(module.waveformVersion);
    }
    float getStageShape(int32_t stage, float x) override {
        return DvkADSR::variableShaper(x, adsr.getParameter(stage == 0 ? DvkADSR::kCurve1 : DvkADSR::kCurve2));
    }
    // Times are in seconds. The sustain has no time parameter and gets -1. A zero delay stays
    // exactly 0, unlike the other segments, which keep a sliver of width.
    void getStageTimes(float (&t)[kNumStageTimes]) override {
        const float delay = adsr.getParameter(DvkADSR::kDelay);
        t[0] = delay == 0.0f ? 0.0f : adsr.timeMs(DvkADSR::kDelay, delay) * 0.001f;
        t[1] = seconds(DvkADSR::kAttack);
        t[2] = seconds(DvkADSR::kHold);
        t[3] = seconds(DvkADSR::kDecay);
        t[4] = -1.0f;
        t[5] = seconds(DvkADSR::kRelease);
    }
    float getSustainLevel() override { return adsr.getParameter(DvkADSR::kSustain); }

private:
    // A value of 0 is drawn as 0.2 ms, whatever minimum the settings give.
    float seconds(int32_t index) const {
        const float v = adsr.getParameter(index);
        return v == 0.0f ? 0.0002f : adsr.timeMs(index, v) * 0.001f;
    }
    DvkADSR& adsr;
};

} // namespace

// Checks the count only (7 + 12 = 19); two swapped entries would still pass.
static_assert(DvkModulator::kNumModulatorParameters + std::size(kAdsrEnvelopeSpecs) == DvkADSR::kNumParameters);
const ParameterTable DvkADSR::kParameterTable =
    ParameterTable::of(DvkModulator::kNumModulatorParameters, kAdsrEnvelopeSpecs, &DvkModulator::kParameterTable);

DvkADSR::DvkADSR(InstrumentServices* instrument, const std::string& uid)
    : DvkEnvelopeModulator(instrument, uid, kRetrigger), adsrSettings(std::make_unique<AdsrSettings>()) {
    // Done in the body because the base is constructed before adsrSettings exists.
    setSettings(adsrSettings.get());
}

DvkADSR::~DvkADSR() {
    // Members die before the base does, so the base must drop its pointer while the settings still
    // live.
    setSettings(nullptr);
}

std::pair<float, float> DvkADSR::timeRange(int32_t index) const noexcept {
    const AdsrSettings& s = *adsrSettings;
    switch (index) {
    case kAttack: return {s.minAttackTime, s.maxAttackTime};
    case kHold: return {s.minHoldTime, s.maxHoldTime};
    case kDecay: return {s.minDecayTime, s.maxDecayTime};
    case kRelease: return {s.minReleaseTime, s.maxReleaseTime};
    // The delay has no minimum setting; its range starts at 0.
    case kDelay: return {0.0f, s.maxDelayTime};
    default: return {0.0f, 100.0f};
    }
}

bool DvkADSR::isTimeParameter(int32_t index) const noexcept {
    // kSustain lies between kDecay and kRelease, so a plain range test would wrongly take in a
    // level.
    return index == kAttack || index == kHold || index == kDecay || index == kRelease || index == kDelay;
}

int64_t DvkADSR::triggeringMode() const noexcept {
    return adsrSettings->globalTriggeringMode;
}

bool DvkADSR::releasesOnNoteOff() const noexcept {
    return !adsrSettings->legacyGlobalTriggeringMode;
}

void DvkADSR::setParameter(int32_t index, float value) noexcept {
    DvkModulator::setParameter(index, value);
    // Indices 7 to 13 run from kAttack to kCurve2; kDelay is 15, beyond the "Retrigger" switch,
    // and needs its own test.
    if ((index >= kAttack && index <= kCurve2) || index == kDelay)
        ++waveformVersion;
}

std::unique_ptr<Halvern::IVoiceManager> DvkADSR::createVoiceManager() {
    // Any processing level other than 0 shares a single voice, whatever the polyphony.
    const int32_t voices = getProcessingLevel() != 0 ? 1 : getNumVoices();
    return std::make_unique<Halvern::VoiceManager<Voice>>(this, getNumOutputs(), voices);
}

std::unique_ptr<Halvern::SampleProvider> DvkADSR::getWaveformProvider(int32_t /*index*/, int32_t width,
                                                                      int32_t /*cycles*/) {
    return std::make_unique<AdsrDisplay>(*this, width);
}

} // namespace Dvk::Mod
