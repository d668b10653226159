#pragma once
// Vantor::Q6Z::debugPrintf: the DSP library's debug print. A message of level 0, or of a level that
// shares a bit with the process-wide enabled mask, is formatted (at most 1023 characters) and
// handed to the print hook, whose default writes "[Q6] <text>" and a line end to standard output.
// The mask starts at 0, so level-1 messages are not printed unless something enables them.
//
// Threading: any thread. The mask and the hook are atomic; a hook must itself be safe to call from
// every thread that prints. Formatting uses a stack buffer (no allocation).

namespace Vantor::Q6Z {

using DebugPrintHook = void (*)(const char* text);

void debugPrintf(int level, const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));

void setDebugPrintMask(unsigned mask) noexcept;
unsigned debugPrintMask() noexcept;
// Null restores the default hook. Returns the previous hook.
DebugPrintHook setDebugPrintHook(DebugPrintHook hook) noexcept;

} // namespace Vantor::Q6Z
