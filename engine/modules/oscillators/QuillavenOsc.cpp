/*
 * Holds the main-thread side of a two-oscillator instrument: its parameter rows, its saved
 * settings and the picture of one oscillator's cycle. A parameter write goes to the base class
 * first and then, if it shapes the drawn cycle, raises a version count that a new sample provider
 * copies when it draws. Settings live in relaxed atomics, so a voice can pick them up at start or
 * note-on while the main thread loads state. The base class holds a plain pointer to those
 * settings, set in the constructor and cleared in the destructor.
 */
#include "engine/modules/oscillators/QuillavenOsc.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/modules/oscillators/QuillavenCore.h"
#include "engine/modules/oscillators/QuillavenVoice.h"
#include "framework/core/JsonHelpers.h"
#include "framework/core/VoiceManager.h"

namespace Dvk::Osc {

namespace {

// rint of a scaled value (halves to even), as an integer; NaN reads as 0.
int32_t roundedScaled(float value, float scale) noexcept {
    // The clamp comes before the cast because converting an out-of-range float to an integer is
    // undefined. An infinite input ends at plus or minus 1000000.
    const float r = std::nearbyint(value * scale);
    return r == r ? static_cast<int32_t>(std::clamp(r, -1.0e6f, 1.0e6f)) : 0;
}

// Maps 0..1 to -60..60: 0.5 gives 60 - 60 = 0. The text is rounded, but the voice uses the
// unrounded value, so 0.504 still reads 0 while it sounds 0.48 semitones up.
std::string quillavenOscSemitonesText(const Halvern::InternalPlugin& /*owner*/, float v) {
    return fmt::format("{}", roundedScaled(v, 120.0f) - 60);
}

// Maps 0..1 to -100..100, so 0.75 reads 50. The Fine rows share this text, but the voice scales
// them to plus or minus 0.01 semitone, so there the number counts hundredths of a cent.
std::string quillavenOscCentsText(const Halvern::InternalPlugin& /*owner*/, float v) {
    return fmt::format("{}", roundedScaled(v, 200.0f) - 100);
}

// "Noise Color": rint(2 x), kept inside the three labels for values outside 0..1.
constexpr std::string_view kNoiseTexts[] = {"White", "Pink", "Red"};
// Halves go to the even index: 0.25 gives 0.5 and then 0, 0.75 gives 1.5 and then 2, so index 1
// covers what lies between. The voice rounds the same way, which keeps label and sound in step.
float noiseIndex(float v) noexcept { return static_cast<float>(std::clamp(roundedScaled(v, 2.0f), 0, 2)); }

constexpr ParameterSpec semitones(std::string_view name) {
    return ParameterSpec::custom(name, 0.5f, &quillavenOscSemitonesText).bipolarValue();
}
constexpr ParameterSpec cents(std::string_view name) {
    return ParameterSpec::custom(name, 0.5f, &quillavenOscCentsText).bipolarValue();
}
constexpr ParameterSpec quillavenOscLevel(std::string_view name, float defaultValue) {
    return ParameterSpec::percent(name, defaultValue);
}

// Row order is the parameter numbering: row i, counted from 0, is index 11 + i, so "SAW Level2" in
// row 13 is kSawLevel2 = 24. The static_assert below checks the row count alone; two swapped rows
// would still compile and attach names and defaults to the wrong parameters.
constexpr ParameterSpec kQuillavenOscSpecs[] = {
    semitones("Semitones1"),
    cents("Cents1"),
    cents("Fine1"),
    ParameterSpec::onOff("Fixed1"),
    quillavenOscLevel("SQR Level1", 1.0f),
    quillavenOscLevel("SAW Level1", 0.0f),
    quillavenOscLevel("TRI Level1", 0.0f),
    quillavenOscLevel("SIN Level1", 0.0f),
    semitones("Semitones2"),
    cents("Cents2"),
    cents("Fine2"),
    ParameterSpec::onOff("Fixed2"),
    quillavenOscLevel("SQR Level2", 0.0f),
    quillavenOscLevel("SAW Level2", 1.0f),
    quillavenOscLevel("TRI Level2", 0.0f),
    quillavenOscLevel("SIN Level2", 0.0f),
    quillavenOscLevel("PW1", 0.0f),
    quillavenOscLevel("PW2", 0.0f),
    ParameterSpec::onOff("NegSaw1"),
    ParameterSpec::onOff("NegSaw2"),
    quillavenOscLevel("OSC2->OSC1 FM", 0.0f),
    quillavenOscLevel("OSC2->OSC1 PWM", 0.0f),
    ParameterSpec::onOff("Linear FM", 1.0f),
    quillavenOscLevel("OSC1 Out", 1.0f),
    quillavenOscLevel("OSC2 Out", 0.0f),
    quillavenOscLevel("RingMod Out", 0.0f),
    quillavenOscLevel("Cutoff1", 1.0f),
    quillavenOscLevel("Res1", 0.0f),
    quillavenOscLevel("Cutoff2", 1.0f),
    quillavenOscLevel("Res2", 0.0f),
    quillavenOscLevel("Lowpass1Out", 1.0f),
    quillavenOscLevel("Hipass1Out", 0.0f),
    quillavenOscLevel("Bandpass1Out", 0.0f),
    quillavenOscLevel("BandpassInvert", 0.0f),
    quillavenOscLevel("Lowpass2Out", 1.0f),
    quillavenOscLevel("PreFilterSine1", 0.0f),
    quillavenOscLevel("PreFilterSine2", 0.0f),
    quillavenOscLevel("PreFilterRingMod", 0.0f),
    quillavenOscLevel("Filter2 PreMix In", 1.0f),
    quillavenOscLevel("Filter2 BandPass In", 0.0f),
    quillavenOscLevel("Filter2 Notch In", 0.0f),
    quillavenOscLevel("PreFilterNoise", 0.0f),
    ParameterSpec::choice("Noise Color", 0.0f, kNoiseTexts, &noiseIndex),
};

bool quillavenOscChangesWaveform(int32_t index) noexcept {
    // Relies on the enum being contiguous: 15..18 are the first oscillator's levels, 23..30 the
    // second's levels, both pulse widths and both saw signs. Pitch, FM and filter parameters are
    // left out because the drawing doesn't read them.
    return (index >= QuillavenOsc::kSquareLevel1 && index <= QuillavenOsc::kSineLevel1) ||
           (index >= QuillavenOsc::kSquareLevel2 && index <= QuillavenOsc::kNegSaw2);
}

// The display's cycle of one oscillator: 2 x width steps from reset, the second half kept.
class QuillavenOscWaveformProvider : public Halvern::SampleProvider {
public:
    // The whole cycle is computed here, so getSample is a plain lookup, the module isn't needed
    // afterwards, and later parameter changes need a new provider. A width of 0 or less gives an
    // empty buffer; a refused `which` leaves zeros.
    QuillavenOscWaveformProvider(QuillavenOsc& module, int32_t which, int32_t width, int32_t cycles)
        : samples(static_cast<size_t>(std::max(width, 0)), 0.0f) {
        version = module.waveformVersion;
        // A negative cycle count (no display asks for one) is not drawn: its increment could take
        // the phase wraps through any number of rounds.
        if (width > 0 && cycles >= 0 && (which == 0 || which == 1))
            render(module, which, width, cycles);
    }

    uint64_t getLength() override { return samples.size(); }
    // Indices past the cycle answer 0, as every display source does.
    float getSample(uint64_t index) override { return index < samples.size() ? samples[index] : 0.0f; }

private:
    void render(QuillavenOsc& module, int32_t which, int32_t width, int32_t cycles) {
        using namespace Quillaven;
        // The display passes its own feedback constant, where the voices pass kVoiceFeedbackK.
        const float feedback = feedbackCoefficient(module.getSampleRate(), kDisplayFeedbackK);
        // A period spans 2 phase units. With width 100 and 1 cycle the increment is 0.02, and 100
        // steps cover exactly one period.
        const float increment = 2.0f * static_cast<float>(cycles) / static_cast<float>(width);
        const bool hiq = module.isHiq();
        struct Levels {
            float square, saw, triangle, sine, pw;
        };
        // Reads the square, saw, triangle and sine levels as four consecutive indices from
        // `first`. The saw sign and the doubled triangle match the voice: a switch value above 0.5
        // gives +1, anything else -1.
        const auto levelsOf = [&module](int32_t first, int32_t negSaw, int32_t pw) {
            const float sign = module.getParameter(negSaw) > 0.5f ? 1.0f : -1.0f;
            return Levels{module.getParameter(first), sign * module.getParameter(first + 1),
                          2.0f * module.getParameter(first + 2), module.getParameter(first + 3),
                          module.getParameter(pw)};
        };
        const Levels levels[2] = {levelsOf(QuillavenOsc::kSquareLevel1, QuillavenOsc::kNegSaw1, QuillavenOsc::kPw1),
                                  levelsOf(QuillavenOsc::kSquareLevel2, QuillavenOsc::kNegSaw2, QuillavenOsc::kPw2)};
        OscillatorState oscillators[2];
        float triangles[2] = {0.0f, 0.0f};
        // The first `width` steps are run and dropped so that the feedback and the triangle settle
        // from their zero start. For width 100, steps 100..199 fill samples 0..99.
        for (int32_t n = 0; n < 2 * width; ++n) {
            for (int32_t k = 0; k < 2; ++k) {
                OscillatorState& osc = oscillators[k];
                const Levels& l = levels[k];
                osc.setIncrement(increment);
                float sine = 0.0f;
                const float y = hiq ? stepOscillatorHiq(osc, triangles[k], sine, 0.0f, 0.0f, l.pw, feedback, l.square,
                                                        l.saw, l.triangle, l.sine)
                                    : stepOscillator(osc, triangles[k], sine, 0.0f, 0.0f, l.pw, feedback, l.square,
                                                     l.saw, l.triangle, l.sine);
                if (k == which && n >= width)
                    samples[static_cast<size_t>(n - width)] = y;
            }
        }
    }

    std::vector<float> samples;
};

} // namespace

// ---- settings -------------------------------------------------------------------------------

using Settings = QuillavenOsc::QuillavenSettings;

void Settings::reset() {
    hiq.store(false, std::memory_order_relaxed);
    oversampleAmount.store(0, std::memory_order_relaxed);
    frequencySmoothingTimeMs.store(0.0f, std::memory_order_relaxed);
    levelSmoothingTimeMs.store(kDefaultLevelSmoothingMs, std::memory_order_relaxed);
}

// Adds to an object that is already there, so keys written earlier by the base settings survive; a
// value of another type is replaced by a new object.
void Settings::getState(picojson::value& value) {
    if (!value.is<picojson::object>())
        value = picojson::value(picojson::object());
    picojson::object& members = value.get<picojson::object>();
    members["hiq"] = picojson::value(hiq.load(std::memory_order_relaxed));
    members["oversampleAmount"] = picojson::value(oversampleAmount.load(std::memory_order_relaxed));
    members["frequencySmoothingTimeMs"] =
        picojson::value(static_cast<double>(frequencySmoothingTimeMs.load(std::memory_order_relaxed)));
    members["levelSmoothingTimeMs"] =
        picojson::value(static_cast<double>(levelSmoothingTimeMs.load(std::memory_order_relaxed)));
}

// Resetting first means a missing or rejected key ends at its default, not at the value held
// before. A non-object returns false but has still reset everything.
bool Settings::setState(const picojson::value& value) {
    reset();
    if (!value.is<picojson::object>())
        return false;
    bool flag = false;
    if (Halvern::jsonGetBool(value, "hiq", flag))
        hiq.store(flag, std::memory_order_relaxed);
    // The stored amount is an exponent: 7 is clamped to 2, which getOversampling turns into 1 << 2
    // = 4 sub-steps.
    int64_t amount = 0;
    // Only 1, 2 and 4 sub-steps have a render kernel.
    if (Halvern::jsonGetInteger(value, "oversampleAmount", amount))
        oversampleAmount.store(std::clamp<int64_t>(amount, 0, 2), std::memory_order_relaxed);
    for (auto [key, target] : {std::pair{"frequencySmoothingTimeMs", &frequencySmoothingTimeMs},
                               std::pair{"levelSmoothingTimeMs", &levelSmoothingTimeMs}}) {
        // Finiteness is tested after narrowing to float, since a finite double such as 1e300
        // doesn't fit in one. Zero is accepted and turns smoothing off.
        double ms = 0.0;
        // A negative or non-finite time would make the smoothing coefficient grow or NaN.
        if (const picojson::value* member = Halvern::jsonMember(value, key))
            if (Halvern::jsonReadDouble(*member, ms) && std::isfinite(static_cast<float>(ms)) && ms >= 0.0)
                target->store(static_cast<float>(ms), std::memory_order_relaxed);
    }
    return true;
}

// ---- module ---------------------------------------------------------------------------------

static_assert(QuillavenOsc::kSemitones1 + std::size(kQuillavenOscSpecs) == QuillavenOsc::kNumParameters);
const ParameterTable QuillavenOsc::kParameterTable =
    ParameterTable::of(QuillavenOsc::kSemitones1, kQuillavenOscSpecs, &DvkOsc::kParameterTable);

QuillavenOsc::QuillavenOsc(InstrumentServices* instrument, const std::string& uid)
    : DvkOsc(instrument, uid), settings(std::make_unique<QuillavenSettings>()) {
    getOscSettings().extraSettings = settings.get();
}

// The body runs before the members are destroyed, so the base part, which outlives `settings`, is
// never left with a dangling pointer.
QuillavenOsc::~QuillavenOsc() { getOscSettings().extraSettings = nullptr; }

// The base call comes first so that the new value is in place once the version moves. The count
// rises even if the value is unchanged.
void QuillavenOsc::setParameter(int32_t index, float value) noexcept {
    DvkOsc::setParameter(index, value);
    if (quillavenOscChangesWaveform(index))
        ++waveformVersion;
}

// The voices add to the output buffers, so several can sound into the same pair.
bool QuillavenOsc::processVoices(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept {
    return processVoicesAccumulating(inputs, outputs, offset, count);
}

// A nonzero processing level gets a single voice whatever the configured polyphony. The count is
// read once, when the manager is made.
std::unique_ptr<Halvern::IVoiceManager> QuillavenOsc::createVoiceManager() {
    const int32_t voices = getProcessingLevel() != 0 ? 1 : getNumVoices();
    return std::make_unique<Halvern::VoiceManager<Voice>>(this, getNumOutputs(), voices);
}

std::unique_ptr<Halvern::SampleProvider> QuillavenOsc::getWaveformProvider(int32_t which, int32_t width,
                                                                           int32_t cycles) {
    return std::make_unique<QuillavenOscWaveformProvider>(*this, which, width, cycles);
}

std::string QuillavenOsc::getWaveformName(int32_t /*index*/) { return getPresetName(); }

bool QuillavenOsc::isHiq() const noexcept { return settings->hiq.load(std::memory_order_relaxed); }
// Clamped again because the atomic is a public member that can be written without passing through
// setState; the shift thus yields 1, 2 or 4.
int32_t QuillavenOsc::getOversampling() const noexcept {
    return 1 << std::clamp<int64_t>(settings->oversampleAmount.load(std::memory_order_relaxed), 0, 2);
}
float QuillavenOsc::getFrequencySmoothingTimeMs() const noexcept {
    return settings->frequencySmoothingTimeMs.load(std::memory_order_relaxed);
}
// The voice turns this into a per-sub-step coefficient: 20 ms at 48000 Hz and one sub-step gives
// exp(-6.283 / 960), about 0.9935.
float QuillavenOsc::getLevelSmoothingTimeMs() const noexcept {
    return settings->levelSmoothingTimeMs.load(std::memory_order_relaxed);
}

} // namespace Dvk::Osc
