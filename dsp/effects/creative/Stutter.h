#pragma once
// Vantor::Q6Z::Stutter: chops its stereo input into repeating steps. Time runs in intervals (a
// note division at the stream's tempo, or milliseconds), each cut into equal steps: the first
// step of an interval passes the live signal, every further step replays the audio of the first
// with a pitch that moves by "Pitch Mod" per step, alternating stereo gains ("Pan Mod"), a gate
// that shortens it ("Step Length") and short cross-fades between steps. With "Freeze" on (from
// the next interval) the freeze rings stop recording and the last interval's material repeats,
// decaying by 40 dB over "Freeze Decay". The replayed signal loses its lows below about 100 Hz
// and is mixed with the dry input.
//
// Threading: the constructor and prepare run while the effect is not processing (prepare may
// allocate the rings); process, update and setParameter run on the audio thread and allocate,
// lock and throw nothing. getParameterInfo may run on the main thread: it reads the sync flag,
// an atomic.

#include <atomic>
#include <cstdint>
#include <vector>

#include "dsp/core/base/Q6Effect.h"

namespace Vantor::Q6Z {

class Stutter : public Q6Effect {
public:
    enum Parameter {
        kInterval,
        kSync,
        kSteps,
        kPanMod,
        kStepLength,
        kPitchMod,
        kFreeze,
        kDecay,
        kFreezeVol,
        kMix,
        kNumParameters
    };

    Stutter(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~Stutter() override;
    bool prepare(xrStreamInfo* stream) override;
    void update(int flags, double value) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void idle() override {}
    void setParameter(int64_t index, float value) noexcept override;
    bool isDependentParameter(int64_t index) const noexcept override;
    const xrParameterEntry* getParameterInfo(int64_t index) const noexcept override;

    // Observers for tests.
    float intervalLength() const noexcept { return interval; }
    float stepLength() const noexcept { return step; }
    float pitchStep() const noexcept { return pitchIncrement; }
    float currentPitchOffset() const noexcept { return current.pitch; }
    float currentGate() const noexcept { return current.gate; }
    float currentDecay() const noexcept { return current.decay; }
    int stepCounter() const noexcept { return stepIndex; }
    bool currentFrozen() const noexcept { return current.frozen; }
    float decayPerStep() const noexcept { return decayFactor; }

private:
    // One replaying step: the one starting ("current") and the one fading out under it.
    struct Step {
        bool frozen = false;
        float readAt = 0.0f; // frames behind the write index
        float pitch = 0.0f;  // the read head's speed offset: it moves pitch frames per frame
        float gate = 1.0f;
        float decay = 1.0f;
        float gain = 1.0f;
        float panLeft = 1.0f;
        float panRight = 1.0f;
        float endLevel = 1.0f;
        float endIncrement = 0.0f;
        bool ended = false;
    };

    void runTiming(int frame) noexcept;
    double positionAt(int frame) const noexcept;
    void startStep() noexcept;
    void finishStepSetup() noexcept;
    float readStep(const Step& s, float pitch, int channel) const noexcept;
    void applyInterval() noexcept;

    // Parameters.
    float intervalValue = 0.25f; // beats when synced, else milliseconds
    int steps = 5;
    float panMod = 0.0f;
    float stepLengthFactor = 0.0f;
    float pitchIncrement = 0.0f;
    bool freezeSwitch = false;
    float decaySeconds = 7.0f;
    float freezeGain = 1.0f;
    float wet = 0.5f, dry = 0.0f, smoothWet = 0.5f, smoothDry = 0.0f;
    std::atomic<bool> synced{true};
    bool timingDirty = true;

    double samplesPerBeat = 22050.0;
    double lastValidTempo = 120.0; // what a tempo that is not a finite number above 0 keeps

    // Timing.
    float interval = 1000.0f; // I, samples
    float step = 250.0f;      // samples
    float gateThreshold = 0.0f;
    float fadeTime = 1.0f;
    float fadeInRate = 1.0f;
    float fadeOutRate = 1.0f;
    float decayFactor = 1.0f;

    int ringLast = 0; // L: rings of L + 1 floats plus two guard floats
    std::vector<float> liveLeft, liveRight, freezeLeft, freezeRight;
    int liveWrite = 0;
    int freezeWrite = 0;

    float intervalCountdown = 0.0f;
    float stepCountdown = 0.0f;
    int stepIndex = 0;
    Step current, previous;
    float crossfade = 1.0f;
    float crossfadeIncrement = 0.0f;
    float filterState[4] = {};
    float filterCoefficient = 0.0f;
};

} // namespace Vantor::Q6Z
