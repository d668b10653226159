#pragma once
// Dvk::EngineVstParameterSnapshot: the engine's published `ParameterTargetSnapshot`, the modules
// its engine parameters drive. The main thread builds a snapshot whenever the instrument's
// modules change and publishes it here; threads that apply engine parameters (the host's
// automation, often on the audio thread) read the published snapshot inside a `Reader` scope.
// A snapshot that was replaced is deleted only once no reader can still hold it (a two-generation
// reader count, Halvern::ReaderHandOver), so the publisher never frees what a reader uses and
// readers never wait.
//
// While the instrument's modules are being replaced (a state or preset read) the engine
// publishes no snapshot at all: a value applied meanwhile is only stored, and the read's end
// applies the new modules' values itself.
//
// Threading: `Reader` on any thread (no lock, no allocation, never throws). publish, exchange,
// tryRetire and published on the main thread only (one publisher).

#include <atomic>
#include <memory>

#include "engine/model/ParameterTargetSnapshot.h"
#include "framework/core/ReaderHandOver.h"

namespace Dvk {

class EngineVstParameterSnapshot {
public:
    EngineVstParameterSnapshot() = default;
    // No reader may be inside any more.
    ~EngineVstParameterSnapshot();
    EngineVstParameterSnapshot(const EngineVstParameterSnapshot&) = delete;
    EngineVstParameterSnapshot& operator=(const EngineVstParameterSnapshot&) = delete;

    // A read of the published snapshot: what get() answers stays alive until the scope ends.
    class Reader {
    public:
        explicit Reader(const EngineVstParameterSnapshot& owner) noexcept
            : scope(owner.readers), snapshot(owner.current.load()) {}
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;
        // Null while none is published.
        const ParameterTargetSnapshot* get() const noexcept { return snapshot; }

    private:
        Halvern::ReaderHandOver::Scope scope; // counted in before the pointer is loaded
        const ParameterTargetSnapshot* snapshot;
    };

    // Publishes `next` (null: none) and deletes the previous snapshot once its readers have left
    // (waits for them: each holds it for one parameter application).
    void publish(std::unique_ptr<const ParameterTargetSnapshot> next) noexcept;
    // publish in two steps for a caller that must not wait: exchange publishes `next` (first
    // finishing a retirement still pending); tryRetire is one non-blocking step of the wait and
    // answers true once the previous snapshot is deleted (also when there is none).
    void exchange(std::unique_ptr<const ParameterTargetSnapshot> next) noexcept;
    bool tryRetire() noexcept;
    // The publisher's view of the published snapshot (main thread; no reader scope needed).
    const ParameterTargetSnapshot* published() const noexcept { return current.load(std::memory_order_relaxed); }

private:
    std::atomic<const ParameterTargetSnapshot*> current{nullptr};
    const ParameterTargetSnapshot* retiring = nullptr;
    Halvern::ReaderHandOver readers;
};

} // namespace Dvk
