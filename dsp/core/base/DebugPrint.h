#pragma once
// Vantor::Q6Z::debugPrintf: the DSP library's debug print. A message of level 0, or of a level that
// shares a bit with the process-wide enabled mask, is formatted (at most 1022 characters, longer
// text cut) and handed to the print hook, whose default writes "[Q6] <text>" and a line end to standard output.
// The mask starts at 0, so level-1 messages are not printed unless something enables them.
//
// Threading: any thread. The mask and the hook are atomic; a hook must itself be safe to call from
// every thread that prints. Formatting uses a buffer on the caller's stack rather than one
// process-wide buffer, so two threads printing at once cannot garble each other's text (no
// allocation either way).

namespace Vantor::Q6Z {

using DebugPrintHook = void (*)(const char* text);

void debugPrintf(int level, const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));

// Replaces the mask (the patch sets it from its "Debug" setting).
void setDebugLevel(unsigned mask) noexcept;
unsigned debugPrintMask() noexcept;
// The initial hook: prints "[Q6] <text>" and a line feed to standard output.
void defaultDebugPrint(const char* text);
// Null restores the default hook. Returns the previous hook.
DebugPrintHook setDebugPrintHook(DebugPrintHook hook) noexcept;

} // namespace Vantor::Q6Z
