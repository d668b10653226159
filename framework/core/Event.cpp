/*
 * Keeps callbacks as a doubly linked list of heap nodes, each tied both ways to the one handle
 * that can end it. attach links and numbers a node; remove unlinks it, repairs the cursors of
 * raises in progress and cuts the handle loose. A node still inside its callback outlives its
 * removal until the last RunGuard on it ends.
 */
#include "framework/core/Event.h"

namespace Halvern {

EventBase::~EventBase() {
    clear();
}

void EventBase::clear() {
    while (first)
        remove(first);
}

ScopedCallbackID EventBase::attach(std::unique_ptr<detail::EventNode> owned, bool atFront) {
    detail::EventNode* node = owned.release();
    node->serial = nextSerial++;
    if (atFront) {
        node->next = first;
        if (first)
            first->prev = node;
        first = node;
        if (!last)
            last = node;
    } else {
        node->prev = last;
        if (last)
            last->next = node;
        last = node;
        if (!first)
            first = node;
    }
    ++count;
    return ScopedCallbackID(this, node);
}

void EventBase::remove(detail::EventNode* node) {
    // Raises in progress that would call this node next skip to the node after it.
    for (Cursor* c = cursors; c; c = c->outer) {
        if (c->next == node)
            c->next = node->next;
    }
    if (node->prev)
        node->prev->next = node->next;
    else
        first = node->next;
    if (node->next)
        node->next->prev = node->prev;
    else
        last = node->prev;
    --count;
    if (node->handle) {
        // Emptying the handle keeps its later reset from removing this node a second time.
        node->handle->event = nullptr;
        node->handle->node = nullptr;
        node->handle = nullptr;
    }
    node->prev = node->next = nullptr;
    if (node->running > 0)
        node->removed = true;  // freed by the RunGuard of the innermost call
    else
        delete node;
}

EventBase::RaiseScope::RaiseScope(EventBase& event) : event(event) {
    cursor.next = event.first;
    // After three subscriptions nextSerial is 4 and lastSerial 3, so a node attached during this
    // raise gets 4 and take skips it.
    cursor.lastSerial = event.nextSerial - 1;
    cursor.outer = event.cursors;
    event.cursors = &cursor;
}

EventBase::RaiseScope::~RaiseScope() {
    // Raises end in reverse order of their start, so this cursor is the innermost one.
    event.cursors = cursor.outer;
}

detail::EventNode* EventBase::RaiseScope::take() {
    while (cursor.next && cursor.next->serial > cursor.lastSerial)
        cursor.next = cursor.next->next;
    detail::EventNode* node = cursor.next;
    // Moving on before the callback runs lets it remove its own node, whose links remove then
    // nulls, without losing the raise's place.
    if (node)
        cursor.next = node->next;
    return node;
}

EventBase::RunGuard::~RunGuard() {
    // If a nested raise of the same callback removes it, running goes from 2 to 1 to 0 and the
    // outer guard deletes the node.
    if (--node->running == 0 && node->removed)
        delete node;
}

ScopedCallbackID::ScopedCallbackID(EventBase* event, detail::EventNode* node)
    : event(event), node(node) {
    node->handle = this;
}

ScopedCallbackID::ScopedCallbackID(ScopedCallbackID&& other) noexcept
    : event(other.event), node(other.node) {
    // The node holds its handle's address, so a move must redirect it, or remove would write into
    // the old object.
    if (node)
        node->handle = this;
    other.event = nullptr;
    other.node = nullptr;
}

ScopedCallbackID& ScopedCallbackID::operator=(ScopedCallbackID&& other) noexcept {
    if (this != &other) {
        reset();
        event = other.event;
        node = other.node;
        if (node)
            node->handle = this;
        other.event = nullptr;
        other.node = nullptr;
    }
    return *this;
}

void ScopedCallbackID::reset() {
    if (node && event)
        event->remove(node);  // clears this handle
    event = nullptr;
    node = nullptr;
}

} // namespace Halvern
