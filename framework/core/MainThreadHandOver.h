#pragma once
// Halvern::MainThreadHandOver: how an object hands small pieces of work from the audio thread
// to the main thread without allocating, locking or waiting.
//
// The owner (a module) holds one hand-over and gives it a handler, a plain function taking the
// owner and a 64-bit message (what to do: an index, a packed note, a float's bits). `post`
// puts (token, message) on the plug-in instance's lock-free ring towards the main thread
// (LocalEvents::postToMainThread's ring); the main-thread drain looks the token up and calls
// the handler with the owner. Tokens are never reused, and the hand-over forgets its token when
// it is destroyed, so a message still queued for an owner that has gone meanwhile finds nothing
// and is dropped: queued work never touches a removed module.
//
// A post that is not forced, made on the main thread, runs the handler at once. A forced post
// always waits for the next drain. Without a plug-in instance (objects built outside one) a
// post on the main thread runs at once (forced or not) and a post from another thread is
// dropped. The ring drops its oldest entry when it is full (RunnableQueue.h); nothing else is
// ever lost.
//
// Why not the instance's UiThreadRunner: its posts allocate a runnable and wait while its ring
// is full, which the audio thread must not do (it may hold the processing mutex the main
// thread is waiting for).
//
// Threading: `post` from any thread, real-time safe (no allocation, no lock, no wait). The
// handler runs on the main thread. Construction and destruction on the main thread (the
// thread that delivers messages), so an owner is never destroyed while its handler runs; the
// token table itself is guarded by a mutex that only the main thread and constructors take.

#include <cstdint>

namespace Halvern {

class LocalEvents;

class MainThreadHandOver {
public:
    using Handler = void (*)(void* owner, uint64_t message);

    MainThreadHandOver(void* owner, Handler handler);
    ~MainThreadHandOver();
    MainThreadHandOver(const MainThreadHandOver&) = delete;
    MainThreadHandOver& operator=(const MainThreadHandOver&) = delete;

    // Hands `message` to the handler on the main thread through `events`' instance ring (see
    // the file comment). `events` may be null: then only a main-thread post runs (at once).
    void post(LocalEvents* events, uint64_t message, bool forced = false) const noexcept;

    // The number of hand-overs alive in the process (tests).
    static int64_t getNumRegistered();

private:
    static void deliver(void* token, void* message);

    uint64_t token;
};

} // namespace Halvern
