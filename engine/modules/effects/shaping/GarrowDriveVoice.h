#pragma once
// Dvk::Fx::GarrowDriveEffect::Voice<Stage>: the drive of one note (or the shared one), its curve
// run through an oversampling stage (OversampleNone, Oversample2X, Oversample4X, Oversample8X
// over the stereo pair). "Dry/Wet" and "Drive" are read once per block; below the threshold the
// block is left untouched. The dry signal of the mix is delayed as the stage delays the curve
// (OversampleDryDelay). A reset (start, rate change, transport clear) clears the stage and that
// delay.
//
// Threading: audio thread (render, reset); built on the main thread by the voice manager.

#include <cstdint>

#include "dsp/core/kernels/OversampleDryDelay.h"
#include "dsp/core/kernels/Oversampling.h"
#include "dsp/core/kernels/XPanderSaturators.h"
#include "engine/model/DvkPluginVoice.h"
#include "engine/modules/effects/shaping/GarrowDriveEffect.h"
#include "framework/core/Realtime.h"

namespace Dvk::Fx {

template <class Stage>
class GarrowDriveEffect::Voice : public DvkPlugin::DvkVoice {
public:
    explicit Voice(GarrowDriveEffect* owner) : DvkVoice(owner) {
        stage.reset();
        dryDelay.reset();
    }

    int32_t getNumChannels() const noexcept override { return 2; }
    void updateVoice() noexcept override {
        stage.reset();
        dryDelay.reset();
    }

    bool render(float** inputs, float** outputs, int32_t offset, int32_t frames) noexcept ZORV_NONBLOCKING override {
        const int32_t values = getNumModulationValues();
        const float w = values > kDryWetParameter ? getModulationValue(kDryWetParameter) : 0.0f;
        const float b = values > kDrive ? driveFactor(getModulationValue(kDrive)) : 1.0f;
        if (!shapes(b) || frames <= 0)
            return true;
        const Halvern::Dsp::StereoFloat c(compensation(b));
        const Halvern::Dsp::StereoFloat drive(b);
        const auto curve = [c, drive](Halvern::Dsp::StereoFloat x) noexcept {
            return c * Halvern::Dsp::xpanderP(drive * x);
        };
        const float* inL = inputs[0] + offset;
        const float* inR = inputs[1] + offset;
        float* outL = outputs[0] + offset;
        float* outR = outputs[1] + offset;
        for (int32_t i = 0; i < frames; ++i) {
            const Halvern::Dsp::StereoFloat x = Halvern::Dsp::stereoFloat(inL[i], inR[i]);
            const Halvern::Dsp::StereoFloat s = stage.process(curve, x);
            const Halvern::Dsp::StereoFloat dry = dryDelay.process(x);
            outL[i] = dry[0] + (s[0] - dry[0]) * w;
            outR[i] = dry[1] + (s[1] - dry[1]) * w;
        }
        return true;
    }

    Stage stage;
    Halvern::Dsp::OversampleDryDelay<Halvern::Dsp::StereoFloat, Stage> dryDelay;
};

} // namespace Dvk::Fx
