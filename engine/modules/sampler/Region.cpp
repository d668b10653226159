/*
 * Holds a region's settings and hands its sample data to the audio thread. Setters change plain
 * fields and mark the region modified, raising needsReload where the preloaded head would begin
 * elsewhere. Head and decoded data sit together in one SharedSample that is never edited in place:
 * publish swaps in a new one, and the getters copy from the current one inside a reader scope. The
 * queries at the end work out matches and play ranges from the plain fields alone.
 */
#include "engine/modules/sampler/Region.h"
#include "engine/modules/sampledata/SampleGain.h"

#include "engine/modules/sampler/SamplerEngine.h"

#include <algorithm>
#include <cmath>

namespace Dvk::Sampler {

Region::Region(SampleFileContent* content) : expansion(content) {}

Region::Region(MIDINote low, MIDINote high, MIDIVelocity lowVel, MIDIVelocity highVel, SampleFileContent* content)
    : lowNote(low), highNote(high), lowVelocity(lowVel), highVelocity(highVel), expansion(content) {}

Region::Region(const Region& other) : Halvern::Serializable() {
    *this = other;
    // The copy has no head or data of its own, so it must load even if the source was up to date.
    needsReload = true;
}

Region::~Region() {
    // No reader can be inside any more: whoever walks a region holds a shared reference to it.
    delete shared.exchange(nullptr);
}

Region& Region::operator=(const Region& other) {
    if (this == &other)
        return *this;
    expansion = other.expansion;
    samplePath = other.samplePath;
    expansionName = other.expansionName;
    metaData = other.metaData;
    lowNote = other.lowNote;
    highNote = other.highNote;
    lowVelocity = other.lowVelocity;
    highVelocity = other.highVelocity;
    transpose = other.transpose;
    fineTune = other.fineTune;
    gainDB = other.gainDB;
    // Recomputed so that the linear factor always matches the decibels just copied.
    gain = gainOfDecibels(gainDB);
    pan = other.pan;
    trigger = other.trigger;
    roundRobinGroup = other.roundRobinGroup;
    exclusiveGroup = other.exclusiveGroup;
    loopIndex = other.loopIndex;
    rootKey = other.rootKey;
    // The setters compare with this region's old values, so needsReload rises only when the head's
    // position changes. A new end set before reverse is switched on is not lost, since setReverse
    // asks for a reload itself.
    setStart(other.start);
    setEnd(other.end);
    setReverse(other.reverse);
    startSlice = other.startSlice;
    endSlice = other.endSlice;
    modified = true;
    return *this;
}

float Region::gainOfDecibels(float db) {
    return Dvk::gainOfDecibels(db);
}

// --- shared sample data ---

InMemorySampleData::Ptr Region::getSampleData() const noexcept {
    // The scope must open before the pointer is loaded; otherwise publish could delete the object
    // between the load and the copy.
    const Halvern::ReaderHandOver::Scope scope(sharedReaders);
    const SharedSample* current = shared.load();
    return current != nullptr ? current->data : nullptr;
}

SamplePreloader::Ptr Region::getPreloadedHead() const noexcept {
    const Halvern::ReaderHandOver::Scope scope(sharedReaders);
    const SharedSample* current = shared.load();
    return current != nullptr ? current->head : nullptr;
}

// Swap, wait, delete, in this order: readers arriving after the swap see the new object, and the
// wait lets those still copying the old one finish before it is freed.
void Region::publish(SharedSample* next) {
    SharedSample* previous = shared.exchange(next);
    sharedReaders.waitForReaders();
    delete previous;
}

void Region::setSampleData(InMemorySampleData::Ptr data) {
    // No reader scope is needed, since only the main thread replaces the object. The other half is
    // carried over, so new data keeps the head and a new head keeps the data.
    const SharedSample* current = shared.load();
    publish(new SharedSample{current != nullptr ? current->head : nullptr, std::move(data)});
}

void Region::setPreloadedHead(SamplePreloader::Ptr head) {
    const SharedSample* current = shared.load();
    publish(new SharedSample{std::move(head), current != nullptr ? current->data : nullptr});
}

void Region::releasePreloadedHead() {
    const SharedSample* current = shared.load();
    // Without a head there is nothing to swap, which spares an allocation and a wait for readers.
    if (current != nullptr && current->head)
        setPreloadedHead(nullptr);
}

// --- setters ---

void Region::setStart(int32_t value) {
    if (value == start)
        return;
    start = value;
    modified = true;
    // A forward region's head begins at start, so moving start makes it stale; a reversed one's
    // depends on end alone.
    if (!reverse)
        needsReload = true;
}

void Region::setEnd(int32_t value) {
    if (value == end)
        return;
    end = value;
    modified = true;
    // The mirror case of setStart: only a reversed head is measured back from end.
    if (reverse)
        needsReload = true;
}

void Region::setReverse(bool value) {
    if (value == reverse)
        return;
    reverse = value;
    modified = true;
    needsReload = true;
}

void Region::scriptSetReverse(bool value) {
    auto edit = [value](Region& region) {
        region.setReverse(value);
        region.modified = true;
    };
    if (scriptOwner != nullptr)
        scriptOwner->editRegion(*this, edit);
    else
        edit(*this);
}

void Region::setGainDB(float value) {
    // A value whose linear gain is not finite is not taken (the region keeps its gain).
    if (!isUsableGainDb(value))
        return;
    gainDB = value;
    gain = gainOfDecibels(gainDB);
    modified = true;
}

void Region::setNoteRange(MIDINote low, MIDINote high) {
    lowNote = low;
    highNote = high;
    modified = true;
}

void Region::setVelocityRange(MIDIVelocity low, MIDIVelocity high) {
    lowVelocity = low;
    highVelocity = high;
    modified = true;
}

void Region::setLowNote(MIDINote value) {
    lowNote = value;
    modified = true;
}

void Region::setHighNote(MIDINote value) {
    highNote = value;
    modified = true;
}

void Region::setLowVelocity(MIDIVelocity value) {
    lowVelocity = value;
    modified = true;
}

void Region::setHighVelocity(MIDIVelocity value) {
    highVelocity = value;
    modified = true;
}

// --- queries ---

int32_t Region::getPreloadStart() const noexcept {
    // With 8192 preload frames, an end of 20000 gives 11808 and an end of 5000 gives 0.
    if (reverse)
        return end < kPreloadFrames ? 0 : end - kPreloadFrames;
    return start;
}

bool Region::contains(int32_t note, int32_t velocity) const noexcept {
    // Both bounds are inclusive, so a reversed range such as 60 to 48 matches no note.
    return lowNote.value <= note && note <= highNote.value && lowVelocity.value <= velocity &&
           velocity <= highVelocity.value;
}

namespace {

bool rangesCross(int32_t lo, int32_t hi, int32_t otherLo, int32_t otherHi) {
    // Each range must have one edge strictly inside the other: 48..60 and 55..72 cross, while
    // 48..60 and 60..72 only touch. The second half is the same test with the ranges swapped, so
    // argument order does not matter.
    return (lo < otherLo && otherLo < hi && hi < otherHi) || (otherLo < lo && lo < otherHi && otherHi < hi);
}

} // namespace

bool Region::noteRangesCross(const Region& other) const noexcept {
    return rangesCross(lowNote.value, highNote.value, other.lowNote.value, other.highNote.value);
}

bool Region::velocityRangesCross(const Region& other) const noexcept {
    return rangesCross(lowVelocity.value, highVelocity.value, other.lowVelocity.value, other.highVelocity.value);
}

bool Region::hasRoundRobinGroup() const noexcept {
    return !roundRobinGroup.empty() && roundRobinGroup != "None";
}

// Example with slices at 0, 100 and 250 in 400 frames: start slice 1 and end slice 2 give
// 100..250, and end slice 3 gives 100..400.
void Region::getPlayRange(const SampleMetaData* metadata, int32_t& outStart, int32_t& outEnd) const noexcept {
    int32_t first = start;
    int32_t last = end;
    if (metadata != nullptr && metadata->sliced) {
        const std::vector<int32_t>& positions = metadata->slices;
        const uint32_t n = static_cast<uint32_t>(positions.size());
        // Sliced metadata without positions plays the whole sample and ignores start and end.
        if (n == 0) {
            first = 0;
            last = metadata->frames;
        } else {
            // The unsigned cast turns negative indices into huge ones, so one comparison covers
            // both sides: a start slice of -1 or 7 takes the last slice, and such an end slice
            // runs to the sample's end.
            const uint32_t firstSlice = static_cast<uint32_t>(startSlice) < n ? static_cast<uint32_t>(startSlice) : n - 1;
            const uint32_t lastSlice = static_cast<uint32_t>(endSlice) < n ? static_cast<uint32_t>(endSlice) : n;
            first = positions[firstSlice];
            last = lastSlice < n ? positions[lastSlice] : metadata->frames;
        }
    }
    if (metadata != nullptr)
        last = std::min(last, metadata->frames);
    outStart = first;
    // A start beyond the end gives an empty range, not a negative length: start 500 in a 400-frame
    // sample yields 500..500.
    outEnd = std::max(last, first);
}

} // namespace Dvk::Sampler
