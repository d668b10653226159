#pragma once
// Vantor::Q6Z::content: the content cache of one library patch. It loads every file an
// instrument or effect needs (samples, sample maps, tuning tables, raw data) through its path
// handler, recognises audio files by their container and other files by their extension, and
// shares items: a second load of a path still listed gives the same item with one more reference.
// A listed item whose references reach zero is counted down by the collection passes of `idle`
// and unloaded on the fifth pass, unless a load shares it again first. Real-time users hand items
// back through ContentItemList::pop into the release queue, which the next idle drains. Listed
// items are also indexed by path, so a load finds a listed item in constant time (a map naming
// 100,000 samples searched the list for each and took minutes).
//
// Threading: load, addItem, rename, idle, state handling and destruction run on one non-real-time
// thread. Reference counts are atomic (any thread); the release queue has one producing thread
// (an instrument's pop) and is drained by idle.

#include "dsp/parts/content/Q6ContentItem.h"
#include "dsp/parts/util/Q6PathHandler.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace Vantor::Q6Z {

class Sample;

// Receives the cache's notices. Codes: 0 loaded (or shared after a preview load), 1 unloaded,
// 2 file failed to open, 3 audio container failed to read, 4 cache destroyed (path null).
class ContentListener {
public:
    virtual ~ContentListener();
    virtual void contentChanged(int code, const char* path) = 0;
};

struct ContentRename {
    const char* oldPath;
    const char* newPath;
};

// A list node of a name, an optional value and the rest of the list (all owned). The list is
// freed node by node, however long it is.
struct StringPairNode {
    StringPairNode(const char* name, const char* value, StringPairNode* next);
    ~StringPairNode();
    StringPairNode(const StringPairNode&) = delete;
    StringPairNode& operator=(const StringPairNode&) = delete;

    char* name;
    char* value;
    StringPairNode* next;
};

class content : public ContentItemOwner {
public:
    static constexpr int64_t kMaxContentFileSize = 10000000;
    static constexpr int kUnloadGrace = 4;
    static constexpr float kPreviewSeconds = 20.0f;
    static constexpr int kPathCapacity = 1024;

    content();
    ~content() override;

    void setListener(ContentListener* listener_) noexcept { listener = listener_; }
    void setAllowFloat(bool allow) noexcept { allowFloat = allow; }
    int64_t getTotalBytes() const noexcept { return totalBytes; }

    // An item carrying one reference for the caller, or null.
    Q6ContentItem* load(const char* path, bool share, bool preview);
    // As load, but only audio files become items: sample maps load their zones through it, so a
    // map naming itself (or another map) adds nothing instead of recursing.
    Q6ContentItem* loadAudio(const char* path);
    // A shared sample carrying one reference for the caller, or null when the file is missing,
    // is no sample or memory ran out (as a missing file: an instrument then plays without it).
    // The path is the parts joined, built here so that running out of memory is answered too.
    Sample* loadSharedSample(std::initializer_list<std::string_view> pathParts) noexcept;
    // Registers an item made elsewhere, as load registers its own; returns it.
    Q6ContentItem* addItem(Q6ContentItem* item, bool share, bool preview);
    bool rename(const ContentRename* change);
    void idle();

    // The loaded samples with their paths and metadata, as records; the caller owns the new[]
    // buffer, whose length is written to *size.
    char* saveState(int* size);
    // Loads the next sample of a saved state from *cursor (never reading at or past `end`) and
    // leaves the cursor on the following sample's record (or at the end).
    Q6ContentItem* loadNextFromState(const char** cursor, const char* end);

    Q6PathHandler* getPathHandler() const noexcept { return pathHandler; }

private:
    Q6ContentItem* loadPath(const char* path, bool share, bool preview, bool audioOnly);
    Q6ContentItem* loadRegion(const char* description, bool share);
    Q6ContentItem* makeItem(const char* path, char* bytes, int64_t size);
    void notify(int code, const char* path);
    void unload(Q6ContentItem* item, Q6ContentItem* previous);
    void indexItem(Q6ContentItem* item);
    void unindexItem(Q6ContentItem* item);

    Q6PathHandler* pathHandler;
    ContentListener* listener = nullptr;
    bool allowFloat = true;
    Q6ContentItem* items = nullptr;
    std::unordered_multimap<std::string, Q6ContentItem*> itemsByPath; // every listed item
    int64_t totalBytes = 0;
    int64_t reportedBytes = 0;
    int releasesHandled = 0;
    int idleTicks = 0;
};

using ContentCache = content;

// The patch's cache when there is one, else `own` (made on first use): the cache a module without
// a patch reads its content through (main thread).
content& patchCacheOrOwn(content* patchCache, std::unique_ptr<content>& own);

} // namespace Vantor::Q6Z
