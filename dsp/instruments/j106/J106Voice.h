#pragma once
// Vantor::Q6Z::J106::J106Voice (J106::Voice): one note of the J106. Four oscillator lanes (one in
// single mode, four detuned in unison, four chord notes), each a band-limited saw, a pulse of
// modulated width and a square sub-oscillator an octave down; noise; the saturating low-pass;
// two segment envelopes; a gate; the LFO's per-voice delay and fade-in; glide; the VCA. Every
// per-note constant comes from the synth's J106Settings; the cutoff and resonance targets are
// re-read every 64 samples and approached at a speed that grows with the size of the move.
//
// Threading: owned by the synth, used on its audio thread only.

#include "dsp/instruments/j106/J106Envelope.h"
#include "dsp/instruments/j106/J106Settings.h"
#include "dsp/instruments/j106/J106VoiceFilter.h"
#include "dsp/parts/synth/Q6KrxSynthVoice.h"

#include <cstdint>

namespace Vantor::Q6Z::J106 {

class J106Voice : public Q6KrxSynthVoiceBase {
public:
    void bind(J106Settings* settings) noexcept { shared = settings; }

    void start(const Q6NoteOn& event) noexcept override;
    void retrigger(const Q6NoteOn& event) noexcept override;
    void legato(const Q6NoteOn& event) noexcept override { changePitch(event); }
    void glideTo(const Q6NoteOn& event) noexcept override { changePitch(event); }
    void noteOff(const Q6NoteOn& event) noexcept override;
    // A 50 ms fade (polyphony lowered, voice stolen).
    void stopFast() noexcept override;
    void kill() noexcept override {}
    bool render(float* left, float* right, int frames) noexcept override;
    float getLevel() const noexcept override { return priority; }
    bool isSounding() const noexcept override { return !stopped && !released; }

    // Parameter changes reaching a sounding voice.
    void setStageTime(int envelope, int stage, int64_t samples) noexcept;
    void setSustainLevel(int envelope, float level) noexcept;
    void setLfoDelay(int32_t length) noexcept;
    void setLfoRamp(int32_t length) noexcept;

    // State for tests.
    float getFrequency() const noexcept { return frequency; }
    const J106Envelope& getEnvelope(int i) const noexcept { return i == 0 ? envelope1 : envelope2; }
    float getSawPhase() const noexcept { return sawPhase[0]; }
    float getSubPhase() const noexcept { return subPhase[0]; }
    float getGlideRatio() const noexcept { return glideRatio; }
    float getGlideOffset() const noexcept { return glideOffset; }
    int32_t getGlideSteps() const noexcept { return stepsLeft; }
    float getGateLevel() const noexcept { return gateLevel; }

private:
    float noteFrequency(int n) const noexcept;
    void setupGlide(bool atStart) noexcept;
    void startLfoDelay() noexcept;
    void changePitch(const Q6NoteOn& event) noexcept;
    void refreshControls() noexcept;
    void updateFilter(float cutoffHz) noexcept;

    J106Settings* shared = nullptr;
    int32_t noteNumber = 60;
    float velocity = 1.0f;
    float priority = 0.0f;
    float sawPhase[4] = {}, pulsePhase[4] = {}, subPhase[4] = {};
    J106Envelope envelope1, envelope2;
    float rampLevel = 1.0f, rampIncrement = 0.0f;
    int32_t delayLength = 0, rampLength = 0, delayCountdown = 0;
    J106VoiceFilter filter;
    float driveCurrent = 1.0f, driveTarget = 1.0f;
    bool driveSmoothing = false;
    float controlCurrent[4] = {}, controlTarget[4] = {}, controlCoefficient[4] = {};
    bool controlSmoothing = false;
    float glideOffset = 0.0f, glideRatio = 1.0f, semitoneStep = 0.0f, ratioStep = 0.0f;
    int32_t stepsLeft = -1;
    float gateLevel = 0.0f, gateFactor = 1.0f;
    int32_t controlCountdown = 1;
    float frequency = 440.0f;
};

} // namespace Vantor::Q6Z::J106
