#pragma once
// Halvern::ModulationSource: the sending end of modulation links (a modulator's voice). It
// keeps its outgoing run-time links and draws them from a link pool it does not own.
//
// Concrete sources answer their outputs (`getOutput`) and how many there are
// (`getNumOutputs`; link output indices are checked against it before any output is read).
// An inactive source is skipped by the targets it drives.
//
// Steady sources: a source whose outputs, depth and depth mode hold still through a note
// (velocity, key, a controller read at note start) says so with `setSteady(true)`, and from
// then on advances the ModulationEpoch whenever any of them changes. Its targets fold its links
// into their steady steps once and do not read it again per control tick (ModulationTarget).
// A source that cannot promise this stays moving (the default) and is read every tick.
//
// Threading: `getOutput`, `getDepth`, `getDepthMode`, `getNumOutputs` and `isActive` are read
// on the audio thread and must not allocate or lock. `active` may be written by the thread
// that starts voices or changes bypass (atomic). Taking links and disconnecting them run on the
// main thread (or the voice-freeing thread), serialised with processing by the caller. The link
// pool must outlive the source.

#include <atomic>
#include <cstdint>

#include "framework/core/ModulationEpoch.h"
#include "framework/core/ModulationLink.h"

namespace Halvern {

class ModulationSource {
public:
    explicit ModulationSource(ModulationLinkPool* linkPool = nullptr) noexcept;
    ModulationSource(const ModulationSource&) = delete;
    ModulationSource& operator=(const ModulationSource&) = delete;

    virtual bool isSource() const noexcept { return true; }
    // Unlinks every outgoing link (without calling the targets back: see ModulationLink.h).
    virtual ~ModulationSource();
    // The current value of output `output`, 0 <= output < getNumOutputs().
    virtual float getOutput(int32_t output) noexcept = 0;
    // Number of outputs; links naming another output are refused and skipped.
    virtual int32_t getNumOutputs() const noexcept = 0;
    virtual float getDepth() noexcept { return 1.0f; }
    // 0: the depth scales the link; otherwise the depth is signed around 0.5 (see
    // ModulationTarget::applyLink), with 1 also halving the value.
    virtual int32_t getDepthMode() noexcept { return 0; }
    // Control-rate step of concrete sources.
    virtual void updateOutputs() noexcept {}

    // A record from the link pool (the pool grows by 16 when empty; allocates then). None
    // without a pool or when memory runs out.
    ModulationLink* acquireLink();
    // Disconnects every outgoing link (each target restores its value).
    void removeAllLinks() noexcept;
    // The first outgoing link whose model has `serial`, or none.
    ModulationLink* findLinkBySerial(int64_t serial) const noexcept;

    ModulationLink* getFirstLink() const noexcept { return firstLink; }
    bool isActive() const noexcept { return active.load(std::memory_order_relaxed); }
    // A change advances the ModulationEpoch (targets fold the flag into their steady steps).
    void setActive(bool on) noexcept {
        if (active.exchange(on, std::memory_order_relaxed) != on)
            ModulationEpoch::advance();
    }
    // Whether the outputs, depth and depth mode change only with a ModulationEpoch advance.
    bool isSteady() const noexcept { return steady; }
    ModulationLinkPool* getLinkPool() const noexcept { return linkPool; }
    void setLinkPool(ModulationLinkPool* pool) noexcept { linkPool = pool; }

protected:
    // Set by a concrete source that keeps the promise of isSteady (in its constructor).
    void setSteady(bool on) noexcept {
        steady = on;
        ModulationEpoch::advance();
    }

private:
    friend class ModulationLink;

    ModulationLink* firstLink = nullptr;
    bool steady = false;
    std::atomic<bool> active{true};
    ModulationLinkPool* linkPool = nullptr;
};

} // namespace Halvern
