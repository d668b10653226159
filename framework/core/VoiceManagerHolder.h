#pragma once
// The owner's side of the voice-manager hand-over: the current manager pointer, its reader count
// and the swap that replaces the manager while the audio thread may be using it.
//
// A module (or anything that owns voices) derives from it or keeps one and answers IVoiceOwner
// through it. Readers (audio thread, voice code) use `ScopedVoiceReader`; the writer (main thread
// only) calls `replaceVoiceManager`, which exchanges the pointer, waits until no reader can hold
// the previous manager (ReaderHandOver) and then deletes it. Readers never wait; the writer's
// wait is bounded by the longest reader use that began before the exchange.

#include <atomic>
#include <cstdint>
#include <memory>

#include "framework/core/IVoiceManager.h"
#include "framework/core/IVoiceOwner.h"

namespace Halvern {

class VoiceManagerHolder : public IVoiceOwner {
public:
    VoiceManagerHolder() noexcept = default;
    // Deletes the current manager (after the readers left).
    ~VoiceManagerHolder() override;
    VoiceManagerHolder(const VoiceManagerHolder&) = delete;
    VoiceManagerHolder& operator=(const VoiceManagerHolder&) = delete;

    ReaderHandOver& getVoiceReaders() noexcept override { return voiceReaders; }
    IVoiceManager* getCurrentVoiceManager() const noexcept override { return voiceManager.load(); }

    // Main thread only: installs `next` (may be none) and deletes the previous manager once no
    // reader uses it any more.
    void replaceVoiceManager(std::unique_ptr<IVoiceManager> next) noexcept;
    // Main thread only: installs `next` (may be none), waits until no reader uses the previous
    // manager and hands it to the caller, who retires it (its voices may still be tied to other
    // owners' voices; see DvkPlugin).
    std::unique_ptr<IVoiceManager> takeOverVoiceManager(std::unique_ptr<IVoiceManager> next) noexcept;

private:
    std::atomic<IVoiceManager*> voiceManager{nullptr};
    ReaderHandOver voiceReaders;
};

} // namespace Halvern
