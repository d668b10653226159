#pragma once
// Markers of the audio path.
//
// ZORV_NONBLOCKING marks a processing entry point (block processing, voice render, module
// processing, MIDI event handling inside a block) as real-time: it must not allocate, lock, wait,
// do I/O or throw. With clang it is the `nonblocking` function effect, which the
// RealtimeSanitizer build (-fsanitize=realtime, see scripts/test.sh) checks at run time: any
// such call made while a marked function runs, however deep, is reported and fails the run. An
// override inherits the mark of the virtual function it overrides. With GCC the marker is empty.
//
// Place it after `noexcept` and before `override`, `= 0` or the body:
//     void render(float** in, float** out, int32_t offset, int32_t count) noexcept ZORV_NONBLOCKING;
//
// RealtimeCheckPause suspends the run-time check for its lifetime. In the product it is for the
// one lock the audio path may take, the processing mutex (ProcessingLock.h), for trying and
// releasing the in-process host's effect lock, which the audio thread never waits for
// (shell/DVKVSTPluginQueuedChanges.cpp), for the wait of an offline render on the disk
// thread (SamplerVoiceStreamingMode.h), for the convolver's two hand-overs with its far-tail
// worker, handing a finished tail block over and waiting for the previous pass (with the wait
// for a running pass before a reset; engine/modules/effects/convolution/
// BackgroundTwoStageConvolver.cpp), and for delivering a main-thread hand-over on the main
// thread itself (MainThreadHandOver.cpp), and nothing else; tests use it where a test double (a
// fake host, a recording module) stands on the audio path.

#if defined(__clang__) && defined(__has_cpp_attribute)
#if __has_cpp_attribute(clang::nonblocking)
#define ZORV_NONBLOCKING [[clang::nonblocking]]
#endif
#endif
#ifndef ZORV_NONBLOCKING
#define ZORV_NONBLOCKING
#endif

#if defined(__has_feature)
#if __has_feature(realtime_sanitizer)
#define ZORV_REALTIME_SANITIZER 1
#include <sanitizer/rtsan_interface.h>
#endif
#endif

namespace Halvern {

#if defined(ZORV_REALTIME_SANITIZER)
using RealtimeCheckPause = __rtsan::ScopedDisabler;
#else
class RealtimeCheckPause {
public:
    RealtimeCheckPause() noexcept {}
    RealtimeCheckPause(const RealtimeCheckPause&) = delete;
    RealtimeCheckPause& operator=(const RealtimeCheckPause&) = delete;
};
#endif

} // namespace Halvern
