#include "framework/core/Cleanup.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace Halvern {

namespace {

struct CleanupList {
    std::mutex mutex;
    std::vector<IExecutionner*> entries;
    bool walking = false;
};

// Never destroyed: entries still registered when the process ends are not run, and the list
// stays reachable rather than being freed under them.
CleanupList& cleanupList() {
    static CleanupList* list = new CleanupList();
    return *list;
}

} // namespace

std::recursive_mutex& singletonCreationMutex() {
    static std::recursive_mutex* mutex = new std::recursive_mutex(); // never destroyed, like the list
    return *mutex;
}

IExecutionner::~IExecutionner() = default;

void IExecutionner::registerForCleanup(IExecutionner* executionner) {
    if (executionner == nullptr)
        return;
    CleanupList& list = cleanupList();
    std::lock_guard<std::mutex> lock(list.mutex);
    list.entries.push_back(executionner);
}

void IExecutionner::cleanup(void* instance) {
    CleanupList& list = cleanupList();
    if (instance != nullptr) {
        IExecutionner* found = nullptr;
        {
            std::lock_guard<std::mutex> lock(list.mutex);
            auto it = std::find_if(list.entries.begin(), list.entries.end(), [instance](IExecutionner* e) {
                return e != nullptr && e->existingInstance() == instance;
            });
            if (it == list.entries.end())
                return;
            found = *it;
            if (list.walking)
                *it = nullptr; // a full cleanup is walking the list: keep the indices
            else
                list.entries.erase(it);
        }
        delete found;
        return;
    }

    size_t count = 0;
    {
        std::lock_guard<std::mutex> lock(list.mutex);
        if (list.walking)
            return; // a destructor asked for a full cleanup while one runs
        list.walking = true;
        count = list.entries.size();
    }
    for (size_t i = count; i-- > 0;) {
        IExecutionner* entry = nullptr;
        {
            std::lock_guard<std::mutex> lock(list.mutex);
            entry = list.entries[i];
            list.entries[i] = nullptr;
        }
        delete entry; // may register new entries (appended after `count`)
    }
    std::lock_guard<std::mutex> lock(list.mutex);
    list.entries.erase(std::remove(list.entries.begin(), list.entries.end(), nullptr), list.entries.end());
    if (list.entries.empty())
        std::vector<IExecutionner*>().swap(list.entries); // release the storage
    list.walking = false;
}

size_t IExecutionner::registeredCount() {
    CleanupList& list = cleanupList();
    std::lock_guard<std::mutex> lock(list.mutex);
    return static_cast<size_t>(std::count_if(list.entries.begin(), list.entries.end(),
                                             [](IExecutionner* e) { return e != nullptr; }));
}

} // namespace Halvern
