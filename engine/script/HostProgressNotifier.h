#pragma once
// Dvk::HostProgressNotifier: collects the progress of the instance's named background tasks
// (sample loading and the like), announced through the task events of the instance's hub, and
// condenses it into one report for the host on request: work started (with a task's text),
// progress (a text and the mean progress of all tasks) or all work finished. The report goes to
// three hooks that a derived class fills in; by default they do nothing.
//
// Threading: the listeners run on the thread that raises the task events and the table has no
// lock, so the raisers and `reportProgress` must share one thread (the main thread).

#include <map>
#include <string>

#include "framework/core/Event.h"

namespace Halvern {
class LocalEvents;
}

namespace Dvk {

class HostProgressNotifier {
public:
    struct Entry {
        std::string text;
        float progress = 0.0f;
    };

    // Subscribes to the hub's task-text, task-progress and task-finished events (appended).
    explicit HostProgressNotifier(Halvern::LocalEvents* events);
    virtual ~HostProgressNotifier();
    HostProgressNotifier(const HostProgressNotifier&) = delete;
    HostProgressNotifier& operator=(const HostProgressNotifier&) = delete;

    virtual void onTasksStarted(const std::string& /*text*/) {}
    virtual void onTasksProgress(const std::string& /*text*/, float /*progress*/) {}
    virtual void onTasksFinished() {}

    // Condenses the table into one hook call: nothing for an empty table; unfinished work
    // reports started (first time) or progress; finished work empties the table and reports
    // finished once.
    void reportProgress();

    const std::map<std::string, Entry>& getTaskProgress() const { return taskProgress; }
    bool isIdle() const { return idle; }

private:
    std::map<std::string, Entry> taskProgress;
    Halvern::ScopedCallbackID textSubscription;
    Halvern::ScopedCallbackID progressSubscription;
    Halvern::ScopedCallbackID finishedSubscription;
    bool idle = true;
};

} // namespace Dvk
