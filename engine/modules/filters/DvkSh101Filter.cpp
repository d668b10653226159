/*
 * Turns the SH-101 style filter's settings and parameters into running voices, a response curve
 * and readable text. The oversampling and approximation settings pick one of six compiled kernels
 * when a voice manager is built, while the remaining settings are read live by the voices through
 * the relaxed getters. One cutoff law serves the knob text, its range, the voices and the display,
 * so they agree on what a knob position means. The settings object is owned here and lent to the
 * base class, which must let go of it before it dies.
 */
#include "engine/modules/filters/DvkSh101Filter.h"

#include <cmath>
#include <iterator>

#include "dsp/core/kernels/VSimd.h"
#include "dsp/instruments/sh101/Sh101Filter.h"
#include "engine/modules/filters/DvkSh101FilterVoice.h"
#include "framework/core/FrameworkHelpers.h"
#include "framework/core/JsonHelpers.h"
#include "framework/core/TuningScale.h"
#include "framework/core/VoiceManager.h"

namespace Dvk::Filter {

namespace {

// The cast is unchecked, so these callbacks may only be installed in this class's own parameter
// table.
const DvkSh101Filter& asSh101(const Halvern::InternalPlugin& owner) {
    return static_cast<const DvkSh101Filter&>(owner);
}

std::string sh101FilterCutoffText(const Halvern::InternalPlugin& owner, float value) {
    return Halvern::formatFrequency(asSh101(owner).cutoffToFrequency(value));
}

// The ends move with the cutoff offset: at the default of 12 they are notes 12 and 139, so the
// range has to be asked of the module rather than fixed in the table.
std::pair<float, float> sh101FilterCutoffRange(const Halvern::InternalPlugin& owner) {
    return {asSh101(owner).cutoffToFrequency(0.0f), asSh101(owner).cutoffToFrequency(1.0f)};
}

// Inverts cutoffToFrequency: with offset 12, the frequency of note 75.5 gives (75.5 - 12) / 127 =
// 0.5. The result is not clamped here, so a frequency outside the shown range gives a value
// outside 0..1.
float sh101FilterCutoffFromHertz(const Halvern::InternalPlugin& owner, float hertz) {
    return (Halvern::TuningScale::getDefault().getNote(hertz) - asSh101(owner).getCutoffOffset()) / 127.0f;
}

// The order must follow kCutoff, kRez, kTwelveDb, because a spec's place decides its parameter
// index. The assertion below checks the count, not the order.
constexpr ParameterSpec kSh101FilterSpecs[] = {
    ParameterSpec::custom("Cutoff", 0.5f, &sh101FilterCutoffText)
        .shownRange(&sh101FilterCutoffRange)
        .parsedBy(&sh101FilterCutoffFromHertz),
    ParameterSpec::percent("Rez", 0.5f),
    ParameterSpec::percent("12dB", 0.0f),
};

// A number member, when it is one and finite.
bool readFinite(const picojson::value& object, const char* key, double& out) {
    const picojson::value* member = Halvern::jsonMember(object, key);
    return member != nullptr && member->is<double>() && Halvern::jsonReadDouble(*member, out) && std::isfinite(out);
}

// A smoothing time from a number member: negative or not finite reads as 0 (no glide; a negative
// time would make the glide diverge); a member that is no number keeps the default.
void sh101FilterReadTime(const picojson::value& object, const char* key, std::atomic<float>& into) {
    const picojson::value* member = Halvern::jsonMember(object, key);
    double v = 0.0;
    if (member == nullptr || !member->is<double>() || !Halvern::jsonReadDouble(*member, v))
        return;
    into = std::isfinite(v) && v > 0.0 ? static_cast<float>(v) : 0.0f;
}

// N and B are compile-time arguments of the kernel, so each combination is a voice class of its
// own and a setting can only choose between them when the manager is made.
template <int N, bool B>
std::unique_ptr<Halvern::IVoiceManager> sh101FilterMakeManager(DvkSh101Filter* module, int32_t voices) {
    using Kernel = Vantor::Q6Z::SH101::Sh101Filter<Halvern::Dsp::VSimd<float, 2>, N, B>;
    return std::make_unique<Halvern::VoiceManager<DvkSh101Filter::Voice<Kernel>>>(module, 2, voices);
}

} // namespace

static_assert(DvkEffect::kNumEffectParameters + std::size(kSh101FilterSpecs) == DvkSh101Filter::kNumParameters);
const ParameterTable DvkSh101Filter::kParameterTable =
    ParameterTable::of(DvkEffect::kNumEffectParameters, kSh101FilterSpecs, &DvkEffect::kParameterTable);

// ---- settings ---------------------------------------------------------------------------

void DvkSh101Filter::DvkSh101FilterSettings::getState(picojson::value& value) {
    // An object passed in keeps its other members and only these six keys are written; any other
    // value is replaced by a new object.
    if (!value.is<picojson::object>())
        value = picojson::value(picojson::object());
    picojson::object& members = value.get<picojson::object>();
    members["oversample"] = picojson::value(static_cast<int64_t>(oversample.load()));
    members["cutoffOffset"] = picojson::value(static_cast<double>(cutoffOffset.load()));
    members["cutoffApproximation"] = picojson::value(cutoffApproximation.load());
    members["cutoffSmoothingTimeMs"] = picojson::value(static_cast<double>(cutoffSmoothingTimeMs.load()));
    members["rezSmoothingTimeMs"] = picojson::value(static_cast<double>(rezSmoothingTimeMs.load()));
    members["xfadeSmoothingTimeMs"] = picojson::value(static_cast<double>(xfadeSmoothingTimeMs.load()));
}

bool DvkSh101Filter::DvkSh101FilterSettings::setState(const picojson::value& value) {
    // Starting from the defaults means that a missing or unusable member ends at its default, not
    // at the value held before. It also means that a false return has still reset the settings.
    reset();
    if (!value.is<picojson::object>())
        return false;
    int64_t amount = 0;
    const picojson::value* member = Halvern::jsonMember(value, "oversample");
    // The range is not checked here: a 3 is stored as it is and makes createVoiceManager return
    // null.
    if (member != nullptr && Halvern::jsonIsNumber(*member) && Halvern::jsonReadInt64(*member, amount))
        oversample = amount;
    bool approx = true;
    if (Halvern::jsonGetBool(value, "cutoffApproximation", approx))
        cutoffApproximation = approx;
    double offset = 0.0;
    // Beyond a thousand semitones the cutoff law leaves every audible and representable range.
    if (readFinite(value, "cutoffOffset", offset) && std::fabs(offset) <= 1000.0)
        cutoffOffset = static_cast<float>(offset);
    sh101FilterReadTime(value, "cutoffSmoothingTimeMs", cutoffSmoothingTimeMs);
    sh101FilterReadTime(value, "rezSmoothingTimeMs", rezSmoothingTimeMs);
    sh101FilterReadTime(value, "xfadeSmoothingTimeMs", xfadeSmoothingTimeMs);
    return true;
}

// These values repeat the initialisers of the members in the class, so a changed default has to be
// changed in both places.
void DvkSh101Filter::DvkSh101FilterSettings::reset() {
    oversample = 1;
    cutoffApproximation = true;
    cutoffOffset = 12.0f;
    cutoffSmoothingTimeMs = 50.0f;
    rezSmoothingTimeMs = 20.0f;
    xfadeSmoothingTimeMs = 20.0f;
}

// ---- module -----------------------------------------------------------------------------

DvkSh101Filter::DvkSh101Filter(InstrumentServices* instrument, const std::string& uid)
    : DvkFilter(instrument, uid), sh101Settings(std::make_unique<DvkSh101FilterSettings>()) {
    waveformVersion = 1;
    setSettings(sh101Settings.get());
}

// The settings member is destroyed before the base class destructor runs, so the base's pointer is
// cleared first to keep it from dangling.
DvkSh101Filter::~DvkSh101Filter() {
    setSettings(nullptr);
}

std::unique_ptr<Halvern::IVoiceManager> DvkSh101Filter::createVoiceManager() {
    // A non-zero processing level gets a single voice; level 0 gets the module's full voice count.
    const int32_t voices = getProcessingLevel() != 0 ? 1 : getNumVoices();
    const bool approx = sh101Settings->cutoffApproximation.load(std::memory_order_relaxed);
    // The setting is an exponent: 0, 1 and 2 give 1, 2 and 4 sub-steps. A change has no effect on
    // voices already built, since the count is part of their type.
    switch (sh101Settings->oversample.load(std::memory_order_relaxed)) {
    case 0:
        return approx ? sh101FilterMakeManager<1, true>(this, voices) : sh101FilterMakeManager<1, false>(this, voices);
    case 1:
        return approx ? sh101FilterMakeManager<2, true>(this, voices) : sh101FilterMakeManager<2, false>(this, voices);
    case 2:
        return approx ? sh101FilterMakeManager<4, true>(this, voices) : sh101FilterMakeManager<4, false>(this, voices);
    default: return nullptr;
    }
}

// The range test relies on the three parameters being numbered without a gap, 5 to 7.
bool DvkSh101Filter::isResponseParameter(int32_t index) const noexcept {
    return index >= kCutoff && index <= kTwelveDb;
}

void DvkSh101Filter::computeResponse(std::vector<float>& response) {
    // Half a unit impulse after the voices' input gain, shown at unit scale (x 2 / 5.3).
    Vantor::Q6Z::SH101::Sh101Filter<float, 2, false> kernel;
    // The kernel takes the cutoff as a fraction of the sample rate: 1000 Hz at 48 kHz is about
    // 0.0208. One call is enough because nothing glides here, and the fresh local kernel makes
    // every curve start from cleared state.
    kernel.setCoefficients(cutoffToFrequency(getParameter(kCutoff)) * getSamplePeriod(), getParameter(kRez));
    const float mix = getParameter(kTwelveDb);
    // The two scales cancel, 2.65 x 0.37735847 = 1, so an unchanged impulse would come out with
    // height 1. The voices' noise is left out, which keeps the curve repeatable.
    for (size_t n = 0; n < response.size(); ++n)
        response[n] = kernel.process(n == 0 ? 2.65f : 0.0f, kSaturatorBias, kSaturatorGain, mix) * 0.37735847f;
}

// At the default offset, 0.5 gives note 63.5 + 12 = 75.5. Voices call this only when Cutoff
// changes, so a new offset reaches a sounding voice's target no earlier than that.
float DvkSh101Filter::cutoffToFrequency(float value) const noexcept {
    return noteFrequency(127.0f * value + getCutoffOffset());
}

float DvkSh101Filter::getCutoffOffset() const noexcept {
    return sh101Settings->cutoffOffset.load(std::memory_order_relaxed);
}

// Voices turn this into a glide factor in snapToTargets, so a new time does not alter a glide
// under way until that next runs.
float DvkSh101Filter::getCutoffSmoothingTimeMs() const noexcept {
    return sh101Settings->cutoffSmoothingTimeMs.load(std::memory_order_relaxed);
}

float DvkSh101Filter::getRezSmoothingTimeMs() const noexcept {
    return sh101Settings->rezSmoothingTimeMs.load(std::memory_order_relaxed);
}

// A time of 0 gives a zero factor, on which the voice jumps to the new crossfade at once instead
// of gliding.
float DvkSh101Filter::getXfadeSmoothingTimeMs() const noexcept {
    return sh101Settings->xfadeSmoothingTimeMs.load(std::memory_order_relaxed);
}

} // namespace Dvk::Filter
