#include "engine/modules/sampledata/SamplePreloader.h"

#include <algorithm>
#include <limits>

#include "engine/modules/sampledata/SampleContentCeiling.h"
#include "engine/modules/sampledata/SampleFile.h"
#include "engine/modules/sampledata/SampleMetaData.h"
#include "framework/core/Cleanup.h"
#include "framework/core/LogLines.h"

namespace Dvk {

namespace {

constexpr size_t kDiscardBlockValues = 1024;

// A head holds at most 8192 frames, whatever the frame count says; only the channel count must
// be one the frame readers take (1 .. kMaxChannels) for its buffer to be sized.
bool hasHeadChannels(const SampleMetaData& metaData) {
    return metaData.channels >= 1 && metaData.channels <= SampleMetaData::kMaxChannels;
}

std::function<void(const SamplePreloader::PreloadedData&)>& beforeReleaseHook() {
    static std::function<void(const SamplePreloader::PreloadedData&)> hook;
    return hook;
}

} // namespace

// --- head ---

SamplePreloader::PreloadedData::PreloadedData(SampleFile& file, const SampleMetaData* meta, int64_t start)
    : metaData(meta), startFrame(start) {
    if (metaData == nullptr || !hasHeadChannels(*metaData))
        return;
    channels = static_cast<int>(metaData->channels);
    // The frame count taken unsigned: a negative count (a damaged description) gives a full head,
    // of zeros where the file gives nothing.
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
    // The whole sample in file order when it is short enough to analyse, else a scratch block.
    const int64_t total = std::max<int64_t>(0, static_cast<int64_t>(metaData->frames));
    const bool measure = total > 0 && total * channels <= kCeilingMaxValues && startFrame < total;
    std::vector<float> whole(measure ? static_cast<size_t>(total * channels) : 0, 0.0f);
    std::vector<float> discard(kDiscardBlockValues);
    const auto c = static_cast<int64_t>(channels);
    const auto readThrough = [&](int64_t from, int64_t limit) {
        for (int64_t done = 0; done < limit;) {
            const int64_t at = from + done;
            int64_t n = std::min<int64_t>(static_cast<int64_t>(block), limit - done);
            if (at < total)
                n = std::min(n, total - at);  // a block never straddles the sample's end
            float* into = measure && at + n <= total ? whole.data() + at * c : discard.data();
            if (file.readFrames(into, n) < n)
                return;
            done += n;
        }
    };
    if (measure)
        std::copy(frames.begin(), frames.begin() + std::min<int64_t>(count, total - startFrame) * c,
                  whole.begin() + startFrame * c);
    readThrough(startFrame + count, std::numeric_limits<int64_t>::max() - startFrame - count);
    const bool firstHead = !metaData->repairsCounted;
    // The frames before the start: for the repairs of a sample's first head, and for the ceiling.
    if (startFrame > 0 && (firstHead || measure) && file.seek(0, 0))
        readThrough(0, startFrame);
    if (measure)
        contentCeiling = measureContentCeiling(whole.data(), total, channels, false);
    if (!firstHead)
        return;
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
    if (metaData == nullptr || !hasHeadChannels(*metaData))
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
