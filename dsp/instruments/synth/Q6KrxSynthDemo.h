#pragma once
// Vantor::Q6Z::Q6KrxSynthDemo ("KrxSynthDemo"): the smallest complete instrument on the
// voice-managed synth template: 64 voices of a smooth periodic wave, (1 - p) p (0.5 - p) scaled
// to peaks of about ±1 (no band limiting needed: the wave is smooth at the wrap), a linear
// one-second release, a 10 ms fast stop and a two-semitone pitch bend. Parameters: "OutputVolume"
// (percent), "Polyphony" ("Mono|2|…|8") and "RepeatedNotes" ("PileUp|Steal|Retrigger"). Like
// every instrument of the template it sounds only under an observer that grants voice starts.
//
// Threading: as Q6KrxSynth: processEvent on the event thread; process, setParameter and the
// voices on the audio thread; the properties 'opbs'/'opas' from any thread.

#include "dsp/parts/synth/Q6KrxSynth.h"

namespace Vantor::Q6Z {

class Q6KrxSynthDemo : public Q6KrxSynth<64, 0> {
public:
    static constexpr int kVoiceCost = 100;
    enum Parameter { kOutputVolume = 0, kPolyphony = 1, kRepeatedNotes = 2, kParameterCount = 3 };

    class Voice : public Q6KrxSynthVoiceBase {
    public:
        void setSynth(Q6KrxSynthDemo* owner) noexcept { synth = owner; }
        void start(const Q6NoteOn& event) noexcept override;
        void retrigger(const Q6NoteOn& event) noexcept override;
        void legato(const Q6NoteOn& event) noexcept override { retrigger(event); }
        void glideTo(const Q6NoteOn& event) noexcept override;
        void noteOff(const Q6NoteOn& event) noexcept override;
        void stopFast() noexcept override;
        void kill() noexcept override {}
        bool render(float* left, float* right, int frames) noexcept override;
        float getLevel() const noexcept override { return level; }
        bool isSounding() const noexcept override { return !stopped && !released; }
        // The pedal going up releases a voice whose key is already up (noteOff), a fast-stopping
        // one included: its fade then runs at the release's rate.
        void setSustain(bool on) noexcept override;

        float getPhase() const noexcept { return phase; }
        float getIncrement() const noexcept { return increment; }

    private:
        void tune(const Q6NoteOn& event) noexcept;

        Q6KrxSynthDemo* synth = nullptr;
        float phase = 0.0f;
        float increment = 0.0f;
        float level = 1.0f;
        float slope = 0.0f;
    };

    Q6KrxSynthDemo(xrDSP_Parent* parent, xrStreamInfo* stream) noexcept;
    ~Q6KrxSynthDemo() override;

    bool prepare(xrStreamInfo* stream) override;
    float getPitchFactor() const noexcept { return pitchFactor; }
    const Voice& getDemoVoice(int index) const noexcept { return demoVoices[index]; }

protected:
    void onParameterChanged(int index, float value) noexcept override;
    void onRestoreParameters(std::vector<float>& snapshot) override;
    void onController(const Q6MIDICC& event) noexcept override;
    void onPitchBend(const Q6Pitch& event) noexcept override;

private:
    // The voice count a "Polyphony" value selects.
    static int64_t polyphonyOf(float value) noexcept;
    void applyPolyphony(float value) noexcept;
    void applyRepeatedNotes(float value) noexcept;

    float pitchFactor = 1.0f;
    Voice demoVoices[64];
};

} // namespace Vantor::Q6Z
