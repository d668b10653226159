#pragma once
// Vantor::Q6Z parameter rows and types of the analogue polysynth: its two own types (the warped
// exponential time and the waveform position), the 74 default rows an instance copies, and the
// alternative types its dependent rows switch to.
//
// Threading: the types and default rows are immutable after static initialisation and readable
// from any thread.

#include "dsp/core/base/Q6ParameterTypeExp.h"
#include "dsp/instruments/analoguepoly/AnaloguePoly.h"

namespace Vantor::Q6Z::AnaloguePoly {

// An exponential time (0.001 to 100 s, SI-prefixed text) whose position is warped:
// plain(x) = exp-type plain at ((2x - 1)|2x - 1| + 1) / 2. The texts are the exponential type's,
// which read the plain value through normalisedToPlain and so see the warp once.
class AnaloguePoly::xrParameterTypeWarpedExp : public xrParameterTypeExp {
public:
    xrParameterTypeWarpedExp() noexcept;
    float normalisedToPlain(float x) const noexcept override;
    float textToNormalised(const char* text, float current) const override;
};

// Waveform position 0..1: the label shape, through saw and square to an ever narrower pulse.
class AnaloguePoly::xrParameterTypePlenoxWave : public xrParameterTypeFloat {
public:
    explicit xrParameterTypePlenoxWave(const char* label) noexcept;
    void valueText(char* buffer, std::size_t size, float x) const override;

private:
    const char* label;
};

// The 74 rows with their default types.
const xrParameterEntry* analoguePolyDefaultRows() noexcept;

// The types the dependent rows switch between.
struct AnaloguePolyRowTypes {
    const xrParameterType* fourVoices;
    const xrParameterType* tenVoices;
    const xrParameterType* fineSemitones; // +-12, square law
    const xrParameterType* wideSemitones; // +-70, linear
    const xrParameterType* lfoHertz;      // 0.01 to 20 Hz, square law
    const xrParameterType* syncDivisions;
    const xrParameterType* percent;
    const xrParameterType* biPercent;
};
const AnaloguePolyRowTypes& analoguePolyRowTypes() noexcept;

} // namespace Vantor::Q6Z::AnaloguePoly
