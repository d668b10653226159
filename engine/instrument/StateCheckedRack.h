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
// Threading: as the rack (ModuleRack.h): writers, and so `setState`, on the main thread.

#include <picojson.h>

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

private:
    bool reading = false;
};

} // namespace Dvk
