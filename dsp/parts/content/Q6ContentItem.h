#pragma once
// Vantor::Q6Z::Q6ContentItem: the reference-counted base of everything the content cache hands
// out (samples, sample maps, tuning tables, raw file data). The last release either hands the
// item back to its owner (which unloads it later in its idle) or, for an item no cache owns,
// deletes it at once. ContentItemList is the lock-free list through which one thread (an
// instrument on the audio thread) hands items to another (the cache's thread).
// ContentItemOwner is what an item and a list need of the cache that owns items.
//
// Threading: addReference and release are atomic, any thread; an owned item is never deleted
// by release. A ContentItemList has one producing thread (push) and one consuming thread
// (front, pop); the permanent empty node at its tail keeps the two ends apart, so neither
// locks. push allocates nothing: it takes a node the producer reserved beforehand (reserve, off
// the audio thread), so a real-time producer can hand items over; without a reserved node push
// refuses the item and the caller keeps it.

#include <atomic>
#include <cstdint>

namespace Vantor::Q6Z {

class Q6ContentItem;
class ContentItemOwner;

class ContentItemList {
public:
    ContentItemList();
    // Frees every node, releasing their items.
    ~ContentItemList();
    ContentItemList(const ContentItemList&) = delete;
    ContentItemList& operator=(const ContentItemList&) = delete;

    // Producer, never on the audio thread: makes sure the next `count` pushes find a node (nodes
    // already reserved count).
    void reserve(int count);
    // Producer, real-time safe: hands `item` (and the caller's reference to it) to the list in a
    // reserved node. False, the item left with the caller, for null or when no node is reserved.
    bool push(Q6ContentItem* item) noexcept;
    // Consumer: the item at the head, null while the list is empty.
    Q6ContentItem* front() const noexcept;
    // Consumer, after front returned an item: unlinks the head. With an owner its node, still
    // holding the item, goes on to the owner's release queue; without one the item is released.
    void pop(ContentItemOwner* owner);
    // Frees every node but the empty tail, releasing their items (consumer side, while no push
    // runs).
    void clear();

private:
    struct Node {
        Q6ContentItem* item = nullptr;
        std::atomic<Node*> next{nullptr};
    };
    // Producer: the empty `node` becomes the tail, the old tail taking `item`.
    void pushNode(Node* node, Q6ContentItem* item) noexcept;
    static void releaseNode(Node* node);

    Node* head; // consumer's end
    Node* tail; // producer's end: always the empty node
    // Producer's reserved nodes, linked through `next` (the producer's alone).
    Node* spare = nullptr;
    int spareCount = 0;
};

// The part of the content cache that items and hand-over lists reach.
class ContentItemOwner {
public:
    ContentItemOwner() = default;
    virtual ~ContentItemOwner();
    ContentItemOwner(const ContentItemOwner&) = delete;
    ContentItemOwner& operator=(const ContentItemOwner&) = delete;

    // Counted by the release of a listed item that reached zero (any thread).
    std::atomic<int> releaseRequests{0};
    // Nodes handed back by other threads' lists.
    ContentItemList releaseQueue;
};

class Q6ContentItem {
public:
    // Copies `path` (null allowed), takes ownership of `data` (new[]); one reference.
    Q6ContentItem(const char* path, char* data, int size, ContentItemOwner* owner);
    virtual ~Q6ContentItem();
    Q6ContentItem(const Q6ContentItem&) = delete;
    Q6ContentItem& operator=(const Q6ContentItem&) = delete;

    void addReference() noexcept { references.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference. At zero or below an owned item counts a release request with its
    // owner and stays; an item without an owner deletes itself.
    void release();

    const char* getPath() const noexcept { return path; }

    // Public record fields: the cache and the item kinds built on this base maintain them.
    char* path;                     // normalised path the item was loaded from (owned; may be null)
    char* data;                     // payload (owned)
    int size;                       // payload bytes, counted in the cache's total
    bool isSample = false;          // set by Sample's constructor
    Q6ContentItem* next = nullptr;  // link in the owning cache's item list
    ContentItemOwner* owner;        // null for an item nobody shares
    std::atomic<int> references{1}; // may go negative while the cache counts an item down
    bool pendingNotify = false;     // added in preview mode, listener not told yet
};

} // namespace Vantor::Q6Z
