#pragma once
// Dvk::Sampler::StreamerCommandQueue: the bounded command ring of the sample streaming thread. Many
// producers (the audio threads of every engine instance, and the main thread) push, the one
// streaming thread pops. Unlike the framework's LockFreeQueue a push into a full ring does not
// drop the oldest entry: it fails and says so, so that the producer can keep its request and
// ask again later (a silently dropped fill would leave a voice waiting for data forever).
//
// Every slot carries a sequence number: producers claim a position with a compare-and-exchange
// on the write position and publish the slot by advancing its sequence number (release); the
// consumer reads a slot only once its sequence says it is published.
//
// Threading: `tryPush` from any thread, lock-free, no allocation; `tryPop` from one consumer.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Dvk::Sampler {

class SampleStreamer;

struct StreamerCommand {
    enum Kind : uint32_t {
        Seek = 0,         // position the source at `value`
        Fill = 1,         // read `value` frames into the ring
        OpenAndSeek = 2,  // open the source's stream, then position it at `value`
        Quit = 3,         // end the thread's loop
        Close = 4,        // close the source's stream (the voice went back to its pool)
    };
    SampleStreamer* streamer = nullptr;
    uint64_t generation = 0;  // the streamer's note the command belongs to
    uint64_t value = 0;
    Kind kind = Quit;
};

template <size_t Capacity>
class StreamerCommandRing {
    static_assert((Capacity & (Capacity - 1)) == 0, "a power of two");

public:
    StreamerCommandRing() {
        for (size_t i = 0; i < Capacity; ++i)
            slots[i].sequence.store(i, std::memory_order_relaxed);
    }

    static constexpr size_t capacity() noexcept { return Capacity; }

    // False (nothing stored) when the ring is full.
    bool tryPush(const StreamerCommand& command) noexcept {
        uint64_t position = writePosition.load(std::memory_order_relaxed);
        for (;;) {
            Slot& slot = slots[position & (Capacity - 1)];
            const uint64_t sequence = slot.sequence.load(std::memory_order_acquire);
            const auto diff = static_cast<int64_t>(sequence - position);
            if (diff == 0) {
                if (writePosition.compare_exchange_weak(position, position + 1, std::memory_order_acq_rel,
                                                        std::memory_order_relaxed)) {
                    slot.command = command;
                    slot.sequence.store(position + 1, std::memory_order_release);
                    return true;
                }
            } else if (diff < 0) {
                return false;
            } else {
                position = writePosition.load(std::memory_order_relaxed);
            }
        }
    }

    // The oldest published entry; false when none is ready.
    bool tryPop(StreamerCommand& out) noexcept {
        Slot& slot = slots[readPosition & (Capacity - 1)];
        const uint64_t sequence = slot.sequence.load(std::memory_order_acquire);
        if (sequence != readPosition + 1)
            return false;
        out = slot.command;
        slot.sequence.store(readPosition + Capacity, std::memory_order_release);
        ++readPosition;
        popped.store(readPosition, std::memory_order_release);
        return true;
    }

    // Positions claimed by producers so far (a snapshot).
    uint64_t pushedCount() const noexcept { return writePosition.load(std::memory_order_acquire); }
    // Entries taken by the consumer so far.
    uint64_t poppedCount() const noexcept { return popped.load(std::memory_order_acquire); }

private:
    struct Slot {
        std::atomic<uint64_t> sequence{0};
        StreamerCommand command;
    };

    Slot slots[Capacity];
    alignas(64) std::atomic<uint64_t> writePosition{0};
    alignas(64) uint64_t readPosition = 0;
    std::atomic<uint64_t> popped{0};
};

} // namespace Dvk::Sampler
