#pragma once
// QueuedParameterChanges: host parameter changes that could not reach the effect at once.
//
// The adapter serialises every request to its effect with one lock, which a program change, a
// state load or a state save holds for its whole length. A host sets parameters from its audio
// thread (a VST3 host inside process()), and the audio thread must never wait for such a
// request: when the lock is taken, the change is queued here and applied by whoever next holds
// the lock (the next block, or the load itself once it ends). Only the newest value per
// parameter is kept: a later change to the same parameter replaces a queued one, so nothing a
// host sent is lost and nothing is applied out of date.
//
// Beside the queue it keeps two values per parameter: the last one known of the effect (what a
// reader gets while the effect is busy) and the one the host holds (to find engine changes the
// host has not heard of).
//
// Threading: every operation is lock-free and allocates nothing; any thread may post, and
// `takeAll` may run on several threads (each queued change is taken once). The size is fixed at
// construction (main thread).

#include <atomic>
#include <cstdint>
#include <memory>

namespace zorv::juce_host {

class QueuedParameterChanges {
public:
    explicit QueuedParameterChanges(int numParameters);

    int size() const noexcept { return count; }
    // Queues `value` for parameter `index` (replacing a queued one); an index outside the list
    // is ignored.
    void post(int index, float value) noexcept;
    // The queued value of `index`, when there is one.
    bool pendingValue(int index, float& value) const noexcept;
    // Forgets the queued value of `index` (a newer value reached the effect another way).
    void drop(int index) noexcept;
    bool isEmpty() const noexcept { return !anyQueued.load(std::memory_order_acquire); }

    // The value last read from or written to the effect for `index` (0 before any), which a
    // reader gets while the effect is busy and nothing is queued.
    void remember(int index, float value) noexcept;
    float lastKnown(int index) const noexcept;

    // The value the host holds for `index`: the last it set, or the last it was told of (an
    // automation the effect sent, an engine change announced, a restored state it reads back);
    // 0 before any. An engine value that differs from it is one the host has not heard of.
    // A host change is posted before its value is set here, so a reader that sees the new host
    // value sees the change queued as well (or already taken).
    void setHostValue(int index, float value) noexcept;
    float hostValue(int index) const noexcept;
    // Sets the host value to `value` only while it still holds `expected` (bit for bit): false
    // when the host set another value meanwhile.
    bool replaceHostValue(int index, float expected, float value) noexcept;

    // Hands every queued change to `apply` (index, value), in index order, and clears it.
    template <typename Apply>
    void takeAll(Apply&& apply) noexcept {
        if (!anyQueued.exchange(false, std::memory_order_acq_rel))
            return;
        for (int i = 0; i < count; ++i) {
            Slot& slot = slots[static_cast<size_t>(i)];
            if (slot.queued.exchange(false, std::memory_order_acq_rel)) {
                const float value = slot.value.load(std::memory_order_relaxed);
                slot.known.store(value, std::memory_order_relaxed);
                apply(i, value);
            }
        }
    }

private:
    struct Slot {
        std::atomic<float> value{0.0f};
        std::atomic<bool> queued{false};
        std::atomic<float> known{0.0f};
        std::atomic<float> host{0.0f};
    };

    const int count;
    std::unique_ptr<Slot[]> slots;
    std::atomic<bool> anyQueued{false};
};

} // namespace zorv::juce_host
