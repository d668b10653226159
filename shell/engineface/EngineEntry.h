#pragma once
// The engine's VST 2.4 main function, reached in process only (never exported): it creates one
// product object per call and answers its effect record.
//
// The object is a `Dvk::Zorv` with two members of its own: a JUCE GUI initialiser, which keeps
// JUCE's GUI and message subsystem up while the effect lives, and a share of the process-wide
// pump of the framework's main-thread timers (see shell/MainTimerPump.h). The effect deletes
// itself when it is closed (effClose); the members go first, then the product.
//
// Threading: call on JUCE's message thread, the engine's main thread.

#include "framework/core/vst/Vst24.h"

namespace Dvk {

// Returns the new effect's record; a constructor that throws lets the exception through (the
// caller, the in-process host's entry call, treats it as "no effect").
AEffect* entryPoint_detailsFromJsonFiles(audioMasterCallback host);

} // namespace Dvk
