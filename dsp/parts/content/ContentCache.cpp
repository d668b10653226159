/*
 * Turns paths into reference-counted content items and keeps the shareable ones in a linked list
 * paired with a multimap keyed by path. A load normalises the path, tries the listed items, then
 * reads the file as audio, and only when that is not recognised chooses an item type by extension.
 * addItem and unload keep list, index and byte total in step, while rename moves an item to a new
 * key. Unreferenced items stay listed until repeated idle passes have counted them down. Saved
 * state is a run of records that loadNextFromState reads back one sample at a time through load.
 */
#include "dsp/parts/content/ContentCache.h"

#include "dsp/core/base/DebugPrint.h"
#include "dsp/parts/content/ChunkParser.h"
#include "dsp/parts/content/ProToolsRegion.h"
#include "dsp/parts/content/SampleFile.h"
#include "dsp/parts/content/SampleMaps.h"
#include "dsp/parts/content/TuningFiles.h"
#include "dsp/parts/util/FileUtilities.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace Vantor::Q6Z {

namespace {

constexpr int kContentLevel = 32;
constexpr int32_t kStateSample = 0x73616D70;    // "samp"
constexpr int32_t kStateBigEndian = 0x62696745; // "bigE"

// Returns a new[] copy that the receiver must delete[]; null stays null, so an absent value
// remains distinct from an empty one.
char* contentCopyText(const char* text) {
    if (text == nullptr)
        return nullptr;
    const std::size_t n = std::strlen(text);
    auto* copy = new char[n + 1];
    std::memcpy(copy, text, n + 1);
    return copy;
}

// Accepts a leading slash or backslash, or a drive prefix such as "C:". path[1] is read only when
// path[0] is at least 'A', so an empty string is not read past its terminator.
bool contentPathIsAbsolute(const char* path) {
    return path[0] == '/' || path[0] == '\\' || (path[0] >= 'A' && path[1] == ':');
}

// The extension must be given as four lower-case characters including the dot, because only the
// path's side is lowered: "Kit.SFZ" matches ".sfz".
bool contentExtensionIs(const char* path, const char* extension) {
    const std::size_t n = std::strlen(path);
    if (n < 4)
        return false;
    for (int i = 0; i < 4; ++i)
        if (std::tolower(static_cast<unsigned char>(path[n - 4 + i])) != extension[i])
            return false;
    return true;
}

void contentAppend32(std::vector<char>& out, int32_t value) {
    const auto* bytes = reinterpret_cast<const char*>(&value);
    out.insert(out.end(), bytes, bytes + 4);
}

// Copies the bytes instead of casting the pointer, since metadata of any length may precede a
// record and leave it unaligned.
int32_t contentRead32(const char* at) {
    int32_t value = 0;
    std::memcpy(&value, at, 4);
    return value;
}

} // namespace

ContentListener::~ContentListener() = default;

// The reference is into either the patch's cache or `own`, so the caller must keep that owner
// alive while using it. Repeated calls with the same `own` give the same cache.
content& patchCacheOrOwn(content* patchCache, std::unique_ptr<content>& own) {
    if (patchCache != nullptr)
        return *patchCache;
    if (!own)
        own = std::make_unique<content>();
    return *own;
}

StringPairNode::StringPairNode(const char* name_, const char* value_, StringPairNode* next_)
    : name(contentCopyText(name_)),
      value(contentCopyText(value_)),
      next(next_) {}

StringPairNode::~StringPairNode() {
    delete[] name;
    delete[] value;
    StringPairNode* rest = next;
    next = nullptr;
    // Each node is detached before it is deleted, so its own destructor finds no rest to free. The
    // stack depth therefore stays constant for a list of any length.
    while (rest != nullptr) {
        StringPairNode* following = rest->next;
        rest->next = nullptr;
        delete rest;
        rest = following;
    }
}

content::content() : pathHandler(Q6PathHandler::create()) {
    debugPrintf(1, "content %p", static_cast<void*>(this));
}

content::~content() {
    debugPrintf(1, "~content %p", static_cast<void*>(this));
    // Queued items are handed back while they still exist; the loop below then deletes every
    // listed item whatever its reference count.
    releaseQueue.clear();
    while (items != nullptr)
        unload(items, nullptr);
    notify(4, nullptr);
    delete pathHandler;
}

void content::notify(int code, const char* path) {
    if (listener != nullptr)
        listener->contentChanged(code, path);
}

// `previous` must be the item's predecessor in the list, or null when the item is the head. The
// listener is told and the index entry removed first, because both need the path that goes away
// with the item.
void content::unload(Q6ContentItem* item, Q6ContentItem* previous) {
    debugPrintf(kContentLevel, "  unload shared content: %s", item->path != nullptr ? item->path : "");
    notify(1, item->path);
    unindexItem(item);
    if (previous != nullptr)
        previous->next = item->next;
    else
        items = item->next;
    totalBytes -= item->size;
    delete item;
}

void content::indexItem(Q6ContentItem* item) {
    itemsByPath.emplace(item->path != nullptr ? item->path : "", item);
}

void content::unindexItem(Q6ContentItem* item) {
    // Several items can be listed under one path, so the entry is picked by pointer; erasing by
    // key would drop the others too.
    auto [at, end] = itemsByPath.equal_range(item->path != nullptr ? item->path : "");
    for (; at != end; ++at)
        if (at->second == item) {
            itemsByPath.erase(at);
            return;
        }
}

Q6ContentItem* content::load(const char* path, bool share, bool preview) {
    return loadPath(path, share, preview, false);
}

Q6ContentItem* content::loadAudio(const char* path) {
    return loadPath(path, true, false, true);
}

Sample* content::loadSharedSample(std::initializer_list<std::string_view> pathParts) noexcept {
    try {
        std::string path;
        for (const std::string_view part : pathParts)
            path += part;
        Q6ContentItem* item = load(path.c_str(), true, false);
        if (item != nullptr && item->isSample)
            return static_cast<Sample*>(item);
        // load has already counted a reference for this caller, so an item that is no sample must
        // give it back before null is returned.
        if (item != nullptr)
            item->release();
    } catch (const std::bad_alloc&) {}
    return nullptr;
}

// The common route behind load and loadAudio. It returns an item with one reference for the
// caller, or null for an empty path, an unopenable file or unusable content.
Q6ContentItem* content::loadPath(const char* path, bool share, bool preview, bool audioOnly) {
    if (path == nullptr || path[0] == 0)
        return nullptr;
    const std::size_t length = std::strlen(path);
    // At least kPathCapacity bytes, so that resolvePath has room to write a longer path in place.
    // The zero fill terminates the copied text.
    std::vector<char> buffer(std::max<std::size_t>(kPathCapacity, length + 1), 0);
    std::memcpy(buffer.data(), path, length);
    std::replace(buffer.begin(), buffer.end(), '\\', '/');
    char* name = buffer.data();
    // A first byte of 1 marks a region description instead of a file path, so it is handled before
    // any path is resolved or looked up.
    if (static_cast<unsigned char>(name[0]) == 1)
        return audioOnly ? nullptr : loadRegion(name, share);

    debugPrintf(kContentLevel, "  content::load %s", name);
    if (contentPathIsAbsolute(name)) {
        pathHandler->resolvePath(name, static_cast<int>(std::min<std::size_t>(buffer.size(), 1 << 30)));
        buffer.back() = 0; // whatever the handler wrote, the text ends inside the buffer
    }

    // At most one listed item of a path is still shareable: a load shares it, so another is
    // listed under the same path only once the first has passed its grace.
    for (auto [at, end] = itemsByPath.equal_range(name); at != end; ++at) {
        Q6ContentItem* item = at->second;
        int references = item->references.load(std::memory_order_acquire);
        // A count this low means idle is about to unload the item, so it is passed over and the
        // file is loaded afresh.
        if (references <= -kUnloadGrace)
            continue;
        // An unreferenced item is revived at exactly 1, cancelling its countdown: a count of -2
        // becomes 1, while 3 becomes 4. A failed exchange refreshes `references`, so the new value
        // is worked out again from the current count.
        while (!item->references.compare_exchange_weak(references, references <= 0 ? 1 : references + 1,
                                                       std::memory_order_acq_rel)) {}
        debugPrintf(kContentLevel, "    content already loaded - will be shared");
        // The item was first listed by a preview, which held back its loaded notice; the first
        // full load sends it once.
        if (item->pendingNotify && !preview) {
            item->pendingNotify = false;
            notify(0, item->path);
        }
        return item;
    }

    std::unique_ptr<Q6File> file(pathHandler->openFile(name));
    if (file == nullptr) {
        debugPrintf(kContentLevel, "Could not open file");
        if (!preview)
            notify(2, name);
        return nullptr;
    }
    const int64_t fileSize = file->getSize();

    auto* sample = new Sample(name, nullptr, 0, nullptr);
    SampleFile reader;
    // The reader takes an int, so a larger file size is limited to 2147483647 instead of wrapping
    // to a negative number.
    const int readSize = static_cast<int>(std::clamp<int64_t>(fileSize, 0, std::numeric_limits<int>::max()));
    const bool read = reader.load(sample, file.get(), 5, readSize, allowFloat, preview ? kPreviewSeconds : 0.0f);
    // A sample cut short, as a preview limited to 20 seconds can be, is not listed. Otherwise a
    // later full load of the same path would be given the shortened audio.
    const bool shareable = share && sample->truncatedFrames == 0;
    if (reader.errorText[0] != 0)
        debugPrintf(kContentLevel, "%s", reader.errorText);
    if (read) {
        file.reset();
        return addItem(sample, shareable, preview);
    }
    sample->release();
    // An error text means the data was taken for audio but could not be read, so loading ends
    // here. Without one the file is simply not audio and goes on to be tried by extension.
    if (reader.errorText[0] != 0) {
        file.reset();
        notify(3, name);
        return nullptr;
    }
    if (audioOnly)
        return nullptr;

    // Checked only after the audio attempt, so the limit of 10,000,000 bytes applies to maps,
    // tables and raw data but not to samples.
    if (fileSize > kMaxContentFileSize) {
        debugPrintf(kContentLevel, "File is too big");
        return nullptr;
    }
    int64_t size = 0;
    char* bytes = loadFileData(file.get(), size, 0);
    file.reset();
    if (bytes == nullptr) {
        debugPrintf(kContentLevel, "Could not read file");
        return nullptr;
    }
    Q6ContentItem* item = makeItem(name, bytes, size);
    return item != nullptr ? addItem(item, share, preview) : nullptr;
}

// Chooses the item type by extension, with raw data for anything unrecognised. It returns null for
// an invalid map or for empty raw data.
Q6ContentItem* content::makeItem(const char* path, char* bytes, int64_t size) {
    const int bytesSize = static_cast<int>(size);
    if (contentExtensionIs(path, ".fxp") || contentExtensionIs(path, ".sfz")) {
        SampleMapWithZones* map = nullptr;
        if (contentExtensionIs(path, ".fxp"))
            map = new SampleMapHalion(path, bytes, bytesSize, this);
        else
            map = new SampleMapSFZ(path, bytes, bytesSize, this);
        if (!map->isValid()) {
            delete map;
            return nullptr;
        }
        return map;
    }
    // Carries the file's length into the table readers and the resulting table's length back out,
    // which becomes the item's size.
    std::size_t tableSize = static_cast<std::size_t>(size);
    if (contentExtensionIs(path, ".scl")) {
        char* table = readScalaFile(bytes, &tableSize, path);
        return new Q6ContentItem(path, table, static_cast<int>(tableSize), nullptr);
    }
    if (contentExtensionIs(path, ".tun")) {
        char* table = readTuningFile(bytes, &tableSize, path);
        return new Q6ContentItem(path, table, static_cast<int>(tableSize), nullptr);
    }
    if (size <= 0) {
        delete[] bytes;
        return nullptr;
    }
    return new Q6ContentItem(path, bytes, bytesSize, nullptr);
}

Q6ContentItem* content::addItem(Q6ContentItem* item, bool share, bool preview) {
    if (item == nullptr)
        return nullptr;
    if (!share) {
        // Without an owner the item is neither listed, indexed nor counted in totalBytes, and no
        // loaded notice is sent; it lives by its references alone.
        item->owner = nullptr;
        return item;
    }
    item->owner = this;
    indexItem(item);
    totalBytes += item->size;
    item->next = items;
    items = item;
    if (preview)
        item->pendingNotify = true;
    else
        notify(0, item->path);
    return item;
}

Q6ContentItem* content::loadRegion(const char* description, bool share) {
    // The session is asked for before the region is built: the description's pieces are paths
    // a document gives, and without a session the render is refused anyway. Built first, a
    // hostile document made a host without a session (the patch renderer) open any file it
    // named, outside the folders its path handler confines content to, and fill up to 2 GB
    // for a region that was then thrown away.
    const char* session = pathHandler->getVariable("%Session");
    if (session == nullptr) {
        debugPrintf(0, "Render PT regions: No session path");
        return nullptr;
    }
    auto* region = new ProToolsRegion(nullptr, description);
    if (region->frames <= 0) {
        region->release();
        return nullptr;
    }
    // The region's name becomes a file name inside the session folder: separators and ".." are
    // dropped so that the description's text cannot name a file anywhere else to be written.
    char rawName[kPathCapacity];
    ProToolsRegion::regionName(description, rawName, sizeof rawName);
    std::string name;
    for (const char* c = rawName; *c != 0; ++c)
        if (*c != '/' && *c != '\\')
            name.push_back(*c);
    // The search restarts after each removal because the joined text can form a new "..": "a....b"
    // becomes "a..b" and then "ab".
    for (std::size_t at = name.find(".."); at != std::string::npos; at = name.find(".."))
        name.erase(at, 2);
    char path[kPathCapacity];
    const std::size_t folderLength = std::strlen(session);
    const bool separator = folderLength > 0 && session[folderLength - 1] == '/';
    // A result of sizeof path or more means the name was cut off; the check below refuses it
    // before anything is written.
    const int written = std::snprintf(path, sizeof path, "%s%s%s.wav", session, separator ? "" : "/", name.c_str());
    // A render that cannot be written is refused like a name that cannot be made: the region's
    // path would name a file that is not there, and a saved state would lose the region.
    if (written < 0 || written >= static_cast<int>(sizeof path) || !makeUniqueFileName(path, sizeof path) ||
        !region->saveAsWav(path, true, !allowFloat)) {
        debugPrintf(0, "Render PT regions: Could not create %s", path);
        region->release();
        return nullptr;
    }
    std::vector<char> resolved(std::max<std::size_t>(kPathCapacity, std::strlen(region->path) + 1), 0);
    std::memcpy(resolved.data(), region->path, std::strlen(region->path));
    pathHandler->resolvePath(resolved.data(), static_cast<int>(resolved.size()));
    resolved.back() = 0;
    // The item must be listed under the path as the handler resolves it, since loadPath looks up
    // absolute paths in that form. The old text is freed only when the two differ.
    if (std::strcmp(resolved.data(), region->path) != 0) {
        delete[] region->path;
        region->path = contentCopyText(resolved.data());
    }
    return addItem(region, share, false);
}

void content::idle() {
    releaseQueue.clear();
    // Read before the scan, so a release arriving during the pass leaves the numbers different and
    // causes another pass.
    const int requests = releaseRequests.load(std::memory_order_acquire);
    if (requests != releasesHandled) {
        bool metUnreferenced = false;
        Q6ContentItem* previous = nullptr;
        for (Q6ContentItem* item = items; item != nullptr;) {
            Q6ContentItem* following = item->next;
            if (item->references.load(std::memory_order_acquire) > 0) {
                previous = item;
                item = following;
                continue;
            }
            metUnreferenced = true;
            // The count falls by one per pass and the old value decides: 0, -1, -2 and -3 keep the
            // item, and -4 on the fifth pass unloads it.
            const int before = item->references.fetch_sub(1, std::memory_order_acq_rel);
            if (before > -kUnloadGrace) {
                previous = item;
            } else {
                unload(item, previous);
            }
            item = following;
        }
        // Requests count as handled only after a pass that met no unreferenced item. Until then
        // each idle keeps scanning, which is what carries the countdown on without further
        // releases.
        if (!metUnreferenced)
            releasesHandled = requests;
    }
    // The old tick value is compared, so this runs on every 51st call, and it prints only when the
    // total has changed.
    if (idleTicks++ >= 50) {
        idleTicks = 0;
        if (totalBytes != reportedBytes) {
            debugPrintf(kContentLevel, "  content = %ld bytes (was: %ld)", static_cast<long>(totalBytes),
                        static_cast<long>(reportedBytes));
            reportedBytes = totalBytes;
        }
    }
}

// Renames every listed item with the old path that is still shareable, announcing each as an
// unload of the old path and a load of the new one. Without a listener or a new path nothing
// changes and the result is false.
bool content::rename(const ContentRename* change) {
    if (change == nullptr || change->oldPath == nullptr)
        return false;
    bool changed = false;
    for (Q6ContentItem* item = items; item != nullptr; item = item->next) {
        if (listener == nullptr || change->newPath == nullptr)
            break;
        if (item->path == nullptr || std::strcmp(item->path, change->oldPath) != 0 ||
            item->references.load(std::memory_order_acquire) <= -kUnloadGrace)
            continue;
        notify(1, change->oldPath);
        // The index is searched by the item's current path, so the entry must go before the path
        // is replaced and be added again afterwards.
        unindexItem(item);
        delete[] item->path;
        item->path = contentCopyText(change->newPath);
        indexItem(item);
        notify(0, item->path);
        changed = true;
    }
    return changed;
}

char* content::saveState(int* size) {
    std::vector<char> out;
    for (Q6ContentItem* item = items; item != nullptr; item = item->next) {
        if (!item->isSample || item->path == nullptr || item->references.load(std::memory_order_acquire) <= 0)
            continue;
        const std::size_t pathLength = std::strlen(item->path) + 1;
        // Rounds the path with its terminator up to a multiple of four: "a.wav" takes 6 bytes and
        // is stored as 8. The record's length includes the padding.
        const std::size_t padded = (pathLength + 3) & ~std::size_t{3};
        contentAppend32(out, kStateSample);
        contentAppend32(out, static_cast<int32_t>(padded));
        out.insert(out.end(), item->path, item->path + pathLength);
        out.insert(out.end(), padded - pathLength, 0);
        for (Sample::Metadata* entry = static_cast<Sample*>(item)->metadata; entry != nullptr; entry = entry->next) {
            int key = 0;
            int length = 0;
            const void* data = entry->serialize(&key, &length);
            if (data == nullptr || length <= 0)
                continue;
            contentAppend32(out, key);
            contentAppend32(out, length);
            const auto* bytes = static_cast<const char*>(data);
            out.insert(out.end(), bytes, bytes + length);
        }
    }
    // A zero id closes the state; it also keeps the buffer non-empty when there are no samples to
    // save.
    contentAppend32(out, 0);
    auto* buffer = new char[out.size()];
    std::memcpy(buffer, out.data(), out.size());
    if (size != nullptr)
        *size = static_cast<int>(out.size());
    return buffer;
}

Q6ContentItem* content::loadNextFromState(const char** cursor, const char* end) {
    if (cursor == nullptr || *cursor == nullptr || end == nullptr)
        return nullptr;
    const char* at = *cursor;
    bool swap = false;
    bool sampleSeen = false;
    Q6ContentItem* loaded = nullptr;
    while (end - at >= 8) {
        // Each record is a 4-byte id, a 4-byte length and that many bytes of data.
        const int32_t id = contentRead32(at);
        if (id == 0)
            break;
        const int32_t length = contentRead32(at + 4);
        // Comparing with the bytes left, instead of adding the length to the pointer, keeps a huge
        // length from passing the test by overflow.
        if (length < 0 || length > end - at - 8) {
            at = end; // a record running past the state ends it
            break;
        }
        const char* data = at + 8;
        if (id == kStateSample) {
            if (sampleSeen)
                break; // the next sample's record: left for the next call
            sampleSeen = true;
            // The path ends at its first zero byte or at the record's end, so padding is dropped
            // and a missing terminator is harmless.
            const std::string path(data, strnlen(data, static_cast<std::size_t>(length)));
            loaded = load(path.c_str(), true, false);
        } else if (id == kStateBigEndian) {
            // Flips the byte order for the metadata that follows within this call; each call
            // starts unswapped.
            swap = !swap;
        } else if (loaded != nullptr && loaded->isSample) {
            static_cast<Sample*>(loaded)->addMetadata(id, length, data, swap);
        }
        at = data + length;
    }
    *cursor = at;
    return loaded;
}

} // namespace Vantor::Q6Z
