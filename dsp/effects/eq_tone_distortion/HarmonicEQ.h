#pragma once
// Vantor::Q6Z::HarmonicEQ: follows the pitch of its input (the left channel, decimated to about
// 7.2 kHz, through the autocorrelation PitchTracker) and applies an effect tuned to a multiple
// of it: a feed-forward comb whose delay is the period over the multiple, or a ring modulation
// at the multiple. The detected period glides with an adjustable smoothing. The modes EQ,
// Lowpass, Bandpass and Highpass pass the signal unchanged while the pitch is tracked (they have
// no processing of their own), and the decimation takes the raw left sample with no low-pass.
//
// Threading: process and setParameter on the audio thread; prepare (which sizes the histories and
// the tracker) while not processing.

#include <cstdint>
#include <vector>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/helpers/DecimatedPeriodDetector.h"

namespace Vantor::Q6Z {

class HarmonicEQ : public Q6Effect {
public:
    enum Parameter { kMode, kSmoothing, kHarmonic, kGain, kNumParameters };
    enum Mode { kEq, kLowpass, kBandpass, kHighpass, kComb, kRingMod };
    static constexpr int kWindow = DecimatedPeriodDetector::kWindow;
    static constexpr int kMinimumInterval = DecimatedPeriodDetector::kMinimumInterval;

    HarmonicEQ(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~HarmonicEQ() override;

    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;

    int decimation() const noexcept { return detector.decimation(); }
    int historyLength() const noexcept { return detector.historyLength(); }
    float period() const noexcept { return periodNow; }
    float targetPeriod() const noexcept { return periodTarget; }
    float glideCoefficient() const noexcept { return glide; }

private:
    void takeDetection() noexcept;

    std::vector<float> comb;    // interleaved frames, the last one a guard copy of frame 0
    int combLength = 0;         // floats, 2 per frame, guard excluded
    int combWrite = 0;
    DecimatedPeriodDetector detector;
    float periodTarget = 0.0f, frequencyTarget = 0.0f;
    float periodNow = 0.0f, frequencyNow = 0.0f;
    bool firstDetection = true;
    int mode = kEq;
    float glide = 1.0f;
    float harmonic = 1.0f;
    float gain = 0.5f;
    float phase = 0.0f;
};

} // namespace Vantor::Q6Z
