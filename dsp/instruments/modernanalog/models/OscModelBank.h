#pragma once
// Vantor::Q6Z::ModernAnalog::OscModelBank: the eleven oscillator models behind ModernAnalogV2's waveforms 9..19
// ("Waveshaper", "3 OP FM", "Formant", "Poly-Saw", "Poly-Square", "Physical", "Electric",
// "Feedback", "Additive", "Organ", "Tuned Noise"), model = waveform − 9. It is the generator the
// voice's BlepOscillator calls for those waveforms: `select` at a note start initialises one
// model's record, `update` passes the six model parameters and the key frequency, `render`
// produces one sample (and, for the four stereo models, the extra pair).
//
// A bank starts on model 0, so a select of an unknown model (which initialises nothing and
// keeps the previous routine) never leaves it without one.
//
// Threading: owned by one voice and used on its rendering thread; nothing allocates.

#include "dsp/parts/mod/BlepOscillator.h"
#include "dsp/instruments/modernanalog/models/AdditiveOrganModels.h"
#include "dsp/instruments/modernanalog/models/FeedbackElectricModels.h"
#include "dsp/instruments/modernanalog/models/FmFormantModels.h"
#include "dsp/instruments/modernanalog/models/PolyOscModel.h"
#include "dsp/instruments/modernanalog/models/StringModel.h"
#include "dsp/instruments/modernanalog/models/TunedNoiseModel.h"
#include "dsp/instruments/modernanalog/models/WaveshaperModel.h"

namespace Vantor::Q6Z::ModernAnalog {

class OscModelBank final : public BlepOscillatorGenerator {
public:
    enum Model {
        kWaveshaper,
        kFm,
        kFormant,
        kPolySaw,
        kPolySquare,
        kPhysical,
        kElectric,
        kFeedback,
        kAdditive,
        kOrgan,
        kTunedNoise,
        kModelCount
    };

    OscModelBank() noexcept;

    // `sampleRate` is the rate `render` will be called at.
    void select(int model, float sampleRate, float startPhase) noexcept;
    void update(bool reset, const float* p, float keyFrequency) noexcept;
    float render(float frequencyHz, float& extraLeft, float& extraRight) noexcept;

    int selectedModel() const noexcept { return selected; }
    // The model whose routine `render` runs.
    int renderingModel() const noexcept { return routine; }

    // BlepOscillatorGenerator.
    void setup(int kind, float oversampledRate, float startPhase) noexcept override;
    void update(bool firstSample, float p1, float p2, float p3, float p4, float p5, float p6,
                float keyFrequency) noexcept override;
    float next(float frequency, float& side1, float& side2) noexcept override;
    float getPhase() const noexcept override { return phase; }
    void setPhase(float p) noexcept override { phase = p; }

    WaveshaperModel waveshaper;
    FmModel fm;
    FormantModel formant;
    PolyOscModel poly;
    StringModel string;
    ElectricModel electric;
    FeedbackModel feedback;
    AdditiveModel additive;
    OrganModel organ;
    TunedNoiseModel tunedNoise;

private:
    int selected = 0;
    int routine = 0;
    float phase = 0.0f;
};

} // namespace Vantor::Q6Z::ModernAnalog
