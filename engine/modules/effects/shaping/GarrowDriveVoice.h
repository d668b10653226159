#pragma once
// Dvk::Fx::GarrowDriveEffect::Voice<Stage>: the drive of one note (or the shared one), its curve
// run through an oversampling stage (OversampleNone, Oversample2X, Oversample4X, Oversample8X
// over the stereo pair). "Dry/Wet" and "Drive" are read once per block; below the threshold the
// block is left untouched. The dry signal of the mix is delayed as the stage delays the curve
// (OversampleDryDelay: 3, 4.5 or 5.25 samples), where the plain mix takes the current input: the
// late wet signal and an undelayed dry one add out of step, so a part-wet mix is a comb filter
// whose notches lie at a frequency that moves with the rate (rate / 10.5 for the eight-times
// stage: 4.2 kHz at 44.1 kHz, 9.1 kHz at 96 kHz), and the same preset sounds otherwise at
// every rate. Fully dry, the output is the input, as late as the wet signal would be. A reset
// (start, rate change, transport clear) clears the stage and that delay. The oversampling stages run in their block form (OversampleBlock: chunks of 64 frames
// per channel, bit for bit the per-sample stage), the right channel taking the left one's values
// where both are fed the same samples from the same chain state (bits compared).
//
// Threading: audio thread (render, reset); built on the main thread by the voice manager.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "dsp/core/kernels/OversampleBlock.h"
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
        left.reset();
        right.reset();
        dryDelay.reset();
    }

    int32_t getNumChannels() const noexcept override { return 2; }
    void updateVoice() noexcept override {
        stage.reset();
        left.reset();
        right.reset();
        dryDelay.reset();
    }

    bool render(float** inputs, float** outputs, int32_t offset, int32_t frames) noexcept ZORV_NONBLOCKING override {
        const int32_t values = getNumModulationValues();
        const float w = values > kDryWetParameter ? getModulationValue(kDryWetParameter) : 0.0f;
        const float b = values > kDrive ? driveFactor(getModulationValue(kDrive)) : 1.0f;
        if (!shapes(b) || frames <= 0)
            return true;
        const float* inL = inputs[0] + offset;
        const float* inR = inputs[1] + offset;
        float* outL = outputs[0] + offset;
        float* outR = outputs[1] + offset;
        if constexpr (kLevels == 0) {
            const Halvern::Dsp::StereoFloat c(compensation(b));
            const Halvern::Dsp::StereoFloat drive(b);
            const auto curve = [c, drive](Halvern::Dsp::StereoFloat x) noexcept {
                return c * Halvern::Dsp::xpanderP(drive * x);
            };
            for (int32_t i = 0; i < frames; ++i) {
                const Halvern::Dsp::StereoFloat x = Halvern::Dsp::stereoFloat(inL[i], inR[i]);
                const Halvern::Dsp::StereoFloat s = stage.process(curve, x);
                const Halvern::Dsp::StereoFloat dry = dryDelay.process(x);
                outL[i] = dry[0] + (s[0] - dry[0]) * w;
                outR[i] = dry[1] + (s[1] - dry[1]) * w;
            }
        } else {
            renderOversampled(inL, inR, outL, outR, frames, compensation(b), b, w);
        }
        return true;
    }

    static constexpr int kLevels = Halvern::Dsp::OversampleStageLevels<Stage>::kLevels;
    using Block = Halvern::Dsp::OversampleBlock<kLevels == 0 ? 1 : kLevels>;

    Stage stage; // the pass-through stage (kLevels 0)
    typename Block::State left;
    typename Block::State right;
    Halvern::Dsp::OversampleDryDelay<Halvern::Dsp::StereoFloat, Stage> dryDelay;

private:
    // The stage over chunks of Block::kMaxFrames frames: the curve c P(drive u) on every
    // sub-sample of each channel, mixed with the late dry signal by w.
    void renderOversampled(const float* inL, const float* inR, float* outL, float* outR, int32_t frames, float c,
                           float drive, float w) noexcept {
        constexpr int32_t kChunk = Block::kMaxFrames;
        typename Block::Scratch scratch;
        float sL[kChunk], sR[kChunk];
        const auto shape = [&scratch, c, drive](typename Block::State& state, const float* x, float* y,
                                                int32_t n) noexcept {
            float* sub = Block::up(state, scratch, x, n);
            for (int32_t j = 0; j < (n << kLevels); ++j)
                sub[j] = c * Halvern::Dsp::xpanderP(drive * sub[j]);
            Block::down(state, scratch, y, n);
        };
        for (int32_t start = 0; start < frames; start += kChunk) {
            const int32_t n = std::min(kChunk, frames - start);
            const typename Block::State leftBefore = left;
            shape(left, inL + start, sL, n);
            const bool same = std::memcmp(&right, &leftBefore, sizeof leftBefore) == 0 &&
                              std::memcmp(inL + start, inR + start, sizeof(float) * static_cast<size_t>(n)) == 0;
            if (same) {
                right = left;
                std::memcpy(sR, sL, sizeof(float) * static_cast<size_t>(n));
            } else {
                shape(right, inR + start, sR, n);
            }
            for (int32_t i = 0; i < n; ++i) {
                const Halvern::Dsp::StereoFloat dry =
                    dryDelay.process(Halvern::Dsp::stereoFloat(inL[start + i], inR[start + i]));
                outL[start + i] = dry[0] + (sL[i] - dry[0]) * w;
                outR[start + i] = dry[1] + (sR[i] - dry[1]) * w;
            }
        }
    }
};

} // namespace Dvk::Fx
