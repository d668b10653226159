#pragma once
// Dvk::StateCheckedRack<Rack>: a module rack of the instrument or of a layer that leaves out,
// while it reads a saved array, every element whose "uid" is missing or already taken in the
// instrument's registry. Such a module is registered under another id (the registry appends
// "_"), so it would no longer match the id the document gives it: it is disposed of at once,
// which also removes it from the registry, and the rest of the array is read. Outside a state
// read (a module added by the user) a taken id is renamed as usual.
//
// The modules of the rack's previous list still hold their ids while the new ones are made, so
// a document is read into an emptied rack (the instrument empties its racks before it reads a
// document); reading the same ids again into a full rack leaves those elements out.
//
// The loading mark is set by the instrument's document reader while it rebuilds its racks; the
// instrument's control tick leaves the modules of a global rack so marked alone.
//
// Threading: as the rack (ModuleRack.h): writers, and so `setState`, on the main thread; the
// loading mark is written on the main thread and read by the audio thread's tick.

#include <picojson.h>

#include <atomic>
#include <string>

namespace Dvk {

template <typename Rack>
class StateCheckedRack : public Rack {
public:
    using Rack::Rack;
    using Element = typename Rack::Children::value_type;
    using Rack::setState;

    bool setState(const picojson::value& value) override {
        const bool previous = reading;
        reading = true;
        try {
            const bool result = Rack::setState(value);
            reading = previous;
            return result;
        } catch (...) {
            reading = previous;
            throw;
        }
    }

    Element createPlugin(const std::string& typeId, const std::string& uid) override {
        Element module = Rack::createPlugin(typeId, uid);
        if (module != nullptr && reading && (uid.empty() || module->getUid() != uid)) {
            module->dispose();
            return nullptr;
        }
        return module;
    }

    bool isReadingState() const noexcept { return reading; }
    void setLoading(bool on) noexcept { loading.store(on, std::memory_order_relaxed); }
    bool isLoading() const noexcept { return loading.load(std::memory_order_relaxed); }

private:
    bool reading = false;
    std::atomic<bool> loading{false};
};

} // namespace Dvk
