#pragma once
// Observable lists for editor lists and scripts.
//
// `IAbstractDataSource` answers a count of items and announces changes through two events:
// `changed` (the items changed; the int is the source's own detail) and `countChanged` (the
// new number of items). `IAbstractTextDataSource` adds the text of each item.
// `IAbstractDataSource::Observer` is the watching side: `setSource` moves its two
// subscriptions from one source to another.
//
// A source may hold one scheduled main-timer call, `refreshCall` (for a deferred re-listing);
// destroying the source cancels it, then ends every subscription, so an observer that outlives
// its source is left with no source and no dangling callback.
//
// Threading: main thread only. Sources raise their events on the main thread (a source filled
// elsewhere posts the raise to the main thread); observers are called there.

#include <cstdint>
#include <string>

#include "framework/core/Event.h"
#include "framework/core/MainTimer.h"

namespace Halvern {

class IAbstractDataSource {
public:
    class Observer;

    IAbstractDataSource() = default;
    // Cancels `refreshCall`, then removes every callback of `countChanged` and of `changed`.
    virtual ~IAbstractDataSource();
    IAbstractDataSource(const IAbstractDataSource&) = delete;
    IAbstractDataSource& operator=(const IAbstractDataSource&) = delete;

    // Number of items (0 or more).
    virtual int32_t getCount() = 0;

    // Raises `countChanged` with the current count.
    void raiseCountChanged() { countChanged.raise(getCount()); }

    Event<int32_t> changed;
    Event<int32_t> countChanged;
    MainTimer::CallID refreshCall;
};

class IAbstractTextDataSource : public IAbstractDataSource {
public:
    // The text of item `index`. What an index at or beyond the count does is up to the source
    // (the content sources throw std::out_of_range).
    virtual const std::string& getText(uint64_t index) = 0;
};

// Watches one source at a time. An observer may change or drop its source from inside one of
// its own reactions.
class IAbstractDataSource::Observer {
public:
    Observer() = default;
    // Ends the subscriptions (setSource(nullptr)).
    virtual ~Observer();
    Observer(const Observer&) = delete;
    Observer& operator=(const Observer&) = delete;

    // Reaction to the source's `changed`.
    virtual void itemsChanged(IAbstractDataSource* source, int32_t value) = 0;
    // Reaction to the source's `countChanged`.
    virtual void countChanged(IAbstractDataSource* source, int32_t value) = 0;

    // Nothing when `source` is the current one. Otherwise ends both subscriptions on the
    // previous source, stores the new one and, when it is not none, subscribes to its
    // `changed` (itemsChanged) and `countChanged` (countChanged).
    void setSource(IAbstractDataSource* source);
    // The watched source; none once that source has been destroyed.
    IAbstractDataSource* getSource() const noexcept;

private:
    IAbstractDataSource* source = nullptr;
    ScopedCallbackID changedSubscription;
    ScopedCallbackID countChangedSubscription;
};

} // namespace Halvern
