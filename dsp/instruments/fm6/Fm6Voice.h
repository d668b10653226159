#pragma once
// Vantor::Q6Z::FM6::Fm6Voice: the FM synth's own state of one sounding voice: the operator
// block, six envelopes (1 to 4 shape operators 1 to 4, 5 and 6 are modulation sources), the
// note's frequency and sources, the glide, the smoothed bus gains and the voice's control
// clock. The synth keeps 64 of them and a pooled voice's payload names the one it uses.
//
// Threading: touched only by the thread that renders the synth (the synth's event handling
// runs there or before processing starts).

#include "dsp/instruments/fm6/Fm6Envelope.h"
#include "dsp/instruments/fm6/Fm6Filters.h"
#include "dsp/instruments/fm6/Fm6Modulation.h"
#include "dsp/instruments/fm6/Fm6Operators.h"
#include "dsp/instruments/fm6/Fm6SampleLayer.h"
#include "dsp/parts/midi/MidiEventRecord.h"

#include <cstdint>

namespace Vantor::Q6Z::FM6 {

struct Fm6Voice {
    static constexpr int kEnvelopes = 6;
    static constexpr int kBuses = 3;
    static constexpr int kEnvelopeKeySize = 23;

    Fm6Operators ops;
    Fm6Envelope envelopes[kEnvelopes];
    // The inputs each envelope's settings were last made from, and the tempo then (see
    // FM6::setUpEnvelopes); unset until the first control pass.
    float envelopeKeys[kEnvelopes][kEnvelopeKeySize] = {};
    double envelopeTempo = 0.0;
    bool envelopeKeysSet = false;
    Fm6Filters filters;
    Fm6ModBuffer mod{};
    Fm6Lfo lfos[2];
    Fm6Ramp ramps[2];
    float noteFrequency = 440.0f;
    float noteSource = 0.0f;      // note / 127
    float velocitySource[2] = {}; // through "VelCurve1", "VelCurve2"
    float randomSource[2] = {};
    float noteCounterSource[2] = {};
    float keyPressure = 0.0f;
    float enable[4] = {};
    int32_t startDelay = 0;
    // A legato change waiting for its sample: the samples still to render before it (0: none),
    // the note's record and whether the voice starts again rather than glides.
    int32_t pendingDelay = 0;
    MidiEventRecord pendingEvent{};
    bool pendingRestart = false;
    int32_t controlClock = 64;
    float glideFactor = 1.0f;
    float glideStep = 0.0f;
    int32_t glidePasses = 0;
    float gain[2][kBuses] = {};
    float gainTarget[2][kBuses] = {};
    bool gainsMoving = false;
    float lastLeft = 0.0f;
    float lastRight = 0.0f;
    bool inUse = false;
    // The attack-sample layer, its pitch before glide and tuning, and its level on each bus.
    Fm6SampleLayer sample;
    float sampleSemitones = 0.0f;
    float pitchFactor = 1.0f; // tune, transpose and bend of the last control pass
    float sampleMix[kBuses] = {};
};

// What a pooled voice's payload holds: the index of its Fm6Voice.
struct Fm6VoiceLink {
    int32_t slot = -1;
};

} // namespace Vantor::Q6Z::FM6
