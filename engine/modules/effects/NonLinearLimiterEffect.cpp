/*
 * Turns the stored gain values into factors, bends samples with a fixed cubic and samples that
 * cubic for curve displays. The parameter texts, the voices and the curve provider share gainOf,
 * and the voices and the provider share clip, so the text, the sound and the drawing follow the
 * same formulas. A "PreGain" set goes to the base first and then moves waveformVersion on, which
 * the provider copies when it is built.
 */
#include "engine/modules/effects/NonLinearLimiterEffect.h"

#include <cmath>
#include <iterator>
#include <vector>

#include "engine/model/Decibels.h"
#include "engine/modules/effects/NonLinearLimiterVoice.h"
#include "framework/core/VoiceManager.h"

namespace Dvk {

namespace {

std::string nonLinearLimiterGainText(const Halvern::InternalPlugin& /*owner*/, float value) {
    return gainToDbText(NonLinearLimiterEffect::gainOf(value));
}

constexpr ParameterSpec kNonLinearLimiterSpecs[] = {
    ParameterSpec::custom("PreGain", 0.5f, &nonLinearLimiterGainText).signedZero(),
    ParameterSpec::custom("PostGain", 0.5f, &nonLinearLimiterGainText).signedZero(),
};

// The transfer curve under the module's current "PreGain": inputs 0 .. 1.5 over the width (a
// unipolar curve: displays draw it from 0 up).
class NonLinearLimiterCurveProvider : public Halvern::SampleProvider {
public:
    // A width of zero or less gives an empty curve. While the module's waveformVersion is 0 the
    // points stay at 0.0 until update() fills them.
    NonLinearLimiterCurveProvider(NonLinearLimiterEffect& owner, int32_t width)
        : module(owner), points(static_cast<size_t>(width > 0 ? width : 0), 0.0f) {
        if (owner.waveformVersion != 0) {
            version = owner.waveformVersion;
            fill();
        }
    }
    uint64_t getLength() override { return points.size(); }
    float getSample(uint64_t index) override { return index < points.size() ? points[index] : 0.0f; }
    int32_t getPolarity() override { return 0; }
    void update() override {
        fill();
        Halvern::SampleProvider::update();
    }

private:
    // The first point is input 0 and the last lies one step below 1.5: with 150 points the step is
    // 0.01 and the last input 1.49. "PostGain" has no part in the curve.
    void fill() {
        if (points.empty())
            return;
        const float g = NonLinearLimiterEffect::gainOf(module.getParameter(NonLinearLimiterEffect::kPreGain));
        const float step = 1.5f / static_cast<float>(points.size());
        float u = 0.0f;
        for (float& point : points) {
            point = NonLinearLimiterEffect::clip(g * u);
            u += step;
        }
    }

    NonLinearLimiterEffect& module;
    std::vector<float> points;
};

} // namespace

static_assert(DvkEffect::kNumEffectParameters + std::size(kNonLinearLimiterSpecs) ==
              NonLinearLimiterEffect::kNumParameters);
const ParameterTable NonLinearLimiterEffect::kParameterTable =
    ParameterTable::of(DvkEffect::kNumEffectParameters, kNonLinearLimiterSpecs, &DvkEffect::kParameterTable);

NonLinearLimiterEffect::NonLinearLimiterEffect(InstrumentServices* instrument, const std::string& uid)
    : DvkEffect(instrument, uid) {}

NonLinearLimiterEffect::~NonLinearLimiterEffect() = default;

std::unique_ptr<Halvern::IVoiceManager> NonLinearLimiterEffect::createVoiceManager() {
    const int32_t voices = getProcessingLevel() != 0 ? 1 : getNumVoices();
    return std::make_unique<Halvern::VoiceManager<Voice>>(this, 2, voices);
}

void NonLinearLimiterEffect::setParameter(int32_t index, float value) noexcept {
    DvkEffect::setParameter(index, value);
    if (index == kPreGain)
        ++waveformVersion;
}

float NonLinearLimiterEffect::gainOf(float value) noexcept {
    // The middle value 0.5 gives exponent 0 and so a gain of 1; 0.75 gives exponent 1 and a gain
    // of 2.
    return std::exp2((2.0f * value - 1.0f) * 2.0f);
}

float NonLinearLimiterEffect::clip(float x) noexcept {
    if (x > 1.5f)
        return 1.0f;
    if (x < -1.5f)
        return -1.0f;
    // At x = 1.5 the bracket is 1 - 1/3 = 2/3, and 2/3 x 1.5 = 1, so the cubic meets the flat
    // parts without a jump. The factor is -4/27; changing it or the 1.5 limit alone would open a
    // step there.
    return (x * -0.14814815f * x + 1.0f) * x;
}

std::unique_ptr<Halvern::SampleProvider> NonLinearLimiterEffect::getWaveformProvider(int32_t /*index*/, int32_t width,
                                                                                    int32_t /*cycles*/) {
    return std::make_unique<NonLinearLimiterCurveProvider>(*this, width);
}

std::string NonLinearLimiterEffect::getWaveformName(int32_t /*index*/) {
    return getPresetName();
}

} // namespace Dvk
