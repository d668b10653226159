#pragma once
// The two small stereo filters built on one complex pair at the angle 2 pi f / rate, f = 1.75 x
// the frequency of note 127 v of the default tuning scale (parameter 5 "Cutoff", 0.5, shown in
// Hz), with radius from the unnamed parameter 6 (0; shown as the rounded percentage without a
// unit):
// - Dvk::Filter::TwoPolesLowpassEffect ("@2PLP", "2-Poles LP"): the pair as poles, r = (2 - v) v, the
//   input weighted 1 - r^2, a cubic soft clipper y - (4/27) y^3 (+-1 beyond +-1.5) in the loop;
// - Dvk::Filter::TwoZeroesHighpassEffect ("@2ZHP", "2-Zeroes HP"): the pair as zeros, r = v: a
//   second-order high-pass for low cutoffs, a notch at r = 1.
// The cosine is the cubic approximation P(1 - 4q) of cos(2 pi q), q = f / rate held to 0..0.499
// (exact at q 0 and 0.25); nothing is smoothed and parameter changes act on the next sample.
// The response display shows the impulse response from the module's stored values.
//
// The two classes live in Dvk::Filter with every filter module of this folder (its folder's
// namespace; a filter's base, DvkFilter, is not reachable from the effects' folder), so they are
// Dvk::Filter::TwoPolesLowpassEffect and Dvk::Filter::TwoZeroesHighpassEffect rather than names
// directly in Dvk; their type ids and records are the modules' identity.
//
// Threading: voices run on the audio thread; computeResponse and the texts on the main thread
// from the module's stored values.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model/DvkPluginVoice.h"
#include "engine/model/ModuleRegistryTable.h"
#include "engine/modules/filters/DvkFilter.h"
#include "framework/core/Realtime.h"

namespace Dvk::Filter {

// What both share: the parameters, the cosine of the pair's angle and its coefficients.
class TwoPoleFamilyEffect : public DvkFilter {
public:
    enum Parameter : int32_t { kCutoff = 5, kRadius = 6, kNumParameters = 7 };

    static const ParameterTable kParameterTable;

    TwoPoleFamilyEffect(InstrumentServices* instrument, const std::string& uid);

    const ParameterTable& getParameterTable() const override { return kParameterTable; }
    bool isResponseParameter(int32_t index) const noexcept override;

    // Hz of a Cutoff value: 1.75 x the frequency of note 127 v of the default scale.
    static float cutoffToFrequency(float value) noexcept;
    // P(1 - 4q), q = f x samplePeriod held to 0..0.499 (a NaN gives 0).
    static float pairCosine(float hertz, float samplePeriod) noexcept;

    // The pair's coefficients for the voices and the response: c1 = 2 r cos, c2 = r^2.
    struct Pair {
        float radius = 0.0f;
        float cosine = 1.0f;
        float c1 = 0.0f;
        float c2 = 0.0f;
        void setCosine(float c) noexcept;
        void setRadius(float r) noexcept;
    };
    // The pair of the module's stored values.
    Pair storedPair() const noexcept;
    // The radius of a parameter 6 value.
    virtual float radiusOf(float value) const noexcept = 0;

    // The voice of both: two channels sharing the pair, histories of their own; `Step` is the
    // family member whose static `step` is the per-sample rule.
    template <class Step>
    class Voice;
};

class TwoPolesLowpassEffect : public TwoPoleFamilyEffect {
public:
    static constexpr std::string_view kTypeId = "@2PLP";
    using TwoPoleFamilyEffect::TwoPoleFamilyEffect;

    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<TwoPolesLowpassEffect>(); }
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;
    void computeResponse(std::vector<float>& response) override;
    float radiusOf(float value) const noexcept override { return (2.0f - value) * value; }

    // y - (4/27) y^3 within +-1.5, +-1 beyond.
    static float clip(float y) noexcept;
    // One sample of one channel: y = clip(c1 y1 + x - (x + y2) c2), the histories move on.
    static float step(float x, float& y1, float& y2, const Pair& p) noexcept {
        const float y = clip(p.c1 * y1 + x - (x + y2) * p.c2);
        y2 = y1;
        y1 = y;
        return y;
    }
};

class TwoZeroesHighpassEffect : public TwoPoleFamilyEffect {
public:
    static constexpr std::string_view kTypeId = "@2ZHP";
    using TwoPoleFamilyEffect::TwoPoleFamilyEffect;

    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<TwoZeroesHighpassEffect>(); }
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;
    void computeResponse(std::vector<float>& response) override;
    float radiusOf(float value) const noexcept override { return value; }
    // One sample of one channel: y = x - c1 x1 + c2 x2, the histories move on.
    static float step(float x, float& x1, float& x2, const Pair& p) noexcept {
        const float y = x - p.c1 * x1 + p.c2 * x2;
        x2 = x1;
        x1 = x;
        return y;
    }
};

template <class Step>
class TwoPoleFamilyEffect::Voice : public DvkPlugin::DvkVoice {
public:
    explicit Voice(TwoPoleFamilyEffect* owner) : DvkVoice(owner), family(owner) {}

    int32_t getNumChannels() const noexcept override { return 2; }

    void handleParameterChange(int32_t index, float value) noexcept override {
        if (index == kCutoff)
            pair.setCosine(pairCosine(cutoffToFrequency(value), family->getSamplePeriod()));
        else if (index == kRadius)
            pair.setRadius(family->radiusOf(value));
    }
    void updateVoice() noexcept override { reset(); }
    // Clears the histories; the pair stays.
    void reset() noexcept {
        for (int c = 0; c < 2; ++c)
            history1[c] = history2[c] = 0.0f;
    }

    bool render(float** inputs, float** outputs, int32_t offset, int32_t frames) noexcept ZORV_NONBLOCKING override {
        const float wet = getNumModulationValues() > kDryWetParameter ? getModulationValue(kDryWetParameter) : 0.0f;
        for (int c = 0; c < 2; ++c) {
            // Opposite tiny offsets keep the histories out of denormals.
            const float tiny = c == 0 ? 1e-24f : -1e-24f;
            const float* in = inputs[c] + offset;
            float* out = outputs[c] + offset;
            float h1 = history1[c], h2 = history2[c];
            for (int32_t i = 0; i < frames; ++i) {
                const float input = in[i];
                const float y = Step::step(input + tiny, h1, h2, pair);
                out[i] = input + (y - input) * wet;
            }
            history1[c] = h1;
            history2[c] = h2;
        }
        return true;
    }

    Pair pair;
    float history1[2] = {};
    float history2[2] = {};

private:
    TwoPoleFamilyEffect* family;
};

} // namespace Dvk::Filter
