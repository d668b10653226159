#pragma once
// Vantor::Q6Z::Q6VoiceUser: the mix-in through which an instrument takes voices from its patch's
// pool. It keeps the list of the voices it holds (newest first), an optional voice limit of its
// own (its quietest sounding voice is stopped to make room) and the priority step added to the
// patch's priority base. Voices belong to the manager; the user owns no memory.
//
// Threading: every call comes from the thread that processes the patch's audio, except attach,
// which runs before any allocation. The lists are not locked.

#include "dsp/parts/voice/Q6Voice.h"

#include <cstddef>
#include <cstdint>

namespace Vantor::Q6Z {

class Q6Patch;
class Q6VoiceManager;

class Q6VoiceUser {
public:
    Q6VoiceUser() noexcept = default;
    Q6VoiceUser(const Q6VoiceUser&) = delete;
    Q6VoiceUser& operator=(const Q6VoiceUser&) = delete;

    // Adds the voice's last output pair to `declick` (when given); then, if the voice is in this
    // user's list, takes it off the patch and this list without giving it back to the manager.
    virtual void removeVoice(Q6Voice* voice, float* declick) noexcept;
    // The declick step, then, if the voice is in the list, unlinks it and frees it.
    virtual void stopVoice(Q6Voice* voice, float* declick) noexcept;
    // The same for a voice whose pending flag is set; instruments override the two separately.
    virtual void stopFlaggedVoice(Q6Voice* voice, float* declick) noexcept;
    // Frees every voice held.
    virtual ~Q6VoiceUser();
    // Takes the patch's voice manager; voices held before are forgotten, not given back.
    virtual void attach(Q6Patch* patch);
    // An unattached user (no patch) uses `manager` directly and registers its voices nowhere.
    void attachManager(Q6VoiceManager* manager) noexcept;
    virtual void releaseAllVoices() noexcept;
    // A voice for a new note, or null when the pool allows none (the caller drops the note).
    virtual Q6Voice* allocateVoice(int keyGroup, float* declick) noexcept;
    // Gives the voice back: off the patch, back to the manager. Callers unlink it first.
    virtual void freeVoice(Q6Voice* voice) noexcept;
    virtual void setMaxVoices(int value) noexcept { maxVoices = value; }
    virtual void setPriorityStep(int value) noexcept { priorityStep = value; }
    // The pool voice size (header and payload) one voice of this user needs: a pool of smaller
    // voices cannot hold its notes. Users that keep nothing in the payload need the header only.
    virtual std::size_t pooledVoiceSize() const noexcept { return Q6Voice::kHeaderSize; }

    void moveVoiceToFront(Q6Voice* voice) noexcept;
    bool holds(const Q6Voice* voice) const noexcept;

    Q6Voice* getVoices() const noexcept { return voices; }
    int getNumVoices() const noexcept { return numVoices; }
    int getMaxVoices() const noexcept { return maxVoices; }
    Q6VoiceManager* getVoiceManager() const noexcept { return voiceManager; }

protected:
    // One block of the held voices: `render(voice, left, right, frames)` adds each voice into the
    // stereo outputs from `offset` (null outputs and 0 frames when the call has no two outputs
    // or no frames) and answers whether the voice goes on; finished voices are unlinked and
    // freed. While voices remain the output is not silent (status bit 2 cleared).
    template <class Render>
    void renderVoices(float** outputs, int frames, uint64_t* status, int offset, Render&& render) noexcept {
        if (voices == nullptr)
            return;
        if (status != nullptr)
            *status &= ~uint64_t{2};
        const bool writable = frames > 0 && outputs != nullptr && outputs[0] != nullptr && outputs[1] != nullptr;
        float* left = writable ? outputs[0] + offset : nullptr;
        float* right = writable ? outputs[1] + offset : nullptr;
        Q6Voice* previous = nullptr;
        for (Q6Voice* voice = voices; voice != nullptr;) {
            Q6Voice* next = voice->nextInUser;
            if (render(voice, left, right, writable ? frames : 0)) {
                previous = voice;
            } else {
                if (previous != nullptr)
                    previous->nextInUser = next;
                else
                    voices = next;
                voice->nextInUser = nullptr;
                freeVoice(voice);
            }
            voice = next;
        }
    }

    Q6Patch* patch = nullptr;
    Q6VoiceManager* voiceManager = nullptr;
    Q6Voice* voices = nullptr;
    int32_t numVoices = 0;
    int32_t maxVoices = 0; // 0: no limit
    int32_t priorityStep = 1;

private:
    bool unlink(Q6Voice* voice) noexcept;
    static void addDeclick(const Q6Voice* voice, float* declick) noexcept;
};

} // namespace Vantor::Q6Z
