#pragma once
// Halvern::InternalPluginFactory and Halvern::GlobalPluginFactory: the module-creating face of
// one global factory (Halvern::GlobalFactory), which it points at and does not own.
//
// `createPlugin` looks the type id up (exact, case-sensitive) and calls its creator, or the
// factory's default creator (which answers none) when the id is not registered. When the result
// is none, the face composes the text "InternalPluginFactory::createPlugin - plugin not
// registered: " followed by the type id and answers none: nothing is thrown and nothing is
// shown to the user. The composed text is kept as the face's last diagnostic, readable for
// tests and debugging and never displayed. Exceptions thrown by a creator go to the caller.
//
// GlobalPluginFactory is the process-wide flavour (one per module kind, created on first use
// and deleted by the global cleanup list).
//
// Threading: main thread only (module creation, project and preset loading, script calls); the
// last diagnostic is plain state of that thread.

#include <string>
#include <string_view>

#include "framework/core/GlobalFactory.h"

namespace Halvern {

// "InternalPluginFactory::createPlugin - plugin not registered: " + typeId.
std::string pluginNotRegisteredText(std::string_view typeId);

template <typename Product, typename Key, typename Id, typename... Args>
class InternalPluginFactory {
public:
    using Globals = GlobalFactory<Product, Key, Id, Args...>;

    explicit InternalPluginFactory(Globals* factory) : factory(factory) {}
    virtual ~InternalPluginFactory() = default;

    InternalPluginFactory(const InternalPluginFactory&) = delete;
    InternalPluginFactory& operator=(const InternalPluginFactory&) = delete;

    // A new module of the kind, owned by the caller, or none.
    Product* createPlugin(std::string_view typeId, Args... args) {
        Product* created = nullptr;
        if (factory != nullptr) {
            const auto create = factory->creatorFor(typeId);
            if (create != nullptr)
                created = create(args...);
        }
        if (created == nullptr)
            lastDiagnostic = pluginNotRegisteredText(typeId);
        return created;
    }

    // The key (registration record) of a registered type id, or a value-initialised key.
    Key getKey(std::string_view typeId) const {
        const auto* registration = factory != nullptr ? factory->find(typeId) : nullptr;
        return registration != nullptr ? registration->key : Key{};
    }

    bool isRegistered(std::string_view typeId) const {
        return factory != nullptr && factory->find(typeId) != nullptr;
    }

    const Globals* getGlobalFactory() const { return factory; }

    // The text composed by the last createPlugin that answered none ("" before that).
    const std::string& getLastDiagnostic() const { return lastDiagnostic; }

private:
    Globals* factory;
    std::string lastDiagnostic;
};

template <typename Product, typename Key, typename Id, typename... Args>
class GlobalPluginFactory : public InternalPluginFactory<Product, Key, Id, Args...> {
public:
    using Base = InternalPluginFactory<Product, Key, Id, Args...>;
    explicit GlobalPluginFactory(typename Base::Globals* factory) : Base(factory) {}
    ~GlobalPluginFactory() override = default;
};

} // namespace Halvern
