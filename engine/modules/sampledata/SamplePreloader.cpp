#include "engine/modules/sampledata/SamplePreloader.h"

#include <algorithm>
#include <limits>

#include "engine/modules/sampledata/SampleFile.h"
#include "engine/modules/sampledata/SampleMetaData.h"
#include "framework/core/Cleanup.h"
#include "framework/core/LogLines.h"

namespace Dvk {

namespace {

constexpr size_t kDiscardBlockValues = 1024;

std::function<void(const SamplePreloader::PreloadedData&)>& beforeReleaseHook() {
    static std::function<void(const SamplePreloader::PreloadedData&)> hook;
    return hook;
}

} // namespace

// --- head ---

SamplePreloader::PreloadedData::PreloadedData(SampleFile& file, const SampleMetaData* meta, int64_t start)
    : metaData(meta), startFrame(start) {
    if (metaData == nullptr || !metaData->hasUsableLayout())
        return;
    channels = static_cast<int>(metaData->channels);
    // The frame count taken unsigned: a negative count gives a full head.
    const int64_t count =
        static_cast<int64_t>(std::min<uint64_t>(static_cast<uint32_t>(metaData->frames), kHeadFrames));
    frames.assign(static_cast<size_t>(count) * static_cast<size_t>(channels), 0.0f);
    // A seek the file refuses leaves the head silent (reading on would read the wrong frames).
    if (!file.seek(startFrame, 0))
        return;
    const SampleRepairCount before = file.getRepairs();
    file.readFrames(frames.data(), count);
    // Read the remainder of the file through to its end.
    const size_t block = kDiscardBlockValues / static_cast<size_t>(channels);
    if (block == 0)
        return;
    std::vector<float> discard(kDiscardBlockValues);
    const auto readThrough = [&](int64_t limit) {
        for (int64_t done = 0; done < limit;) {
            const int64_t n = std::min<int64_t>(static_cast<int64_t>(block), limit - done);
            if (file.readFrames(discard.data(), n) < n)
                return;
            done += n;
        }
    };
    readThrough(std::numeric_limits<int64_t>::max());
    if (metaData->repairsCounted)
        return;
    // The first head of a sample also reads the frames before its start, so that the log counts
    // the values repaired in the whole sample, as a decoding for memory voices does.
    if (startFrame > 0 && file.seek(0, 0))
        readThrough(startFrame);
    metaData->repairsCounted = true;
    const SampleRepairCount& after = file.getRepairs();
    const SampleRepairCount found{after.nonFinite - before.nonFinite, after.clamped - before.clamped};
    if (found.any())
        Halvern::logProblem(metaData->path, found.describe());
}

void SamplePreloader::PreloadedData::Deleter::operator()(PreloadedData* head) const {
    if (const auto& hook = beforeReleaseHook())
        hook(*head);
    if (SamplePreloader* table = existingInstance())
        table->removeIfExpired(Key{head->metaData, head->startFrame});
    delete head;
}

// --- table ---

SamplePreloader::~SamplePreloader() {
    std::lock_guard<std::mutex> lock(mutex);
    table.clear();
}

SamplePreloader& SamplePreloader::getInstance() {
    return *Halvern::singleton<SamplePreloader>();
}

SamplePreloader* SamplePreloader::existingInstance() {
    return Halvern::existingSingleton<SamplePreloader>();
}

SamplePreloader::Ptr SamplePreloader::getPreloadedData(SampleFile& file, int64_t startFrame) {
    const SampleMetaData* metaData = file.getMetaData();
    if (metaData == nullptr || !metaData->hasUsableLayout())
        return {};
    const Key key{metaData, startFrame};
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto it = table.find(key);
        if (it != table.end())
            if (Ptr live = it->second.lock())
                return live;
    }
    // Built outside the lock: its deleter takes the lock.
    Ptr built(new PreloadedData(file, metaData, startFrame), PreloadedData::Deleter());
    Ptr stored;
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::weak_ptr<const PreloadedData>& slot = table[key];
        stored = slot.lock();
        if (!stored) {
            slot = built;
            stored = built;
        }
    }
    return stored; // a head built in vain is released here, outside the lock
}

SamplePreloader::Ptr SamplePreloader::findPreloadedData(const SampleMetaData* metaData, int64_t startFrame) noexcept {
    std::unique_lock<std::mutex> lock(mutex, std::try_to_lock);
    if (!lock.owns_lock())
        return {};
    const auto it = table.find(Key{metaData, startFrame});
    return it != table.end() ? it->second.lock() : Ptr();
}

void SamplePreloader::removeIfExpired(const Key& key) {
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = table.find(key);
    if (it != table.end() && it->second.expired())
        table.erase(it);
}

int64_t SamplePreloader::headStartFrame(int64_t startFrame, int64_t endFrame, bool reverse) {
    return reverse ? std::max<int64_t>(0, endFrame - kHeadFrames) : startFrame;
}

size_t SamplePreloader::countEntries() {
    std::lock_guard<std::mutex> lock(mutex);
    return table.size();
}

void SamplePreloader::setBeforeReleaseHook(std::function<void(const PreloadedData&)> hook) {
    beforeReleaseHook() = std::move(hook);
}

} // namespace Dvk
