/*
 * Maps parameters and settings to a four-stage filter whose output is a weighted mix of its input
 * and stage outputs. Cutoff, mode and morph go through static helpers, so texts and response
 * display use the same mapping. Oversampling, approximation and distortion model are template
 * arguments of the voice, so createVoiceManager reads them once and picks a type. The settings
 * object belongs to the module, and the base class is handed a plain pointer to it for the
 * module's lifetime. computeResponse runs its own small copy of the filter on an impulse.
 */
#include "engine/modules/filters/XPanderFilterEffect.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "engine/model/SettingsValues.h"
#include "engine/modules/filters/XPanderFilterVoice.h"
#include "framework/core/FrameworkHelpers.h"
#include "framework/core/JsonHelpers.h"
#include "framework/core/TuningScale.h"
#include "framework/core/VoiceManager.h"

namespace Dvk::Filter {

namespace {

using Halvern::Dsp::XPanderWeights;

std::string xpanderCutoffText(const Halvern::InternalPlugin& /*owner*/, float value) {
    return Halvern::formatFrequency(XPanderFilterEffect::cutoffToFrequency(value));
}

// The upper end is the cap itself, since note 134 may lie above it.
std::pair<float, float> xpanderCutoffRange(const Halvern::InternalPlugin& /*owner*/) {
    return {DvkFilter::noteFrequency(0.0f), XPanderFilterEffect::kMaxCutoffHz};
}

// Divides by the same 134 that cutoffToFrequency multiplies by, so the two must change together.
// Typed values above the cap count as the cap: 20000 Hz is read as 18000.
float xpanderCutoffFromHertz(const Halvern::InternalPlugin& /*owner*/, float hertz) {
    return Halvern::TuningScale::getDefault().getNote(std::min(hertz, XPanderFilterEffect::kMaxCutoffHz)) / 134.0f;
}

// Uses the rounding of the filter itself, so the name shown is the row in use.
float xpanderModeOf(float value) noexcept {
    return static_cast<float>(XPanderFilterEffect::modeIndex(value));
}

// Entry order gives the indices 5 to 9 of the Parameter enum; the assertion further down catches a
// wrong count but not a swapped pair.
constexpr ParameterSpec kXPanderSpecs[] = {
    ParameterSpec::custom("Cutoff", 0.5f, &xpanderCutoffText)
        .shownRange(&xpanderCutoffRange)
        .parsedBy(&xpanderCutoffFromHertz),
    ParameterSpec::percent("Rez", 0.5f),
    ParameterSpec::choice("Mode", 0.0f, XPanderFilterEffect::kModeNames, &xpanderModeOf),
    ParameterSpec::choice("", 0.0f, XPanderFilterEffect::kModeNames, &xpanderModeOf),
    ParameterSpec::percent("", 0.0f),
};

// Leaves the target alone when the key is absent or unreadable; setState resets first, so that
// means the default.
void xpanderReadInteger(const picojson::value& object, const char* key, std::atomic<int64_t>& into) {
    const picojson::value* member = Halvern::jsonMember(object, key);
    int64_t v = 0;
    if (member != nullptr && Halvern::jsonIsNumber(*member) && Halvern::jsonReadInt64(*member, v))
        into.store(v, std::memory_order_relaxed);
}

void xpanderReadTime(const picojson::value& object, const char* key, std::atomic<float>& into) {
    float v = 0.0f;
    if (readFiniteFloat(object, key, v))
        into.store(v, std::memory_order_relaxed);
}

// Each combination of the three arguments is a type of its own. The two functions below each turn
// one run-time number into a template argument, and createVoiceManager does the same for the
// oversampling.
template <int OS, int A, int D>
std::unique_ptr<Halvern::IVoiceManager> xpanderMakeManager(XPanderFilterEffect* module, int32_t voices) {
    using V = XPanderFilterEffect::Voice<Halvern::Dsp::XPanderFilter<OS, A, D, Halvern::Dsp::StereoFloat>>;
    return std::make_unique<Halvern::VoiceManager<V>>(module, 2, voices);
}

template <int OS, int A>
std::unique_ptr<Halvern::IVoiceManager> xpanderMakeForModel(XPanderFilterEffect* module, int32_t voices,
                                                            int64_t model) {
    // Any number other than 0 and 1, negative ones included, takes the last model.
    switch (model) {
    case 0: return xpanderMakeManager<OS, A, 0>(module, voices);
    case 1: return xpanderMakeManager<OS, A, 1>(module, voices);
    default: return xpanderMakeManager<OS, A, 2>(module, voices);
    }
}

template <int OS>
std::unique_ptr<Halvern::IVoiceManager> xpanderMakeForApproximation(XPanderFilterEffect* module, int32_t voices,
                                                                    int32_t approximation, int64_t model) {
    switch (approximation) {
    case 0: return xpanderMakeForModel<OS, 0>(module, voices, model);
    case 1: return xpanderMakeForModel<OS, 1>(module, voices, model);
    default: return xpanderMakeForModel<OS, 2>(module, voices, model);
    }
}

} // namespace

// The input gain of the high-pass, notch and phaser rows is the float nearest 0.6666, not 2/3.
const XPanderWeights XPanderFilterEffect::kModeTable[kNumModes] = {
    {{0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f}},      {{0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f}},
    {{0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f}},      {{0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f}},
    {{0.0f, -1.0f, 1.0f, 0.0f, 0.0f, 1.0f}},     {{0.0f, 0.0f, 1.0f, -2.0f, 1.0f, 1.0f}},
    {{1.0f, -1.0f, 0.0f, 0.0f, 0.0f, 0.6666f}},  {{1.0f, -2.0f, 1.0f, 0.0f, 0.0f, 0.6666f}},
    {{1.0f, -3.0f, 3.0f, -1.0f, 0.0f, 0.6666f}}, {{1.0f, -4.0f, 6.0f, -4.0f, 1.0f, 0.6666f}},
    {{1.0f, -2.0f, 2.0f, 0.0f, 0.0f, 0.6666f}},  {{1.0f, -4.0f, 12.0f, -16.0f, 8.0f, 0.6666f}},
};

// Same order as the rows of kModeTable, as one index serves both. HP2, for instance, is x - 2 y1 +
// y2 with the input scaled by 0.6666.
const std::string_view XPanderFilterEffect::kModeNames[kNumModes] = {
    "LP1", "LP2", "LP3", "LP4", "BP2", "BP4", "HP1", "HP2", "HP3", "HP4", "Notch", "Phaser",
};

static_assert(DvkEffect::kNumEffectParameters + std::size(kXPanderSpecs) == XPanderFilterEffect::kNumParameters);
const ParameterTable XPanderFilterEffect::kParameterTable =
    ParameterTable::of(DvkEffect::kNumEffectParameters, kXPanderSpecs, &DvkEffect::kParameterTable);

// ---- settings ---------------------------------------------------------------------------

void XPanderFilterEffect::DvkXPanderFilterSettings::getState(picojson::value& value) {
    // An object passed in keeps its other members; anything else is replaced by an empty one.
    if (!value.is<picojson::object>())
        value = picojson::value(picojson::object());
    picojson::object& members = value.get<picojson::object>();
    members["cutoffApproximationMode"] = picojson::value(static_cast<int64_t>(cutoffApproximationMode.load()));
    members["cutoffSmoothingTimeMs"] = picojson::value(static_cast<double>(cutoffSmoothingTimeMs.load()));
    members["rezSmoothingTimeMs"] = picojson::value(static_cast<double>(rezSmoothingTimeMs.load()));
    members["morphSmoothingTimeMs"] = picojson::value(static_cast<double>(morphSmoothingTimeMs.load()));
    members["dryWetSmoothingTimeMs"] = picojson::value(static_cast<double>(dryWetSmoothingTimeMs.load()));
    members["distortionModel"] = picojson::value(static_cast<int64_t>(distortionModel.load()));
    members["oversample"] = picojson::value(static_cast<int64_t>(oversample.load()));
}

bool XPanderFilterEffect::DvkXPanderFilterSettings::setState(const picojson::value& value) {
    // Starting from the defaults keeps values of an earlier state from surviving where a key is
    // missing. A value that is no object therefore loads as all defaults and still reports
    // success.
    reset();
    if (!value.is<picojson::object>())
        return true;
    bool legacy = false;
    // When the boolean is present the newer key is not even read. getState writes only the newer
    // key, so such a state is saved in the new form.
    if (Halvern::jsonGetBool(value, "cutoffApproximation", legacy))
        cutoffApproximationMode = legacy ? 0 : 2;
    else
        xpanderReadInteger(value, "cutoffApproximationMode", cutoffApproximationMode);
    xpanderReadTime(value, "cutoffSmoothingTimeMs", cutoffSmoothingTimeMs);
    xpanderReadTime(value, "rezSmoothingTimeMs", rezSmoothingTimeMs);
    xpanderReadTime(value, "morphSmoothingTimeMs", morphSmoothingTimeMs);
    xpanderReadTime(value, "dryWetSmoothingTimeMs", dryWetSmoothingTimeMs);
    xpanderReadInteger(value, "distortionModel", distortionModel);
    xpanderReadInteger(value, "oversample", oversample);
    // 2 is the highest case createVoiceManager knows, so a stored 8 becomes 2; negative numbers
    // stay as they are.
    if (oversample.load() >= 2)
        oversample = 2;
    return true;
}

// Repeats the member initialisers of the class; both lists must agree, or a fresh module would
// differ from one loaded with an empty state.
void XPanderFilterEffect::DvkXPanderFilterSettings::reset() {
    cutoffApproximationMode = 0;
    cutoffSmoothingTimeMs = 50.0f;
    rezSmoothingTimeMs = 20.0f;
    morphSmoothingTimeMs = 20.0f;
    dryWetSmoothingTimeMs = 20.0f;
    oversample = 1;
    distortionModel = 0;
}

// ---- module -----------------------------------------------------------------------------

XPanderFilterEffect::XPanderFilterEffect(InstrumentServices* instrument, const std::string& uid)
    : DvkFilter(instrument, uid),
      xpanderSettings(std::make_unique<DvkXPanderFilterSettings>()) {
    waveformVersion = 1;
    // The base gets a plain pointer; ownership stays with the unique_ptr.
    setSettings(xpanderSettings.get());
}

XPanderFilterEffect::~XPanderFilterEffect() {
    // Members are destroyed before the base class, so the pointer is withdrawn while the settings
    // still exist.
    setSettings(nullptr);
}

std::unique_ptr<Halvern::IVoiceManager> XPanderFilterEffect::createVoiceManager() {
    const int32_t voices = getProcessingLevel() != 0 ? 1 : getNumVoices();
    // The approximation is compared by the stored value's low 32 bits.
    const auto approximation =
        static_cast<int32_t>(static_cast<uint32_t>(xpanderSettings->cutoffApproximationMode.load()));
    const int64_t model = xpanderSettings->distortionModel.load();
    // The case numbers are settings, the template arguments the real factors: 0 and 1 both mean
    // 2x, 2 means 4x.
    switch (xpanderSettings->oversample.load()) {
    case 0:
    case 1: return xpanderMakeForApproximation<2>(this, voices, approximation, model);
    case 2: return xpanderMakeForApproximation<4>(this, voices, approximation, model);
    default: return nullptr;
    }
}

bool XPanderFilterEffect::isResponseParameter(int32_t index) const noexcept {
    // Relies on the five parameters being consecutive in the enum.
    return index >= kCutoff && index <= kMorph;
}

void XPanderFilterEffect::computeResponse(std::vector<float>& response) {
    const float k = 1.0f + 4.1f * getParameter(kRez);
    // The tangent below has its pole at 0.5 cycles per sample; at a rate of 32 kHz, 18 kHz would
    // be 0.5625 and is held to 0.499.
    const float w = std::min(cutoffToFrequency(getParameter(kCutoff)) * getSamplePeriod(), 0.499f);
    const float g = std::tan(3.1415927f * w);
    // Share of a stage's input that reaches its output within the same sample; g = 1 gives 0.5.
    const float G = g / (1.0f + g);
    const float G2 = G * G;
    // The fourth stage feeds back without a delay, so x appears on both sides of x = e - k y4. Its
    // own share of y4 is G^4 x, and dividing by 1 + k G^4 solves for it.
    const float l = 1.0f / (1.0f + k * (G2 * G2));
    const XPanderWeights c = mixWeights(kModeTable[modeIndex(getParameter(kModeA))],
                                        kModeTable[modeIndex(getParameter(kModeB))], getParameter(kMorph));
    float s[4] = {};
    for (size_t n = 0; n < response.size(); ++n) {
        // The factor k + 1 makes up for the level the feedback takes away: without saturation a
        // constant input would settle at 1 / (1 + k). The 1.5 is undone by the 0.6666667 at the
        // output, so it only sets how hard the saturation is driven.
        const float e = n == 0 ? (k + 1.0f) * 1.5f * c.c[5] : 0.0f;
        // What the four states alone add to the last stage, apart from the factor 1 - G applied in
        // the next line; it must be taken before the stages update them.
        const float S = ((G * s[0] + s[1]) * G + s[2]) * G + s[3];
        const float u = e - k * (1.0f - G) * S;
        const float x = Halvern::Dsp::xpanderT7(u) * l;
        float in = x;
        float y[4] = {};
        for (int i = 0; i < 4; ++i) {
            // One trapezoidal one-pole stage: the output moves by v and the state by 2 v. From
            // state 0 with input 1 and G = 0.5, v is 0.5, the output 0.5 and the new state 1.
            const float v = (in - s[i]) * G;
            y[i] = s[i] + v;
            s[i] = y[i] + v;
            in = y[i];
        }
        response[n] = 0.6666667f * (c.c[0] * x + c.c[1] * y[0] + c.c[2] * y[1] + c.c[3] * y[2] + c.c[4] * y[3]);
    }
}

float XPanderFilterEffect::cutoffToFrequency(float value) noexcept {
    return std::min(noteFrequency(134.0f * value), kMaxCutoffHz);
}

int32_t XPanderFilterEffect::modeIndex(float value) noexcept {
    const float m = 11.0f * value + 0.5f;
    // Written as a negated comparison because NaN fails every comparison and so lands here.
    if (!(m >= 0.0f))
        return 0; // also NaN
    // The inner limit comes before the conversion, as casting infinity or a huge float to an
    // integer is undefined; the outer one brings 12 back to row 11. A value of 0.5 gives m = 6 and
    // picks HP1.
    return std::min(static_cast<int32_t>(std::min(m, 12.0f)), kNumModes - 1);
}

// Mixes all six weights, input gain included: halfway from LP1 to LP2 takes 0.5 of y1 and 0.5 of
// y2. m is not limited, so values outside 0..1 extrapolate.
XPanderWeights XPanderFilterEffect::mixWeights(const XPanderWeights& a, const XPanderWeights& b, float m) noexcept {
    XPanderWeights c;
    for (int j = 0; j < 6; ++j)
        c.c[j] = a.c[j] + (b.c[j] - a.c[j]) * m;
    return c;
}

} // namespace Dvk::Filter
