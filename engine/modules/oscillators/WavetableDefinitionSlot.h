#pragma once
// Dvk::Osc::WavetableDefinitionSlot: the published wavetable definition of an oscillator, and
// the protocol by which the main thread replaces it while voices read it.
//
// Publishing (main thread): build a complete new definition, exchange the atomic pointer to
// it, wait until no reader can still hold the old one, and only then delete it. The wait
// (Halvern::ReaderHandOver) covers only the readers that entered before the exchange, not a
// moment when no voice at all reads: it lasts at most as long as the voices' renders in
// progress at the exchange. publish() spins for it; beginPublish and tryFinishPublish do the
// same without blocking, for a caller that polls.
//
// Reading (audio thread): a Reader counts itself into the current generation before it loads
// the pointer and out of the same generation when it goes, after the last use of the
// definition in that call. A definition is therefore never deleted or changed while a voice
// reads it.
//
// Threading: publish, release and the destructor run on the main thread (one publisher at a
// time). Readers run on any thread, allocate nothing, take no lock and never throw. The
// pointer's exchange and load and the counts' increments are sequentially consistent: a reader
// whose increment comes after the exchange sees the new pointer; one whose increment came
// before it holds the publisher in its wait.

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/modules/oscillators/WavetableDefinition.h"
#include "framework/core/ReaderHandOver.h"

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
    // The same in two steps that never block on the readers: beginPublish makes `next` the
    // published definition (finishing a publication still pending first, blocking);
    // tryFinishPublish answers true once no reader can hold the old one, and deletes it then.
    void beginPublish(std::unique_ptr<WavetableDefinition> next);
    bool tryFinishPublish();
    bool isPublishPending() const noexcept { return readers.isDraining(); }
    // Unpublishes and deletes the definition (publish(nullptr)).
    void release() { publish(nullptr); }

    // The published definition, for the main thread (the only thread that replaces it).
    WavetableDefinition* get() const noexcept { return definition.load(); }
    // Readers currently inside a Reader scope.
    uint64_t getNumReaders() const noexcept { return readers.total(); }

    // One audio-thread read of the published definition.
    class Reader {
    public:
        explicit Reader(const WavetableDefinitionSlot& slot) noexcept
            : scope(slot.readers), held(slot.definition.load()) {}
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;

        // The definition published when the scope began; may be null (and may be unbuilt:
        // getTableForNote then answers null).
        const WavetableDefinition* get() const noexcept { return held; }
        const WavetableDefinition* operator->() const noexcept { return held; }
        explicit operator bool() const noexcept { return held != nullptr; }

    private:
        Halvern::ReaderHandOver::Scope scope; // counted in before the pointer is loaded
        const WavetableDefinition* held;
    };

private:
    std::atomic<WavetableDefinition*> definition{nullptr};
    // The replaced definition while a publication waits for its readers.
    std::unique_ptr<WavetableDefinition> retiring;
    mutable Halvern::ReaderHandOver readers;
};

} // namespace Dvk::Osc
