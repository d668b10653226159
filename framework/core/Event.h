#pragma once
// Events with typed arguments and scoped subscriptions.
//
// An `Event<Args...>` keeps its subscribed callbacks in subscription order (or at the front,
// when asked). Raising it calls every callback with the arguments, in list order. A callback
// may unsubscribe itself or any other callback, subscribe new ones, or raise the same event
// again while the event is being raised:
// - every raise keeps its own iteration cursor, so a nested raise reaches every listener and
//   the outer raise then goes on where it was;
// - a callback removed during a raise is not called afterwards by any raise in progress, and
//   its callable is destroyed only once no raise is running it any more;
// - a raise reaches only the callbacks that were subscribed when it began (a callback added
//   during a raise is called from the next raise on), so a callback that subscribes another
//   one cannot make a raise run forever.
// A disabled event calls nobody. An empty callable raises std::bad_function_call when reached;
// an exception from a callback ends the raise and reaches the raiser.
//
// `subscribe` returns a `ScopedCallbackID` that unsubscribes when it is destroyed or reset.
// An event that is destroyed first detaches its handles, which then do nothing.
// `ScopedCallbacksHolder` keeps many handles and ends them newest first.
//
// Threading: no locks. An event, its subscriptions and its handles belong to one thread at a
// time (mostly the main thread); raising from another thread needs outside synchronisation.
// An event must not be destroyed by one of its own callbacks while it is being raised.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace Halvern {

class ScopedCallbackID;

namespace detail {

struct EventNode {
    EventNode* prev = nullptr;
    EventNode* next = nullptr;
    ScopedCallbackID* handle = nullptr;
    uint64_t serial = 0;
    int running = 0;       // raises currently inside this node's callback
    bool removed = false;  // unlinked while running; freed when the last call returns
    virtual ~EventNode() = default;
};

} // namespace detail

// The untyped part of every event: the callback list, the enabled flag and the raise cursors.
class EventBase {
public:
    EventBase() = default;
    virtual ~EventBase();
    EventBase(const EventBase&) = delete;
    EventBase& operator=(const EventBase&) = delete;

    size_t size() const { return count; }
    bool hasSubscribers() const { return count != 0; }
    bool isEnabled() const { return enabled; }
    void setEnabled(bool on) { enabled = on; }

    // Unsubscribes every callback; their handles become empty.
    void clear();

protected:
    // One cursor per raise in progress, innermost first.
    struct Cursor {
        detail::EventNode* next = nullptr;
        uint64_t lastSerial = 0;
        Cursor* outer = nullptr;
    };

    class RaiseScope {
    public:
        explicit RaiseScope(EventBase& event);
        ~RaiseScope();
        RaiseScope(const RaiseScope&) = delete;
        RaiseScope& operator=(const RaiseScope&) = delete;
        // The next node this raise must call, or null at the end; moves the cursor past it.
        detail::EventNode* take();

    private:
        EventBase& event;
        Cursor cursor;
    };

    // Marks a node as running for the lifetime of the guard; frees it afterwards when it was
    // removed meanwhile.
    class RunGuard {
    public:
        explicit RunGuard(detail::EventNode* node) : node(node) { ++node->running; }
        ~RunGuard();
        RunGuard(const RunGuard&) = delete;
        RunGuard& operator=(const RunGuard&) = delete;

    private:
        detail::EventNode* node;
    };

    ScopedCallbackID attach(std::unique_ptr<detail::EventNode> node, bool atFront);

private:
    friend class ScopedCallbackID;
    void remove(detail::EventNode* node);

    detail::EventNode* first = nullptr;
    detail::EventNode* last = nullptr;
    size_t count = 0;
    bool enabled = true;
    uint64_t nextSerial = 1;
    Cursor* cursors = nullptr;
};

// Owns one subscription; unsubscribes it when destroyed, reset or moved over.
class ScopedCallbackID {
public:
    ScopedCallbackID() = default;
    ~ScopedCallbackID() { reset(); }
    ScopedCallbackID(ScopedCallbackID&& other) noexcept;
    ScopedCallbackID& operator=(ScopedCallbackID&& other) noexcept;
    ScopedCallbackID(const ScopedCallbackID&) = delete;
    ScopedCallbackID& operator=(const ScopedCallbackID&) = delete;

    // Ends the subscription (nothing when already ended).
    void reset();
    bool isActive() const { return node != nullptr; }
    explicit operator bool() const { return isActive(); }

private:
    friend class EventBase;
    ScopedCallbackID(EventBase* event, detail::EventNode* node);

    EventBase* event = nullptr;
    detail::EventNode* node = nullptr;
};

template <typename... Args>
class Event : public EventBase {
public:
    using Callback = std::function<void(Args...)>;

    // Adds a callback (at the end, or at the front with `atFront`).
    [[nodiscard]] ScopedCallbackID subscribe(Callback callback, bool atFront = false) {
        auto node = std::make_unique<Node>();
        node->callback = std::move(callback);
        return attach(std::move(node), atFront);
    }

    // Calls every subscribed callback with the arguments, in list order.
    void raise(Args... args) {
        if (!isEnabled() || size() == 0)
            return;
        RaiseScope scope(*this);
        while (detail::EventNode* node = scope.take()) {
            RunGuard guard(node);
            static_cast<Node*>(node)->callback(args...);
        }
    }

    void operator()(Args... args) { raise(args...); }

private:
    struct Node : detail::EventNode {
        Callback callback;
    };
};

// Keeps subscriptions for an object so that they end with it (newest first).
class ScopedCallbacksHolder {
public:
    ScopedCallbacksHolder() = default;
    virtual ~ScopedCallbacksHolder() { clearCallbacks(); }
    ScopedCallbacksHolder(const ScopedCallbacksHolder&) = delete;
    ScopedCallbacksHolder& operator=(const ScopedCallbacksHolder&) = delete;

    template <typename... Args, typename F>
    void addCallback(Event<Args...>& event, F&& callback, bool atFront = false) {
        callbackIds.push_back(
            event.subscribe(typename Event<Args...>::Callback(std::forward<F>(callback)), atFront));
    }

    // Ends every subscription, newest first.
    void clearCallbacks() {
        while (!callbackIds.empty())
            callbackIds.pop_back();
    }

    size_t numCallbacks() const { return callbackIds.size(); }

private:
    std::vector<ScopedCallbackID> callbackIds;
};

} // namespace Halvern
