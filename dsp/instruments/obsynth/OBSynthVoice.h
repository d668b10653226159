#pragma once
// Vantor::Q6Z::OBSynth::OBSynthVoice: one sounding copy of an OBSynth note (a unison group holds one to
// eight). Two oscillators, the sub oscillator and noise (OBSynthOscillatorBank), the morphing
// dual state-variable filter (OBSynthFilter), three envelopes (amp, filter, Env3), a voice LFO,
// glide, a slow chaotic pitch drift and fixed per-voice calibration offsets (column = voice
// number mod 32, so voices k and k + 32 share them). Controls are re-read every 64 voice samples
// and smoothed toward their targets; the voice renders at the oversampled rate and adds itself,
// panned, into the synth's two mixing buffers.
// Voices render side by side (OBSynthVoiceBatch, renderLanes): render works out the voice's
// envelopes, noise and voice LFO for the block into its rows of the batch's inputs and hands
// the voice to the batch, which renders up to eight such voices' samples in one pass of vector
// operations (lane k: voice k, each lane the operations of one voice in the same order) and
// adds them to the buffers in the order they were handed over.
//
// Threading: used on the synth's audio thread only; the synth rewrites per-note values and the
// envelope-changed marks between render calls from the same thread.

#include "dsp/instruments/obsynth/OBSynthEnvelope.h"
#include "dsp/instruments/obsynth/OBSynthFilter.h"
#include "dsp/instruments/obsynth/OBSynthOscillatorBank.h"
#include "dsp/instruments/obsynth/OBSynthSettings.h"
#include "dsp/instruments/obsynth/OBSynthVoiceLfo.h"
#include "dsp/parts/synth/Q6KrxSynthVoice.h"

#include <cstddef>

namespace Vantor::Q6Z::OBSynth {

// Per-sample inputs of up to eight voices rendered side by side: each voice's row of each input
// (the amp, filter and Env3 envelopes, the noise and the voice LFO), `length` samples a row; the
// kernel reads sample i of every lane from the rows.
struct OBSynthLaneInputs {
    static constexpr int kMaxLanes = 8;
    enum Input { kAmp, kFilterEnvelope, kEnv3, kNoise, kVoiceLfo, kInputCount };
    float* rows = nullptr;
    int length = 0;
    float* row(int input, int lane) const noexcept {
        return rows + (static_cast<std::size_t>(input) * kMaxLanes + static_cast<std::size_t>(lane)) *
                          static_cast<std::size_t>(length);
    }
};

class OBSynthVoice final : public Q6KrxSynthVoiceBase {
public:
    static constexpr int kControlPeriod = 64;
    // Unison detune offsets in units of 48 semitones, by unison index.
    static constexpr float kUnisonOffsets[8] = {0.0f,       0.0141667f,  -0.0125f,   -0.0166667f,
                                                0.0114583f, -0.0079167f, 0.0147917f, -0.015625f};

    void bind(OBSynthSettings* settings, int column) noexcept;

    void start(const Q6NoteOn& event) noexcept override;
    void retrigger(const Q6NoteOn& event) noexcept override;
    void legato(const Q6NoteOn& event) noexcept override { retrigger(event); }
    void glideTo(const Q6NoteOn& event) noexcept override { retrigger(event); }
    void noteOff(const Q6NoteOn& event) noexcept override;
    void stopFast() noexcept override;
    void kill() noexcept override {}
    // Hands the voice to the settings' batch (which renders it, now or with the next voices);
    // answers whether the voice still sounds after the block.
    bool render(float* left, float* right, int frames) noexcept override;
    // The block's per-sample inputs of the voice (envelopes, noise, voice LFO) into its rows (`lane`) of
    // `inputs`, in the order a lone voice's render works them out; answers whether the voice
    // still sounds after the block.
    bool prepareLane(const OBSynthLaneInputs& inputs, int lane, int frames) noexcept;
    // Renders `count` (1..8) prepared voices, lane k = voices[k], adding each sample's voices
    // into left and right in the order of the list; five or more in the wide kernel where the
    // processor has it and `wideKernel` allows it.
    static void renderLanes(OBSynthVoice* const* voices, int count, const OBSynthLaneInputs& inputs, float* left,
                            float* right, int frames, bool wideKernel = true) noexcept;
    float getLevel() const noexcept override { return stealLevel; }
    bool isSounding() const noexcept override { return !stopped && !released; }

    // What the synth rewrites while the voice runs.
    void setPressure(float value) noexcept { pressure = value; }
    void markEnvelopeChanged(int envelope) noexcept { envelopeChanged[envelope] = true; }
    void refreshLevelScalers() noexcept;
    void refreshFilterFactors() noexcept;
    void refreshKeyPan() noexcept;
    void retargetPan(float spread) noexcept;
    void refreshLfoStep() noexcept;
    OBSynthVoiceLfo& lfo() noexcept { return voiceLfo; }

    // Fixed calibration offset of `row` (0..20) in `column` (0..31), about -1..1.
    static float calibration(int row, int column) noexcept;
    // Equal-power-like pan law: p 0 left only, 1 right only, 0.6875 each at 0.5.
    static void panGains(float p, float& left, float& right) noexcept;

    // State for tests.
    int getColumn() const noexcept { return column; }
    float getBaseFrequency() const noexcept { return baseFrequency; }
    float getUnisonOffset() const noexcept { return unisonOffset; }
    int64_t getGlideLength() const noexcept { return glideLength; }
    const OBSynthEnvelope& envelope(int i) const noexcept { return envelopes[i]; }
    float getPanTarget() const noexcept { return panTarget; }
    float getPressure() const noexcept { return pressure; }

private:
    static constexpr float kUnset = __builtin_nanf("");
    float cal(int row) const noexcept { return calibration(row, column); }
    float n(int row) const noexcept { return settings->values[row]; }
    float voiceRate() const noexcept { return settings->sampleRate * static_cast<float>(settings->oversampling); }
    void setPitch(const Q6NoteOn& event) noexcept;
    void setupGlide(bool allowed) noexcept;
    void startModulators() noexcept;
    void setEnvelopeTimes(int envelope) noexcept;
    void refreshControls() noexcept;
    void applyEnvelopeChanges() noexcept;
    void aimPan(int64_t length) noexcept;

    // What renderLanes computes once a block for one voice (the rows, velocity and pressure
    // terms its samples share).
    struct BlockTerms {
        float smoothing, filterCoefficient[4], gain;
        bool sync;
        float fltEnvDepth, env3DepthAll, widthBase1, widthBase2, widthCal1, widthCal2, modeFactor, bandFactor;
        float globalLfoGain, voiceLfoGain, pitchCal, cutoffCal, touchCutoff, touchResonance, wheelDetune;
        float shape1, shape2, subShape, drift, rate;
    };
    BlockTerms blockTerms() const noexcept;
    template <class V>
    friend struct OBSynthVoiceLanes;

    OBSynthSettings* settings = nullptr;
    const float* cutoffTable = nullptr;
    int column = 0;
    int noteNumber = 0;
    float velocity = 0.0f, key = 0.0f, pressure = 0.0f;
    float baseFrequency = 440.0f, unisonOffset = 0.0f, velocityPitch[2] = {0.0f, 0.0f};
    // Oscillators 1, 2 and the sub: phases and triangle integrators.
    float oscillatorPhase[3] = {}, oscillatorTriangle[3] = {};
    float previousOut[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    OBSynthFilter<float> filter;
    // The last filter controls (cutoff, resonance, pole model) and their terms; the last pitch
    // offsets and factors. NaN keys: the first sample works them out.
    float filterKey[3] = {kUnset, kUnset, kUnset};
    OBSynthFilter<float>::Coefficients filterTerms{};
    float pitchOffset[2] = {kUnset, kUnset}, pitchValue[2] = {1.0f, 1.0f};
    OBSynthEnvelope envelopes[3];
    bool envelopeChanged[3] = {false, false, false};
    float mixerCurrent[4] = {}, mixerTarget[4] = {};
    bool mixerSmoothing = false;
    float filterCurrent[4] = {}, filterTarget[4] = {}, filterSpeed[4] = {};
    bool filterSmoothing = false;
    float incCurrent[2] = {}, incTarget[2] = {};
    bool incSmoothing = false;
    float levelScaler[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float filterOffset[4] = {}, filterMultiplier[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float glideRatio = 1.0f, glideRatioStep = 0.0f, glideOffset = 0.0f, glideOffsetStep = 0.0f;
    int64_t glideRemaining = -1, glideLength = 0;
    OBSynthVoiceLfo voiceLfo;
    float driftX = 1.0f, driftY = 1.0f, driftZ = 1.0f, driftStep = 0.0f;
    float smoothedWheel = 0.0f;
    int controlCounter = 1;
    float panCurrent = 0.5f, panTarget = 0.5f, panStep = 0.0f, spreadPosition = 0.0f, keyPan = 0.0f;
    int64_t panRemaining = -1;
    float stealLevel = 1.0f;
};

} // namespace Vantor::Q6Z::OBSynth
