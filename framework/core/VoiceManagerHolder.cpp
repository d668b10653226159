#include "framework/core/VoiceManagerHolder.h"

#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace Halvern {

namespace {
inline void pauseHint() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}
} // namespace

VoiceManagerHolder::~VoiceManagerHolder() {
    replaceVoiceManager(nullptr);
}

void VoiceManagerHolder::replaceVoiceManager(std::unique_ptr<IVoiceManager> next) noexcept {
    // seq_cst exchange then seq_cst load of the count: a reader that raised the count before the
    // exchange is seen here; a reader that raises it afterwards reads the new manager.
    IVoiceManager* previous = voiceManager.exchange(next.release());
    for (uint32_t spins = 0; voiceReaders.load() != 0; ++spins) {
        if (spins < 1024)
            pauseHint();
        else
            std::this_thread::yield();
    }
    delete previous;
}

} // namespace Halvern
