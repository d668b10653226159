/*
 * Keeps finished builds in a list ordered by last use, so that equal keys share one build. A
 * request hashes its key and searches under the mutex; on a miss it builds unlocked, then locks
 * again to search once more, insert at the front and trim from the back. The byte total changes
 * together with the list, under the same lock.
 */
#include "engine/modules/oscillators/WavetableMipMapCache.h"

#include <cstring>
#include <utility>

namespace Dvk::Osc {

namespace {

// 64-bit FNV-1a over 32-bit words.
class MipMapKeyHash {
public:
    void add(uint64_t word) noexcept {
        value ^= word;
        value *= 0x100000001B3ull;
    }
    void add(const std::vector<float>& values) noexcept {
        for (const float v : values) {
            uint32_t bits = 0;
            // Hashes the bit pattern, as sameBits compares it, so equal keys always hash alike.
            std::memcpy(&bits, &v, sizeof bits);
            add(bits);
        }
    }
    uint64_t get() const noexcept { return value; }

private:
    uint64_t value = 0xCBF29CE484222325ull;
};

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) noexcept {
    // The empty test keeps memcmp from being handed the null pointers that empty vectors may
    // return.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

} // namespace

bool WavetableMipMapCache::Key::operator==(const Key& other) const noexcept {
    return tableSize == other.tableSize && numBins == other.numBins && tablesPerOctave == other.tablesPerOctave &&
           fixedTableSize == other.fixedTableSize && removeRipples == other.removeRipples &&
           removeDC == other.removeDC && singleTable == other.singleTable &&
           sizedToHarmonics == other.sizedToHarmonics && sameBits(levels, other.levels) &&
           sameBits(phases, other.phases);
}

uint64_t WavetableMipMapCache::Key::hash() const noexcept {
    MipMapKeyHash h;
    h.add(tableSize);
    h.add(numBins);
    // Going through uint32_t stops sign extension: -1 is hashed as 0xFFFFFFFF.
    h.add(static_cast<uint64_t>(static_cast<uint32_t>(tablesPerOctave)));
    // One bit per flag keeps the combinations distinct: fixedTableSize with removeDC gives 1 | 4 =
    // 5.
    h.add((fixedTableSize ? 1u : 0u) | (removeRipples ? 2u : 0u) | (removeDC ? 4u : 0u) | (singleTable ? 8u : 0u) |
          (sizedToHarmonics ? 16u : 0u));
    h.add(levels);
    h.add(phases);
    return h.get();
}

WavetableMipMapCache& WavetableMipMapCache::getInstance() {
    static WavetableMipMapCache instance;
    return instance;
}

WavetableMipMapCache::WavetableMipMapCache(size_t entryLimit, uint64_t byteLimit)
    : maxEntries(entryLimit), maxBytes(byteLimit) {}

const WavetableMipMapCache::Entry* WavetableMipMapCache::findLocked(const Key& key, uint64_t hash) {
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        // The hash only rules entries out cheaply; the full comparison decides, so a collision
        // cannot return another key's build.
        if (it->hash == hash && it->key == key) {
            // Splicing relinks the node without copying it. The returned pointer is good only
            // while the caller holds the mutex, since a later trim may drop the entry.
            entries.splice(entries.begin(), entries, it);
            return &entries.front();
        }
    }
    return nullptr;
}

void WavetableMipMapCache::trimLocked() {
    // With an 8 MiB limit, adding 4 MiB to a kept 5 MiB makes 9, so the older entry goes and 4
    // remain.
    while (!entries.empty() && (entries.size() > maxEntries || bytes > maxBytes)) {
        bytes -= entries.back().bytes;
        entries.pop_back();
    }
}

WavetableMipMapCache::Build WavetableMipMapCache::obtain(const Key& key, const Builder& build) {
    const uint64_t hash = key.hash();
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (const Entry* entry = findLocked(key, hash)) {
            ++hits;
            return entry->build;
        }
    }
    Build made = build ? build() : Build();
    if (!made)
        return made;
    const uint64_t madeBytes = made->getSampleBytes();

    const std::lock_guard<std::mutex> lock(mutex);
    ++built;
    if (const Entry* entry = findLocked(key, hash))
        return entry->build;  // another thread kept the same build meanwhile
    // This check lets the new front entry survive the trim; an oversized one would otherwise push
    // out every other entry and then itself.
    if (madeBytes <= maxBytes && maxEntries > 0) {
        entries.push_front(Entry{hash, key, made, madeBytes});
        bytes += madeBytes;
        trimLocked();
    }
    return made;
}

void WavetableMipMapCache::clear() {
    // Declared outside the locked block, so the builds released here are destroyed after the mutex
    // is free. The built and hit counts carry on.
    std::list<Entry> dropped;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        dropped.swap(entries);
        bytes = 0;
    }
}

size_t WavetableMipMapCache::getNumEntries() const {
    const std::lock_guard<std::mutex> lock(mutex);
    return entries.size();
}

uint64_t WavetableMipMapCache::getBytes() const {
    const std::lock_guard<std::mutex> lock(mutex);
    return bytes;
}

uint64_t WavetableMipMapCache::getNumBuilt() const {
    const std::lock_guard<std::mutex> lock(mutex);
    return built;
}

uint64_t WavetableMipMapCache::getNumHits() const {
    const std::lock_guard<std::mutex> lock(mutex);
    return hits;
}

} // namespace Dvk::Osc
