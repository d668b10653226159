#include "engine/modules/oscillators/WavetableSetCache.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <iterator>
#include <system_error>

namespace Dvk::Osc {

// What a set is shared by, and the set. Users hold the set through an aliasing reference to the
// entry, so the frames' copy goes with the set's last user.
struct WavetableSetCache::Entry {
    std::string source;
    WavetableSetOptions options;
    std::vector<float> frames;
    WavetableSet::Ptr set;
    // A deferred build that reads `frames`; declared after them, so it is destroyed (which waits
    // for the build's thread) before they are. Invalid once its result is taken.
    std::shared_future<WavetableSet::Ptr> building;
    // Raised when nobody waits for the deferred build any more (the build stops early).
    const std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    // Pending hand-overs not abandoned.
    int waiting = 0;
    bool failed = false;

    // An entry that goes stops its build first (its future, destroyed next, waits for it).
    ~Entry() { cancelled->store(true); }
    bool isLive() const noexcept { return set != nullptr || (building.valid() && !cancelled->load()); }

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
    hash.add((options.removeRipples ? 1u : 0u) | (options.fixedTableSize ? 2u : 0u));
    hash.add(samples, needed);
    return hash.get();
}

// The deferred builds' start gate (HoldBuilds).
struct BuildGate {
    std::mutex mutex;
    std::condition_variable released;
    int depth = 0;
};

BuildGate& buildGate() {
    static BuildGate gate;
    return gate;
}

} // namespace

WavetableSetCache::HoldBuilds::HoldBuilds() {
    const std::lock_guard<std::mutex> lock(buildGate().mutex);
    ++buildGate().depth;
}

WavetableSetCache::HoldBuilds::~HoldBuilds() {
    {
        const std::lock_guard<std::mutex> lock(buildGate().mutex);
        --buildGate().depth;
    }
    buildGate().released.notify_all();
}

void WavetableSetCache::HoldBuilds::waitWhileHeld() {
    BuildGate& gate = buildGate();
    std::unique_lock<std::mutex> lock(gate.mutex);
    gate.released.wait(lock, [&gate] { return gate.depth == 0; });
}

WavetableSetCache::~WavetableSetCache() { releaseAbandoned(); }

void WavetableSetCache::releaseAbandoned() {
    // Each abandoned build's thread is joined as the last reference to its entry goes, here,
    // outside the lock.
    std::vector<std::shared_ptr<Pending>> waiting;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        waiting.swap(abandoned);
    }
}

std::shared_ptr<WavetableSetCache::Entry> WavetableSetCache::findLocked(uint64_t key, const std::string& source,
                                                                        const float* samples, uint64_t count,
                                                                        const WavetableSetOptions& options) const {
    const auto [first, last] = entries.equal_range(key);
    for (auto it = first; it != last; ++it)
        if (std::shared_ptr<Entry> entry = it->second.lock())
            if (entry->isLive() && entry->matches(source, samples, count, options))
                return entry;
    return {};
}

void WavetableSetCache::finishLocked(Entry& entry) {
    if (entry.set != nullptr || !entry.building.valid())
        return;
    try {
        entry.set = entry.building.get();
    } catch (...) {
        entry.set = nullptr; // no memory for the set: the entry is dead, a later request tries again
    }
    entry.failed = entry.set == nullptr;
    entry.building = {};
}

WavetableSet::Ptr WavetableSetCache::obtain(const std::string& source, const float* samples, uint64_t count,
                                            const WavetableSetOptions& options) {
    const uint64_t needed = options.totalFrames();
    if (samples == nullptr || needed == 0 || count < needed)
        return {};
    const uint64_t key = keyOf(source, samples, needed, options);

    std::vector<std::shared_ptr<Pending>> finished;
    const std::lock_guard<std::mutex> lock(mutex);
    finished = finishedAbandonedLocked();
    if (std::shared_ptr<Entry> entry = findLocked(key, source, samples, needed, options)) {
        finishLocked(*entry); // a deferred build of the same set: wait for it
        if (entry->set != nullptr)
            return WavetableSet::Ptr(entry, entry->set.get());
    }

    pruneLocked();
    auto entry = std::make_shared<Entry>();
    entry->set = WavetableSet::build(samples, needed, options);
    if (!entry->set)
        return {};
    ++built;
    entry->source = source;
    entry->options = options;
    entry->frames.assign(samples, samples + needed);
    entries.emplace(key, entry);
    return WavetableSet::Ptr(entry, entry->set.get());
}

WavetableSetCache::Deferred WavetableSetCache::obtainDeferred(const std::string& source, const float* samples,
                                                              uint64_t count, const WavetableSetOptions& options) {
    const uint64_t needed = options.totalFrames();
    if (samples == nullptr || needed == 0 || count < needed)
        return {};
    const uint64_t key = keyOf(source, samples, needed, options);

    Deferred deferred;
    std::vector<std::shared_ptr<Pending>> finished;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        finished = finishedAbandonedLocked();
        std::shared_ptr<Entry> entry = findLocked(key, source, samples, needed, options);
        if (entry != nullptr && entry->building.valid() &&
            entry->building.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
            finishLocked(*entry);
        if (entry != nullptr && entry->set != nullptr)
            return {WavetableSet::Ptr(entry, entry->set.get()), nullptr};
        if (entry == nullptr || entry->failed) {
            pruneLocked();
            entry = std::make_shared<Entry>();
            entry->source = source;
            entry->options = options;
            entry->frames.assign(samples, samples + needed);
            const float* frames = entry->frames.data();
            try {
                entry->building = std::async(std::launch::async, [frames, needed, options,
                                                                  cancelled = entry->cancelled] {
                                      HoldBuilds::waitWhileHeld();
                                      return WavetableSet::buildInBackground(frames, needed, options, *cancelled);
                                  }).share();
            } catch (const std::system_error&) {
                // No thread to be had: built here, as obtain does.
                entry->set = WavetableSet::build(frames, needed, options);
                if (!entry->set)
                    return {};
                ++built;
                entries.emplace(key, entry);
                return {WavetableSet::Ptr(entry, entry->set.get()), nullptr};
            }
            ++built;
            entries.emplace(key, entry);
        }
        ++entry->waiting;
        deferred.pending = std::shared_ptr<Pending>(new Pending(*this, entry));
    }
    // The preview, without the lock (other requests go on meanwhile).
    deferred.set = WavetableSet::buildPreview(samples, needed, options);
    if (!deferred.set) {
        abandon(std::move(deferred.pending));
        return {};
    }
    return deferred;
}

void WavetableSetCache::abandon(std::shared_ptr<Pending> pending) {
    if (pending == nullptr)
        return;
    std::vector<std::shared_ptr<Pending>> finished;
    const std::lock_guard<std::mutex> lock(mutex);
    // The last one waiting for a build that is not done stops it.
    const auto entry = std::static_pointer_cast<Entry>(pending->entry);
    if (--entry->waiting <= 0 && entry->set == nullptr)
        entry->cancelled->store(true);
    abandoned.push_back(std::move(pending));
    finished = finishedAbandonedLocked();
}

std::vector<std::shared_ptr<WavetableSetCache::Pending>> WavetableSetCache::finishedAbandonedLocked() {
    std::vector<std::shared_ptr<Pending>> finished;
    for (auto it = abandoned.begin(); it != abandoned.end();) {
        const auto& entry = std::static_pointer_cast<Entry>((*it)->entry);
        const bool done = !entry->building.valid() ||
                          entry->building.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        if (done) {
            finishLocked(*entry);
            finished.push_back(std::move(*it));
            it = abandoned.erase(it);
        } else {
            ++it;
        }
    }
    return finished;
}

bool WavetableSetCache::Pending::isReady() const {
    const std::lock_guard<std::mutex> lock(cache.mutex);
    const auto& held = std::static_pointer_cast<Entry>(entry);
    return !held->building.valid() || held->building.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

void WavetableSetCache::Pending::wait() const {
    std::shared_future<WavetableSet::Ptr> building;
    {
        const std::lock_guard<std::mutex> lock(cache.mutex);
        building = std::static_pointer_cast<Entry>(entry)->building;
    }
    if (building.valid())
        building.wait();
}

WavetableSet::Ptr WavetableSetCache::Pending::take() {
    const std::lock_guard<std::mutex> lock(cache.mutex);
    const auto held = std::static_pointer_cast<Entry>(entry);
    finishLocked(*held);
    return held->set != nullptr ? WavetableSet::Ptr(held, held->set.get()) : WavetableSet::Ptr();
}

void WavetableSetCache::pruneLocked() {
    for (auto it = entries.begin(); it != entries.end();) {
        const std::shared_ptr<Entry> entry = it->second.lock();
        it = entry == nullptr || !entry->isLive() ? entries.erase(it) : std::next(it);
    }
}

WavetableSetCache::Retain::Retain(WavetableSetCache& cache) {
    const std::lock_guard<std::mutex> lock(cache.mutex);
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
