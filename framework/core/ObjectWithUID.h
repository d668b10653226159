#pragma once
// Halvern::ObjectWithUID<T>: an object known by a uid text in a registry it does not own (the
// instrument's uid registry of engine objects).
//
// The derived class registers itself once it is constructed (`registerUid`, so that the
// registry never holds a pointer to a half-built object); the registry may replace a taken
// text through its renaming function, and the object keeps the text the registry settled on.
// When the text is taken and the registry cannot rename, the object keeps its text without
// being registered. Removal only ever removes this object's own entry: an object that is not
// registered under its text never removes another object's entry of the same text.
//
// Threading: the registry is not thread-safe; registering, renaming and destroying objects
// happen on the registry's one thread (the main thread for the instrument).

#include <string>
#include <utility>

#include "framework/core/Registry.h"

namespace Halvern {

template <typename T>
class ObjectWithUID {
public:
    using UidRegistry = Registry<T*>;

    // `registry` may be null (objects used outside an instrument): nothing is registered.
    ObjectWithUID(UidRegistry* registry, std::string uid) : registry(registry), uid(std::move(uid)) {}
    virtual ~ObjectWithUID() { unregisterUid(); }
    ObjectWithUID(const ObjectWithUID&) = delete;
    ObjectWithUID& operator=(const ObjectWithUID&) = delete;

    const std::string& getUid() const noexcept { return uid; }
    UidRegistry* getRegistry() const noexcept { return registry; }
    // True when the registry holds this object under its uid.
    bool isUidRegistered() const noexcept { return registered != nullptr; }

protected:
    // Adds uid -> object (the registry may change the uid). True when registered.
    bool registerUid(T* object) {
        if (registry == nullptr || registered != nullptr)
            return registered != nullptr;
        if (registry->add(uid, object))
            registered = object;
        return registered != nullptr;
    }

    // Removes this object's entry, when the registry holds it. Never throws.
    void unregisterUid() noexcept {
        if (registry != nullptr && registered != nullptr) {
            try {
                if (registry->find(uid) == registered)
                    registry->remove(uid);
            } catch (...) {
            }
        }
        registered = nullptr;
    }

    // Leaves the registry under the old uid and joins it again under `newUid` (which the
    // registry may change in turn).
    bool replaceUid(const std::string& newUid, T* object) {
        unregisterUid();
        uid = newUid;
        return registerUid(object);
    }

private:
    UidRegistry* registry;
    std::string uid;
    T* registered = nullptr;
};

} // namespace Halvern
