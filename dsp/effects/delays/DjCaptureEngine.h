#pragma once
// Vantor::Q6Z::DjCaptureEngine: the state the DJ delay's capture-and-replay engines share. At a
// start the audio of the last beats before it is already in the delay lines; an engine replays
// that piece under a scheduler that acts when its read position (a line index advancing by one
// per sample) reaches the next tap position. This base holds the read and tap positions, the 5 ms
// capture crossfade between the piece and the stream it replaces, the loop gate with its close
// position, and the ramp constants of the sample rate. The engines (pattern fill, stepped replay,
// Helix Out, Roll) derive from it; DJDelay owns one of each and runs the one of its mode.
//
// Every position is wrapped into the line, so a piece longer than the line (a tempo far below the
// musical range) replays older audio instead of reading outside it; the captured piece itself is
// bounded like every synced time of the delay (halved until it fits the line).
//
// Threading: owned by one DJDelay; prepare runs while the effect is not processing, everything
// else on its processing thread.

#include <cstdint>

#include "dsp/effects/delays/DjDelayTables.h"

namespace Vantor::Q6Z {

class DjDelayLine;

// What the engines read of the delay's settings; DJDelay keeps one up to date.
struct DjCaptureSettings {
    double samplesPerBeat = 0.0;                 // of the stream, now (0 without a tempo)
    float time = 0.5f;                           // beats captured: 0.5 or 0.66667 (fills), the Param1 time (others)
    float gateFraction = 1.0f;                   // each tap cut to this fraction of its length (below 1)
    int pattern = 0;                             // fill pattern index 0..12
    int bars = 1;                                // fill length: 1 "1 Bar", 2 "2 Bars", 3 "3/4 Bars"
    float stepLength = 0.25f;                    // stepped replay: beats per step
    int32_t stepsPerGroup = 1;                   // ... and steps per pitch group
    float stepDecay = 0.5f;                      // ... level factor per step
    const DjDelayTables::Scale* scale = nullptr; // ... the scale, or null: a semitone down per group
    float helixTarget = 0.25f;                   // Helix Out: the read-period ratio it approaches
    float approach = 0.7f;                       // ... and how far each repetition moves toward it
};

class DjCaptureEngine {
public:
    static constexpr int32_t kLastTap = -1; // next tap: the pattern's tail is playing
    static constexpr int32_t kStopped = -2; // next tap: the engine has finished

    // The ramp constants of `rate`; the engine is left stopped.
    void prepare(float rate) noexcept;
    void stop() noexcept;

    // The start of a capture: the write index and samples per beat at the start are latched, the
    // previous time is `time`, the capture crossfade and loop gate stand at 1.
    void latch(int32_t writeIndex, double samplesPerBeat, float time) noexcept;

    bool isRunning() const noexcept { return nextTap >= kLastTap; }
    int32_t nextTapPosition() const noexcept { return nextTap; }
    int32_t readPosition() const noexcept { return read; }
    int32_t readStartPosition() const noexcept { return readStart; }
    int32_t tapNumber() const noexcept { return tapCount; }
    float loopGateNow() const noexcept { return loopGate; }

protected:
    // Samples of `beats` at `samplesPerBeat`, halved until they fit `length` (0 without a tempo).
    static int32_t pieceSamples(double samplesPerBeat, float beats, int32_t length) noexcept;
    // Loop gate plus its step, held in 0..1 (the step stops at a limit).
    void advanceLoopGate() noexcept;
    // The gate after a tap: reopened over 5 ms from below 0.9, else fully open.
    void reopenLoopGate() noexcept;
    // Gate close position `beats × fraction` after `from`, or none for a fraction of 1.
    void placeGateClose(const DjDelayLine& line, int32_t from, float beats, const DjCaptureSettings& s) noexcept;
    // Capture crossfade plus its step (at 1 it holds).
    void advanceCrossfade() noexcept;
    // A new pass from `from`: the stream at the read position fades out over 5 ms.
    void crossfadeFrom(int32_t from) noexcept;

    int32_t readStart = 0;
    int32_t read = 0;
    int32_t fading = 0;
    int32_t latchedWrite = 0;
    int32_t nextTap = kStopped;
    int32_t tapCount = -1;
    int32_t gateClose = -2;
    double latchedSamplesPerBeat = 0.0;
    float previousTime = 0.0f;
    float crossfade = 1.0f;
    float crossfadeStep = 0.0f;
    float loopGate = 1.0f;
    float loopGateStep = 0.0f;

    float rate = 44100.0f;
    float step5ms = 0.0f;      // 1/(0.005 × rate): crossfades and the gate opening
    float gateStep5ms = 0.0f;  // −1/(0.005 × rate): the gate closing
    int32_t tenMs = 1;         // int(0.01 × rate) samples
    float rampStep10ms = 0.0f; // −1/tenMs
};

} // namespace Vantor::Q6Z
