#pragma once
// What a voice needs of the module that created it: the module's current voice manager and the
// reader count that guards it.
//
// A module may replace its voice manager on the main thread while the audio thread uses it. The
// protocol is the reader hand-over (`ReaderHandOver`): a reader enters, reads the manager
// pointer, uses the manager and leaves; a writer exchanges the pointer and waits until no reader
// can hold the previous manager before deleting it (see `VoiceManagerHolder`).
// `ScopedVoiceReader` is the reader's side.
//
// Threading: the two operations are called from any thread and must be lock-free.

#include "framework/core/ReaderHandOver.h"

namespace Halvern {

class IVoiceManager;

class IVoiceOwner {
public:
    virtual ~IVoiceOwner() = default;
    // The hand-over that readers of the manager pointer stay inside while they use the manager.
    virtual ReaderHandOver& getVoiceReaders() noexcept = 0;
    // The current manager (a sequentially consistent atomic load), or none. Read it only with
    // the count raised.
    virtual IVoiceManager* getCurrentVoiceManager() const noexcept = 0;
};

// Stays inside the owner's hand-over for its lifetime.
class ScopedVoiceReader {
public:
    [[gnu::always_inline]] explicit ScopedVoiceReader(IVoiceOwner& owner_) noexcept : owner(owner_), scope(owner_.getVoiceReaders()) {}
    ScopedVoiceReader(const ScopedVoiceReader&) = delete;
    ScopedVoiceReader& operator=(const ScopedVoiceReader&) = delete;

    IVoiceManager* manager() const noexcept { return owner.getCurrentVoiceManager(); }

private:
    IVoiceOwner& owner;
    ReaderHandOver::Scope scope;
};

} // namespace Halvern
