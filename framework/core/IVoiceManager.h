#pragma once
// Owner of a fixed set of voices: hands them out on note-on and takes them back when they end,
// on the audio thread, without allocating.
//
// All voices live in the pool (`LockFreePtrPool`, no locking); the active ones are also listed in
// `activeVoices` (order not meaningful: removal moves the last entry into the freed place). The
// base manager never steals: when the pool is empty `noteOn` asks `stealVoice`, which answers
// none here. A mono/legato manager overrides `getPolyphonyLimit`, `onPolyphonyExceeded`,
// `noteOn`, `noteOff`, `allNotesOff`, `stopAllVoices`, `suspend`, `releaseSustainedNotes` and
// `freeVoice`, using the voices' start and release stamps and fades.
//
// Threading: audio thread; no locks. The manager is built and destroyed off the audio thread;
// a module that replaces its manager while the audio thread renders follows the reader-count
// protocol of `IVoiceOwner`. Everything is allocated at construction with the full capacity.
// The newest start stamp is cached in mutable members: ask it on the audio thread only.

#include <cstdint>
#include <memory>

#include "framework/core/IVoice.h"
#include "framework/core/LockFreePtrPool.h"
#include "framework/core/Realtime.h"

namespace Halvern {

class IVoiceManager {
public:
    using Pool = LockFreePtrPool<IVoice, DummyMutex>;
    static constexpr int kNumMidiChannels = 16;

    // Room for `numVoices` voices, all places empty; `VoiceManager` fills them.
    IVoiceManager(int32_t numChannels, int32_t numVoices);
    // Frees every active voice, then deletes every voice. Nothing escapes.
    virtual ~IVoiceManager();
    IVoiceManager(const IVoiceManager&) = delete;
    IVoiceManager& operator=(const IVoiceManager&) = delete;

    // Zeroes frames offset..offset+count-1 of the `numChannels` outputs, then accumulates.
    virtual bool process(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept ZORV_NONBLOCKING;
    // Renders every active voice into the outputs (adding); frees those that ended or were asked
    // to stop. True while any voice stays active.
    virtual bool processAccumulating(float** inputs, float** outputs, int32_t offset,
                                     int32_t count) noexcept ZORV_NONBLOCKING;
    // A voice to reuse when the pool is empty; none in the base.
    virtual IVoice* stealVoice(int32_t note, int32_t velocity, int32_t channel,
                               IVoice* container) noexcept;
    virtual int32_t getNumActiveVoices() const noexcept { return activeCount; }
    // True while a voice is taken from the pool (active, or kept aside by a subclass).
    virtual bool hasVoicesInUse() const noexcept { return activeCount > 0; }
    // 1 for a one-voice pool, else half the capacity.
    virtual int32_t getPolyphonyLimit() const noexcept;
    // Called with the new voice when a note starts at or above the limit; empty in the base.
    virtual void onPolyphonyExceeded(IVoice* /*newVoice*/) noexcept {}
    // `refreshVoice` on every active voice, then on every free voice.
    virtual void refreshVoices() noexcept;
    virtual void handleParameterChange(int32_t index, float value) noexcept;
    // Starts a voice for the note; none when no voice is free and none can be stolen. The
    // velocity is read as signed 8-bit: below 1 the voice starts and gets a note-off at once.
    virtual IVoice* noteOn(int32_t note, int32_t velocity, int32_t channel,
                           IVoice* container) noexcept;
    // With the channel's sustain on, holds the note-off back on the voices of the note;
    // otherwise sends it to those whose gate is on.
    virtual void noteOff(int32_t note, int32_t velocity, int32_t channel) noexcept;
    // Note-off with velocity 127 to every active voice of the channel; -1 means every channel.
    virtual void allNotesOff(int32_t channel) noexcept;
    virtual void pitchBend(int32_t channel, float value) noexcept;
    // Stores a changed pedal state; releasing the pedal sends the held-back note-offs.
    virtual void setSustain(int32_t channel, bool on) noexcept;
    // deferred: every active voice is freed at the next render; else all are freed now.
    virtual void stopAllVoices(bool deferred) noexcept;
    virtual void suspend() noexcept;
    virtual void resume() noexcept;
    // Sends the held-back note-offs of the channel.
    virtual void releaseSustainedNotes(int32_t channel) noexcept;
    // `onFreed`, then back to the pool. The active list is the caller's business.
    virtual void freeVoice(IVoice* voice) noexcept;

    // Every active voice that reports `isFinished` is freed and leaves the active list.
    void removeFinishedVoices() noexcept;
    // immediate: frees every active voice now; else marks them to stop at the next render.
    void stopVoices(bool immediate) noexcept;
    // Appends a voice taken from the pool by the caller; with `check`, tells
    // `onPolyphonyExceeded` first when the active count is at or above the limit.
    void addActiveVoice(IVoice* voice, bool check) noexcept;
    // When the voice is active here: frees it and removes it from the active list. True if so.
    // Used by a voice that releases itself.
    bool releaseActiveVoice(IVoice* voice) noexcept;

    IVoice* getActiveVoice(int32_t index) const noexcept {
        return (index >= 0 && index < activeCount) ? activeVoices[index] : nullptr;
    }
    IVoice* getLastActiveVoice() const noexcept;
    IVoice* getPooledVoice(int32_t index) const noexcept { return pool.getItem(index); }
    // Takes the most recently pooled free voice out of the pool (not into the active list).
    IVoice* takeFreeVoice() noexcept { return pool.take(); }

    int32_t getNumChannels() const noexcept { return numChannels; }
    int32_t getCapacity() const noexcept { return pool.getCapacity(); }
    int32_t getNumFreeVoices() const noexcept { return pool.getNumFree(); }
    int64_t getNumFadingVoices() const noexcept { return fadingVoices; }
    uint32_t getStampCounter() const noexcept { return stampCounter; }
    bool isSustained(int32_t channel) const noexcept;
    // Increments the stamp counter and answers the new value. A voice takes one at every start
    // (a listed voice may start again) and note-off, so the newest start below is asked anew.
    uint32_t nextStamp() noexcept {
        newestStartKnown = false;
        return ++stampCounter;
    }
    // The largest start stamp of the active voices (0 with none). Kept from one change of the
    // list or the stamps to the next: every modulated parameter change of every voice asks it
    // (whether that voice is the most recently started), far more often than notes start or end.
    uint32_t getNewestActiveStartStamp() const noexcept;

protected:
    // After the voice at active index `index` rendered: a kept voice still at `index` moves the
    // walk on; a voice that ended (keep false) is freed and leaves the list, from `index` (the
    // last entry moves there and is rendered next) or from where it now stands when it left its
    // place while rendering (it released itself; the entry now at `index` is not rendered yet).
    // Answers the next index to render.
    int32_t settleRenderedVoice(int32_t index, IVoice* voice, bool keep) noexcept;
    // A voice set with fewer channels (`voiceChannels`) than the output fills the other output
    // channels by cycling through its own (mono voices fill both sides of a stereo output).
    void fillMissingChannels(float** outputs, int32_t offset, int32_t count,
                             int32_t voiceChannels) const noexcept;
    // Removes entry i of the active list by moving the last entry into its place.
    void removeActiveAt(int32_t index) noexcept;
    int32_t findActive(const IVoice* voice) const noexcept;
    // Adds a new free voice while the manager is being built (takes ownership).
    bool addPooledVoice(IVoice* voice) noexcept { return pool.add(voice); }

    int32_t numChannels = 0;
    uint32_t stampCounter = 0;
    int64_t fadingVoices = 0;
    std::unique_ptr<IVoice*[]> activeVoices;
    int32_t activeCount = 0;
    // getNewestActiveStartStamp's answer while `newestStartKnown`; cleared by a stamp taken and by
    // every entry into or out of the active list.
    mutable uint32_t newestStart = 0;
    mutable bool newestStartKnown = false;
    Pool pool;
    bool sustain[kNumMidiChannels] = {};
};

} // namespace Halvern
