/*
 * Describes the Butterworth filter module in its two variants, which share parameters, settings
 * and cutoff mapping and differ in the number of filter sections. A cutoff value becomes a note,
 * then a frequency, with the offset and scale taken from the settings; display, text entry and the
 * computed response go through that same mapping. The variants supply the voice manager and the
 * response, each with its own section count.
 */
#include "engine/modules/filters/ButterFilter.h"

#include <cmath>
#include <iterator>

#include "engine/modules/filters/ButterFilterVoice.h"
#include "framework/core/FrameworkHelpers.h"
#include "framework/core/JsonHelpers.h"
#include "framework/core/TuningScale.h"
#include "framework/core/VoiceManager.h"

namespace Dvk::Filter::DvkButterFilter {

namespace {

const Engine& asEngine(const Halvern::InternalPlugin& owner) {
    return static_cast<const Engine&>(owner);
}

std::string butterFilterCutoffText(const Halvern::InternalPlugin& owner, float value) {
    return Halvern::formatFrequency(asEngine(owner).cutoffToFrequency(value));
}

std::pair<float, float> butterFilterCutoffRange(const Halvern::InternalPlugin& owner) {
    return {asEngine(owner).cutoffToFrequency(0.0f), asEngine(owner).cutoffToFrequency(1.0f)};
}

// Undoes cutoffToFrequency in reverse order: scale, note, offset, then the 127-note span. With a
// scale of 1 and an offset of 12, a frequency that maps to note 69 gives (69 - 12) / 127, about
// 0.449. The result is not limited to 0 .. 1 here.
float butterFilterCutoffFromHertz(const Halvern::InternalPlugin& owner, float hertz) {
    const Engine& engine = asEngine(owner);
    const float note = Halvern::TuningScale::getDefault().getNote(hertz / engine.getCutoffScale());
    return (note - engine.getCutoffOffset()) / 127.0f;
}

constexpr ParameterSpec kButterFilterSpecs[] = {
    ParameterSpec::custom("Cutoff", 0.5f, &butterFilterCutoffText)
        .shownRange(&butterFilterCutoffRange)
        .parsedBy(&butterFilterCutoffFromHertz),
    ParameterSpec::percent("Rez", 0.5f),
    ParameterSpec::onOff("HP", 0.0f),
};

// A number member narrowed to float; other types and non-finite numbers are left alone.
void butterFilterReadNumber(const picojson::value& object, const char* key, std::atomic<float>& into) {
    const picojson::value* member = Halvern::jsonMember(object, key);
    double v = 0.0;
    if (member != nullptr && member->is<double>() && Halvern::jsonReadDouble(*member, v) && std::isfinite(v))
        into = static_cast<float>(v);
}

// Without a readable boolean the setting keeps its value, which setState has just set to a
// default.
void butterFilterReadBool(const picojson::value& object, const char* key, std::atomic<bool>& into) {
    bool v = false;
    if (Halvern::jsonGetBool(object, key, v))
        into = v;
}

} // namespace

// Compares counts alone; the specs must also follow the order of the parameter enum.
static_assert(DvkEffect::kNumEffectParameters + std::size(kButterFilterSpecs) == Engine::kNumParameters);
const ParameterTable Engine::kParameterTable =
    ParameterTable::of(DvkEffect::kNumEffectParameters, kButterFilterSpecs, &DvkEffect::kParameterTable);

// ---- settings ---------------------------------------------------------------------------

void Engine::ButterFilterSettings::getState(picojson::value& value) {
    // An object passed in keeps its other members; anything else is replaced by an empty object.
    if (!value.is<picojson::object>())
        value = picojson::value(picojson::object());
    picojson::object& members = value.get<picojson::object>();
    members["midiTuning"] = picojson::value(midiTuning.load());
    members["cutoffOffset"] = picojson::value(static_cast<double>(cutoffOffset.load()));
    members["approximateCutoff"] = picojson::value(approximateCutoff.load());
    members["monoInput"] = picojson::value(monoInput.load());
}

// Starts from the new-module defaults, not from reset: an empty object gives MIDI tuning on and an
// offset of 12, where reset gives off and 0. This happens before the type check, so a false return
// has changed the settings too.
bool Engine::ButterFilterSettings::setState(const picojson::value& value) {
    setNewModuleDefaults();
    if (!value.is<picojson::object>())
        return false;
    butterFilterReadBool(value, "midiTuning", midiTuning);
    butterFilterReadNumber(value, "cutoffOffset", cutoffOffset);
    butterFilterReadBool(value, "approximateCutoff", approximateCutoff);
    butterFilterReadBool(value, "monoInput", monoInput);
    return true;
}

void Engine::ButterFilterSettings::reset() {
    midiTuning = false;
    cutoffOffset = 0.0f;
    approximateCutoff = false;
    monoInput = false;
}

// Differs from reset in tuning and offset, which moves the cutoff: value 0.5 is note 75.5 at scale
// 1 here, but note 63.5 at scale 1.75 after reset.
void Engine::ButterFilterSettings::setNewModuleDefaults() noexcept {
    midiTuning = true;
    cutoffOffset = 12.0f;
    approximateCutoff = false;
    monoInput = false;
}

// ---- module -----------------------------------------------------------------------------

Engine::Engine(InstrumentServices* instrument, const std::string& uid)
    : DvkFilter(instrument, uid), butterSettings(std::make_unique<ButterFilterSettings>()) {
    waveformVersion = 1;
    setSettings(butterSettings.get());
}

Engine::~Engine() {
    // The settings object dies before the base class does, so the base must drop its pointer
    // first.
    setSettings(nullptr);
}

// These are the parameters computeSectionsResponse reads; one added there belongs here too.
bool Engine::isResponseParameter(int32_t index) const noexcept {
    return index == kCutoff || index == kRez || index == kHighPass;
}

float Engine::cutoffToFrequency(float value) const noexcept {
    // The offset is in notes and applies before the conversion, the scale multiplies the resulting
    // frequency. butterFilterCutoffFromHertz must mirror a change made here.
    return noteFrequency(127.0f * value + getCutoffOffset()) * getCutoffScale();
}

float Engine::getCutoffScale() const noexcept {
    return butterSettings->midiTuning.load(std::memory_order_relaxed) ? 1.0f : 1.75f;
}

float Engine::getCutoffOffset() const noexcept {
    return butterSettings->cutoffOffset.load(std::memory_order_relaxed);
}

bool Engine::isApproximateCutoff() const noexcept {
    return butterSettings->approximateCutoff.load(std::memory_order_relaxed);
}

bool Engine::isMonoInput() const noexcept {
    return butterSettings->monoInput.load(std::memory_order_relaxed);
}

// Computes an impulse response: a fresh local filter gets one non-zero sample followed by zeros,
// so no playing voice's state is touched. An empty vector stays empty, as its size sets the number
// of samples.
template <int N>
void Engine::computeSectionsResponse(std::vector<float>& response) {
    Halvern::Dsp::ButterFilter<float, float, N> filter;
    const float rez = getParameter(kRez);
    filter.highPass = getParameter(kHighPass) > 0.5f;
    // Frequency times sample period gives cycles per sample: 1200 Hz at 48 kHz is 0.025.
    filter.normalisedCutoff = cutoffToFrequency(getParameter(kCutoff)) * getSamplePeriod();
    filter.resonance = rez;
    // Must follow the three assignments above, which are its inputs.
    filter.computeCoefficients(isApproximateCutoff());
    // The impulse shrinks with the fourth power of the resonance: 1 at 0, 0.9875 at 0.5 and 0.8 at
    // 1.
    const float g = 1.0f - 0.2f * rez * rez * rez * rez;
    for (size_t n = 0; n < response.size(); ++n)
        response[n] = filter.processSample(n == 0 ? g : 0.0f, 0);
}

// The section count in the filter type (1) must match the one in computeResponse, or the response
// would describe a different filter from the one the voices run. A processing level other than 0
// gets a single voice.
std::unique_ptr<Halvern::IVoiceManager> ButterFilter12::createVoiceManager() {
    const int32_t voices = getProcessingLevel() != 0 ? 1 : getNumVoices();
    return std::make_unique<Halvern::VoiceManager<Voice<Halvern::Dsp::ButterFilter<float, float, 1>>>>(
        static_cast<Engine*>(this), 2, voices);
}

void ButterFilter12::computeResponse(std::vector<float>& response) {
    computeSectionsResponse<1>(response);
}

// As for the other variant, but with two sections here and in computeResponse.
std::unique_ptr<Halvern::IVoiceManager> ButterFilter24::createVoiceManager() {
    const int32_t voices = getProcessingLevel() != 0 ? 1 : getNumVoices();
    return std::make_unique<Halvern::VoiceManager<Voice<Halvern::Dsp::ButterFilter<float, float, 2>>>>(
        static_cast<Engine*>(this), 2, voices);
}

void ButterFilter24::computeResponse(std::vector<float>& response) {
    computeSectionsResponse<2>(response);
}

} // namespace Dvk::Filter::DvkButterFilter
