#pragma once
// Vantor::Q6Z::Q6KrxSynthVoiceBase and VoiceManager<N>: the voice interface of the voice-managed
// synth template and its fixed voice array. A voice is started, retriggered, re-pitched (legato,
// glide), released and stopped by the template, and renders by adding into two buffers; the
// template keeps its note state in the fields below. The manager's first `count` entries are
// the active voices, the rest are free; retiring a voice swaps it with the last active one.
//
// Threading: voices and managers are used only on the synth's audio thread.

#include "dsp/parts/midi/MidiEventRecord.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace Vantor::Q6Z {

class Q6KrxSynthVoiceBase {
public:
    Q6KrxSynthVoiceBase() noexcept = default;
    virtual ~Q6KrxSynthVoiceBase();
    Q6KrxSynthVoiceBase(const Q6KrxSynthVoiceBase&) = delete;
    Q6KrxSynthVoiceBase& operator=(const Q6KrxSynthVoiceBase&) = delete;

    virtual void start(const Q6NoteOn& event) noexcept = 0;
    virtual void retrigger(const Q6NoteOn& event) noexcept = 0;
    virtual void legato(const Q6NoteOn& event) noexcept = 0;
    virtual void glideTo(const Q6NoteOn& event) noexcept = 0;
    virtual void noteOff(const Q6NoteOn& event) noexcept = 0;
    virtual void stopFast() noexcept = 0;
    virtual void kill() noexcept = 0;
    // Adds `frames` samples into both buffers; false once the voice has ended.
    virtual bool render(float* left, float* right, int frames) noexcept = 0;
    virtual float getLevel() const noexcept = 0;
    virtual bool isSounding() const noexcept = 0;
    // The sustain pedal holding the voice or letting it go: a voice whose key is already up is
    // released (noteOff) when the pedal lifts; one forced to stop keeps its fast fade.
    virtual void setSustain(bool on) noexcept;

    int note() const noexcept { return event.note; }

    bool held = false;      // the note's key is down
    bool released = false;  // a forced stop has been given
    bool sustained = false; // the sustain pedal holds the voice
    bool stopped = false;   // ended: render answered false, or killed
    int32_t costUnits = 0;  // cost units the voice holds, given back when it retires
    int32_t serial = 0;     // start order
    float lastOutputLeft = 0.0f;
    float lastOutputRight = 0.0f;
    Q6NoteOn event; // the record that started or last re-pitched the voice
};

class Q6KrxVoiceManagerBase {
public:
    virtual ~Q6KrxVoiceManagerBase();
    virtual Q6KrxSynthVoiceBase* getFreeVoice() noexcept = 0;
};

template <std::size_t N>
class VoiceManager : public Q6KrxVoiceManagerBase {
public:
    // The next free voice, now active; null when all N are active.
    Q6KrxSynthVoiceBase* getFreeVoice() noexcept override { return count < N ? voices[count++] : nullptr; }
    // Takes active voice `index` out of the active list (the array keeps every pointer).
    void retire(std::size_t index) noexcept {
        if (index >= count)
            return;
        --count;
        std::swap(voices[index], voices[count]);
    }

    std::array<Q6KrxSynthVoiceBase*, N> voices{};
    std::size_t count = 0;
};

} // namespace Vantor::Q6Z
