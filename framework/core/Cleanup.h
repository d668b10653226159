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
// Threading: singletons are expected to be created on one thread at a time (the main thread,
// occasionally a worker thread at its start); the accessors themselves take no lock. The list
// is guarded by a mutex that is never held while a singleton is deleted, so destructors may
// register or clean up further singletons. The cleanup runs on the thread that destroys the
// last plug-in instance (the host's main thread).

#include <cstddef>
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

// Where T's singleton pointer lives.
template <typename T>
struct SingletonSlot {
    static inline T* instance = nullptr;
};

template <typename T>
class Executionner : public IExecutionner {
public:
    ~Executionner() override {
        T* old = SingletonSlot<T>::instance;
        delete old;
        SingletonSlot<T>::instance = nullptr;
    }

    void* getInstance() override;

    void* existingInstance() const override { return SingletonSlot<T>::instance; }
};

// The first-use accessor: creates T with `make()` when it does not exist, stores it and
// registers an Executionner<T>; returns the singleton.
template <typename T, typename Factory>
T* singletonWith(Factory&& make) {
    if (SingletonSlot<T>::instance == nullptr) {
        T* created = make();
        SingletonSlot<T>::instance = created;
        IExecutionner::registerForCleanup(new Executionner<T>());
    }
    return SingletonSlot<T>::instance;
}

template <typename T>
T* singleton() {
    return singletonWith<T>([] { return new T(); });
}

// T's singleton, or null when it does not exist (never creates it).
template <typename T>
T* existingSingleton() {
    return SingletonSlot<T>::instance;
}

template <typename T>
void* Executionner<T>::getInstance() {
    if constexpr (std::is_default_constructible_v<T>)
        return singleton<T>();
    else
        return SingletonSlot<T>::instance; // needs arguments: created by its own accessor only
}

} // namespace Halvern
