#pragma once
// Vantor::Q6Z::AutoTune: corrects a monophonic voice toward the notes of a key and scale.
// The stereo input is summed to mono and tracked by one AutoTuneVoice; at every analysed
// period the effect picks the scale note the singer aims at (with a 0.2-semitone bias toward the
// side of the previous choice), glides the correction toward it with the Retune Time as a
// first-order time constant (moving to a late retune time over the first 200 ms of a note), and
// writes the corrected signal, brightened by a +3.5 dB high shelf at 8 kHz, to both outputs.
// Properties 'note' (the target note's name, "-" when none) and 'tune' (the correction now
// applied, clamped to ±1 semitone) report what it does.
//
// Threading: prepare runs while the effect is not processing; process, setParameter and the
// voice's correctPitch run on the audio thread; getProperty reads plain fields (meant for the
// thread that processes, or for a host that accepts a torn read of a meter value).

#include <cstdint>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/helpers/SmoothedBiquad.h"
#include "dsp/effects/pitch/AutoTuneVoice.h"
#include "dsp/effects/pitch/PitchInputFrontEnd.h"

namespace Vantor::Q6Z {

class AutoTune : public Q6Effect, public AutoTuneVoiceUser {
public:
    enum Parameter { kRetuneTime, kDetection, kRange, kKey, kScale, kReference, kNumParameters };
    static constexpr int32_t kNoteProperty = fourCharCode("note");
    static constexpr int32_t kTuneProperty = fourCharCode("tune");

    AutoTune(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~AutoTune() override;

    const void* getProperty(uint64_t id, int64_t& size) override;
    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void idle() override {}
    void setParameter(int64_t index, float value) noexcept override;
    float correctPitch(int voiceIndex, bool voiced, float frequency, float periodMs) noexcept override;

    float retuneTime() const noexcept { return retuneMs; }
    float lateRetuneTime() const noexcept { return lateRetuneMs; }
    float correction() const noexcept { return correctionNow; }
    int targetNote() const noexcept { return target; }
    const AutoTuneVoice& voice() const noexcept { return tracker; }

private:
    float retuneMs = 31.6f;
    float lateRetuneMs = 80.0f;
    int rangeIndex = 2;
    bool rangeChanged = false; // raised by the Range row, which prepare applies
    int keyIndex = 0;
    int scaleIndex = 1;
    float referenceHz = 440.0f;
    float correctionNow = 0.0f;
    float lastChoice = -100.0f;
    float noteElapsedMs = 0.0f;
    int target = -1;
    float maxStep = 2.0f;
    float tuneValue = 0.0f;
    AutoTuneVoice tracker;
    PitchInputFrontEnd frontEnd;
    SmoothedBiquad shelf;
    char noteText[4] = "-";
    float tuneProperty = 0.0f;
};

// The late retune (or smoothing) time that follows a time t in ms: t below 5, (t − 5) × 5 + 5
// below 20, else at least 80.
float lateGlideTime(float t) noexcept;

// One step of the glide toward `choice` (semitones) from `current`, over an analysed period of
// periodMs, with the time constant moving from early to late over a note's first 200 ms and each
// step limited to ±maxStep. Returns the step.
float glideStep(float choice, float current, float elapsedMs, float earlyMs, float lateMs, float periodMs,
                float maxStep) noexcept;

} // namespace Vantor::Q6Z
