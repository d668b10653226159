// The ThreadSanitizer program's suppressions (read by the runtime at its start): JUCE is compiled
// without instrumentation, so what orders its own threads (atomics, and a thread's end awaited by
// polling with sleeps) is invisible to the runtime, which then reports JUCE's own memory as raced.
// Each entry names a JUCE function whose every report seen is of JUCE's own objects; none names
// code of ours, so a race in our code is never hidden.
//
// - juce::WaitableEvent::wait: the condition variable of a JUCE thread's event, read by the
//   waiting thread and freed by the thread that stopped it (JUCE's Timer thread, at JUCE's
//   shutdown when a test lets it go), after a stop that waits for the thread's end by polling.
extern "C" const char* __tsan_default_suppressions() {
    return "race:juce::WaitableEvent::wait\n";
}
