#pragma once
// Vantor::Q6Z::ProfiledDistortion: a stereo distortion of three tube stages in series (TubeStage),
// an input band split, shelving equalisers around the third stage and an output smoother. Nine
// models ("Amp Classic" .. "Digital") are profiles of 53 internal values (rows 8..60) that set the
// stages and filters; the user sets depth, vary, model, mix, input band, smoothing and a depth
// offset. A model change fades to dry over 200 ms, passes the input for the rest of that block and
// two more, loads the profile and fades back over 200 ms. Inside the input band the wet signal
// replaces the input by the mix; outside it the input passes dry.
//
// Row 71 ("DistWriteAction") is stored only: this build writes no model dump (file I/O has no
// place in setParameter, which runs on the audio thread).
//
// Implementation files: ProfiledDistortion.cpp (parameters, prepare, control tick),
// ProfiledDistortionProcess.cpp (the block), ProfiledDistortionTable.cpp (rows and profiles).
//
// Threading: construction and prepare with a new stream run while the effect is not processing;
// process, setParameter and prepare without a stream (or with an unchanged one) run on the audio
// thread and allocate nothing.

#include <array>
#include <cstdint>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/helpers/SmoothedBiquad.h"
#include "dsp/effects/eq_tone_distortion/TubeStage.h"

namespace Vantor::Q6Z {

class ProfiledDistortion : public Q6Effect {
public:
    using TubeStage = Vantor::Q6Z::TubeStage;

    enum Parameter {
        kDepth,
        kVary,
        kModel,
        kMix,
        kSplitHP,
        kSplitLP,
        kSmooth,
        kNumEntries,
        kDepthOffset = kNumEntries,
        kTube1On,
        kTube2On = 17,
        kTube3On = 26,
        kTube3Drive = 27,
        kTube3Soft = 28,
        kTube3Mode = 46,
        kFirstProfileRow = 8,
        kLastProfileRow = 60,
        kOversample = 61,
        kWriteAction = 71,
        kNumValues = 72
    };
    enum Model { kAmpClassic, kAmpHeavy, kTubes, kTransformer, kVinyl, kSpeaker, kDiodes, kSynth, kDigital, kNumModels };
    static constexpr int kProfileSize = kLastProfileRow - kFirstProfileRow + 1;
    // Model switching: running, fading out, muted, profile loaded, fading in.
    enum SwitchState { kRunning, kFadingOut, kMuted, kLoaded, kFadingIn };

    ProfiledDistortion(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~ProfiledDistortion() override;

    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;

    // The normalised values of rows 8..60 of a model.
    static const std::array<float, kProfileSize>& profile(int model) noexcept;

    // One sample of one channel through a stage's shape, with this effect's per-sample values.
    float shapeSample(const TubeStage& stage, TubeChannelState& state, int channel, float x) const noexcept;
    // Stage 3 on both channels in place, oversampled when active.
    void runStage3(float& left, float& right) noexcept;

    int getCurrentModel() const noexcept { return currentModel; }
    int getSwitchState() const noexcept { return switchState; }
    float getFadeGain() const noexcept { return fadeGain; }
    float getSampleDrive() const noexcept { return sampleDrive; }
    float getControlDrive() const noexcept { return controlDrive; }
    float getHighPassBlend() const noexcept { return blend; }
    bool isOversampling() const noexcept { return oversampling; }
    const TubeStage& getStage(int index) const noexcept { return stages[static_cast<std::size_t>(index)]; }

private:
    static const xrParameterEntry* parameterRows();
    void loadProfile(int model) noexcept;
    void applyStageRow(int64_t row, float v) noexcept;
    void applyFilterRow(int64_t row, float v) noexcept;
    void designLowShelves(bool reset) noexcept;
    void designHighShelves(bool reset) noexcept;
    void designOutputLowPass(TubeStage& stage, bool reset) noexcept;
    void computeGains() noexcept;
    void controlTick() noexcept;
    void varyTick() noexcept;
    void startBlock(uint64_t* status, int frames, bool& skip) noexcept;
    void skipBlock() noexcept;
    float rate() const noexcept { return sampleRate > 0.0f ? sampleRate : 44100.0f; }
    float plainOf(int64_t row, float v) const noexcept;
    // The DC blocker after a stage: d += (y − d) × kDC; y − d.
    float dcBlock(float x, float& state) const noexcept {
        state += (x - state) * dcCoefficient;
        return x - state;
    }

    std::array<TubeStage, 3> stages;
    std::array<std::array<TubeChannelState, 2>, 3> channelStates{};
    std::array<std::array<float, 2>, 3> dcStates{};

    // Stage 3 extras.
    bool sineStereo = false;
    float envelope[2] = {1e-8f, 1e-8f};
    float envelopeCoefficient[2] = {0.0f, 0.0f};
    SmoothedBiquad diodesHighPass;
    float diodesPreSmooth[2] = {0.0f, 0.0f};
    float diodesPreCoefficient = 0.0f;
    float diodesPostState[2] = {0.0f, 0.0f};
    float diodesLowState[2] = {0.0f, 0.0f};
    float diodesPostCoefficient = 0.0f;
    float diodesLowCoefficient = 0.0f;

    // Input band split.
    SmoothedBiquad inputHighPass, inputLowPass;
    float highPassTarget = 30.0f, highPassFrequency = 30.0f;
    float lowPassTarget = 20000.0f, lowPassFrequency = 20000.0f;
    float blendTarget = 1.0f, blend = 1.0f;

    // Shelves around stage 3: frequency, gain (dB for the low shelves, amplitude for the high), Q.
    SmoothedBiquad preLowShelf, preHighShelf, postHighShelf, postLowShelf;
    float preLow[3] = {447.2f, 0.0f, 0.5f}, postLow[3] = {2000.0f, 0.0f, 0.27f};
    float preHigh[3] = {10000.0f, 1.0f, 0.27f}, postHigh[3] = {10000.0f, 1.0f, 0.27f};
    bool highShelvesDirty = false, lowShelvesDirty = false;
    float linkValue = 0.0f, linkFactor = 1.0f;

    // Drive chain.
    float driveTarget = 0.0f, depthOffset = 1.0f, varyAmount = 0.0f, varyFactor = 1.0f, variedTarget = 0.0f;
    float controlDrive = 0.0f, sampleDrive = 0.0f, blockDrive = 0.0f;
    bool gainsDirty = false, kneesDirty = false;

    // Coefficients and one-pole states.
    float dcCoefficient = 0.0f, leak = 1.0f, splitCoefficient = 0.0f;
    float addLowPassCoefficient = 0.0f, addLowPassGain = 0.0f, addLowPass[2] = {0.0f, 0.0f};
    float outputGain = 1.0f, smootherTarget = 1.0f, smoother = 1.0f, outSmooth[2] = {0.0f, 0.0f};
    float mix = 1.0f, outputLowPassQ = 0.7f;

    // Oversampling.
    bool oversampleRequest = true, modelAllowsOversampling = true, oversampling = true;
    float previousInput[2] = {0.0f, 0.0f};

    // Model switching.
    int requestedModel = 0, currentModel = 0, switchState = kRunning, blockCountdown = 0;
    float fadeStep = 0.0f, fadeGain = 1.0f;

    // Control timing.
    int controlPeriod = 32, controlCountdown = 1, varyCountdown = 1;
    float controlCoefficient = 0.0f, gainSmoothing = 0.0f, rampFactor = 0.0f;
};

} // namespace Vantor::Q6Z
