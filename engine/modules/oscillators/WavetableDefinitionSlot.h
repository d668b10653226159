#pragma once
// Dvk::Osc::WavetableDefinitionSlot: the published wavetable definition of an oscillator, and
// the protocol by which the main thread replaces it while voices read it.
//
// Publishing (main thread): build a complete new definition, exchange the atomic pointer to
// it, spin with a processor pause until the reader count is 0, and only then delete the old
// definition. Reading (audio thread): a Reader increments the count before it loads the
// pointer and decrements it when it goes, after the last use of the definition in that call.
// A definition is therefore never deleted or changed while a voice reads it; the spin lasts at
// most as long as one voice's render of one block.
//
// Threading: publish, release and the destructor run on the main thread (one publisher at a
// time). Readers run on any thread, allocate nothing, take no lock and never throw. All atomic
// operations are sequentially consistent: a reader whose increment comes after the exchange
// sees the new pointer; one whose increment came before it holds the publisher in its spin.

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/modules/oscillators/WavetableDefinition.h"

namespace Dvk::Osc {

class WavetableDefinitionSlot {
public:
    WavetableDefinitionSlot() = default;
    explicit WavetableDefinitionSlot(std::unique_ptr<WavetableDefinition> initial);
    // Releases the published definition (waits for the readers first).
    ~WavetableDefinitionSlot();
    WavetableDefinitionSlot(const WavetableDefinitionSlot&) = delete;
    WavetableDefinitionSlot& operator=(const WavetableDefinitionSlot&) = delete;

    // Makes `next` (may be null) the published definition; the old one is deleted once no
    // reader holds it. Main thread.
    void publish(std::unique_ptr<WavetableDefinition> next);
    // Unpublishes and deletes the definition (publish(nullptr)).
    void release() { publish(nullptr); }

    // The published definition, for the main thread (the only thread that replaces it).
    WavetableDefinition* get() const noexcept { return definition.load(); }
    // Readers currently inside a Reader scope.
    uint64_t getNumReaders() const noexcept { return readers.load(); }

    // One audio-thread read of the published definition.
    class Reader {
    public:
        explicit Reader(const WavetableDefinitionSlot& slot) noexcept : owner(slot) {
            owner.readers.fetch_add(1);
            held = owner.definition.load();
        }
        ~Reader() { owner.readers.fetch_sub(1); }
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;

        // The definition published when the scope began; may be null (and may be unbuilt:
        // getTableForNote then answers null).
        const WavetableDefinition* get() const noexcept { return held; }
        const WavetableDefinition* operator->() const noexcept { return held; }
        explicit operator bool() const noexcept { return held != nullptr; }

    private:
        const WavetableDefinitionSlot& owner;
        const WavetableDefinition* held = nullptr;
    };

private:
    std::atomic<WavetableDefinition*> definition{nullptr};
    mutable std::atomic<uint64_t> readers{0};
};

} // namespace Dvk::Osc
