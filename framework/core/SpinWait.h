#pragma once
// Spinning helpers of the writers that wait for readers: the processor pause, and the wait on a
// single reader count ("until nobody is inside").
//
// A single count suits only a slot that several writers may replace at once (the VST chunk
// parked for the main thread); it can hold its writer for as long as readers overlap. A slot
// with one publisher uses ReaderHandOver, which waits only for the readers of the replaced
// object.
//
// Readers stay inside for one block at most, so the wait spins with a processor pause first and
// yields to the scheduler after a while in case a reader was preempted. It never times out.
// Never call on the audio thread.

#include <atomic>
#include <cstdint>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace Halvern {

// Processor hint inside a spin: lets the sibling hyperthread (often the reading audio thread)
// run and saves power.
inline void pauseProcessor() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#else
    std::this_thread::yield();
#endif
}

// Spins until `readers` reads 0 (sequentially consistent loads, to pair with the writer's
// exchange and the readers' increments).
template <typename Count>
inline void waitForNoReaders(const std::atomic<Count>& readers) noexcept {
    for (uint32_t spins = 0; readers.load() != 0; ++spins) {
        if (spins < 1024)
            pauseProcessor();
        else
            std::this_thread::yield();
    }
}

} // namespace Halvern
