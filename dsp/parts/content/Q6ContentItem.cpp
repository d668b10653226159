/*
 * Implements reference-counted items and the linked list that passes them between two threads. The
 * list ends in an empty node: push fills that node and links a fresh one behind it, so the
 * producer works on tail while the consumer works on head. pop either releases the item or moves
 * its node to the owner's release queue. Nodes for push must be set aside with reserve first.
 */
#include "dsp/parts/content/Q6ContentItem.h"

#include <cstring>

namespace Vantor::Q6Z {

namespace {

char* copyContentItemPath(const char* path) {
    if (path == nullptr)
        return nullptr;
    const std::size_t n = std::strlen(path);
    auto* copy = new char[n + 1];
    std::memcpy(copy, path, n + 1);
    return copy;
}

} // namespace

Q6ContentItem::Q6ContentItem(const char* path_, char* data_, int size_, ContentItemOwner* owner_)
    : path(copyContentItemPath(path_)),
      data(data_),
      size(size_),
      owner(owner_) {}

Q6ContentItem::~Q6ContentItem() {
    delete[] path;
    delete[] data;
}

void Q6ContentItem::release() {
    // fetch_sub returns the count before the drop, so going from 1 gives 0 and passes on. The
    // ordering makes writes done under other references visible before the item is deleted.
    if (references.fetch_sub(1, std::memory_order_acq_rel) - 1 > 0)
        return;
    if (owner != nullptr)
        owner->releaseRequests.fetch_add(1, std::memory_order_release);
    else
        delete this;
}

ContentItemOwner::~ContentItemOwner() = default;

ContentItemList::ContentItemList() : head(new Node()), tail(head) {}

ContentItemList::~ContentItemList() {
    // Spare nodes hold no item, so they are deleted directly.
    while (spare != nullptr) {
        Node* following = spare->next.load(std::memory_order_relaxed);
        delete spare;
        spare = following;
    }
    Node* node = head;
    while (node != nullptr) {
        Node* following = node->next.load(std::memory_order_acquire);
        releaseNode(node);
        node = following;
    }
}

void ContentItemList::releaseNode(Node* node) {
    if (node->item != nullptr)
        node->item->release();
    delete node;
}

void ContentItemList::pushNode(Node* node, Q6ContentItem* item) noexcept {
    node->item = nullptr;
    node->next.store(nullptr, std::memory_order_relaxed);
    tail->item = item;
    // Publishes the item: the consumer sees it once it sees the link.
    tail->next.store(node, std::memory_order_release);
    tail = node;
}

void ContentItemList::reserve(int count) {
    // Tops up rather than adds: with 3 nodes in reserve, a count of 8 allocates 5.
    for (; spareCount < count; ++spareCount) {
        auto* node = new Node();
        node->next.store(spare, std::memory_order_relaxed);
        spare = node;
    }
}

bool ContentItemList::push(Q6ContentItem* item) noexcept {
    if (item == nullptr || spare == nullptr)
        return false;
    Node* node = spare;
    spare = node->next.load(std::memory_order_relaxed);
    --spareCount;
    pushNode(node, item);
    return true;
}

Q6ContentItem* ContentItemList::front() const noexcept {
    // Emptiness is judged by the link and not by the item, since only the link is atomic.
    return head->next.load(std::memory_order_acquire) != nullptr ? head->item : nullptr;
}

void ContentItemList::pop(ContentItemOwner* owner) {
    Node* node = head;
    Node* following = node->next.load(std::memory_order_acquire);
    if (following == nullptr)
        return; // empty: nothing to pop
    // head must leave the node before it is reused, because pushNode clears the node's link and
    // item.
    head = following;
    if (owner != nullptr && &owner->releaseQueue != this) {
        // The node is reused as the release queue's new empty tail: no allocation.
        Q6ContentItem* item = node->item;
        owner->releaseQueue.pushNode(node, item);
    } else {
        releaseNode(node);
    }
}

void ContentItemList::clear() {
    for (;;) {
        Node* following = head->next.load(std::memory_order_acquire);
        if (following == nullptr)
            return;
        Node* node = head;
        head = following;
        releaseNode(node);
    }
}

} // namespace Vantor::Q6Z
