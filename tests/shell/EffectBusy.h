#pragma once
// Holds an adapter's effect lock on another thread for its lifetime, as a request of another
// thread (an idle, a display text, a save) does while a host sets a parameter.
#include <future>
#include <thread>

#include "shell/DVKVSTPluginInstance.h"

namespace zorv::test {

class EffectBusy {
public:
    explicit EffectBusy(juce_host::DVKVSTPluginInstance& adapter) {
        std::promise<void> held;
        std::future<void> isHeld = held.get_future();
        holder = std::thread([&adapter, &held, this] {
            const juce::ScopedLock lock(adapter.getEffectLock());
            held.set_value();
            released.get_future().wait();
        });
        isHeld.wait();
    }
    ~EffectBusy() {
        released.set_value();
        holder.join();
    }
    EffectBusy(const EffectBusy&) = delete;
    EffectBusy& operator=(const EffectBusy&) = delete;

private:
    std::promise<void> released;
    std::thread holder;
};

} // namespace zorv::test
