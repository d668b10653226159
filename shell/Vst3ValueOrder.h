#pragma once
// Vst3ValueOrder: which host values the plug-in's VST3 processor takes, when a host hands the same
// parameter to it by two ways: in the blocks it sends the processor, and through the edit
// controller (IEditController::setParamNormalized). It decides by the order of events only, with
// no clock.
//
// What hosts do, and what decides:
// - A value the host sets on the controller reaches the processor at once, whether blocks come or
//   not: a host that stops sending blocks (engine stopped, track inactive), or that saves before its
//   next block (Ardour hands each value to the controller just before it asks for the state, and
//   pluginval's host hands the values its test thread set to the controller just before), finds it
//   in the state it saves. The same value arriving later in a block changes nothing.
// - A host tells its controller of the values it sent the processor in blocks (automation), often
//   late: JUCE's hosting passes a value its audio thread set to the controller at a later timer
//   tick, while a newer value its message thread sets goes to the controller at once. So a
//   controller value that is one the processor already got from a block, and that the controller
//   had not received until then, is that late echo: the processor keeps what it has (it got that
//   value, and possibly newer ones, since). The block values the controller did not hold when they
//   came are kept per parameter (the last four distinct ones); an echo takes out its entry and the
//   older ones (echoes come in the order of the blocks).
// - A block value always reaches the processor, but for one case: a host-driven state load. A
//   value the host gave the controller before the load and had not yet sent in a block may still
//   come in a block that runs during the load or in the first block that begins after it (JUCE's
//   hosting takes the values for the next block from its own queue, which a block may empty while
//   the load runs; a host's queued changes go out with its next block). Such a block value, equal to
//   the value the controller held before the load, is older than the loaded state and is dropped;
//   any other value (automation during the load) is newer and is taken.
//
// Parameters are indexed 0..size-1 by the caller; a caller without an index for a parameter keeps
// its own rule for it.
//
// Threading: `takeBlockValue` and `blockBegins` run on the audio thread (one at a time: the host's
// processing thread); `takeControllerValue`, `controllerFollows`, `beginStateLoad` and
// `endStateLoad` on the host's UI thread. All of them are lock-free and allocate nothing; the table
// is sized at construction. A value compared on the audio thread with the controller's may be
// read just before the controller takes a newer one: then the block value is kept as if the
// controller had not held it, and the later echo of it is skipped, which the processor's value
// does not depend on.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace zorv::juce_host {

class Vst3ValueOrder {
public:
    static constexpr uint32_t kKeptBlockValues = 4;

    explicit Vst3ValueOrder(int numParameters)
        : count(std::max(0, numParameters)), slots(std::make_unique<Slot[]>(static_cast<size_t>(count))) {}

    int size() const noexcept { return count; }

    // Audio thread: a value a block carries for parameter `index` (before it is applied). True when
    // the processor takes it.
    bool takeBlockValue(int index, float value) noexcept {
        if (index < 0 || index >= count)
            return true;
        Slot& slot = slots[static_cast<size_t>(index)];
        if (slot.armed.exchange(false, std::memory_order_acq_rel) &&
            value == slot.preLoad.load(std::memory_order_relaxed))
            return false;  // the host's value from before the state load
        if (value == slot.controller.load(std::memory_order_acquire))
            return true;  // the controller holds it already: no echo of it will come
        const uint32_t written = slot.written.load(std::memory_order_relaxed);
        const uint32_t echoed = slot.echoed.load(std::memory_order_acquire);
        if (written != echoed && slot.kept[(written - 1) % kKeptBlockValues].load(std::memory_order_relaxed) == value)
            return true;  // the same value again: one echo stands for both
        slot.kept[written % kKeptBlockValues].store(value, std::memory_order_relaxed);
        slot.written.store(written + 1, std::memory_order_release);
        return true;
    }

    // Host's UI thread: a value the host set on the controller for parameter `index`. True when
    // the processor takes it; false for the late echo of a block value.
    bool takeControllerValue(int index, float value) noexcept {
        if (index < 0 || index >= count)
            return true;
        Slot& slot = slots[static_cast<size_t>(index)];
        slot.controller.store(value, std::memory_order_release);
        const uint32_t echoed = slot.echoed.load(std::memory_order_relaxed);
        const uint32_t written = slot.written.load(std::memory_order_acquire);
        const uint32_t oldest = written - std::min<uint32_t>(written - echoed, kKeptBlockValues);
        for (uint32_t entry = written; entry != oldest; --entry) {
            const float kept = slot.kept[(entry - 1) % kKeptBlockValues].load(std::memory_order_relaxed);
            // An entry the audio thread wrote over while it was read is no longer kept.
            if (slot.written.load(std::memory_order_acquire) - (entry - 1) > kKeptBlockValues)
                break;
            if (kept == value) {
                slot.echoed.store(entry, std::memory_order_release);
                return false;
            }
        }
        return true;
    }

    // Host's UI thread: the controller took a value that is not the host's (the processor's own, read
    // back after a state load or reported as the plug-in's change): only remembered.
    void controllerFollows(int index, float value) noexcept {
        if (index >= 0 && index < count)
            slots[static_cast<size_t>(index)].controller.store(value, std::memory_order_release);
    }

    // Host's UI thread, around a state load the host drives.
    void beginStateLoad() noexcept {
        // The phase first: a block that ends the previous load's window meanwhile does not disarm
        // what is armed now.
        phase.store(kLoading, std::memory_order_release);
        for (int i = 0; i < count; ++i) {
            Slot& slot = slots[static_cast<size_t>(i)];
            slot.preLoad.store(slot.controller.load(std::memory_order_relaxed), std::memory_order_relaxed);
            slot.armed.store(true, std::memory_order_release);
        }
    }
    void endStateLoad() noexcept { phase.store(kLoaded, std::memory_order_release); }

    // Audio thread, before a block's values: the window of values from before a load ends with
    // the first block that began after the load ended.
    void blockBegins() noexcept {
        int now = phase.load(std::memory_order_acquire);
        if (now == kLoaded && previousBlockPhase == kLoaded) {
            int expected = kLoaded;
            if (phase.compare_exchange_strong(expected, kIdle, std::memory_order_acq_rel)) {
                for (int i = 0; i < count; ++i)
                    slots[static_cast<size_t>(i)].armed.store(false, std::memory_order_relaxed);
                now = kIdle;
            } else {
                now = expected;
            }
        }
        previousBlockPhase = now;
    }

private:
    static constexpr int kIdle = 0;
    static constexpr int kLoading = 1;
    static constexpr int kLoaded = 2;

    struct Slot {
        std::atomic<float> controller{-1.0f};  // none yet: no value in 0..1 equals it
        std::array<std::atomic<float>, kKeptBlockValues> kept{};
        std::atomic<uint32_t> written{0};  // entries kept so far (audio thread)
        std::atomic<uint32_t> echoed{0};   // entries taken out by echoes (UI thread)
        std::atomic<float> preLoad{-1.0f};
        std::atomic<bool> armed{false};
    };

    const int count;
    std::unique_ptr<Slot[]> slots;
    std::atomic<int> phase{kIdle};
    int previousBlockPhase = kIdle;  // audio thread only
};

} // namespace zorv::juce_host
