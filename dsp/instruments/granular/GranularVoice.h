#pragma once
// Vantor::Q6Z::Granular::GranularVoice (the synth's Voice): one voice of the granular synth.
// Per control sub-block of at most 64 samples it mixes noise, the grains of its scheduler and a
// self-modulating sine (the "VA" oscillator), filters the mix with a morphing two-pole
// state-variable filter and multiplies it by its amplitude envelope (envelope 1) into the
// synth's output. Every 64 samples a control tick runs its modulation: controller sources,
// four random generators, the three envelopes, two LFOs, the eight matrix slots and the
// smoothed targets (cutoff, resonance, filter mode, grain position, VA level).
//
// Decisions of this implementation:
// - At note start the modulation tick runs before the grain scheduler starts, so the first
//   grains use this note's modulated settings and its snapped grain position.
// - The synth's pitch-bend ratio, taken every tick, transposes the grains and the VA oscillator
//   (the "Pitch Wheel" source carries the bend as well).
//
// Threading: a voice belongs to one synth and is touched only on its audio thread.

#include "dsp/instruments/granular/GrainScheduler.h"
#include "dsp/instruments/granular/GranularEnvelope.h"
#include "dsp/instruments/granular/GranularModulation.h"
#include "dsp/parts/synth/Q6KrxSynthVoice.h"

#include <atomic>
#include <cstdint>

namespace Vantor::Q6Z {
class Sample;
struct xrStreamInfo;
} // namespace Vantor::Q6Z

namespace Vantor::Q6Z::Granular {

// The synth-wide state its voices read (and, for the glide's starting point, write).
struct GranularVoiceShared {
    const float* values = nullptr; // the synth's normalised rows
    float rate = 44100.0f;
    float* block = nullptr;   // envelope 1, `capacity` values
    float* scratch = nullptr; // left half then right half, 2 × `capacity` values
    int capacity = 0;
    GrainWindow window; // valid while the synth renders (its flat part found once a slice)
    std::atomic<Sample*>* sample = nullptr;
    std::atomic<int64_t>* sampleReaders = nullptr;
    float glideFactor = 0.01f;
    int32_t glideMode = 0;
    float lastFrequency = 0.0f;
    float lastPitch = 0.0f;
    int32_t lastNote = -1;
    int32_t heldNotes = 0;
    float vaPitchRatio = 1.0f;
    float bendRatio = 1.0f;
    float rawBend = 0.0f;
    float modWheel = 0.0f;
    float expression = 1.0f;
    float sampleSemitones = 0.0f;
    std::atomic<float> normalisationGain{1.0f}; // written by idle and the "Normalize" row
    // The synth's copy of the stream, read for the tempo at every control tick (and note start).
    const xrStreamInfo* tempoSource = nullptr;
    float samplesPerBeat = 0.0f; // 0 at a tempo of 0, below 0 or not a number
    float beatsPerSample = 0.0f;
    GranularModulationSlot slots[8];
};

// Samples per beat of a stream; 0 for a tempo of 0, below 0 or not a number.
float granularSamplesPerBeat(const xrStreamInfo& stream) noexcept;

struct GranularSmoothed {
    float current = 0.0f;
    float target = 0.0f;
    bool moving = false;

    void setTarget(float t) noexcept {
        target = t;
        moving = t != current;
    }
    void snap() noexcept {
        current = target;
        moving = false;
    }
    void step(float coefficient) noexcept {
        if (moving)
            current += (target - current) * coefficient;
    }
    void settle() noexcept {
        if (moving && current - target < 0.000001f && target - current < 0.000001f)
            snap();
    }
};

class GranularVoice final : public Q6KrxSynthVoiceBase, public ModulationTargetHandler {
public:
    static constexpr int kTick = 64;

    void attach(GranularVoiceShared* shared_) noexcept {
        shared = shared_;
        scheduler.attach(&grainSettings);
    }

    void start(const Q6NoteOn& event) noexcept override;
    void retrigger(const Q6NoteOn&) noexcept override {}
    void legato(const Q6NoteOn& event) noexcept override { changeNote(event); }
    void glideTo(const Q6NoteOn& event) noexcept override { changeNote(event); }
    void noteOff(const Q6NoteOn& event) noexcept override;
    void stopFast() noexcept override;
    void kill() noexcept override { scheduler.stop(); }
    bool render(float* left, float* right, int frames) noexcept override;
    float getLevel() const noexcept override { return stealingLevel; }
    bool isSounding() const noexcept override { return !stopped && !released; }

    void setAftertouch(float value) noexcept { setSource(kAftertouch, value); }
    GranularLfo& lfo(int n) noexcept { return lfos[n]; }
    // The LFO rate of LFO n (0, 1) in cycles per tick from its rows.
    float lfoRate(int n) const noexcept;
    // Drops the sample reference (the synth's reset and destruction).
    void dropSample() noexcept { scheduler.stop(); }

    // State for tests.
    const GrainScheduler& getScheduler() const noexcept { return scheduler; }
    const GranularEnvelope& envelope(int i) const noexcept { return envelopes[i]; }
    const GranularLfo& getLfo(int n) const noexcept { return lfos[n]; }
    float getGlideRatio() const noexcept { return glideRatio; }
    int32_t getGlideTicksLeft() const noexcept { return glideTicks; }
    float getNoteFrequency() const noexcept { return noteFrequency; }
    float getFilterLowState(int channel) const noexcept { return filterY[channel]; }
    const GrainSettings& getGrainSettings() const noexcept { return grainSettings; }
    float getCutoff() const noexcept { return cutoff.current; }

private:
    void changeNote(const Q6NoteOn& event) noexcept;
    void setNote(const Q6NoteOn& event, bool glideOnAll) noexcept;
    void tick(bool noteStart) noexcept;
    void envelopeSettings(int e, GranularEnvelopeSettings& s) const noexcept;
    void updateTargets() noexcept;
    void updateGrainSettings() noexcept;
    // Takes the 5 Hz high-pass estimate of the mean off the voice's output.
    void takeOffsetOff(float* left, float* right, int frames) noexcept;
    void renderChunk(float* left, float* right, int frames) noexcept;
    void renderNoise(float* left, float* right, int frames) noexcept;
    float row(int index) const noexcept { return shared->values[index]; }
    float modulated(int index) const noexcept;
    float raw(int index) const noexcept { return shared->values[index] + modulation[index]; }

    GranularVoiceShared* shared = nullptr;
    GrainScheduler scheduler;
    GrainSettings grainSettings;
    float filterY[2] = {}, filterH[2] = {}, filterZ[2] = {};
    float filterA = 0.0f, filterB = 0.0f, filterC = 0.0f, filterK = 1.4f;
    int32_t noiseColour = 0;
    float pink[4] = {0.0f, 0.01f, 0.0f, 0.0f};
    float brown = 0.0f;
    float vaPhase = 0.0f, vaFeedback = 0.0f, vaOutput = 0.0f, vaCoefficient = 0.75f, vaShape = 0.0f, vaDepth = 1.0f;
    // The added wave's running mean (taken off the mix) and how fast it follows, in Hz.
    float vaOffset = 0.0f;
    // The voice output's mean (one per channel), taken off as the wave's is.
    float outputOffset[2] = {};
    static constexpr float kVaOffsetHz = 5.0f;
    GranularSmoothed cutoff, resonance, filterMode, position, vaLevel;
    int32_t noteNumber = 60;
    float velocity = 1.0f;
    float noteValue = 60.0f / 127.0f;
    float stealingLevel = 0.0f;
    GranularEnvelope envelopes[3];
    GranularLfo lfos[2];
    float glideOffset = 0.0f, glideRatio = 1.0f, glideStep = 0.0f, glideRatioStep = 0.0f;
    int32_t glideTicks = 0;
    int32_t untilTick = kTick;
    float noteFrequency = 440.0f;
    float bendRatio = 1.0f;
};

} // namespace Vantor::Q6Z::Granular
