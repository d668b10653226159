/*
 * Keeps a voice's note state and its links to manager and container. Starts and note-offs are
 * numbered by the current manager's counter, which puts them in order. A voice gives itself back
 * through that manager, and its container hears when it is freed or destroyed.
 */
#include "framework/core/IVoice.h"

#include "framework/core/IVoiceManager.h"
#include "framework/core/IVoiceOwner.h"

namespace Halvern {

IVoice::IVoice(IVoiceOwner* owner_) noexcept : owner(owner_) {}

IVoice::~IVoice() {
    if (container != nullptr)
        container->onChildDestroyed(this);
}

uint32_t IVoice::takeStamp() noexcept {
    if (owner == nullptr)
        return 0;
    // The reader must stay in scope until the manager's call has returned; the pointer isn't to be
    // kept beyond it.
    ScopedVoiceReader reader(*owner);
    IVoiceManager* manager = reader.manager();
    return manager != nullptr ? manager->nextStamp() : 0;
}

void IVoice::start() noexcept {
    startStamp = takeStamp();
    stopRequested = false;
}

void IVoice::release() noexcept {
    if (owner == nullptr)
        return;
    ScopedVoiceReader reader(*owner);
    if (IVoiceManager* manager = reader.manager())
        manager->releaseActiveVoice(this);
}

void IVoice::noteOn(int32_t channel_, int32_t note_, int32_t velocity_) noexcept {
    deferredReleaseVelocity = 0;
    gate = true;
    note = static_cast<uint8_t>(note_);
    velocity = static_cast<uint8_t>(velocity_);
    channel = static_cast<int8_t>(channel_);
}

void IVoice::noteOff(int32_t, int32_t, int32_t) noexcept {
    gate = false;
    deferredReleaseVelocity = 0;
    releaseStamp = takeStamp();
}

void IVoice::setNote(int32_t note_, int32_t velocity_) noexcept {
    note = static_cast<uint8_t>(note_);
    velocity = static_cast<uint8_t>(velocity_);
}

void IVoice::deferNoteOff(int32_t velocity_) noexcept {
    // No release stamp is taken here; releaseStamp changes only once noteOff runs.
    gate = false;
    const auto v = static_cast<uint8_t>(velocity_);
    deferredReleaseVelocity = v != 0 ? v : 1;
}

void IVoice::onFreed() noexcept {
    if (container != nullptr) {
        container->onChildFreed(this);
        // Cleared after the call, so a second onFreed or the destructor doesn't notify this
        // container again.
        container = nullptr;
    }
}

} // namespace Halvern
