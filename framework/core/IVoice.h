#pragma once
// A voice: the per-note (or single shared) processing object of a module, handed out by a voice
// manager from its preallocated pool.
//
// A voice is free (in its manager's pool) or active (in the manager's active list). The manager's
// `noteOn` starts it; the render loop, `release`, `stopAllVoices` and `removeFinishedVoices` free
// it again. Voices are built only while a manager is built, never on the audio thread.
//
// Threading: audio thread. The one thing shared with the main thread is the owner's current voice
// manager, which a voice reaches only through its owner's reader count (`ScopedVoiceReader`).

#include <cstdint>

#include "framework/core/MidiEventsProcessor.h"
#include "framework/core/Realtime.h"

namespace Halvern {

class IVoiceManager;
class IVoiceOwner;

// Something that adds a signal into output buffers.
class IGenerator {
public:
    virtual ~IGenerator() = default;
    // Number of output channels `render` writes.
    virtual int32_t getNumChannels() const noexcept = 0;
    // A hook without a caller in the framework; kinds may use it before rendering.
    virtual void prepareToRender() noexcept {}
    // Adds the signal for `count` frames from frame `offset`; false when the generator has ended.
    virtual bool render(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept ZORV_NONBLOCKING = 0;
};

class IVoice : public IGenerator, public MidiEventsProcessor {
public:
    explicit IVoice(IVoiceOwner* owner) noexcept;
    // Tells `container` (its `onChildDestroyed`) when there is one.
    ~IVoice() override;
    IVoice(const IVoice&) = delete;
    IVoice& operator=(const IVoice&) = delete;

    virtual void handleParameterChange(int32_t /*index*/, float /*value*/) noexcept {}
    virtual void refreshVoice() noexcept {}
    // Takes a new start stamp and clears `stopRequested`.
    virtual void start() noexcept;
    virtual void suspend() noexcept {}
    virtual void resume() noexcept {}
    // Frees this voice through its owner's current manager, when it is active there.
    virtual void release() noexcept;
    virtual bool isFinished() const noexcept { return false; }
    // Whether the voice is fading out (the manager counts such voices while rendering).
    virtual bool isFadingOut() const noexcept { return false; }

    // The MIDI handlers are the voice's own note operations.
    // Gate on, no deferred release, stores note, velocity and channel.
    void noteOn(int32_t channel, int32_t note, int32_t velocity) noexcept override;
    // Gate off, no deferred release, takes a new release stamp.
    void noteOff(int32_t channel, int32_t note, int32_t velocity) noexcept override;

    // Replaces note and velocity (legato).
    virtual void setNote(int32_t note, int32_t velocity) noexcept;
    // The sustain pedal holds the note-off back: gate off, the velocity kept (1 for 0).
    virtual void deferNoteOff(int32_t velocity) noexcept;
    // Back to the pool: tells `container` (its `onChildFreed`) and forgets it.
    virtual void onFreed() noexcept;
    virtual void onChildDestroyed(IVoice* /*child*/) noexcept {}
    virtual void onChildFreed(IVoice* /*child*/) noexcept {}
    virtual void onChildStarted(IVoice* /*child*/) noexcept {}

    IVoiceOwner* getOwner() const noexcept { return owner; }

    uint8_t note = 0;
    uint8_t velocity = 0;
    int8_t channel = 0;
    bool gate = false;
    // When set, the manager frees the voice at its next render instead of rendering it.
    bool stopRequested = false;
    // 0: no note-off held back by the sustain pedal; else the velocity to send on pedal up.
    uint8_t deferredReleaseVelocity = 0;
    // Values of the manager's stamp counter at the last note-off and start (0 = none yet).
    uint32_t releaseStamp = 0;
    uint32_t startStamp = 0;
    // The voice that contains this one (a layer voice holding module voices); not owned.
    IVoice* container = nullptr;

protected:
    // Increments the owner's current manager's stamp counter under the reader count and answers
    // the new value; 0 without owner or manager.
    uint32_t takeStamp() noexcept;

    IVoiceOwner* owner = nullptr; // the module that created the voice; not owned
};

} // namespace Halvern
