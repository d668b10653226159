#pragma once
// Vantor::Q6Z::BeatCutterVoice: one of the beat cutter's two playback voices. It reads stereo
// frames from the cutter's ring (frames stored as right, left pairs towards lower indices, two
// guard values after the end repeating the first frame) at a varying speed, optionally in
// repeated segments (a freeze), fades in and out over a millisecond, high-passes what it reads
// (one pole at 100 / rate, about 16 Hz) and adds it into the outputs with its pan gains.
//
// Threading: owned by one BeatCutter; audio thread only.

#include <cstdint>

#include "dsp/core/base/Q6Effect.h"

namespace Vantor::Q6Z {

struct BeatCutterVoice {
    // What a step asks of a voice.
    struct Start {
        int32_t length;     // frames until the fade-out starts
        int32_t index;      // ring index of the first frame's first value
        int mode;           // −3 octave up, −2 octave down, −1 freeze, 0 plain, 1..6 speed curves
        float pan;          // 0..1, 0.5 centre
        int32_t rateFrames; // freeze segment length before the random rate
        float randomRate;   // 0..1
        float sweep;        // −1..1 octaves over the voice
        float randomSweep;  // 0..1
        int32_t framesPerMs;
        float sampleRate;
    };
    // The ring the voice reads: `values` entries plus the two guard values after them.
    struct Ring {
        const float* data;
        int32_t values;
    };

    // Silent, with its fade and high-pass rates for the stream.
    void reset(int32_t framesPerMs, float sampleRate) noexcept;
    // Starts reading at `start.index`; random numbers are drawn for a freeze only.
    void begin(const Start& start) noexcept;
    // Adds `frames` frames into the outputs; a faded-out voice adds nothing.
    void render(const Ring& ring, float* left, float* right, int frames, int32_t rateFrames,
                int32_t framesPerMs) noexcept;
    bool isSilent() const noexcept { return remaining <= 0 && fade <= 0.0f; }

    int32_t remaining = 0;
    int32_t segmentCountdown = 0;
    float rateFactor = 1.0f;
    float fade = 0.0f;
    float gainLeft = 0.0f;
    float gainRight = 0.0f;
    float fadeStep = 0.0f;
    int32_t startIndex = 0;
    int32_t readIndex = 0;
    float fraction = 0.0f;
    float speed = 1.0f;
    float speedIncrement = 0.0f;
    float segmentMultiplier = 1.0f;
    float stateRight = 0.0f;
    float stateLeft = 0.0f;
    float coefficient = 0.0f;
    DenormalGuard denormalGuard;
};

} // namespace Vantor::Q6Z
