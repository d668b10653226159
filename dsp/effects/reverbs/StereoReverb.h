#pragma once
// Vantor::Q6Z::StereoReverb: a room reverb. Input low cut (a resonant filter in its high-pass
// mode) and input width, pre-delay and early reflections of fifteen room types, the late-reverb
// tank with three-band decay, the ER/tail balance, a first-order high cut, output width and the
// dry/wet mix.
//
// Room size, density, pre-delay, reverb delay, ER type and ER length reach the tank and the
// reflections through their deferred fade cycles (about 20 ms out, switch, 20 ms in); decays,
// crossovers, ambience and the gains act at once (the gains over per-block ramps).
//
// The wet path runs at every Mix, 0 included: the room keeps listening, so raising Mix brings in
// the reverb of what has just been played, gliding in with the wet gain.
//
// The four scratch buffers hold one stream block (+ 1): a call is rendered into them from index
// 0 whatever its sample offset, while inputs and outputs are read and written from the offset. A
// call longer than the prepared block writes zeros.
//
// Properties answered: 19 (clear everything at the next process), "PTCC" (the Mix default of the
// shared table becomes 1 and Mix is set to 1), "Q6zz" (limits the tank's decays without changing
// the stored values).
//
// Threading: prepare (which sizes the buffers) and the "PTCC" property (which writes the table
// that every instance shares; it must not run while another instance is constructed) run while
// the effect is not processing; process and setParameter run on the audio thread and allocate
// nothing; the reset property may come from any thread (an atomic request).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/helpers/EarlyReflections.h"
#include "dsp/core/helpers/ResonantFilter.h"
#include "dsp/core/helpers/ReverbControls.h"
#include "dsp/effects/reverbs/ReverbTank.h"

namespace Vantor::Q6Z {

class StereoReverb : public Q6Effect {
public:
    enum Parameter {
        kLowCut,
        kPreDelay,
        kERGain,
        kRoomSize,
        kTime,
        kTimeHigh,
        kFreqHigh,
        kHighCut,
        kMix,
        kInWidth,
        kERType,
        kERSpread,
        kReverbDelay,
        kDensity,
        kAmbience,
        kTimeLow,
        kFreqLow,
        kOutWidth,
        kNumParameters
    };
    static constexpr uint64_t kResetProperty = 19;

    // The decay time's type and the width matrix (core/helpers/ReverbControls.h), under the names
    // this reverb has always given them.
    using xrParameterTypeW2RevT = xrParameterTypeReverbTime;
    using WidthGains = ReverbWidthGains;
    static WidthGains widthGains(float x) noexcept { return reverbWidthGains(x); }

    StereoReverb(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~StereoReverb() override;

    bool setProperty(uint64_t id, const void* data, int64_t size) override;
    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;
    // The loops along time eight frames a vector (the processor's choice; false: four), the
    // reflections' and the tank's with them, for tests that hold the two forms side by side.
    void setWideLoops(bool on) noexcept;

    // ---- state, for tests ---------------------------------------------------------------------
    const ReverbTank& getTank() const noexcept { return tank; }
    const EarlyReflections& getReflections() const noexcept { return reflections; }
    const ResonantFilter& getLowCutFilter() const noexcept { return lowCutFilter; }
    float getLowCutTarget() const noexcept { return lowCutTarget; }
    float getLowCutSmoothed() const noexcept { return lowCutSmoothed; }
    WidthGains getInputWidth() const noexcept { return inputWidth; }
    WidthGains getOutputWidth() const noexcept { return outputWidth; }
    float getHighCutCoefficient() const noexcept { return highCutC; }
    float getERGain() const noexcept { return er.value; }
    float getTailGain() const noexcept { return tail.value; }
    float getDryGain() const noexcept { return dry.value; }
    float getWetGain() const noexcept { return wet.value; }
    int getScratchCapacity() const noexcept { return capacity; }

private:
    struct Ramp {
        float target = 0.0f;
        float value = 0.0f;
        // The per-sample step of this block; a step below 1e-6 snaps the value to its target.
        float blockStep(float coefficient) noexcept {
            const float step = (target - value) * coefficient;
            if (step > -1e-6f && step < 1e-6f) {
                value = target;
                return 0.0f;
            }
            return step;
        }
    };

    void render(float** inputs, float** outputs, int frames, int offset) noexcept;
    // The low cut and the input width over the block, the cutoff's glide included.
    void lowCut(const float* inL, const float* inR, float* s1, float* s2, int frames) noexcept;
    // One frame of the cutoff's countdown: true where the smoothed cutoff moved (every
    // updateInterval frames).
    bool cutoffStep() noexcept;
    // The low cut in another mode than 6 (at its present coefficients) and the input width over n
    // samples.
    void lowCutRun(const float* inL, const float* inR, float* s1, float* s2, int n) noexcept;
    // The wet path out of the scratch buffers while no gain glides.
    void wetSteady(const float* inL, const float* inR, float* outL, float* outR, int frames) noexcept;
    // The ER / tail balance into S1 / S2 (the gains' glides).
    void balance(float* s1, float* s2, const float* s3, const float* s4, int frames, float erStep,
                 float tailStep) noexcept;
    // The high cut over n samples of the wet pair, in place.
    void highCutRun(float* wetL, float* wetR, int n) noexcept;
    // The output width and the dry/wet mix (the gains' glides) over n frames.
    void mixOut(const float* inL, const float* inR, const float* wetL, const float* wetR, float* outL, float* outR,
                int n, float dryStep, float wetStep) noexcept;
    void clearAll() noexcept;
    float plain(int64_t index) const noexcept;

    EarlyReflections reflections;
    ReverbTank tank;
    ResonantFilter lowCutFilter;
    float lowCutTarget = 0.0f;
    float lowCutSmoothed = 0.0f;
    // The cutoff the low cut's high-pass coefficients were last set for (NaN: none since
    // prepare).
    float lowCutApplied = std::numeric_limits<float>::quiet_NaN();
    int32_t updateCountdown = 1;
    int32_t updateInterval = 44;
    WidthGains inputWidth{0.87162f, 0.00134f};
    WidthGains outputWidth{0.87162f, 0.00134f};
    Ramp er;
    Ramp tail;
    Ramp dry;
    Ramp wet;
    float highCutC = 0.0f;
    float highCutGain = 0.0f;
    float highCutPrevious[2] = {0.0f, 0.0f};
    float highCutOut[2] = {0.0f, 0.0f};
    std::vector<float> scratch[4];
    int capacity = 0;
    bool wide = false;
    std::atomic<bool> resetRequested{false};
};

} // namespace Vantor::Q6Z
