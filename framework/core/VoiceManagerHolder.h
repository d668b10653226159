#pragma once
// The owner's side of the voice-manager hand-over: the current manager pointer, its reader count
// and the swap that replaces the manager while the audio thread may be using it.
//
// A module (or anything that owns voices) derives from it or keeps one and answers IVoiceOwner
// through it. Readers (audio thread, voice code) use `ScopedVoiceReader`; the writer (main thread
// only) calls `replaceVoiceManager`, which exchanges the pointer, spins until no reader is left
// and then deletes the previous manager. Readers never wait; the writer's wait is bounded by the
// longest reader use.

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

    std::atomic<uint64_t>& getVoiceReaders() noexcept override { return voiceReaders; }
    IVoiceManager* getCurrentVoiceManager() const noexcept override { return voiceManager.load(); }

    // Main thread only: installs `next` (may be none) and deletes the previous manager once no
    // reader uses it any more.
    void replaceVoiceManager(std::unique_ptr<IVoiceManager> next) noexcept;

private:
    std::atomic<IVoiceManager*> voiceManager{nullptr};
    std::atomic<uint64_t> voiceReaders{0};
};

} // namespace Halvern
