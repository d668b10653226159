#pragma once
// Vantor::Q6Z::ParametricEQ: a stereo eight-section equaliser. A low cut and a high cut of 6 to
// 24 dB per octave, a low and a high band that are each a shelf or a bell, two bell mid bands
// and an output gain. Every change crossfades over about 20 ms (EqBand, SmoothedGain). It also
// answers a response curve (properties 26, 27), output meters ('omtl', 'omtr') and an in-place
// three-band mode for owners that hand it the signal in the output buffers (property 1089).
//
// The gain and Q rows of the low and high band (4, 5, 17, 18) carry the shelf or bell range
// their band type selects, and row 8 carries the low-mid frequency range that the three-band
// mode widens; all five are rows of this instance, so one instance never changes what another
// instance's knobs mean.
//
// Display copy (property 28): inside a library patch the first request makes a second equaliser
// on the same stream, without a parent, which takes every later parameter change and answers
// the curve; with any other owner the request is answered like the left meter ('omtl').
//
// Threading: process and setParameter on the audio thread; prepare while not processing. The
// property queries run on whichever thread the owner drives the effect from (never concurrently
// with process); the engine's wrapper sends none. The first display-curve request inside a patch
// allocates the copy.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/helpers/EqBand.h"

namespace Vantor::Q6Z {

class ParametricEQ : public Q6Effect {
public:
    enum Parameter {
        kLowCutFreq, kLowCutType, kLowCutIn,
        kLowFreq, kLowGain, kLowQ, kLowType, kLowIn,
        kLowMidFreq, kLowMidGain, kLowMidQ, kLowMidIn,
        kHighMidFreq, kHighMidGain, kHighMidQ, kHighMidIn,
        kHighFreq, kHighGain, kHighQ, kHighType, kHighIn,
        kHighCutFreq, kHighCutType, kHighCutIn,
        kOutput,
        kNumParameters
    };
    // The sections in processing order.
    enum Section { kLowCut1, kLowCut2, kLowBand, kLowMidBand, kHighMidBand, kHighBand, kHighCut1, kHighCut2, kNumSections };
    static constexpr int kMaxCurvePoints = 512;
    static constexpr uint64_t kCurveCountProperty = 26;
    static constexpr uint64_t kCurveProperty = 27;
    static constexpr uint64_t kDisplayCurveProperty = 28;
    static constexpr uint64_t kThreeBandModeProperty = 1089;

    ParametricEQ(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~ParametricEQ() override;

    bool setProperty(uint64_t id, const void* data, int64_t size) override;
    const void* getProperty(uint64_t id, int64_t& size) override;
    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;
    bool isDependentParameter(int64_t index) const noexcept override;
    const xrParameterEntry* getParameterInfo(int64_t index) const noexcept override;

    // The shared table of rows (the rows 4, 5, 8, 17 and 18 an instance shows are its own).
    static const xrParameterEntry* parameterTable() noexcept;

    const EqBand& section(int index) const noexcept { return sections[static_cast<size_t>(index)]; }
    const SmoothedGain& outputStage() const noexcept { return output; }
    bool isThreeBandMode() const noexcept { return threeBandMode; }
    int32_t curvePointCount() const noexcept { return curveCount; }
    // The display copy, null until a display-curve request inside a library patch made it.
    const ParametricEQ* displayCopy() const noexcept { return display.get(); }

private:
    void applyParameter(int64_t index) noexcept;
    void applyCut(bool low) noexcept;
    void applyShelfOrBell(bool low) noexcept;
    void applyMid(bool low) noexcept;
    // Fraction of the Nyquist frequency of row `index`'s plain value in hertz.
    float frequencyOf(int64_t index) const noexcept;
    float plainOf(int64_t index) const noexcept;
    bool allIdle(std::initializer_list<int> which) const noexcept;
    void computeCurve() noexcept;
    const float* meter(float& peak, float& last) noexcept;
    // The display copy, made on the first request when the owner is a library patch.
    ParametricEQ* displayCopyForCurve();

    bool threeBandMode = false;
    // This instance's rows 4, 5, 8, 17 and 18.
    xrParameterEntry lowGainRow{}, lowQRow{}, lowMidFreqRow{}, highGainRow{}, highQRow{};
    SmoothedGain output;
    std::array<EqBand, kNumSections> sections{};
    int32_t curveCount = kMaxCurvePoints;
    std::array<float, kMaxCurvePoints> curve{};
    std::array<float, kMaxCurvePoints> curveFrequencies{};
    std::array<float, kMaxCurvePoints> curveMagnitudes{};
    float meterReading = 0.0f;
    float peakLeft = 0.0f, peakRight = 0.0f;
    float lastPeakLeft = 0.0f, lastPeakRight = 0.0f;
    bool meterEnabled = false;
    std::unique_ptr<ParametricEQ> display;
};

} // namespace Vantor::Q6Z
