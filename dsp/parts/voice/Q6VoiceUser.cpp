/*
 * Keeps a singly linked list of held voices and its count in step with the pool and, when
 * attached, the patch. A new voice passes from the manager into the list and then to the patch;
 * stopVoice undoes this by unlinking before freeVoice. The manager may call removeVoice while
 * allocateVoice is still running, so the count is raised before the pool is asked.
 */
#include "dsp/parts/voice/Q6VoiceUser.h"

#include "dsp/parts/patch/Q6Patch.h"
#include "dsp/parts/voice/Q6VoiceManager.h"

namespace Vantor::Q6Z {

// The manager, and the patch if attached, must still exist while voices are held, since releasing
// them calls both.
Q6VoiceUser::~Q6VoiceUser() {
    Q6VoiceUser::releaseAllVoices();
}

void Q6VoiceUser::attach(Q6Patch* patch_) {
    patch = patch_;
    voiceManager = patch != nullptr ? patch->getVoiceManager() : nullptr;
    voices = nullptr;
    numVoices = 0;
}

void Q6VoiceUser::attachManager(Q6VoiceManager* manager) noexcept {
    patch = nullptr;
    voiceManager = manager;
    voices = nullptr;
    numVoices = 0;
}

bool Q6VoiceUser::holds(const Q6Voice* voice) const noexcept {
    for (const Q6Voice* v = voices; v != nullptr; v = v->nextInUser)
        if (v == voice)
            return true;
    return false;
}

bool Q6VoiceUser::unlink(Q6Voice* voice) noexcept {
    // Walking the links rather than the voices lets the head be removed like any other entry.
    for (Q6Voice** link = &voices; *link != nullptr; link = &(*link)->nextInUser)
        if (*link == voice) {
            *link = voice->nextInUser;
            voice->nextInUser = nullptr;
            return true;
        }
    return false;
}

void Q6VoiceUser::addDeclick(const Q6Voice* voice, float* declick) noexcept {
    if (declick == nullptr)
        return;
    declick[0] += voice->getLastOutputLeft();
    declick[1] += voice->getLastOutputRight();
}

void Q6VoiceUser::removeVoice(Q6Voice* voice, float* declick) noexcept {
    if (voice == nullptr)
        return;
    addDeclick(voice, declick);
    // A voice not held here must neither lower the count nor be unregistered. For a held one, the
    // manager's node stays active until the caller reassigns or releases it.
    if (!holds(voice))
        return;
    if (patch != nullptr)
        patch->unregisterVoice(voice);
    unlink(voice);
    --numVoices;
}

void Q6VoiceUser::stopVoice(Q6Voice* voice, float* declick) noexcept {
    if (voice == nullptr)
        return;
    addDeclick(voice, declick);
    if (unlink(voice))
        freeVoice(voice);
}

void Q6VoiceUser::stopFlaggedVoice(Q6Voice* voice, float* declick) noexcept {
    // The qualified call keeps to this class's version, so an instrument's stopVoice override is
    // not entered from here.
    Q6VoiceUser::stopVoice(voice, declick);
}

void Q6VoiceUser::freeVoice(Q6Voice* voice) noexcept {
    if (patch != nullptr)
        patch->unregisterVoice(voice);
    if (voiceManager != nullptr)
        voiceManager->freeVoice(voice);
    --numVoices;
}

void Q6VoiceUser::releaseAllVoices() noexcept {
    while (voices != nullptr) {
        Q6Voice* voice = voices;
        // The head moves on before the voice is freed, so the list does not lead to a voice
        // already back in the pool.
        voices = voice->nextInUser;
        voice->nextInUser = nullptr;
        freeVoice(voice);
    }
}

Q6Voice* Q6VoiceUser::allocateVoice(int keyGroup, float* declick) noexcept {
    if (voiceManager == nullptr)
        return nullptr;
    // The new voice is counted first. With a limit of 4 and 4 held, the count goes to 5, stopping
    // the victim brings it back to 4, and the list ends with 4 voices.
    const int32_t held = numVoices++;
    if (maxVoices != 0 && held >= maxVoices) {
        if (Q6Voice* victim = voiceManager->findVoiceToSteal(voices, false)) {
            if (victim->pending)
                stopFlaggedVoice(victim, declick);
            else
                stopVoice(victim, declick);
        }
    }
    Q6Voice* voice = voiceManager->allocateVoice(this);
    if (voice == nullptr) {
        // A pool limited to no voice at all: the caller drops the note.
        --numVoices;
        return nullptr;
    }
    voice->nextInUser = voices;
    voices = voice;
    voice->state = 4;
    int base = 0;
    // Without a patch the base stays 0 and a key group outside 1 to 8 is stored as 0.
    if (patch != nullptr)
        base = patch->registerVoice(voice, keyGroup);
    else
        voice->keyGroup = keyGroup >= 1 && keyGroup <= 8 ? keyGroup : 0;
    voice->priority = static_cast<float>(base + priorityStep);
    voice->pending = false;
    return voice;
}

// The voice must already be held: the count is not changed here.
void Q6VoiceUser::moveVoiceToFront(Q6Voice* voice) noexcept {
    if (voice == nullptr || voices == voice)
        return;
    unlink(voice);
    voice->nextInUser = voices;
    voices = voice;
}

} // namespace Vantor::Q6Z
