#pragma once
// Vantor::Q6Z::ThreeBandEQ: a three-band tone equaliser. A low shelf, a mid peak and a high shelf
// of ±15 dB each and an output gain, with a mono mode. The mid band is a two-integrator
// resonator whose band-pass output is added to the signal; the shelves are one-pole filters
// added with gain factors. The eight working values glide linearly, one step per block. It also
// answers a schematic response curve for displays (properties 9, 10, 11).
//
// Threading: process and setParameter on the audio thread; prepare while not processing; the
// curve properties run where the owner never processes at the same time.

#include <array>
#include <cstdint>

#include "dsp/core/base/Q6Effect.h"

namespace Vantor::Q6Z {

class ThreeBandEQ : public Q6Effect {
public:
    enum Parameter { kLowGain, kLowFreq, kMidGain, kMidFreq, kMidQ, kHighGain, kHighFreq, kOutput, kNumEntries, kMonoMode = kNumEntries, kNumValues };
    static constexpr int kMaxCurvePoints = 512;
    static constexpr uint64_t kCurveCountProperty = 9;
    static constexpr uint64_t kCurveProperty = 10;
    static constexpr uint64_t kMarkerProperty = 11;

    ThreeBandEQ(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~ThreeBandEQ() override;

    bool setProperty(uint64_t id, const void* data, int64_t size) override;
    const void* getProperty(uint64_t id, int64_t& size) override;
    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;

    bool isMono() const noexcept { return mono; }
    int32_t curvePointCount() const noexcept { return curveCount; }

private:
    // The working values, each with a target and a current value.
    enum Working { kEL, kHL, kM, kB, kZeta, kEH, kHH, kJ, kNumWorking };
    struct Channel {
        float s1 = 0.0f, s2 = 0.0f, xp = 0.0f, lp = 0.0f, hp = 0.0f, yp = 0.0f;
    };
    void applyParameter(int64_t index) noexcept;
    float tick(float x, Channel& c, const std::array<float, kNumWorking>& w, bool ramp, bool midOn) noexcept;
    void computeCurve() noexcept;

    bool mono = false;
    bool ramping = false;
    std::array<float, kNumWorking> target{};
    std::array<float, kNumWorking> current{};
    Channel left, right;
    int32_t curveCount = kMaxCurvePoints;
    std::array<float, kMaxCurvePoints> curve{};
    std::array<int32_t, 6> markers{};
};

} // namespace Vantor::Q6Z
