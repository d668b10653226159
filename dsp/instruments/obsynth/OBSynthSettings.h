#pragma once
// Vantor::Q6Z::OBSynth::OBSynthSettings: what the OBSynth derives from its parameters and events for its
// voices (rates, bend, calibration spreads, route depths, envelope records, glide and pan
// state) and the block buffers it owns for them. Rows that need no derived value the voices
// read from `values` (the synth's normalised parameter array). The synth writes everything
// except the glide source and the pan target, which the voices publish.
//
// Threading: owned by the synth, used on its audio thread only.

#include "dsp/instruments/obsynth/OBSynthEnvelope.h"
#include "dsp/instruments/obsynth/OBSynthParameters.h"
#include "dsp/instruments/obsynth/OBSynthVoiceLfo.h"

#include <cstdint>

namespace Vantor::Q6Z::OBSynth {

class OBSynthVoiceBatch;

struct OBSynthSettings {
    const float* values = nullptr;
    float sampleRate = 44100.0f;
    int32_t oversampling = 1;
    float inverseOversampling = 1.0f;
    // 2^(bend/12) / (rate x os): frequency in Hz to cycles per voice sample.
    float bendFactor = 1.0f / 44100.0f;
    float bendSemitones = 0.0f;
    int32_t bendOscMode = 0; // 0 both, 1 osc 1, 2 osc 2
    double secondsPerBeat = 0.5;
    // Calibration spreads (scale of each voice's fixed offsets) and the drift amount.
    float pitchSpread = 0.0f, panSpread = 0.0f, phaseSpread = 0.0f, widthSpread = 0.0f, cutoffSpread = 0.0f,
          glideSpread = 0.0f, envelopeSpread = 0.0f, lfoSpread = 0.0f, pitchStability = 0.001f;
    int32_t glideMode = 0;
    float glideTime = 0.01f;
    int64_t glideThreshold = 0; // base-rate samples
    bool glideFixedTime = false;
    float outputGain = 1.0f;
    int64_t panSpreadTime = 0; // base-rate samples
    float osc1Ratio = 1.0f, osc2Ratio = 1.0f, osc2Detune = 1.0f, osc2LfoFactor = 1.0f;
    float subPhase = 0.0f;
    float mixer[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    float filter[4] = {0.5f, 0.0f, 0.0f, 0.0f}; // cutoff, resonance, band-pass crossfade, poles
    OBSynthEnvelopeTimes envelopes[3];
    int32_t envelopeModel[3] = {0, 0, 0};
    // Route depths (0 while switched off), indexed by the OBSynthRows target enums.
    float env3Depth[OBSynthRows::kEnv3TargetCount] = {};
    float env3FilterMode = 0.0f;
    float xmodDepth[OBSynthRows::kXModTargetCount] = {};
    float globalLfoDepth[OBSynthRows::kGlfoTargetCount] = {};
    float voiceLfoDepth[OBSynthRows::kVlfoTargetCount] = {};
    // Seconds added per unit of (1 - velocity) and of (1 - 2 key): attack 1..3, then decay 1..3.
    float velocityEnvelopeTime[6] = {};
    float keyTrackEnvelopeTime[6] = {};
    float keyTrackCutoff = 0.0f;
    float wheelCutoff = 0.0f, wheelResonance = 0.0f, wheelFilterMode = 0.0f, wheelBandPass = 0.0f, wheelWidth1 = 0.0f,
          wheelWidth2 = 0.0f;
    float touchCutoff = 0.0f, touchResonance = 0.0f, touchFilterMode = 0.0f, touchBandPass = 0.0f;
    float modWheel = 0.0f;       // raw 0..1
    float scaledModWheel = 0.0f; // between "MW Min" and "MW Max"
    float unisonDetune = 1.0f;
    float unisonWheelFactor = 1.0f;
    float unisonGain = 1.0f;
    int32_t unisonCount = 1;
    // The voice LFO as the parameters set it; starting voices copy it.
    OBSynthVoiceLfo voiceLfo;
    float voiceLfoHz = 0.022f;
    // Glide source and pan target the voices publish.
    float glideFrequency = 0.0f;
    float glideNote = 0.0f;
    int32_t lastNote = 0;
    float lastPanTarget = 0.5f;
    // Note machinery facts at a start.
    int32_t heldKeys = 0;
    int64_t samplesSinceNoteOn = -1;
    bool stoleVoice = false;
    // The global LFO's block (block size x 4 floats, sized in prepare).
    float* globalLfo = nullptr;
    // The synth's batch that renders the voices eight (or four) side by side.
    OBSynthVoiceBatch* batch = nullptr;
    // The shared generator: s0 = low, s1 = high half of 0xE1E9F0A770F4F854.
    uint32_t random0 = 0x70F4F854u;
    uint32_t random1 = 0xE1E9F0A7u;
    uint32_t panCounter = 0;

    uint32_t nextRandom() noexcept {
        const uint32_t t = random0 ^ random1;
        random0 = t;
        random1 += t;
        return random1;
    }
    float value(int row) const noexcept { return values[row]; }
    // The next voice's place in the stereo spread (-1..1) by "Pan Spread Mode": the cycles
    // L-R, L-C-R, L-C-R-C on one shared counter, or a uniform random value.
    float nextSpreadPosition() noexcept {
        static constexpr float kCycles[3][4] = {{-1.0f, 1.0f}, {-1.0f, 0.0f, 1.0f}, {-1.0f, 0.0f, 1.0f, 0.0f}};
        static constexpr uint32_t kLengths[3] = {2, 3, 4};
        const float v = values[OBSynthRows::kPanSpreadMode];
        const int mode = v >= 1.0f ? 3 : static_cast<int>(3.0f * (v > 0.0f ? v : 0.0f) + 0.5f);
        if (mode >= 3)
            return static_cast<float>(static_cast<double>(nextRandom()) * 0x1p-32 * 2.0 - 1.0);
        if (panCounter >= kLengths[mode])
            panCounter = 0;
        const float p = kCycles[mode][panCounter];
        panCounter = (panCounter + 1) % kLengths[mode];
        return p;
    }
    // Voice LFO delay and ramp (seconds), from their rows.
    float voiceLfoDelaySeconds = 0.0f;
    float voiceLfoRampSeconds = 0.001f;
};

} // namespace Vantor::Q6Z::OBSynth
