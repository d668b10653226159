#pragma once
// Halvern::Registry<T, K, Map>: an ordered map from keys to objects with an optional renaming
// function that proposes a new key when one is taken.
//
// The instrument keeps its engine objects by uid text in one (Registry<Object*>): an object
// adds its uid when it is constructed and removes it when it goes; when the uid is taken, the
// renaming function proposes another and the object keeps the text the registry settled on.
// Process-wide registries (live plug-in instances, configuration files) use it without a
// renaming function.
//
// Threading: not thread-safe; each registry is used from one thread at a time (the main
// thread for the instrument's uid registry).

#include <functional>
#include <map>
#include <string>
#include <utility>

namespace Halvern {

template <typename T, typename K = std::string, typename Map = std::map<K, T>>
class Registry {
public:
    // Given a taken key and the current entries, proposes another key.
    using Renamer = std::function<K(const K& taken, const Map& entries)>;

    // A renaming function that keeps proposing taken keys is given up on after this many tries.
    static constexpr int kMaxRenameAttempts = 100000;

    Registry() = default;
    explicit Registry(Renamer renamer) : renamer(std::move(renamer)) {}
    virtual ~Registry() = default;

    void setRenamer(Renamer function) { renamer = std::move(function); }
    bool hasRenamer() const { return static_cast<bool>(renamer); }

    // Adds key -> object. When the key is taken and there is a renaming function, the key is
    // replaced by the function's proposal until it is free (the caller's key is updated).
    // False, with nothing added, when the key is taken and there is no renaming function (or
    // it keeps proposing taken keys).
    bool add(K& key, T object) {
        for (int attempt = 0; entries.find(key) != entries.end(); ++attempt) {
            if (!renamer || attempt >= kMaxRenameAttempts)
                return false;
            key = renamer(key, entries);
        }
        entries.emplace(key, std::move(object));
        return true;
    }

    // Removes the entry; true when it was present.
    bool remove(const K& key) { return entries.erase(key) > 0; }

    bool contains(const K& key) const { return entries.find(key) != entries.end(); }

    // The object of the key, or a value-initialised T (null for pointers) when absent.
    T find(const K& key) const {
        const auto found = entries.find(key);
        return found == entries.end() ? T{} : found->second;
    }

    size_t size() const { return entries.size(); }
    bool empty() const { return entries.empty(); }
    const Map& getEntries() const { return entries; }

protected:
    Renamer renamer;
    Map entries;
};

} // namespace Halvern
