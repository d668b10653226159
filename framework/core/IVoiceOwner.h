#pragma once
// What a voice needs of the module that created it: the module's current voice manager and the
// reader count that guards it.
//
// A module may replace its voice manager on the main thread while the audio thread uses it. The
// protocol: a reader raises the count, reads the manager pointer, uses the manager, lowers the
// count; a writer exchanges the pointer and spins until the count reads 0 before deleting the
// previous manager (see `VoiceManagerHolder`). `ScopedVoiceReader` is the reader's side.
//
// Threading: the two operations are called from any thread and must be lock-free.

#include <atomic>
#include <cstdint>

namespace Halvern {

class IVoiceManager;

class IVoiceOwner {
public:
    virtual ~IVoiceOwner() = default;
    // The count that readers of the manager pointer hold raised while they use the manager.
    virtual std::atomic<uint64_t>& getVoiceReaders() noexcept = 0;
    // The current manager (a sequentially consistent atomic load), or none. Read it only with
    // the count raised.
    virtual IVoiceManager* getCurrentVoiceManager() const noexcept = 0;
};

// Holds the owner's reader count raised for its lifetime.
class ScopedVoiceReader {
public:
    explicit ScopedVoiceReader(IVoiceOwner& owner_) noexcept : owner(owner_) {
        owner.getVoiceReaders().fetch_add(1); // seq_cst: pairs with the writer's exchange
    }
    ~ScopedVoiceReader() { owner.getVoiceReaders().fetch_sub(1); }
    ScopedVoiceReader(const ScopedVoiceReader&) = delete;
    ScopedVoiceReader& operator=(const ScopedVoiceReader&) = delete;

    IVoiceManager* manager() const noexcept { return owner.getCurrentVoiceManager(); }

private:
    IVoiceOwner& owner;
};

} // namespace Halvern
