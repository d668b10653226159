#pragma once
// Dvk::Osc::WavetableSetHolder: a wavetable oscillator's current wavetable set, as its owner
// (the main thread's shared reference) and as the atomic pointer its voices read, with the
// protocol by which the main thread replaces it while voices play.
//
// Publishing (main thread): make the new set the owner reference, exchange the atomic pointer
// with it, wait until no reader can still hold the previous set (Halvern::ReaderHandOver: only the
// readers that entered before the exchange are waited for, not a moment when no voice at all
// renders), then drop the previous owner reference; the previous set is freed there, on the main
// thread, when no other module shares it. publish() spins for that wait; beginPublish and
// tryFinishPublish do the same without blocking, for a caller that polls.
//
// Reading (audio thread): a Reader counts itself into the current generation before it loads
// the pointer and out of the same generation when it goes. The count must cover everything the
// voice does with the set's rows, not only its read and comparison of the pointer: a voice holds
// one Reader across its whole render call (or the module holds one across all its voices'
// processing), so the publisher waits at most for the renders in progress at the exchange and no
// table is freed while a voice reads it.
//
// Between calls a voice keeps what it bound in a `WavetableSetBinding`, which compares sets by
// serial number, never by address: after a set was freed a new one may be allocated at the
// same address, and a voice comparing pointers would go on reading the freed rows.
//
// Threading: publish, the owner accessor and the destructor run on the main thread (one
// publisher at a time). Readers and bindings run on any thread; they allocate nothing, take no
// lock and never throw. The pointer's exchange and load and the counts' increments are
// sequentially consistent: a reader whose increment comes after the exchange sees the new set;
// one whose increment came before holds the publisher in its wait (see Halvern::ReaderHandOver).

#include <atomic>
#include <cstdint>

#include "engine/modules/oscillators/WavetableSet.h"
#include "framework/core/ReaderHandOver.h"

namespace Dvk::Osc {

class WavetableSetHolder {
public:
    WavetableSetHolder() = default;
    // Releases the set (waits for the readers first). The voices must be gone by then.
    ~WavetableSetHolder();
    WavetableSetHolder(const WavetableSetHolder&) = delete;
    WavetableSetHolder& operator=(const WavetableSetHolder&) = delete;

    // Makes `next` (may be empty) the current set, as described above. Main thread.
    void publish(WavetableSet::Ptr next);
    // The same in two steps that never block on the readers: beginPublish makes `next` current
    // (finishing a publication still pending first, blocking); tryFinishPublish answers true once
    // no reader can hold the previous set, and releases it then. Main thread.
    void beginPublish(WavetableSet::Ptr next);
    bool tryFinishPublish();
    bool isPublishPending() const noexcept { return readers.isDraining(); }

    // The owner reference of the current set, for the main thread (may be empty).
    const WavetableSet::Ptr& getWavetableSet() const noexcept { return wavetableSet; }
    // The pointer the voices read; for the main thread (readers use a Reader).
    const WavetableSet* getCurrent() const noexcept { return currentWavetableSet.load(); }
    // Readers currently inside a Reader scope.
    uint64_t getNumReaders() const noexcept { return readers.total(); }

    // One audio-thread read of the current set, valid for the Reader's lifetime.
    class Reader {
    public:
        explicit Reader(const WavetableSetHolder& holder) noexcept
            : scope(holder.readers), held(holder.currentWavetableSet.load()) {}
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;

        // The set current when the scope began; may be null (no wavetable loaded yet).
        const WavetableSet* get() const noexcept { return held; }
        const WavetableSet* operator->() const noexcept { return held; }
        explicit operator bool() const noexcept { return held != nullptr; }

    private:
        Halvern::ReaderHandOver::Scope scope; // counted in before the pointer is loaded
        const WavetableSet* held;
    };

private:
    WavetableSet::Ptr wavetableSet;
    // The previous owner reference while a publication waits for its readers.
    WavetableSet::Ptr retiring;
    std::atomic<WavetableSet*> currentWavetableSet{nullptr};
    mutable Halvern::ReaderHandOver readers;
};

// What a voice bound last: the set's pointer for reading (only inside a Reader scope of the
// holder it came from) and its serial number for telling whether the current set is another.
struct WavetableSetBinding {
    const WavetableSet* set = nullptr;
    uint64_t serial = 0;

    // True when `current` (a Reader's set, may be null) is not the bound set.
    bool differsFrom(const WavetableSet* current) const noexcept {
        return current != nullptr ? current->getSerial() != serial : set != nullptr;
    }
    void bind(const WavetableSet* current) noexcept {
        set = current;
        serial = current != nullptr ? current->getSerial() : 0;
    }
    void clear() noexcept { bind(nullptr); }
};

} // namespace Dvk::Osc
