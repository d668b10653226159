#pragma once
// Vst3ValueOrder: which host values the plug-in's VST3 processor takes, when a host hands the same
// parameter to it by two ways: in the blocks it sends the processor, and through the edit
// controller (IEditController::setParamNormalized). It decides by the order of events only, with
// no clock.
//
// The design: the processor holds the host's newest value. A host's values for one parameter form
// one sequence; the blocks carry them in order, and the controller hears each of them either as
// the host's new value (before or after its block, or with no block at all) or later as an echo of
// a block value. A controller value that equals a block value the controller had not heard of is
// that echo and never moves the processor; every other controller value is new and does. A state
// load replaces the sequence so far: what a host still hands over from before it must not move
// the processor off the loaded values. Three rules follow, each from what hosts do:
// - A value the host sets on the controller reaches the processor at once, whether blocks come or
//   not: a host that stops sending blocks (engine stopped, track inactive), or that saves before its
//   next block (Ardour hands each value to the controller just before it asks for the state, and
//   pluginval's host hands the values its test thread set to the controller just before), finds it
//   in the state it saves. The same value arriving later in a block changes nothing.
// - A host tells its controller of the values it sent the processor in blocks, often late: JUCE's
//   hosting passes a value its audio thread set to the controller at a later timer tick, while a
//   newer value its message thread sets goes to the controller at once; Ardour 7.3 hands them over
//   only when it next reads the values (a session save, a read of its editor, a preset recall
//   after its restore: then the values it read back from the controller, which answers that it
//   took the state, and only from a controller that did not, the values from before). So a
//   controller value that is one the processor already got from a block, and that the controller
//   had not received until then, is that late echo: the processor keeps what it has (it got that
//   value, and possibly newer ones, since), and the controller holds the processor's value. The
//   block values the controller did not hold when they came are kept per parameter (the last four
//   distinct ones); an echo takes out its entry and the older ones (echoes come in the order of
//   the blocks). A host may leave a block value without an echo (JUCE's hosting passes on only
//   the last of the values set between two of its timer ticks): the entry then stays until a
//   later echo or a state load takes it out, and a host value exactly equal to it that the host
//   sets on the controller meanwhile, with no block bringing it, is taken for the echo. Only a
//   stepped parameter set to the very step an unechoed automation value had can meet this; the
//   value then reaches the processor with the host's next block.
// - Across a host-driven state load, two things from before it can still arrive. A value the host
//   gave the controller before the load and had not yet sent in a block may come in a block while
//   the load runs (JUCE's hosting takes the values for the next block from its own queue, which a
//   block may empty while the load runs; the processor would then apply it after the load, as
//   newer): the first block value of a parameter during the load, when it equals the value the
//   controller held as the load began, is dropped; any other (automation during the load) is
//   newer and taken, and after the load every block value is. And a host may echo a block value
//   from before the load after it (one that does not read the loaded values back: Ardour 7.3 did
//   so while the controller did not answer that it took the state): the newest block value of a
//   parameter stays kept across the load when the host has set no value of its own on the
//   controller since it came (the one echo such a host still owes), the older ones are
//   forgotten. Its echo leaves the
//   loaded value in place and is reported (`ControllerValue::echoFromBeforeLoad`), so that the
//   host, which then holds an older value than the load's, is told to read the values again. A
//   host's own value after the load forgets every entry from before it.
//
// Parameters are indexed 0..size-1 by the caller; a caller without an index for a parameter keeps
// its own rule for it.
//
// Threading: `takeBlockValue` runs on the audio thread (the host's processing thread, one call at a
// time); `takeControllerValue`, `controllerFollows`, `beginStateLoad` and `endStateLoad` on the
// host's UI thread. All of them are lock-free and allocate nothing; the table is sized at
// construction. A value compared on the audio thread with the controller's may be read just
// before the controller takes a newer one: the block value is then kept as if the controller had
// not held it, and a later echo of it is skipped, which changes nothing in the processor.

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
        : count(std::max(0, numParameters)),
          slots(std::make_unique<Slot[]>(static_cast<size_t>(count))) {}

    int size() const noexcept { return count; }

    // Audio thread: a value a block carries for parameter `index` (before it is applied). True when
    // the processor takes it.
    bool takeBlockValue(int index, float value) noexcept {
        if (index < 0 || index >= count)
            return true;
        Slot& slot = slots[static_cast<size_t>(index)];
        if (phase.load(std::memory_order_acquire) == kLoading) {
            // The first block value during a load decides: the host's value from before the load
            // is dropped.
            uint32_t armed = loads.load(std::memory_order_acquire);
            if (armed != 0 && slot.armedLoad.compare_exchange_strong(armed, 0, std::memory_order_acq_rel) &&
                value == slot.preLoad.load(std::memory_order_relaxed))
                return false;
        }
        if (value == slot.controller.load(std::memory_order_acquire))
            return true; // the controller holds it already: no echo of it will come
        const uint32_t written = slot.written.load(std::memory_order_relaxed);
        const uint32_t echoed = slot.echoed.load(std::memory_order_acquire);
        if (written != echoed && slot.kept[(written - 1) % kKeptBlockValues].load(std::memory_order_relaxed) == value)
            return true; // the same value again: one echo stands for both
        slot.kept[written % kKeptBlockValues].store(value, std::memory_order_relaxed);
        slot.written.store(written + 1, std::memory_order_release);
        return true;
    }

    // What a value set on the controller is: the host's new value (the processor takes it), or
    // the late echo of a block value (it does not), of one that came before the latest state
    // load (the host then holds an older value than the load's).
    enum class ControllerValue { taken, echo, echoFromBeforeLoad };

    // Host's UI thread: a value the host set on the controller for parameter `index`.
    ControllerValue takeControllerValue(int index, float value) noexcept {
        if (index < 0 || index >= count)
            return ControllerValue::taken;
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
                // Entries count up without end; the difference tells which came first.
                const bool beforeLoad =
                    static_cast<int32_t>((entry - 1) - slot.loadMark.load(std::memory_order_relaxed)) < 0;
                return beforeLoad ? ControllerValue::echoFromBeforeLoad : ControllerValue::echo;
            }
        }
        // The host's new value. A host that sets a value of its own after a load owes no echo of a
        // block value from before it; and none of an older block value after the next load.
        const uint32_t loadMark = slot.loadMark.load(std::memory_order_relaxed);
        if (static_cast<int32_t>(loadMark - echoed) > 0)
            slot.echoed.store(loadMark, std::memory_order_release);
        slot.takenMark.store(written, std::memory_order_relaxed);
        return ControllerValue::taken;
    }

    // Host's UI thread: the controller took a value that is not the host's (the processor's own, read
    // back after a state load or reported as the plug-in's change): only remembered.
    void controllerFollows(int index, float value) noexcept {
        if (index >= 0 && index < count)
            slots[static_cast<size_t>(index)].controller.store(value, std::memory_order_release);
    }

    // Host's UI thread, around a state load the host drives (not nested).
    void beginStateLoad() noexcept {
        uint32_t load = loads.load(std::memory_order_relaxed) + 1;
        if (load == 0)
            load = 1; // 0 stands for "not armed"
        for (int i = 0; i < count; ++i) {
            Slot& slot = slots[static_cast<size_t>(i)];
            slot.preLoad.store(slot.controller.load(std::memory_order_relaxed), std::memory_order_relaxed);
            slot.armedLoad.store(load, std::memory_order_release);
            // The one echo a host may still owe after a load is that of the newest value it sent
            // in a block, when it has set no value of its own on the controller since: a host
            // hands the echoes of older ones before it loads (JUCE's hosting flushes them first)
            // or has superseded them (it passes on only the newest of the values set between two
            // of its timer ticks), but one that hands the controller the values it sent in blocks
            // only when it next reads them and reads no values back after a load (Ardour 7.3
            // with a controller that did not answer that it took the state) still hands that one. The others are forgotten, so a later host value
            // equal to one of them is taken as the new value it is; the newest stays kept, so its
            // echo does not move the processor off the loaded value.
            const uint32_t written = slot.written.load(std::memory_order_acquire);
            const uint32_t taken = slot.takenMark.load(std::memory_order_relaxed);
            const uint32_t keepFrom = static_cast<int32_t>(taken - (written - 1)) > 0 ? written : written - 1;
            if (written != 0 && static_cast<int32_t>(keepFrom - slot.echoed.load(std::memory_order_relaxed)) > 0)
                slot.echoed.store(keepFrom, std::memory_order_release);
            slot.loadMark.store(written, std::memory_order_relaxed);
        }
        loads.store(load, std::memory_order_release);
        phase.store(kLoading, std::memory_order_release);
    }
    void endStateLoad() noexcept { phase.store(kIdle, std::memory_order_release); }

private:
    static constexpr int kIdle = 0;
    static constexpr int kLoading = 1;

    struct Slot {
        std::atomic<float> controller{-1.0f}; // none yet: no value in 0..1 equals it
        std::array<std::atomic<float>, kKeptBlockValues> kept{};
        std::atomic<uint32_t> written{0}; // entries kept so far (audio thread)
        std::atomic<uint32_t> echoed{0};  // entries taken out by echoes (UI thread)
        std::atomic<float> preLoad{-1.0f};
        std::atomic<uint32_t> armedLoad{0}; // the load whose first block value is checked
        std::atomic<uint32_t> loadMark{0};  // entries written before the latest load (UI thread)
        std::atomic<uint32_t> takenMark{0}; // entries written before the host's latest value (UI thread)
    };

    const int count;
    std::unique_ptr<Slot[]> slots;
    std::atomic<int> phase{kIdle};
    std::atomic<uint32_t> loads{0}; // the number of the latest load (never 0 once one began)
};

} // namespace zorv::juce_host
