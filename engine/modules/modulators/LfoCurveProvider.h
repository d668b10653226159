#pragma once
// Dvk::Mod::LfoCurveProvider: the extended LFO's curve display. It runs a kernel of its own
// (never a voice's) one step per sample across its width: one cycle of the selected shape, or
// "randomCycles" cycles of the random shapes, drawn as 2 x (Min + (Max - Min) x value) - 1 in
// -1 .. 1 with the module's current values. Samples come in call order (the index is not
// used). Its random values come from a private generator that `beginRead` reseeds with
// 568731 (and the hook puts the kernel's phase and random values back to their start), so
// every pass that begins with the hook draws the same random curve.
//
// Threading: created, updated and read on the main thread; reads the module's parameter
// values and settings without a lock and touches no voice.

#include <cstdint>

#include "dsp/core/kernels/ExtendedLfo.h"
#include "dsp/core/kernels/LcgRandom.h"
#include "framework/core/SampleProvider.h"

namespace Dvk::Mod {

class DvkLFOExt;

class LfoCurveProvider : public Halvern::SampleProvider {
public:
    LfoCurveProvider(DvkLFOExt& module, int32_t width, int32_t cycles);

    uint64_t getLength() override;
    float getSample(uint64_t index) override;
    // Shape, rate factor, cycles, increment and curve from the module.
    void update() override;
    // Reseeds the generator and draws the wrap values afresh.
    void beginRead() override;

private:
    DvkLFOExt& module;
    Halvern::Dsp::ExtendedLfo<float> lfo;
    int32_t width;
    float ratio;
    Halvern::Dsp::LcgRandom random;
};

} // namespace Dvk::Mod
