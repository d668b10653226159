/*
 * Describes the oscillator's parameters to the host, creates its voices and draws the waveform of
 * a single lane. Parameter values reach the display through the module: setParameter raises
 * waveformVersion when a change alters the picture, and a new provider copies that number and
 * renders from the values current at that moment. The provider steps a bank of its own, so drawing
 * leaves the phases of sounding notes alone. shapeIndex serves the parameter text, the display and
 * the voice, which keeps all three on the same shape.
 */
#include "engine/modules/oscillators/TolvKOsc.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/modules/oscillators/TolvKVoice.h"
#include "framework/core/VoiceManager.h"

namespace Dvk::Osc {

namespace MiniClone = Vantor::Q6Z::MiniClone;

namespace {

// Truncating conversion of a scaled value, kept to a sane range (NaN reads as 0).
int32_t truncated(float v) noexcept {
    // The clamp precedes the cast because converting a float outside the int32_t range is
    // undefined; NaN would pass through the clamp, hence the self-comparison.
    return v == v ? static_cast<int32_t>(std::clamp(v, -1.0e6f, 1.0e6f)) : 0;
}

constexpr std::string_view kShapeTexts[] = {"Triangle", "Fat Triangle", "Half Tri/Saw", "Ramp", "Saw", "Pulse"};
float shapeMap(float v) noexcept { return static_cast<float>(TolvKOsc::shapeIndex(v)); }

std::string tolvKOscSemitonesText(const Halvern::InternalPlugin& /*owner*/, float v) {
    // Truncates as the voice's updateLaneRatio does, so the text is the transposition heard: 0.51
    // gives 24.48, then 24, shown as 0.
    return fmt::format("{}", truncated(48.0f * v) - 24);
}
std::string tolvKOscCentsText(const Halvern::InternalPlugin& /*owner*/, float v) {
    // Shows whole cents only, while the voice applies the fraction too: 0.753 reads 50 but detunes
    // by 50.6 cents.
    return fmt::format("{}", truncated(200.0f * v) - 100);
}

constexpr ParameterSpec shape(std::string_view name) { return ParameterSpec::choice(name, 0.0f, kShapeTexts, &shapeMap); }
constexpr ParameterSpec transpose(std::string_view name) {
    return ParameterSpec::custom(name, 0.5f, &tolvKOscSemitonesText).bipolarValue();
}
constexpr ParameterSpec fine(std::string_view name) {
    return ParameterSpec::custom(name, 0.5f, &tolvKOscCentsText).bipolarValue();
}

// Rows must keep the order of the Parameter enum in groups of four, since a row's position sets
// its index.
constexpr ParameterSpec kTolvKOscSpecs[] = {
    shape("Shape1"),
    shape("Shape2"),
    shape("Shap3"),
    shape("Shape4"),
    ParameterSpec::percent("Level1", 1.0f),
    ParameterSpec::percent("Level2", 0.0f),
    ParameterSpec::percent("Level3", 0.0f),
    ParameterSpec::percent("Level4", 0.0f),
    transpose("Transpose1"),
    transpose("Transpose2"),
    transpose("Transpose3"),
    transpose("Transpose4"),
    fine("Fine1"),
    fine("Fine2"),
    fine("Fine3"),
    fine("Fine4"),
    ParameterSpec::percent("PW1", 0.5f),
    ParameterSpec::percent("PW2", 0.5f),
    ParameterSpec::percent("PW3", 0.5f),
    ParameterSpec::percent("PW4", 0.5f),
    ParameterSpec::percent("Phase1", 0.5f),
    ParameterSpec::percent("Phase2", 0.5f),
    ParameterSpec::percent("Phase3", 0.5f),
    ParameterSpec::percent("Phase4", 0.5f),
};

// The second range runs from the pulse widths to the end and so takes in the phases. Levels and
// tuning are left out because the display draws a lane at neither its level nor its pitch.
bool tolvKOscChangesWaveform(int32_t index) noexcept {
    return (index >= TolvKOsc::kShape1 && index < TolvKOsc::kShape1 + TolvKOsc::kLanes) ||
           (index >= TolvKOsc::kPw1 && index < TolvKOsc::kNumParameters);
}

// The display: lane `which` of a bank set from the module's current values, `width` samples.
class TolvKOscWaveformProvider : public Halvern::SampleProvider {
public:
    // Renders everything here and stores no reference to the module, so the picture is a snapshot.
    // Samples start at zero, so rejected arguments leave silence.
    TolvKOscWaveformProvider(TolvKOsc& module, int32_t which, int32_t width, int32_t cycles)
        : samples(static_cast<size_t>(std::max(width, 0)), 0.0f) {
        version = module.waveformVersion;
        // A negative cycle count (no display asks for one) is not drawn: the bank steps forwards.
        if (width > 0 && cycles >= 0 && which >= 0 && which < TolvKOsc::kLanes)
            render(module, which, width, cycles);
    }

    uint64_t getLength() override { return samples.size(); }
    // Indices past the cycle answer 0, as every display source does.
    float getSample(uint64_t index) override { return index < samples.size() ? samples[index] : 0.0f; }

private:
    void render(TolvKOsc& module, int32_t which, int32_t width, int32_t cycles) {
        MiniClone::OscillatorBank bank;
        float dt[TolvKOsc::kLanes];
        const float increment = std::min(2.0f * static_cast<float>(cycles) / static_cast<float>(width), 0.5f);
        // All four lanes are set up, although one is read, because the bank steps them together.
        for (int32_t k = 0; k < TolvKOsc::kLanes; ++k) {
            MiniClone::setOscillatorWaveform(bank, k, TolvKOsc::shapeIndex(module.getParameter(TolvKOsc::kShape1 + k)));
            bank.width[k] = TolvKOsc::pulseWidth(module.getParameter(TolvKOsc::kPw1 + k));
            const float p = bank.phase[k] + module.getParameter(TolvKOsc::kPhase1 + k);
            // Wraps into 0 up to but excluding 1: a sum of 1.25 becomes 0.25.
            bank.phase[k] = p - std::floor(p);
            dt[k] = increment;
        }
        for (int32_t j = 0; j < width; ++j) {
            MiniClone::stepOscillatorBank(bank, dt);
            samples[static_cast<size_t>(j)] = bank.output(which);
        }
    }

    std::vector<float> samples;
};

} // namespace

// 11 + 24 rows = 35. This catches a missing or extra row, not two swapped ones.
static_assert(TolvKOsc::kShape1 + std::size(kTolvKOscSpecs) == TolvKOsc::kNumParameters);
const ParameterTable TolvKOsc::kParameterTable =
    ParameterTable::of(TolvKOsc::kShape1, kTolvKOscSpecs, &DvkOsc::kParameterTable);

int32_t TolvKOsc::shapeIndex(float value) noexcept {
    // Adding 0.5 before truncation rounds to the nearest shape: 0.35 gives 2.25, so 2. The clamp
    // also keeps the result a valid index into kShapeTexts.
    return std::clamp(truncated(5.0f * value + 0.5f), 0, 5);
}

TolvKOsc::TolvKOsc(InstrumentServices* instrument, const std::string& uid) : DvkOsc(instrument, uid) {}

void TolvKOsc::setParameter(int32_t index, float value) noexcept {
    DvkOsc::setParameter(index, value);
    if (tolvKOscChangesWaveform(index))
        ++waveformVersion;
}

bool TolvKOsc::processVoices(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept {
    // The voice's render adds to the output buffers instead of overwriting them, so the
    // accumulating variant is needed.
    return processVoicesAccumulating(inputs, outputs, offset, count);
}

std::unique_ptr<Halvern::IVoiceManager> TolvKOsc::createVoiceManager() {
    const int32_t voices = getProcessingLevel() != 0 ? 1 : getNumVoices();
    // Needs the complete Voice type, which the header only declares, so this body belongs where
    // TolvKVoice.h is included.
    return std::make_unique<Halvern::VoiceManager<Voice>>(this, getNumOutputs(), voices);
}

std::unique_ptr<Halvern::SampleProvider> TolvKOsc::getWaveformProvider(int32_t which, int32_t width, int32_t cycles) {
    return std::make_unique<TolvKOscWaveformProvider>(*this, which, width, cycles);
}

} // namespace Dvk::Osc
