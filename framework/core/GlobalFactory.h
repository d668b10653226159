#pragma once
// Halvern::Factory and Halvern::GlobalFactory: a generic map from ids to (creator, key), with a
// default creator for ids that are not registered.
//
// Template parameters: the product base (what creators answer, by pointer), the key kept with
// each registration (the engine keeps a pointer to the module type's registration record), the
// id type (text) and the creators' argument types. Ids are kept in an ordered map whose order
// is the byte-wise order of the texts; look-ups compare exactly (case-sensitive).
//
// `add` keeps the first registration of an id: a later registration of the same id is
// discarded. The engine fills each global factory once (Dvk::PluginFactory); afterwards only a
// creators table installed late changes the creators of the registered ids (`replaceCreator`).
//
// GlobalFactory is the process-wide flavour: one instance per product base, created on first use
// through Halvern::singleton and deleted by the global cleanup list; its default creator
// answers none.
//
// Threading: filled and read on the main thread; after filling, the map is only read, so reads
// take no lock.

#include <functional>
#include <map>
#include <string_view>
#include <utility>

namespace Halvern {

template <typename Product, typename Key, typename Id, typename... Args>
class Factory {
public:
    using Creator = Product* (*)(Args...);

    struct Registration {
        Creator create = nullptr;
        Key key{};
    };

    // Ordered by the ids' byte-wise order; std::less<> lets texts be looked up by view.
    using Map = std::map<Id, Registration, std::less<>>;

    explicit Factory(Creator defaultCreator) : defaultCreator(defaultCreator) {}
    virtual ~Factory() = default;

    Factory(const Factory&) = delete;
    Factory& operator=(const Factory&) = delete;

    // Registers `create` and `key` under `id` unless `id` is present already (the first
    // registration wins). A null creator stands for the default creator. True when added.
    bool add(const Id& id, Creator create, Key key) {
        return entries.emplace(id, Registration{create != nullptr ? create : defaultCreator, std::move(key)}).second;
    }

    // Gives the registered `id` the creator `create` (null: the default creator) and keeps its
    // key. False, changing nothing, when `id` is not registered.
    template <typename Text>
    bool replaceCreator(const Text& id, Creator create) {
        const auto found = entries.find(id);
        if (found == entries.end())
            return false;
        found->second.create = create != nullptr ? create : defaultCreator;
        return true;
    }

    // The registration of `id`, or null.
    template <typename Text>
    const Registration* find(const Text& id) const {
        const auto found = entries.find(id);
        return found == entries.end() ? nullptr : &found->second;
    }

    // The creator of `id`, or the default creator when `id` is not registered.
    template <typename Text>
    Creator creatorFor(const Text& id) const {
        const Registration* registration = find(id);
        return registration != nullptr ? registration->create : defaultCreator;
    }

    Creator getDefaultCreator() const { return defaultCreator; }
    const Map& getEntries() const { return entries; }
    size_t size() const { return entries.size(); }

private:
    Map entries;
    Creator defaultCreator;
};

template <typename Product, typename Key, typename Id, typename... Args>
class GlobalFactory : public Factory<Product, Key, Id, Args...> {
public:
    using Base = Factory<Product, Key, Id, Args...>;

    GlobalFactory() : Base(&answerNone) {}
    ~GlobalFactory() override = default;

private:
    static Product* answerNone(Args...) { return nullptr; }
};

} // namespace Halvern
