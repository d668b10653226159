#include "shell/MessageThreadCall.h"

#include <juce_events/juce_events.h>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace zorv::juce_host {

namespace {

struct PostedWork {
    enum class State { Pending, Running, Done, Cancelled };
    std::mutex mutex;
    std::condition_variable changed;
    State state = State::Pending;
    std::function<void()> work;
};

void runPosted(const std::shared_ptr<PostedWork>& posted) {
    {
        std::lock_guard<std::mutex> lock(posted->mutex);
        if (posted->state != PostedWork::State::Pending)
            return;
        posted->state = PostedWork::State::Running;
    }
    posted->work();
    posted->work = nullptr;
    {
        std::lock_guard<std::mutex> lock(posted->mutex);
        posted->state = PostedWork::State::Done;
    }
    posted->changed.notify_all();
}

} // namespace

MessageThreadCallOutcome runOnMessageThread(std::function<void()> work, std::chrono::milliseconds limit,
                                            MessageThreadLateWork late) {
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    // A caller that holds the message manager lock has stopped the message thread: waiting for
    // it would only time out, and the work may run here as the message thread would run it.
    if (manager == nullptr || manager->isThisTheMessageThread() || manager->currentThreadHasLockedMessageManager()) {
        work();
        return MessageThreadCallOutcome::Ran;
    }

    auto posted = std::make_shared<PostedWork>();
    posted->work = std::move(work);
    if (!juce::MessageManager::callAsync([posted] { runPosted(posted); })) {
        // The message loop is gone: nothing else will ever run it.
        runPosted(posted);
        return MessageThreadCallOutcome::Ran;
    }

    std::unique_lock<std::mutex> lock(posted->mutex);
    posted->changed.wait_for(lock, limit, [&] { return posted->state == PostedWork::State::Done; });
    if (posted->state == PostedWork::State::Done)
        return MessageThreadCallOutcome::Ran;
    if (late == MessageThreadLateWork::CancelIfNotStarted) {
        if (posted->state == PostedWork::State::Pending) {
            posted->state = PostedWork::State::Cancelled;
            return MessageThreadCallOutcome::Cancelled;
        }
        posted->changed.wait(lock, [&] { return posted->state == PostedWork::State::Done; });
        return MessageThreadCallOutcome::Ran;
    }
    return MessageThreadCallOutcome::StillPending;
}

} // namespace zorv::juce_host
