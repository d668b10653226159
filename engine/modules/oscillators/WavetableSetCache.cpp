/*
 * Shares built wavetable sets between callers that present the same source, options and sample
 * bits. A lookup hashes these into a key, compares the candidates under that key in full, and
 * builds a set only when none matches. The map holds weak references to entries, while callers
 * hold strong ones through the set pointer they receive, so dropping a set never has to touch the
 * map. One mutex guards the map and the build counter, and helpers ending in Locked rely on the
 * caller holding it.
 */
#include "engine/modules/oscillators/WavetableSetCache.h"

#include <cstring>
#include <iterator>

namespace Dvk::Osc {

// What a set is shared by, and the set. Users hold the set through an aliasing reference to the
// entry, so the frames' copy goes with the set's last user.
struct WavetableSetCache::Entry {
    std::string source;
    WavetableSetOptions options;
    std::vector<float> frames;
    WavetableSet::Ptr set;

    bool isLive() const noexcept { return set != nullptr; }

    // Equal hashes prove nothing, so everything is compared again here. Tables per octave are
    // compared as the resolved choice, so two indices that clamp to the same choice still share.
    // The size test must precede memcmp, which reads `count` floats from both sides. Comparing
    // bits lets a NaN match itself but keeps 0.0 and -0.0 apart.
    bool matches(const std::string& otherSource, const float* samples, uint64_t count,
                 const WavetableSetOptions& other) const {
        return source == otherSource && options.numWavetables == other.numWavetables &&
               options.wavetableLength == other.wavetableLength &&
               options.tablesPerOctave() == other.tablesPerOctave() &&
               options.removeRipples == other.removeRipples && options.fixedTableSize == other.fixedTableSize &&
               frames.size() == count && std::memcmp(frames.data(), samples, count * sizeof(float)) == 0;
    }
};

namespace {

// 64-bit FNV-1a over 32-bit words (the frames' bits, the options, the source's bytes).
class KeyHash {
public:
    void add(uint64_t word) noexcept {
        value ^= word;
        value *= 0x100000001B3ull;
    }
    // Each byte is one hash step and no length is mixed in, so the key alone does not mark where
    // the text ends; `matches` settles such collisions.
    void add(const std::string& text) noexcept {
        for (unsigned char c : text)
            add(c);
    }
    void add(const float* samples, uint64_t count) noexcept {
        for (uint64_t i = 0; i < count; ++i) {
            uint32_t bits = 0;
            std::memcpy(&bits, samples + i, sizeof bits);
            add(bits);
        }
    }
    uint64_t get() const noexcept { return value; }

private:
    uint64_t value = 0xCBF29CE484222325ull;
};

} // namespace

WavetableSetCache& WavetableSetCache::getInstance() {
    static WavetableSetCache instance;
    return instance;
}

namespace {

uint64_t keyOf(const std::string& source, const float* samples, uint64_t needed, const WavetableSetOptions& options) {
    KeyHash hash;
    hash.add(source);
    hash.add(static_cast<uint64_t>(options.numWavetables));
    hash.add(static_cast<uint64_t>(options.wavetableLength));
    hash.add(static_cast<uint64_t>(options.tablesPerOctave()));
    // Both flags share one word in separate bits: ripple removal alone gives 1, fixed size alone
    // 2, both 3.
    hash.add((options.removeRipples ? 1u : 0u) | (options.fixedTableSize ? 2u : 0u));
    hash.add(samples, needed);
    return hash.get();
}

} // namespace

std::shared_ptr<WavetableSetCache::Entry> WavetableSetCache::findLocked(uint64_t key, const std::string& source,
                                                                        const float* samples, uint64_t count,
                                                                        const WavetableSetOptions& options) const {
    // Different contents may share a key, so the whole range is searched. Locking the weak
    // reference keeps a candidate alive during the comparison, even if its last user lets go
    // meanwhile.
    const auto [first, last] = entries.equal_range(key);
    for (auto it = first; it != last; ++it)
        if (std::shared_ptr<Entry> entry = it->second.lock())
            if (entry->isLive() && entry->matches(source, samples, count, options))
                return entry;
    return {};
}

WavetableSet::Ptr WavetableSetCache::obtain(const std::string& source, const float* samples, uint64_t count,
                                            const WavetableSetOptions& options) {
    // Only the frames the rows use count, 128 x 2048 = 262144 by default, so files differing only
    // after them can share a set.
    const uint64_t needed = options.totalFrames();
    if (samples == nullptr || needed == 0 || count < needed)
        return {};
    // Hashed before locking, since it reads only the caller's data and would otherwise hold up
    // other callers.
    const uint64_t key = keyOf(source, samples, needed, options);

    const std::lock_guard<std::mutex> lock(mutex);
    if (std::shared_ptr<Entry> entry = findLocked(key, source, samples, needed, options))
        return WavetableSet::Ptr(entry, entry->set.get());

    // Runs only on a miss, so expired entries can stay in the map while lookups keep hitting.
    pruneLocked();
    auto entry = std::make_shared<Entry>();
    entry->set = WavetableSet::build(samples, needed, options);
    if (!entry->set)
        return {};
    ++built;
    entry->source = source;
    entry->options = options;
    entry->frames.assign(samples, samples + needed);
    // Added only once complete: a failed build or an exception before this leaves no entry behind.
    entries.emplace(key, entry);
    // Shares the entry's reference count but points at the set. Returning `entry->set` itself
    // would let the entry expire at once, and later calls would build again.
    return WavetableSet::Ptr(entry, entry->set.get());
}

void WavetableSetCache::pruneLocked() {
    for (auto it = entries.begin(); it != entries.end();) {
        const std::shared_ptr<Entry> entry = it->second.lock();
        // `erase` returns the following iterator, so the loop must not advance again after
        // removing an entry.
        it = entry == nullptr || !entry->isLive() ? entries.erase(it) : std::next(it);
    }
}

WavetableSetCache::Retain::Retain(WavetableSetCache& cache) {
    const std::lock_guard<std::mutex> lock(cache.mutex);
    // Holds entries rather than bare sets, because a lookup can only find a set whose entry is
    // still alive.
    kept.reserve(cache.entries.size());
    for (const auto& [key, entry] : cache.entries)
        if (std::shared_ptr<Entry> live = entry.lock())
            kept.push_back(std::move(live));
}

// The kept references go here, without the cache's lock: a set whose last user went during the
// scope is freed now.
WavetableSetCache::Retain::~Retain() = default;

size_t WavetableSetCache::getNumLiveSets() const {
    const std::lock_guard<std::mutex> lock(mutex);
    size_t live = 0;
    // Counts by locking each reference, as the map's size would include expired entries not yet
    // pruned.
    for (const auto& [key, weak] : entries)
        if (const std::shared_ptr<Entry> entry = weak.lock())
            live += entry->isLive() ? 1 : 0;
    return live;
}

uint64_t WavetableSetCache::getNumBuilt() const {
    const std::lock_guard<std::mutex> lock(mutex);
    return built;
}

} // namespace Dvk::Osc
