#pragma once
// Runs work on JUCE's message thread with a bounded wait.
//
// On the message thread (or when no message manager exists, so that no other thread can be the
// message thread, or when the caller holds the message manager lock, which keeps the message
// thread stopped) the work runs at once. Elsewhere it is posted and the caller waits at most
// `limit` for it:
// - RunLater: work not finished in time stays posted and runs when the message thread gets to
//   it (it must own everything it uses);
// - CancelIfNotStarted: work not started in time is dropped; work already running is waited
//   for until it ends (it was started, so it will finish).
//
// Threading: callable from any thread.

#include <chrono>
#include <functional>

namespace zorv::juce_host {

enum class MessageThreadLateWork { RunLater, CancelIfNotStarted };
enum class MessageThreadCallOutcome { Ran, StillPending, Cancelled };

MessageThreadCallOutcome runOnMessageThread(std::function<void()> work, std::chrono::milliseconds limit,
                                            MessageThreadLateWork late);

} // namespace zorv::juce_host
