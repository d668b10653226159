#pragma once
// Vantor::Q6Z::FourBandEQ: a stereo channel equaliser embedded by larger effects: a low shelf,
// two peaking mid bands, a high shelf, a one-pole high cut, a one-pole low cut and an output
// gain. Parameter changes glide at block rate until every coefficient step is below 1e-6. The
// display curve (512 points in dB, 20 Hz..20 kHz) is the property 15 or 'eqcv'; property 14 is
// its point count.
//
// Threading: none of its own: the embedding effect calls setParameter, prepare, process and
// getProperty on its processing thread (getProperty recomputes the curve in place).

#include <array>
#include <cstdint>

#include "dsp/core/base/Q6Effect.h"

namespace Vantor::Q6Z {

class FourBandEQ : public Q6Effect {
public:
    enum Parameter {
        kLowGain,
        kLowFreq,
        kMidGain,
        kMidFreq,
        kMidQ,
        kHiMidGain,
        kHiMidFreq,
        kHiMidQ,
        kHighGain,
        kHighFreq,
        kLowCut,
        kHighCut,
        kOutput,
        kNumParameters
    };
    // The gliding coefficients, in the order they glide.
    enum Coefficient {
        kLowShelfCoefficient,
        kLowShelfGain,
        kMid1Frequency,
        kMid1Gain,
        kMid1Damping,
        kMid2Frequency,
        kMid2Gain,
        kMid2Damping,
        kHighShelfCoefficient,
        kHighShelfGain,
        kOutputGain,
        kHighCutCoefficient,
        kLowCutCoefficient,
        kNumCoefficients
    };
    static constexpr int kCurvePoints = 512;
    static constexpr int32_t kCurvePointsProperty = 14;
    static constexpr int32_t kCurveProperty = 15;

    FourBandEQ(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~FourBandEQ() override;

    const void* getProperty(uint64_t id, int64_t& size) override;
    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;

    bool isGliding() const noexcept { return changed; }
    float getTarget(Coefficient c) const noexcept { return target[c]; }
    float getCurrent(Coefficient c) const noexcept { return current[c]; }

private:
    struct MidBand {
        float s1 = 0.0f, s2 = 0.0f, previous = 0.0f;
        // One sample; answers the band's added part v.
        float run(float x, float gain, float damping, float frequency) noexcept {
            const float v = ((((previous + x) * gain + 1e-8f) - s1) * damping - s2) * frequency + s1;
            s1 = v;
            s2 = frequency * v + s2;
            previous = x;
            return v;
        }
    };
    struct Channel {
        MidBand mid1, mid2;
        float low = 0.0f, high = 0.0f, previousShelfInput = 0.0f, highCut = 0.0f, lowCut = 0.0f;
    };

    void processSlice(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept;
    void setMidBand(int gainIndex, Coefficient first) noexcept;
    float runChannel(Channel& c, float x, float damping1, float damping2) noexcept;
    void computeCurve() noexcept;

    bool changed = false;
    std::array<float, kNumCoefficients> target{};
    std::array<float, kNumCoefficients> current{};
    std::array<Channel, 2> channels{};
    int32_t curvePoints = kCurvePoints;
    float lowCutHz = 100.0f;
    float highCutHz = 2000.0f;
    std::array<float, kCurvePoints> curve{};
};

} // namespace Vantor::Q6Z
