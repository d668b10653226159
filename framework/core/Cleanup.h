#pragma once
// The process-wide cleanup list of singletons.
//
// The plug-in lives in a module that a host may load and unload while its process goes on, so
// process-wide singletons (factories, registries, loader threads, the instance tracker, ...)
// are not freed at process exit but when the last plug-in instance goes. Each singleton is
// created on first use and then registers an Executionner<T> (a small deleter) in one list;
// IExecutionner::cleanup(nullptr), run by the last plug-in instance (see
// VstInstancesTracker), deletes them newest first. A singleton used again afterwards is
// created anew and registers again.
//
// The first-use pattern is `Halvern::singleton<T>()` (or `singletonWith<T>(factory)` for
// singletons that need arguments). T's pointer lives in SingletonSlot<T>.
//
// Threading: hosts create plug-in instances on several threads at once (while scanning or
// loading a project), so any thread may reach an accessor first. A singleton that exists is
// answered by one atomic load (no lock); creating one happens under one process-wide recursive
// mutex (a constructor may create further singletons), so exactly one thread creates it and
// every other thread sees the finished object. The list is guarded by a mutex that is never
// held while a singleton is deleted, so destructors may register or clean up further
// singletons. The cleanup runs on the thread that destroys the last plug-in instance (see
// VstInstancesTracker, which serialises that with new instances registering).

#include <atomic>
#include <cstddef>
#include <mutex>
#include <type_traits>

namespace Halvern {

class IExecutionner {
public:
    // Deleting an executionner deletes its singleton.
    virtual ~IExecutionner();
    // The singleton's address, creating the singleton when it does not exist.
    virtual void* getInstance() = 0;
    // The singleton's address or null; never creates it.
    virtual void* existingInstance() const = 0;

    // Appends an executionner to the cleanup list, which owns it from then on.
    static void registerForCleanup(IExecutionner* executionner);

    // With null: deletes every registered executionner (and so its singleton), newest first,
    // and empties the list. Executionners registered by destructors during this walk are not
    // part of it: they stay in the list for the next cleanup.
    // With a singleton's address: deletes the first executionner whose singleton it is and
    // removes it from the list, keeping the order of the others.
    static void cleanup(void* instance);

    // Number of executionners in the list.
    static size_t registeredCount();
};

// The mutex under which singletons are created (recursive: a constructor may create others).
std::recursive_mutex& singletonCreationMutex();

// Where T's singleton pointer lives (stored with release, read with acquire).
template <typename T>
struct SingletonSlot {
    static inline std::atomic<T*> instance{nullptr};
};

template <typename T>
class Executionner : public IExecutionner {
public:
    ~Executionner() override {
        // Deleted before the slot is cleared: the destructor may still reach its own accessor.
        T* old = SingletonSlot<T>::instance.load(std::memory_order_acquire);
        delete old;
        SingletonSlot<T>::instance.store(nullptr, std::memory_order_release);
    }

    void* getInstance() override;

    void* existingInstance() const override { return SingletonSlot<T>::instance.load(std::memory_order_acquire); }
};

// The first-use accessor: creates T with `make()` when it does not exist, stores it and
// registers an Executionner<T>; returns the singleton.
template <typename T, typename Factory>
T* singletonWith(Factory&& make) {
    if (T* existing = SingletonSlot<T>::instance.load(std::memory_order_acquire))
        return existing;
    std::lock_guard<std::recursive_mutex> lock(singletonCreationMutex());
    T* current = SingletonSlot<T>::instance.load(std::memory_order_acquire);
    if (current == nullptr) {
        current = make();
        SingletonSlot<T>::instance.store(current, std::memory_order_release);
        IExecutionner::registerForCleanup(new Executionner<T>());
    }
    return current;
}

template <typename T>
T* singleton() {
    return singletonWith<T>([] { return new T(); });
}

// T's singleton, or null when it does not exist (never creates it).
template <typename T>
T* existingSingleton() {
    return SingletonSlot<T>::instance.load(std::memory_order_acquire);
}

template <typename T>
void* Executionner<T>::getInstance() {
    if constexpr (std::is_default_constructible_v<T>)
        return singleton<T>();
    else
        return existingSingleton<T>(); // needs arguments: created by its own accessor only
}

} // namespace Halvern
