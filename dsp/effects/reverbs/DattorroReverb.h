#pragma once
// The two plate reverbs on the shared PlateTank:
//  - Vantor::Q6Z::DattorroReverb adds an octave-up shifter with its own feedback, working once on
//    the input ("Once") or inside the tank at the right half's input ("Infinite"); its output
//    scale is 1, or 0.25 after the property 'gain'; width cross factor 1 − 2w.
//  - Vantor::Q6Z::DattorroReverbSimplified has no shifter and no octave rows; fixed output scale
//    0.25; width cross factor 1 − w.
//
// Threading: as Q6Effect: prepare (which sizes every line) while not processing; setParameter,
// setProperty and process on the processing thread, allocation-free.

#include <cstdint>

#include "dsp/effects/reverbs/OctaveShifter.h"
#include "dsp/effects/reverbs/PlateEffect.h"

namespace Vantor::Q6Z {

class DattorroReverb : public PlateEffect {
public:
    enum Parameter {
        kPreDelay,
        kPreLowCut,
        kPreHighCut,
        kDiffusion,
        kDecay,
        kDampingLowCut,
        kDampingHighCut,
        kOctaveMix,
        kOctaveMode,
        kOctaveFeedback,
        kModulationSpeed,
        kModulationAmount,
        kStereoWidth,
        kMix,
        kNumParameters
    };

    DattorroReverb(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~DattorroReverb() override;

    bool setProperty(uint64_t id, const void* data, int64_t size) override;
    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;

    float outputScale() const noexcept { return scale; }
    const OctaveShifter& octaveShifter() const noexcept { return shifter; }
    OctaveShifter& octaveShifter() noexcept { return shifter; }

private:
    float scale = 1.0f;
    OctaveShifter shifter;
};

class DattorroReverbSimplified : public PlateEffect {
public:
    enum Parameter {
        kPreDelay,
        kPreLowCut,
        kPreHighCut,
        kDiffusion,
        kDecay,
        kDampingLowCut,
        kDampingHighCut,
        kModulationSpeed,
        kModulationAmount,
        kStereoWidth,
        kMix,
        kNumParameters
    };

    DattorroReverbSimplified(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~DattorroReverbSimplified() override;

    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
};

} // namespace Vantor::Q6Z
