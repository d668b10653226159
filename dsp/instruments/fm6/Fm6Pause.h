#pragma once
// fm6Pause: one pause of a spin-wait (the FM synth's threads waiting for the audio thread to
// leave a render, an effect or a sample).
//
// Threading: any thread except the audio thread (which never waits).

#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace Vantor::Q6Z::FM6 {

inline void fm6Pause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

} // namespace Vantor::Q6Z::FM6
