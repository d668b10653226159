/*
 * Formats a message on the caller's stack and passes it to the installed hook, once its level has
 * passed a test against a shared bit mask. Mask and hook are separate atomics, so either can
 * change while other threads print.
 */
#include "dsp/core/base/DebugPrint.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace Vantor::Q6Z {

namespace {

std::atomic<unsigned> enabledMask{0u};
std::atomic<DebugPrintHook> printHook{&defaultDebugPrint};

} // namespace

void defaultDebugPrint(const char* text) {
    std::printf("[Q6] %s\n", text);
}

void debugPrintf(int level, const char* format, ...) noexcept {
    if (level != 0 && (static_cast<unsigned>(level) & enabledMask.load(std::memory_order_relaxed)) == 0u)
        return;
    // A limit of 1023 bytes: at most 1022 characters and the terminator.
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, 1023, format, args);
    va_end(args);
    printHook.load(std::memory_order_acquire)(text);
}

void setDebugLevel(unsigned mask) noexcept { enabledMask.store(mask, std::memory_order_relaxed); }

unsigned debugPrintMask() noexcept { return enabledMask.load(std::memory_order_relaxed); }

// The exchange stores the default in place of null, so debugPrintf can call whatever it loads
// without a test.
DebugPrintHook setDebugPrintHook(DebugPrintHook hook) noexcept {
    return printHook.exchange(hook != nullptr ? hook : &defaultDebugPrint, std::memory_order_acq_rel);
}

} // namespace Vantor::Q6Z
