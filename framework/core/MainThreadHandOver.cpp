#include "framework/core/MainThreadHandOver.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "framework/core/EventHub.h"
#include "framework/core/MainThread.h"
#include "framework/core/PluginInstance.h"
#include "framework/core/Realtime.h"
#include "framework/core/RunnableQueue.h"

namespace Halvern {

namespace {

struct Entry {
    void* owner = nullptr;
    MainThreadHandOver::Handler handler = nullptr;
};

// The live hand-overs by token. Only constructors, destructors and the main-thread delivery
// take the mutex; posting never does.
struct Table {
    std::mutex mutex;
    std::unordered_map<uint64_t, Entry> entries;
    uint64_t lastToken = 0;
};

Table& table() {
    // Never destroyed: messages may still be delivered while static objects go away.
    static Table* const instance = new Table();
    return *instance;
}

void runHandler(const Entry& entry, uint64_t message) noexcept {
    try {
        entry.handler(entry.owner, message);
    } catch (...) {
        // Like every queued message: the failure goes no further.
    }
}

} // namespace

MainThreadHandOver::MainThreadHandOver(void* owner, Handler handler) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    token = ++t.lastToken;
    t.entries.emplace(token, Entry{owner, handler});
}

MainThreadHandOver::~MainThreadHandOver() {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.entries.erase(token);
}

int64_t MainThreadHandOver::getNumRegistered() {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    return static_cast<int64_t>(t.entries.size());
}

void MainThreadHandOver::deliver(void* tokenValue, void* messageValue) {
    // Delivery is main-thread work (the table's mutex, the handler). A post that delivers at
    // once comes from the main thread, which is no audio thread even when it calls an audio
    // entry point (an offline render, a test); the real-time check does not apply to it.
    const RealtimeCheckPause mainThreadWork;
    Entry entry;
    {
        Table& t = table();
        std::lock_guard<std::mutex> lock(t.mutex);
        const auto found = t.entries.find(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(tokenValue)));
        if (found == t.entries.end())
            return;  // the owner went away after the post
        entry = found->second;
    }
    if (entry.handler != nullptr)
        runHandler(entry, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(messageValue)));
}

void MainThreadHandOver::post(LocalEvents* events, uint64_t message, bool forced) const noexcept {
    static_assert(sizeof(uintptr_t) >= sizeof(uint64_t), "messages travel in pointer-sized slots");
    void* tokenValue = reinterpret_cast<void*>(static_cast<uintptr_t>(token));
    void* messageValue = reinterpret_cast<void*>(static_cast<uintptr_t>(message));
    IPluginInstance* instance = events != nullptr ? events->getInstance() : nullptr;
    IPluginInstance::MainQueue* queue = instance != nullptr ? instance->getToMainThreadQueue() : nullptr;
    if (queue == nullptr) {
        if (isMainThread())
            deliver(tokenValue, messageValue);
        return;
    }
    if (forced)
        queue->postLater(&MainThreadHandOver::deliver, tokenValue, messageValue);
    else
        queue->post(&MainThreadHandOver::deliver, tokenValue, messageValue);
}

} // namespace Halvern
