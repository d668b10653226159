/*
 * Keeps a table of running tasks, keyed by task name, that the event listeners fill and
 * reportProgress reduces to one hook call. A text event puts its task back to 0, a progress event
 * for an unknown task creates an entry with an empty text, and a finished event drops the entry.
 * The idle flag separates the first report of a batch from later ones.
 */
#include "engine/script/HostProgressNotifier.h"

#include "framework/core/EventHub.h"

namespace Dvk {

HostProgressNotifier::HostProgressNotifier(Halvern::LocalEvents* events) {
    if (events == nullptr)
        return;
    textSubscription = events->taskText.subscribe([this](const std::string& task, const std::string& text) {
        Entry& entry = taskProgress[task];
        entry.text = text;
        entry.progress = 0.0f;
    });
    progressSubscription = events->taskProgress.subscribe(
        [this](const std::string& task, float progress) { taskProgress[task].progress = progress; });
    finishedSubscription =
        events->taskFinished.subscribe([this](const std::string& task) { taskProgress.erase(task); });
}

HostProgressNotifier::~HostProgressNotifier() = default;

void HostProgressNotifier::reportProgress() {
    if (taskProgress.empty())
        return;
    float sum = 0.0f;
    float count = 0.0f;
    const Entry* selected = nullptr;
    for (const auto& [name, entry] : taskProgress) {
        sum += entry.progress;
        count += 1.0f;
        if (selected == nullptr || (entry.progress > selected->progress && entry.progress < 1.0f))
            selected = &entry;
    }
    // With tasks at 0.5 and 1.0 the sum 1.5 is below the count 2, so the mean goes out as 0.75.
    if (sum < count) {
        if (idle) {
            onTasksStarted(selected->text);
            idle = false;
        } else {
            onTasksProgress(selected->text, sum / count);
        }
        return;
    }
    taskProgress.clear();
    if (!idle)
        onTasksFinished();
    idle = true;
}

} // namespace Dvk
