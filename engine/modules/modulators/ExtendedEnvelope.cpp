/*
 * Describes the extended envelope as a module: its parameter table and texts, its time limits, its
 * tempo divisions and its drawing for the editor. The settings object owned here supplies the
 * limits used by texts, voices and drawing alike. Voices made by createVoiceManager ask the module
 * for times through timeMs and syncSeconds, while ExtendedDisplay reads the parameters directly
 * and shapes its stages with displayShape. A change to a drawn parameter raises waveformVersion.
 */
#include "engine/modules/modulators/ExtendedEnvelope.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

#include "engine/modules/modulators/EnvelopeCommon.h"
#include "engine/modules/modulators/ExtendedEnvelopeVoice.h"
#include "framework/core/EnvelopeSampleProvider.h"
#include "framework/core/VoiceManager.h"

namespace Dvk::Mod {

namespace {

using Env = DvkExtendedEnvelope;

// The parameter index is a template argument because the table stores plain function pointers,
// whose signature passes the owner and value but no index.
template <int32_t Index>
std::string extendedEnvelopeTimeText(const Halvern::InternalPlugin& owner, float value) {
    const auto& module = static_cast<const Env&>(owner);
    const auto [low, high] = module.timeRange(Index);
    return envelopeTimeText(value, low, high, module.getExtendedSettings().forceZeroDisplay);
}

std::string timescaleText(const Halvern::InternalPlugin& /*owner*/, float value) {
    // NaN or infinity is shown as value 0, which reads "25 %"; 0.5 reads "100 %" and 1 reads "400
    // %".
    const float v = std::isfinite(value) ? value : 0.0f;
    // Values far outside 0 .. 1 (typed or read from a damaged preset) give factors beyond any
    // integer: the text stops at a billion per cent instead of an undefined conversion.
    const double percent = std::min(static_cast<double>(Env::timescaleFactor(v)) * 100.0, 1e9);
    return std::to_string(static_cast<int64_t>(percent)) + " %";
}

std::string syncText(const Halvern::InternalPlugin& owner, float value) {
    return static_cast<const Env&>(owner).syncLabel(value);
}

constexpr std::string_view kExtendedEnvelopeModes[] = {"ADSR", "Loop", "One-Shot"};
constexpr std::string_view kExtendedEnvelopeLegatoModes[] = {"OFF", "Note On", "Note On/Restore"};

// The order must follow the Parameter enum from kDelay on, since an entry's index is its position
// here plus the number of base parameters. Inserting or moving a row without changing the enum
// would attach texts and defaults to the wrong parameters.
constexpr ParameterSpec kExtendedEnvelopeSpecs[] = {
    ParameterSpec::custom("Delay", 0.1f, &extendedEnvelopeTimeText<Env::kDelay>),
    ParameterSpec::custom("Attack", 0.5f, &extendedEnvelopeTimeText<Env::kAttack>),
    ParameterSpec::custom("Decay1", 0.5f, &extendedEnvelopeTimeText<Env::kDecay1>),
    ParameterSpec::custom("Decay2", 0.5f, &extendedEnvelopeTimeText<Env::kDecay2>),
    ParameterSpec::percent("Decay1 Level", 0.75f),
    ParameterSpec::percent("Sustain", 0.5f),
    ParameterSpec::custom("Release", 0.1f, &extendedEnvelopeTimeText<Env::kRelease>),
    ParameterSpec::percent("Attack Curve", 0.5f),
    ParameterSpec::percent("Decay1 curve", 0.5f),
    ParameterSpec::percent("Decay2 curve", 0.5f),
    ParameterSpec::percent("Release curve", 0.5f),
    ParameterSpec::custom("Timescale", 0.5f, &timescaleText),
    ParameterSpec::onOff("Retrigger", 0.0f),
    ParameterSpec::choice("Mode", 0.0f, kExtendedEnvelopeModes).stepped(3),
    ParameterSpec::custom("Sync", 0.0f, &syncText),
    ParameterSpec::choice("TrueLegato Retrigger", 0.0f, kExtendedEnvelopeLegatoModes).stepped(3),
};

// The envelope's shape for the editor (without "Timescale" and "Sync").
class ExtendedDisplay : public Halvern::EnvelopeSampleProvider {
public:
    // A negative width becomes 0 first, because converted to unsigned it would be an enormous
    // length.
    ExtendedDisplay(Env& module, int32_t width)
        : EnvelopeSampleProvider(width > 0 ? uint64_t(width) : 0u), envelope(module) {
        takeVersion(module.waveformVersion);
    }
    float getStageShape(int32_t stage, float x) override {
        // The release curve is the starting choice, so a stage other than 0, 1 or 2 is drawn with
        // it.
        int32_t curve = Env::kReleaseCurve;
        if (stage == 0)
            curve = Env::kAttackCurve;
        else if (stage == 1)
            curve = Env::kDecay1Curve;
        else if (stage == 2)
            curve = Env::kDecay2Curve;
        return Env::displayShape(x, envelope.getParameter(curve));
    }
    void getStageTimes(float (&t)[kNumStageTimes]) override {
        const float delay = envelope.getParameter(Env::kDelay);
        // A delay of exactly 0 takes no time at all, whereas the other stages keep a sliver of
        // width (see seconds).
        t[0] = delay == 0.0f ? 0.0f : envelope.timeMs(Env::kDelay, delay) * 0.001f;
        t[1] = seconds(Env::kAttack);
        t[2] = seconds(Env::kDecay1);
        t[3] = seconds(Env::kDecay2);
        // This slot lies between Decay2 and Release, where the envelope holds its level; no
        // parameter gives it a length, so it carries a negative marker instead of seconds.
        t[4] = -1.0f;
        t[5] = seconds(Env::kRelease);
    }
    float getSustainLevel() override { return envelope.getParameter(Env::kSustain); }
    float getPeakLevel() override { return envelope.getParameter(Env::kDecay1Level); }

private:
    float seconds(int32_t index) const {
        const float v = envelope.getParameter(index);
        // A value of exactly 0 is drawn as 0.2 ms whatever minimum the settings give; other values
        // use the real mapping, in seconds.
        return v == 0.0f ? 0.0002f : envelope.timeMs(index, v) * 0.001f;
    }
    Env& envelope;
};

} // namespace

// Catches a row added to the table or the enum alone. It compares counts, so two swapped rows
// would still compile.
static_assert(DvkModulator::kNumModulatorParameters + std::size(kExtendedEnvelopeSpecs) == Env::kNumParameters);
const ParameterTable DvkExtendedEnvelope::kParameterTable =
    ParameterTable::of(DvkModulator::kNumModulatorParameters, kExtendedEnvelopeSpecs, &DvkModulator::kParameterTable);

DvkExtendedEnvelope::DvkExtendedEnvelope(InstrumentServices* instrument, const std::string& uid)
    : DvkEnvelopeModulator(instrument, uid, kRetrigger), extendedSettings(std::make_unique<ExtendedSettings>()) {
    // The base class gets a plain pointer; ownership stays with the unique_ptr, which is why it is
    // built in the initialiser list before this call.
    setSettings(extendedSettings.get());
    createDivisions();
}

DvkExtendedEnvelope::~DvkExtendedEnvelope() {
    // Members are destroyed before the base class destructor runs, so the pointer is withdrawn
    // while the settings still exist.
    setSettings(nullptr);
}

void DvkExtendedEnvelope::createDivisions() {
    getOrCreateOwnTimeDivisions(true, [](TempoSyncDivisionsManager& list) {
        list.addDivision(TempoSyncDivision::kOffMultiplier);
    });
}

float DvkExtendedEnvelope::timescaleFactor(float value) noexcept {
    // The factor doubles for each 0.25 of travel: 0.25 gives 0.5, 0.5 gives 1 and 0.75 gives 2. It
    // multiplies tick counts, so a larger factor means a longer envelope.
    return std::exp2(4.0f * value - 2.0f);
}

float DvkExtendedEnvelope::displayShape(float x, float c) noexcept {
    // With c = 0 the formula below would be 0 / 0, so the straight line is returned directly.
    if (c == 0.0f)
        return x;
    // Dividing by the value at x = 1 pins the ends to 0 and 1 for any usable c. With c = 0.5, x =
    // 0.5 gives (e^-2 - 1) / (e^-4 - 1), about 0.88: a steep start that flattens out.
    return (std::exp(-8.0f * c * x) - 1.0f) / (std::exp(-8.0f * c) - 1.0f);
}

std::pair<float, float> DvkExtendedEnvelope::timeRange(int32_t index) const noexcept {
    const ExtendedSettings& s = *extendedSettings;
    switch (index) {
    case kDelay: return {0.0f, s.maxDelayTime};
    case kAttack: return {s.minAttackTime, s.maxAttackTime};
    case kDecay1: return {s.minDecay1Time, s.maxDecay1Time};
    case kDecay2: return {s.minDecay2Time, s.maxDecay2Time};
    case kRelease: return {s.minReleaseTime, s.maxReleaseTime};
    default: return {0.0f, 100.0f};
    }
}

bool DvkExtendedEnvelope::isTimeParameter(int32_t index) const noexcept {
    // The first four times are consecutive in the enum, but the two levels stand between Decay2
    // and Release, so Release needs its own test.
    return (index >= kDelay && index <= kDecay2) || index == kRelease;
}

int64_t DvkExtendedEnvelope::triggeringMode() const noexcept {
    return extendedSettings->globalTriggeringMode;
}

float DvkExtendedEnvelope::syncSeconds(float value) const noexcept {
    const TempoSyncDivisionsManager* list = getTimeDivisions();
    const ProjectServices* project = getProject();
    if (list == nullptr || project == nullptr)
        return 0.0f;
    const float tempo = getTempo();
    // Guards the division below; a tempo of 0, a negative one or NaN counts as no synchronisation.
    if (!(tempo > 0.0f))
        return 0.0f;
    return list->valueToTime(1.0f / tempo, *project, value);
}

std::string DvkExtendedEnvelope::syncLabel(float value) const {
    const TempoSyncDivisionsManager* list = getTimeDivisions();
    const ProjectServices* project = getProject();
    if (list == nullptr || project == nullptr)
        return {};
    // Clamping comes before the flip, so that 1 - v stays within 0 to 1 as well.
    const float v = std::clamp(std::isfinite(value) ? value : 0.0f, 0.0f, 1.0f);
    return list->getLabel(*project, project->flipTempoSyncDelays() ? 1.0f - v : v);
}

void DvkExtendedEnvelope::setParameter(int32_t index, float value) noexcept {
    DvkModulator::setParameter(index, value);
    // The range from kDelay to kReleaseCurve covers the times, levels and curves that
    // ExtendedDisplay reads. Timescale, Sync and the parameters after them do not alter the
    // drawing and leave the version alone.
    if (index >= kDelay && index <= kReleaseCurve)
        ++waveformVersion;
}

bool DvkExtendedEnvelope::setProgramState(const picojson::value& value, bool fullState) {
    const bool result = DvkModulator::setProgramState(value, fullState);
    // Restoring a state can leave the module without its own list. It is rebuilt here, because
    // syncSeconds returns 0 and syncLabel an empty text when there is none.
    if (getOrCreateOwnTimeDivisions(false) == nullptr)
        createDivisions();
    return result;
}

std::unique_ptr<Halvern::IVoiceManager> DvkExtendedEnvelope::createVoiceManager() {
    // Any level other than per note runs a single voice, which processMidiEvent then retriggers.
    const int32_t voices = getProcessingLevel() != 0 ? 1 : getNumVoices();
    return std::make_unique<Halvern::VoiceManager<Voice>>(this, getNumOutputs(), voices);
}

std::unique_ptr<Halvern::SampleProvider> DvkExtendedEnvelope::getWaveformProvider(int32_t /*index*/, int32_t width,
                                                                                  int32_t /*cycles*/) {
    return std::make_unique<ExtendedDisplay>(*this, width);
}

} // namespace Dvk::Mod
