#pragma once
// Vantor::Q6Z::SH101::Sh101Settings: the synth-level values of the SH101 that its voice reads:
// pitch, glide memory, source mix, filter, envelope and amplifier settings, written by the
// synthesizer when a parameter, controller or the stream changes, and the scratch buffers of the
// current piece (LFO, envelope, noise).
//
// Threading: written and read on the synth's audio thread only.

#include "dsp/instruments/sh101/Sh101Envelope.h"

#include <cstdint>

namespace Vantor::Q6Z::SH101 {

struct Sh101Settings {
    float sampleRate = 44100.0f;
    float inverseRate = 1.0f / 44100.0f;
    float pitchFactor = 1.0f / 44100.0f; // seconds per sample x bend ratio
    float bendSemitones = 0.0f;
    float rawBend = 0.0f;
    float transposeSemitones = 0.0f;
    float transposeRatio = 1.0f;
    // Glide memory: written by the sounding voice each block.
    float glideFrequency = 0.0f;
    float glidePitch = 0.0f;
    int32_t lastNote = -1;
    int32_t heldKeys = 0;
    int32_t portamentoMode = 2;  // 0 All, 1 Legato, 2 Off
    float portamentoTime = 0.0f; // normalised
    float cutoffTarget = 1.0f;
    float resonanceTarget = 0.0f;
    Sh101EnvelopeSettings envelope;
    float sawLevel = 1.0f;
    float pulseLevel = 0.0f;
    float subRatio = 0.5f;
    float subPeriodRatio = 2.0f;
    float subLevel = 0.0f;
    float subWidth = 0.5f;
    float noiseAmount = 0.0f;
    float vcoRange = 2.0f;
    int32_t pwmSource = 1;
    float manualPulseWidth = 0.0f;
    float lfoPulseWidth = 0.0f;
    float envelopePulseWidth = 0.0f;
    float lfoPitchDepth = 0.0f;
    float vcfEnvelopeDepth = 0.0f;
    float vcfModAmount = 0.0f;
    float keyboardAmount = 0.0f;
    int32_t vcaTrigger = 1; // 0 Lfo, 1 Gate, 2 Gate+Trig
    float envelopeWeight = 1.0f;
    float gateWeight = 0.0f;
    float gateReleaseCoefficient = 0.99f;
    float gateAttackCoefficient = 0.98f;
    float modWheel = 0.0f;
    float* lfoPhase = nullptr;
    const float* lfoBuffer = nullptr;
    float* envelopeBuffer = nullptr;
    const float* noiseBuffer = nullptr;
};

} // namespace Vantor::Q6Z::SH101
