#pragma once
// Fixed pool of preallocated objects, handed out and taken back without allocating.
//
// `items` holds every object of the pool; the first `top` entries are free, the rest are in use.
// Taking answers the free entry just below `top`; giving back swaps the object into place `top`
// and raises `top`. The pool owns its objects and deletes them with itself.
//
// Threading: the `Mutex` policy guards take and give-back. With `DummyMutex` (voice managers)
// the pool is for one thread at a time (the audio thread); with a real mutex any thread may use
// it. Filling (`add`) belongs to construction and is not meant to race with anything.

#include <cstdint>
#include <memory>
#include <mutex>

#include "framework/core/DummyMutex.h"

namespace Halvern {

template <class T, class Mutex = DummyMutex>
class LockFreePtrPool {
public:
    explicit LockFreePtrPool(int32_t capacity_)
        : items(new T*[capacity_ > 0 ? static_cast<size_t>(capacity_) : 0]()),
          capacity(capacity_ > 0 ? capacity_ : 0) {}

    ~LockFreePtrPool() {
        for (int32_t i = 0; i < filled; ++i)
            delete items[i];
    }

    LockFreePtrPool(const LockFreePtrPool&) = delete;
    LockFreePtrPool& operator=(const LockFreePtrPool&) = delete;

    // Adds a new free object (the pool takes ownership). Only while no object is in use and
    // there is room; false otherwise (the caller keeps the object).
    bool add(T* item) noexcept {
        std::lock_guard<Mutex> lock(mutex);
        if (item == nullptr || filled >= capacity || top != filled)
            return false;
        items[filled++] = item;
        top = filled;
        return true;
    }

    // The free object just below `top`, now in use; none when every object is in use.
    T* take() noexcept {
        std::lock_guard<Mutex> lock(mutex);
        if (top <= 0)
            return nullptr;
        return items[--top];
    }

    // Marks an object of this pool free again. False (and nothing changes) for an object that is
    // already free or not of this pool.
    bool giveBack(T* item) noexcept {
        std::lock_guard<Mutex> lock(mutex);
        for (int32_t i = top; i < filled; ++i) {
            if (items[i] == item) {
                items[i] = items[top];
                items[top] = item;
                ++top;
                return true;
            }
        }
        return false;
    }

    int32_t getCapacity() const noexcept { return capacity; }
    int32_t getNumItems() const noexcept { return filled; }
    int32_t getNumFree() const noexcept {
        std::lock_guard<Mutex> lock(mutex);
        return top;
    }
    // Entry i of `items` (free ones first); none out of range.
    T* getItem(int32_t index) const noexcept {
        std::lock_guard<Mutex> lock(mutex);
        return (index >= 0 && index < filled) ? items[index] : nullptr;
    }

private:
    std::unique_ptr<T*[]> items;
    int32_t capacity = 0;
    int32_t filled = 0;
    int32_t top = 0;
    mutable Mutex mutex;
};

} // namespace Halvern
