#pragma once
// Vantor::Q6Z::ModReverb: the simplified plate (PlateTank, output scale 0.25, width cross factor
// 1 − w) with a granular pitch section in place of the octave shifter: GrainShifter A on the
// pre-delayed input (always running) and GrainShifter B at the right half's input ("Infinite"
// mode only), both set alike by the grain rows.
//
// Threading: as Q6Effect: prepare (which sizes every line and ring) while not processing;
// setParameter and process on the processing thread, allocation-free. Grain starts draw from the
// processing thread's fastRandomUnipolar generator.

#include <cstdint>

#include "dsp/core/base/Q6ParameterType.h"
#include "dsp/effects/reverbs/GrainShifter.h"
#include "dsp/effects/reverbs/PlateEffect.h"

namespace Vantor::Q6Z {

// 0..100 shown as the base and granular shares, "075/025" at 0.25.
class xrParameterTypeOctavesMix : public xrParameterTypeFloat {
public:
    xrParameterTypeOctavesMix() noexcept;
    ~xrParameterTypeOctavesMix() override;
    void valueText(char* buffer, std::size_t size, float x) const override;
};

class ModReverb : public PlateEffect {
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
        kGrainLength,
        kGrainPitch,
        kGrainShape,
        kGrainSkew,
        kNumParameters
    };

    ModReverb(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~ModReverb() override;

    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;

    const GrainShifter& shifterA() const noexcept { return inputShifter; }
    const GrainShifter& shifterB() const noexcept { return tankShifter; }

private:
    GrainShifter inputShifter, tankShifter;
};

} // namespace Vantor::Q6Z
