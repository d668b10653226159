#pragma once
// Growable pool of preallocated records, handed out and taken back without allocating.
//
// The pool owns every record it ever made (`records`) and keeps the free ones on a stack
// (`freeStack`). `take` pops a free record; when none is free it first grows the pool by
// `growBy` new value-initialised (zeroed) records. `grow` (n) adds n such records at once.
// The free stack always has room for every record, so giving a record back never allocates:
// only growing does.
//
// Records are deleted with the pool. A record type whose destructor gives itself back (as the
// modulation link does) is safe: give-backs during the pool's destruction are ignored.
//
// Threading: the `Mutex` policy guards every operation. With `DummyMutex` (the instrument's
// shared modulation-link pool) the pool is for one thread at a time: callers serialise taking,
// giving back and growing with audio processing. `take` and `grow` may allocate; use `tryTake`
// where allocating is not allowed.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "framework/core/DummyMutex.h"

namespace Halvern {

template <class T, class Mutex = DummyMutex>
class LockFreePtrVectorPool {
public:
    static constexpr size_t kDefaultGrowBy = 16;

    explicit LockFreePtrVectorPool(size_t initialSize = 0, size_t growBy_ = kDefaultGrowBy)
        : growBy(growBy_ > 0 ? growBy_ : kDefaultGrowBy) {
        grow(initialSize);
    }

    ~LockFreePtrVectorPool() {
        destroying = true;
        // Newest first, so records made by a later growth go before older ones.
        while (!records.empty())
            records.pop_back();
    }

    LockFreePtrVectorPool(const LockFreePtrVectorPool&) = delete;
    LockFreePtrVectorPool& operator=(const LockFreePtrVectorPool&) = delete;

    // Adds n new zeroed records to the free stack. Allocates. False when memory runs out (the
    // records made before that stay in the pool).
    bool grow(size_t n) {
        if (n == 0)
            return true;
        std::lock_guard<Mutex> lock(mutex);
        return growLocked(n);
    }

    // Grows the pool to at least `total` records (the instrument's link reservation after a
    // preset load). Allocates when it grows; false when memory runs out.
    bool ensureSize(size_t total) {
        std::lock_guard<Mutex> lock(mutex);
        return total <= records.size() || growLocked(total - records.size());
    }

    // A free record, now in use; grows the pool by `growBy` first when none is free. None only
    // when growing fails.
    T* take() {
        std::lock_guard<Mutex> lock(mutex);
        if (freeStack.empty() && !growLocked(growBy))
            return nullptr;
        return popLocked();
    }

    // A free record, now in use, or none when every record is in use. Never allocates.
    T* tryTake() noexcept {
        std::lock_guard<Mutex> lock(mutex);
        return freeStack.empty() ? nullptr : popLocked();
    }

    // Puts a record taken from this pool back on the free stack. Never allocates. False (and
    // nothing changes) for none, while the pool is being destroyed, or when every record is
    // already free (a record given back twice).
    bool giveBack(T* record) noexcept {
        if (record == nullptr || destroying)
            return false;
        std::lock_guard<Mutex> lock(mutex);
        if (freeStack.size() >= records.size())
            return false;
        freeStack.push_back(record);  // capacity reserved by growLocked
        return true;
    }

    size_t getSize() const noexcept {
        std::lock_guard<Mutex> lock(mutex);
        return records.size();
    }
    size_t getNumFree() const noexcept {
        std::lock_guard<Mutex> lock(mutex);
        return freeStack.size();
    }
    size_t getNumInUse() const noexcept {
        std::lock_guard<Mutex> lock(mutex);
        return records.size() - freeStack.size();
    }
    size_t getGrowBy() const noexcept { return growBy; }

private:
    bool growLocked(size_t n) {
        try {
            const size_t newSize = records.size() + n;
            records.reserve(newSize);
            freeStack.reserve(newSize);
            for (size_t i = 0; i < n; ++i) {
                records.push_back(std::make_unique<T>());
                freeStack.push_back(records.back().get());
            }
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }

    T* popLocked() noexcept {
        T* record = freeStack.back();
        freeStack.pop_back();
        return record;
    }

    std::vector<std::unique_ptr<T>> records;
    std::vector<T*> freeStack;
    size_t growBy;
    bool destroying = false;
    mutable Mutex mutex;
};

} // namespace Halvern
