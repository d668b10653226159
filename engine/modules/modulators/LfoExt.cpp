/*
 * Turns the extended LFO's parameter values into shapes, texts and list sizes, and passes ticks
 * and note-ons on to its voices. What a Shape, Speed or FadeIn value means depends on the owned
 * settings, so the text functions read them through the module at each call. The settings object
 * is handed to the base once it exists and withdrawn before it is freed. Parameters that alter the
 * drawn curve also move a version counter on, which a new curve provider takes over.
 */
#include "engine/modules/modulators/LfoExt.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "engine/modules/modulators/LfoCurveProvider.h"
#include "engine/modules/modulators/LfoRate.h"
#include "framework/core/VoiceManager.h"

namespace Dvk::Mod {

const std::string_view DvkLFOExt::kShapeNames[DvkLfoSettingsX::kNumShapes] = {
    "Ramp Down", "Ramp Up", "Triangle", "Sine", "Square", "RND1", "RND2"};

namespace {

// The cast is unchecked, so functions built on it belong only in the parameter table of a
// DvkLFOExt.
const DvkLFOExt& lfoOf(const Halvern::InternalPlugin& owner) { return static_cast<const DvkLFOExt&>(owner); }

std::string lfoExtShapeText(const Halvern::InternalPlugin& owner, float value) {
    // The index stays inside the names because parseShapes admits only 0 .. 6. With all seven
    // shapes listed in order, 0.5 gives 6 x 0.5 + 0.5 = 3.5, cut to 3, "Sine".
    return std::string(DvkLFOExt::kShapeNames[lfoOf(owner).getLfoSettings().selectShape(value)]);
}

std::string lfoExtSpeedText(const Halvern::InternalPlugin& owner, float value) {
    const DvkLFOExt& lfo = lfoOf(owner);
    const DvkLfoSettingsX& s = lfo.getLfoSettings();
    return lfoSpeedText(lfo, value, DvkLFOExt::kSpeedX, s.minFreq, s.maxFreq);
}

float lfoExtSpeedFromText(const Halvern::InternalPlugin& owner, float hz) {
    const DvkLFOExt& lfo = lfoOf(owner);
    const DvkLfoSettingsX& s = lfo.getLfoSettings();
    // With the base's parameter 1 on, the number is not taken as a frequency: 25 becomes 0.25.
    if (lfo.getParameter(1) > 0.5f)
        return hz / 100.0f;  // the generic reading over 0 .. 100
    return lfoSpeedFromHz(lfo, hz, DvkLFOExt::kSpeedX, s.minFreq, s.maxFreq);
}

std::string lfoExtSpeedXText(const Halvern::InternalPlugin& /*owner*/, float value) {
    return DvkPlugin::rateMultiplierName(value);
}

std::string fadeInText(const Halvern::InternalPlugin& owner, float value) {
    // The square gives short times more of the range: with a maximum of 10 s, 0.2 is 400 ms and
    // 0.5 is 2.5 s.
    const float t = value * value * lfoOf(owner).getLfoSettings().maxFadeinTime;
    if (t < 0.02f)
        return fmt::format("{:.1f} ms", t * 1000.0f);
    if (t < 1.0f)
        return fmt::format("{:.0f} ms", t * 1000.0f);
    return fmt::format("{:.2f} s", t);
}

// Rounds to the nearest of three modes: below 0.25 is 0, from 0.25 to below 0.75 is 1, and from
// 0.75 on is 2.
float legatoModeIndex(float value) noexcept { return std::trunc(2.0f * value + 0.5f); }

constexpr std::string_view kLfoExtLegatoModes[] = {"OFF", "Note On", "Note On/Restore"};

constexpr ParameterSpec kLfoExtSpecs[] = {
    ParameterSpec::custom("Shape", 0.0f, &lfoExtShapeText),
    ParameterSpec::percent("Min", 0.0f),
    ParameterSpec::percent("Max", 1.0f),
    ParameterSpec::custom("Speed", 0.25f, &lfoExtSpeedText).parsedBy(&lfoExtSpeedFromText),
    ParameterSpec::custom("Speed x", 0.5f, &lfoExtSpeedXText).stepped(9),
    ParameterSpec::onOff("Random Phase").toggle(),
    ParameterSpec::onOff("Retrigger").toggle(),
    ParameterSpec::percent("Shape Control", 0.5f).bipolarValue(),
    ParameterSpec::onOff("OneShot").toggle(),
    ParameterSpec::custom("FadeIn", 0.0f, &fadeInText),
    ParameterSpec::choice("TrueLegato Retrig", 0.0f, kLfoExtLegatoModes, &legatoModeIndex).stepped(3),
    ParameterSpec::onOff("NoteOn Retrig").toggle(),
};

} // namespace

// Catches a missing or surplus entry, but not two swapped ones: the specs must keep the order of
// the enum from kShape on.
static_assert(DvkModulator::kNumModulatorParameters + std::size(kLfoExtSpecs) == DvkLFOExt::kNumParameters);
const ParameterTable DvkLFOExt::kParameterTable =
    ParameterTable::of(DvkModulator::kNumModulatorParameters, kLfoExtSpecs, &DvkModulator::kParameterTable);

DvkLFOExt::DvkLFOExt(InstrumentServices* instrument, const std::string& uid)
    : DvkModulator(instrument, uid), settings(std::make_unique<DvkLfoSettingsX>()) {
    setSettings(settings.get());
}

// Runs before the settings member is destroyed and before the base's destructor, so the base is
// given null while the old pointer is still valid.
DvkLFOExt::~DvkLFOExt() { setSettings(nullptr); }

int32_t DvkLFOExt::getParameterType(int32_t index) const {
    switch (index) {
    case kShape: return settings->getNumShapes();
    case kSpeed: {
        const TempoSyncDivisionsManager* divisions = getTimeDivisions();
        // 0 when the rate runs free or there is no division list.
        return isTempoSync() && divisions != nullptr ? static_cast<int32_t>(divisions->divisions.size()) : 0;
    }
    case kSpeedX: return 9;
    case kRandomPhase:
    case kRetrigger:
    case kOneShot:
    case kTrueLegatoRetrig:
    case kNoteOnRetrig: return 2;
    default: return DvkModulator::getParameterType(index);
    }
}

bool DvkLFOExt::isParameterBipolar(int32_t index) const {
    return index == kShapeControl || DvkModulator::isParameterBipolar(index);
}

void DvkLFOExt::setParameter(int32_t index, float value) noexcept {
    DvkModulator::setParameter(index, value);
    // These are the parameters LfoCurveProvider reads; its step comes from width and cycle count,
    // so a Speed change leaves the picture as it is.
    if (index == kShape || index == kMin || index == kMax || index == kShapeControl)
        ++waveformVersion;
}

bool DvkLFOExt::processVoices(float** /*inputs*/, float** /*outputs*/, int32_t /*offset*/, int32_t /*count*/) noexcept {
    return true;
}

void DvkLFOExt::refresh() noexcept {
    // Must be cleared again after the base's tick: left on, a note-on between ticks would count as
    // one within a tick and lose its extra kernel step.
    ticking = true;
    DvkModulator::refresh();
    ticking = false;
}

void DvkLFOExt::noteOn(int32_t /*channel*/, int32_t /*note*/, int32_t /*velocity*/) noexcept {
    // The negated comparison also returns for a NaN value.
    if (getProcessingLevel() == 0 || !(getParameter(kNoteOnRetrig) > 0.5f))
        return;
    const bool restart = settings->restartFadeinOnRetrigger;
    // The cast holds because createVoiceManager makes voices of this type only.
    forEachActiveVoice([restart](DvkVoice& voice) { static_cast<Voice&>(voice).retrigger(restart); });
}

std::unique_ptr<Halvern::IVoiceManager> DvkLFOExt::createVoiceManager() {
    return std::make_unique<Halvern::VoiceManager<Voice>>(this, 1, getProcessingLevel() != 0 ? 1 : getNumVoices());
}

std::unique_ptr<Halvern::SampleProvider> DvkLFOExt::getWaveformProvider(int32_t /*index*/, int32_t width, int32_t cycles) {
    // The index is ignored: the provider draws the module's selected shape. It keeps a reference
    // to the module and must not outlive it.
    return std::make_unique<LfoCurveProvider>(*this, width, cycles);
}

std::string DvkLFOExt::getWaveformName(int32_t index) {
    // The index is a shape number, not a position in the configured list.
    if (index < 0 || index >= DvkLfoSettingsX::kNumShapes)
        return {};
    return std::string(kShapeNames[index]);
}

void DvkLFOExt::applyShapeControl(Halvern::Dsp::ExtendedLfo<float>& lfo, float value) noexcept {
    // The cube keeps the middle of the range fine: 0.6 gives a curve of 0.24, 0.75 gives 3.75 and
    // 1 gives 30.
    const float g = 2.0f * value - 1.0f;
    lfo.setCurve(30.0f * g * g * g);
}

float DvkLFOExt::rateFactorOf(int32_t shape) noexcept {
    return shape == Halvern::Dsp::ExtendedLfo<float>::Rnd1 ? 0.5f : 1.0f;
}

} // namespace Dvk::Mod
