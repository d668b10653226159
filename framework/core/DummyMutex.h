#pragma once
// Lock policy that does nothing: for containers that are used by one thread at a time but are
// written against a lock policy (pools, registries).

namespace Halvern {

struct DummyMutex {
    void lock() noexcept {}
    void unlock() noexcept {}
    bool try_lock() noexcept { return true; }
};

} // namespace Halvern
