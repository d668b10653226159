/*
 * Reads sample frames as interleaved floats from a WAV file, a content's sample file or shared
 * memory, and lays looping, crossfades and reverse playback over them. The base class does the
 * loop work in `read` and reaches the sample only through the virtual `seek` and `readFrames`,
 * which share one state, `position`: forwards it is the next frame to read, backwards it is one
 * above it. Loop points are chosen after opening, because opening sets the range and channel count
 * they depend on. Counts are in frames throughout; `valuesOf` turns them into floats. A request
 * that comes up short is filled with zeros.
 */
#include "engine/modules/sampledata/SampleDataSource.h"

#include <sched.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/project/SampleFileContent.h"
#include "engine/modules/sampledata/SampleMetaData.h"
#include "engine/modules/sampledata/WavReader.h"
#include "dsp/core/kernels/LoopingSampleReader.h"

namespace Dvk {

namespace {

constexpr float kSampleDataSourceHalfPi = 1.57079632679489661923f;

// Floats held by `frames` interleaved frames; a negative channel count gives 0. `frames` must not
// be negative, since the cast would turn it into a huge size.
size_t valuesOf(int64_t frames, int channels) {
    return static_cast<size_t>(frames) * static_cast<size_t>(channels > 0 ? channels : 0);
}

} // namespace

// --- base ---

SampleDataSource::~SampleDataSource() = default;

// Sources that cannot play from shared data refuse it; the in-memory source overrides this.
bool SampleDataSource::openData(const InMemorySampleData::Ptr&) {
    return false;
}

float SampleDataSource::getSampleRate() const {
    // A stated rate of 0 would stop the voice on its first frame: it plays as 44100 Hz, as the
    // memory sample player does (the metadata's reader says so in the log).
    const SampleMetaData* meta = getMetaData();
    return meta != nullptr && meta->sampleRate > 0 ? static_cast<float>(meta->sampleRate) : 44100.0f;
}

int SampleDataSource::getNumChannels() const {
    const SampleMetaData* meta = getMetaData();
    return meta != nullptr ? static_cast<int>(meta->channels) : 1;
}

int SampleDataSource::getNumFrames() const {
    const SampleMetaData* meta = getMetaData();
    return meta != nullptr ? meta->frames : 0;
}

int SampleDataSource::getRootNote() const {
    // -1 stands for no override, so an override of 0 is a real root note and wins over the
    // metadata.
    if (rootKeyOverride != -1)
        return rootKeyOverride;
    const SampleMetaData* meta = getMetaData();
    return meta != nullptr ? static_cast<int>(meta->rootNote) : 0;
}

int SampleDataSource::getFineTune() const {
    const SampleMetaData* meta = getMetaData();
    return meta != nullptr ? meta->tuneCents : 0;
}

float SampleDataSource::getPeak() const {
    const SampleMetaData* meta = getMetaData();
    return meta != nullptr ? meta->peak : 0.0f;
}

bool SampleDataSource::getNormalize() const {
    const SampleMetaData* meta = getMetaData();
    return meta != nullptr && meta->normalize;
}

// Choosing the points never allocates, growing the scratch buffer may; the two are separate so
// that `selectLoopPoints` can stay noexcept. Called alone it may leave the scratch too small, and
// the crossfade is then skipped.
void SampleDataSource::selectLoop(int index) {
    selectLoopPoints(index);
    sizeScratch();
}

void SampleDataSource::selectLoopPoints(int index) noexcept {
    // 0..-1 is the form of "no loop": its length, end - start + 1, is 0.
    if (index == -1) {
        setLoopPoints(0, -1, 0, 0);
        return;
    }
    const SampleMetaData* meta = getMetaData();
    // Without metadata the loop points in force stay as they are.
    if (meta == nullptr)
        return;
    // An index the metadata does not have selects no loop (its range would read as the one
    // frame 0..0 and play as a held value).
    if (index < 0 || index >= meta->getNumLoops()) {
        setLoopPoints(0, -1, 0, 0);
        return;
    }
    const std::pair<int32_t, int32_t> range = meta->getLoopRange(index);
    // The loop end is held below `end` as it stands: an end of 0 (no end limit, a region whose
    // end equals its start) holds every loop end at -1, before the start, and clears the loop.
    // An end past the sample is the sample's end, so that no loop reads past its frames.
    int32_t limit = end;
    if (limit > meta->frames)
        limit = meta->frames;
    // The last frame is inclusive while `limit` is exclusive. With `end` 1000, 800 frames and a
    // loop 100..900, `limit` becomes 800 and the loop plays 100..799.
    int32_t last = range.second;
    if (last >= limit)
        last = limit - 1;
    // A loop that ends before the region's start could not be reached by playing forwards from it,
    // so it is cleared.
    if (last < start) {
        setLoopPoints(0, -1, 0, 0);
        return;
    }
    const int32_t fade = meta->sliced ? meta->getSlicedLoopCrossfade(index) : meta->getLoopCrossfade(index);
    const uint32_t mode = meta->sliced ? meta->getSlicedLoopMode(index) : meta->getLoopMode(index);
    setLoopPoints(range.first, last, fade, static_cast<int32_t>(mode));
}

void SampleDataSource::setLoopPoints(int32_t first, int32_t last, int32_t crossfadeFrames, int32_t type) noexcept {
    loopStart = first;
    loopEnd = last;
    // Held to 0..kMaxCrossfade, which also bounds the scratch buffer that `sizeScratch` allocates.
    crossfade = std::clamp(crossfadeFrames, 0, SampleMetaData::kMaxCrossfade);
    crossfadeType = type;
    // Computed in 64 bits because a loop end of INT32_MAX plus 1 would overflow. Clearing the fade
    // here keeps the rule that a crossfade above 0 implies a loop of at least one frame.
    if (static_cast<int64_t>(loopEnd) - loopStart + 1 <= 0)
        crossfade = 0;
}

void SampleDataSource::setLoop(int32_t first, int32_t last, int32_t crossfadeFrames, int32_t type) {
    setLoopPoints(first, last, crossfadeFrames, type);
    sizeScratch();
}

void SampleDataSource::sizeScratch() {
    if (crossfade <= 0)
        return;
    // One frame more than the crossfade, because the forward fade zone runs from loop end -
    // crossfade to the loop end, both included. A crossfade of 4 in stereo needs 5 x 2 = 10
    // floats.
    const size_t needed = valuesOf(int64_t(crossfade) + 1, getNumChannels());
    // The buffer only grows, so going back to a shorter crossfade allocates nothing.
    if (scratch.size() < needed)
        scratch.assign(needed, 0.0f);
}

void SampleDataSource::close() {}

// Both `from` and `count` are frame positions in the destination, so the zeros cover from..count -
// 1.
void SampleDataSource::zeroRest(float* destination, int64_t from, int64_t count) const {
    if (from >= count)
        return;
    const int channels = getNumChannels();
    std::fill(destination + valuesOf(from, channels), destination + valuesOf(count, channels), 0.0f);
}

int64_t SampleDataSource::limitToEnd(int64_t count) const {
    // An `end` of 0 means no limit, not an empty region. Otherwise, with `end` 100 and position
    // 90, a request for 32 frames is cut to 10.
    if (end == 0)
        return count;
    // A position at or past `end` (after a seek beyond it) reads nothing.
    const int64_t available = static_cast<int64_t>(end) - static_cast<int64_t>(position);
    return std::clamp<int64_t>(std::min(count, available), 0, count);
}

// Reads the next `count` frames with loop and direction applied. The return value counts the
// frames really read or repeated; the zeros behind them are not included, so a smaller value tells
// the caller that the sample ended.
int64_t SampleDataSource::read(float* destination, int64_t count) {
    if (destination == nullptr || count <= 0)
        return 0;
    if (reverse)
        return readReverse(destination, count);
    // Both loop ends are inclusive: 10..19 is 10 frames.
    const int64_t loopLength = static_cast<int64_t>(loopEnd) - loopStart + 1;
    int64_t got = 0;
    if (loopLength > 0) {
        got = readLooped(destination, count, loopLength);
    } else {
        const int64_t k = limitToEnd(count);
        got = k > 0 ? readFrames(destination, k) : 0;
    }
    zeroRest(destination, got, count);
    return got;
}

// Delivers up to `count` frames below `position`, highest first, without going under `lowest`. The
// block is read forwards and then turned round. From position 100 with count 30 and lowest 80, it
// reads 80..99, hands out 99..80 and leaves the position at 80.
int64_t SampleDataSource::readBackwards(float* destination, int64_t count, int64_t lowest) {
    const int64_t at = static_cast<int64_t>(position);
    const int64_t available = at > lowest ? at - lowest : 0;
    const int64_t k = std::min(available, count);
    if (k <= 0)
        return 0;
    const int64_t from = at - k;
    seek(from);
    const int64_t got = std::clamp<int64_t>(readFrames(destination, k), 0, k);
    // Reading moved the position up again; it goes back to the lowest frame so that the next block
    // continues below this one and `applyReverseCrossfade` can tell which frames were written.
    seek(from);
    // Last frame first; the channels of each frame keep their order. Reversing value by value
    // would also exchange the two channels of a stereo sample, which every reader (the streamer,
    // the convolver) would then have to exchange back.
    const size_t channels = static_cast<size_t>(std::max(getNumChannels(), 0));
    for (int64_t i = 0, j = got - 1; i < j; ++i, --j)
        std::swap_ranges(destination + static_cast<size_t>(i) * channels,
                         destination + static_cast<size_t>(i + 1) * channels,
                         destination + static_cast<size_t>(j) * channels);
    return got;
}

// Without a loop the frames run down to the region's start and zeros follow. With one, the way
// down to the loop and one whole period are read, and the rest of the request is copied from that
// period.
int64_t SampleDataSource::readReverse(float* destination, int64_t count) {
    const int64_t lowest = std::max<int64_t>(start, 0);
    if (static_cast<int64_t>(loopEnd) - loopStart + 1 <= 0) {
        const int64_t got = readBackwards(destination, count, lowest);
        zeroRest(destination, got, count);
        return got;
    }
    // Backwards through a loop the frames run down to the loop start and go on from the frame
    // before the loop end, as the memory voices play a reversed loop: one period is the frames
    // first .. top - 1 (at least one frame), last frame first.
    const int64_t first = std::max<int64_t>(loopStart, lowest);
    const int64_t fade = getReverseLoopCrossfade();
    // The crossfade shortens the period. For a loop 100..200 with a reverse fade of 20, `top` is
    // 180 and the period is the 80 frames 179..100. The minimum of 1 keeps the division by
    // `period` below valid.
    const int64_t top = first + std::max<int64_t>(1, static_cast<int64_t>(loopEnd) - first - fade);
    const int64_t period = top - first;
    const int channels = getNumChannels();
    int64_t produced = 0;
    int64_t periodAt = -1;  // where a whole period starts in the destination, once read
    while (produced < count) {
        // The position has reached the loop start, so the next frame comes from just under `top`.
        // Only the first wrap is recorded: what was written before it may be a lead-in or part of
        // a period and cannot be repeated.
        if (static_cast<int64_t>(position) <= first) {
            seek(top);
            if (periodAt < 0)
                periodAt = produced;
        }
        // A period is read in one piece from `top` down to `first`, so this stops exactly at its
        // end and never in the middle.
        if (periodAt >= 0 && produced - periodAt >= period)
            break;
        const int64_t want = std::min(count - produced, static_cast<int64_t>(position) - first);
        const int64_t got = readBackwards(destination + valuesOf(produced, channels), want, first);
        applyReverseCrossfade(destination + valuesOf(produced, channels), got, first, fade);
        produced += got;
        if (got < want) {  // a short read (an I/O error) ends the request here
            zeroRest(destination, produced, count);
            return produced;
        }
    }
    if (produced < count) {
        // Exactly one period was read last: the rest repeats it by doubling copies, no reads.
        const float* periods = destination + valuesOf(periodAt, channels);
        int64_t whole = period;  // frames of whole periods from periodAt on
        int64_t extra = 0;
        while (produced < count) {
            // Copying no more than what is already there keeps source and target apart, as memcpy
            // requires. With a period of 80 and 200 frames missing, the copies are 80 and then
            // 120.
            const int64_t n = std::min(count - produced, whole);
            std::memcpy(destination + valuesOf(produced, channels), periods, valuesOf(n, channels) * sizeof(float));
            produced += n;
            extra += n;
            whole += n;
        }
        // The next frame continues the period where the copies left it.
        seek(top - extra % period);
    }
    return produced;
}

// Length of the fade in reverse: half the crossfade's share of the loop, scaled to the part of the
// loop inside the region. A loop 100..200 with crossfade 40 gives 0.4 x 0.5 x 100 = 20; if the
// region starts at 150, the span is 50 and the fade 10.
int32_t SampleDataSource::getReverseLoopCrossfade() const noexcept {
    if (crossfade <= 0 || loopEnd <= loopStart)
        return 0;
    const int64_t first = std::max<int64_t>({loopStart, start, 0});
    const int64_t span = static_cast<int64_t>(loopEnd) - first;
    if (span <= 1)
        return 0;
    // The same single-precision steps as the memory voices' reader set-up.
    const float fraction = static_cast<float>(crossfade) / static_cast<float>(loopEnd - loopStart);
    const auto length = static_cast<int64_t>(fraction * 0.5f * static_cast<float>(span));
    // At most span - 1, so that at least one frame of the period is left.
    return static_cast<int32_t>(std::clamp<int64_t>(length, 0, span - 1));
}

// Blends the frames just above the loop start with those above the shortened period, so that the
// wrap to `top` is smooth. It relies on `readBackwards` having left the position at the lowest of
// the `frames` written.
void SampleDataSource::applyReverseCrossfade(float* written, int64_t frames, int64_t first, int64_t length) {
    if (length <= 0 || frames <= 0)
        return;
    const int64_t at = static_cast<int64_t>(position);  // the lowest frame written
    const int64_t from = std::max(at, first);
    const int64_t to = std::min(at + frames, first + length);
    if (from >= to)
        return;
    const int channels = getNumChannels();
    const int64_t m = to - from;
    // A scratch buffer that is too small leaves the frames unblended instead of allocating during
    // a read.
    if (channels <= 0 || valuesOf(m, channels) > scratch.size())
        return;
    // Frame q's partner is q + jump: the loop start's partner is the first frame above the
    // shortened period.
    const int64_t jump = static_cast<int64_t>(loopEnd) - first - length;
    seek(from + jump);
    const int64_t got = std::clamp<int64_t>(readFrames(scratch.data(), m), 0, m);
    // The partner read moved the position; without this the next block would continue from the
    // wrong place.
    seek(at);
    const float inverse = 1.0f / static_cast<float>(length);
    const bool linear = crossfadeType == Linear;
    const size_t c = static_cast<size_t>(channels);
    for (int64_t i = 0; i < got; ++i) {
        const int64_t q = from + i;
        // The partner's weight rises as the frames run down: with a fade of 20 from 100, frame 119
        // gets 1/20 and frame 100 gets 1.
        const float w = static_cast<float>(first + length - q) * inverse;
        // The block is stored last frame first, so frame q lies at + frames - 1 - q frames into
        // it, while the scratch buffer is in forward order.
        float* frame = written + static_cast<size_t>(at + frames - 1 - q) * c;
        const float* partner = scratch.data() + static_cast<size_t>(i) * c;
        for (size_t ch = 0; ch < c; ++ch)
            frame[ch] = linear ? frame[ch] + (partner[ch] - frame[ch]) * w
                               : Halvern::Dsp::equalPowerBlend(frame[ch], partner[ch], w);
    }
}

// Reads forwards through the loop: up to the loop end, back to its start, until one whole period
// is in the destination, which is then copied for the rest. Each block is crossfaded right after
// it is read, so the copies carry the fade too.
int64_t SampleDataSource::readLooped(float* destination, int64_t count, int64_t loopLength) {
    const int channels = getNumChannels();
    const int64_t first = loopStart;
    const int64_t last = loopEnd;
    if (last >= static_cast<int64_t>(position) + count) {
        // The request ends before the loop end.
        const int64_t k = limitToEnd(count);
        const int64_t got = k > 0 ? readFrames(destination, k) : 0;
        applyCrossfadeTail(destination, got);
        return got;
    }
    int64_t produced = 0;
    int64_t remaining = count;
    float* out = destination;
    for (;;) {
        const int64_t at = static_cast<int64_t>(position);
        // A position one past the loop end is a normal state between calls: k is 0 and the code
        // below wraps. A position further on has left the loop, and the sample plays on without
        // looping.
        int64_t k = at <= last + 1 ? std::min(remaining, last + 1 - at) : remaining;
        k = limitToEnd(k);
        const int64_t got = k > 0 ? readFrames(out, k) : 0;
        applyCrossfadeTail(out, got);
        out += valuesOf(got, channels);
        produced += got;
        if (got == remaining)
            return produced;
        remaining -= got;
        // A short read (end of file, `end`, an I/O error) ends the request here.
        if (static_cast<int64_t>(position) != last + 1)
            return produced;
        // Enough frames are written once they cover the loop length, since the last of them is the
        // loop end; any lead-in lies before that period.
        if (produced >= loopLength)
            break;
        seek(first);
    }
    // The last loopLength frames written are one loop period: repeat them by doubling copies.
    const float* period = destination + valuesOf(produced - loopLength, channels);
    int64_t span = loopLength;
    int64_t lastCopy = 0;
    while (remaining > 0) {
        const int64_t n = std::min(remaining, span);
        std::memcpy(destination + valuesOf(produced, channels), period, valuesOf(n, channels) * sizeof(float));
        produced += n;
        remaining -= n;
        lastCopy = n;
        span *= 2;
    }
    // Every copy starts at the loop start, and all but the last hold whole periods, so only the
    // last decides the position. For loop 10..14 and 32 frames from frame 10, 5 are read, then 5,
    // 10 and 12 copied: 12 % 5 = 2, and frame 12 is next.
    seek(first + lastCopy % loopLength);
    return produced;
}

// Blends the frames before the loop end with those before the loop start. Only the frames just
// written, position - frames .. position - 1, are touched, so a fade split over several reads
// gives the same result as one read.
void SampleDataSource::applyCrossfadeTail(float* written, int64_t frames) {
    if (crossfade <= 0 || frames <= 0 || (crossfadeType != EqualPower && crossfadeType != Linear))
        return;
    const int64_t first = loopStart;
    const int64_t last = loopEnd;
    const int64_t zone = last - crossfade;
    if (zone < 0)
        return; // longer than the loop end: never applied
    const int64_t at = static_cast<int64_t>(position);
    const int64_t distance = last - first; // frame q's partner is q - distance
    // Frames of the zone among those just written whose partner exists (frame 0 or later).
    const int64_t from = std::max({zone, at - frames, distance});
    const int64_t to = std::min(at, last + 1);
    if (from >= to)
        return;
    const int channels = getNumChannels();
    const int64_t m = to - from;
    if (channels <= 0 || valuesOf(m, channels) > scratch.size())
        return;
    seek(from - distance);
    const int64_t got = std::clamp<int64_t>(readFrames(scratch.data(), m), 0, m);
    // Puts the position back behind the frames written; `readLooped` compares it with the loop end
    // to decide whether to wrap.
    seek(at);
    const float step = 1.0f / static_cast<float>(crossfade);
    const size_t c = static_cast<size_t>(channels);
    for (int64_t i = 0; i < got; ++i) {
        const int64_t q = from + i;
        // Runs from 0 at the zone's start to 1 at the loop end: with a zone from 160 and crossfade
        // 40, frame 180 gets 0.5.
        const float t = static_cast<float>(q - zone) * step;
        float wet = t;
        float dry = 1.0f - t;
        if (crossfadeType == EqualPower) {
            const float a = t * kSampleDataSourceHalfPi;
            const float a2 = a * a;
            // Short polynomials for the sine and cosine of a. Both are about 0.707 at t = 0.5; at
            // t = 1 they give about 1.005 and 0.02 rather than exactly 1 and 0.
            wet = ((1.0f - 0.05f * a2) * (-a2 / 6.0f) + 1.0f) * a;
            dry = (1.0f - a2 / 12.0f) * (-0.5f * a2) + 1.0f;
        }
        float* frame = written + static_cast<size_t>(frames - (at - q)) * c;
        const float* partner = scratch.data() + static_cast<size_t>(i) * c;
        for (size_t ch = 0; ch < c; ++ch)
            frame[ch] = partner[ch] * wet + frame[ch] * dry;
    }
}

// Splits a long read so that other threads get to run between the pieces. 1000 frames in chunks of
// 300 are read as 300, 300, 300 and 100, with a yield after each of the first three. A chunk of 0
// or less reads everything at once.
int64_t SampleDataSource::readInChunks(float* destination, int64_t count, int64_t chunk) {
    if (chunk <= 0)
        return read(destination, count);
    const int channels = getNumChannels();
    int64_t total = 0;
    while (total < count) {
        const int64_t n = std::min(chunk, count - total);
        const int64_t got = read(destination + valuesOf(total, channels), n);
        total += got;
        if (got < n) {
            // `read` has zeroed only its own chunk; this covers the chunks that are not read any
            // more.
            zeroRest(destination, total, count);
            return total;
        }
        if (total < count)
            sched_yield();
    }
    return total;
}

// Splits a two-channel sample into separate buffers; any other channel count returns 0. `raw`
// reads past the loop, `end` and direction settings. Each call allocates a temporary buffer, and
// only the returned number of frames is written: the rest of `left` and `right` is not zeroed.
int64_t SampleDataSource::readStereo(float* left, float* right, int64_t count, bool raw) {
    if (getNumChannels() != 2 || count <= 0 || left == nullptr || right == nullptr)
        return 0;
    std::vector<float> frames(valuesOf(count, 2), 0.0f);
    const int64_t got = raw ? readPadded(frames.data(), count) : read(frames.data(), count);
    for (int64_t i = 0; i < got; ++i) {
        left[i] = frames[static_cast<size_t>(i) * 2];
        right[i] = frames[static_cast<size_t>(i) * 2 + 1];
    }
    return got;
}

// Plain forward read from the position: no loop, crossfade, `end` or reverse, only zeros after
// what could not be read.
int64_t SampleDataSource::readPadded(float* destination, int64_t count) {
    if (destination == nullptr || count <= 0)
        return 0;
    const int64_t got = std::clamp<int64_t>(readFrames(destination, count), 0, count);
    zeroRest(destination, got, count);
    return got;
}

// --- WAV file ---

WavDataSource::WavDataSource() = default;
WavDataSource::~WavDataSource() = default;

bool WavDataSource::open(const SampleFileContent*, const std::string& path) {
    return openReader(std::make_unique<WavReader>(path));
}

// Takes nothing but the path from the metadata; rate, channels and frame count come from the WAV
// file itself. Null metadata also drops the reader opened before.
bool WavDataSource::openMetaData(const SampleFileContent* content, SampleMetaData* metaData) {
    if (metaData == nullptr) {
        reader.reset();
        position = 0;
        return false;
    }
    return open(content, metaData->path);
}

bool WavDataSource::openReader(std::unique_ptr<WavReader> newReader) {
    position = 0;
    // A reader that failed to open is not kept, so a non-null `reader` is an open one for all the
    // methods below.
    reader = newReader && newReader->isOpen() ? std::move(newReader) : nullptr;
    if (reader)
        reader->seekToFrame(0);
    return reader != nullptr;
}

void WavDataSource::seek(int64_t frame) {
    position = static_cast<uint64_t>(heldAtZero(frame));
    // The reader counts frames in 32 bits; a larger position is held at the maximum instead of
    // wrapping round to a frame near the start.
    if (reader)
        reader->seekToFrame(static_cast<uint32_t>(std::min<uint64_t>(position, std::numeric_limits<uint32_t>::max())));
}

void WavDataSource::seekRelative(int64_t delta) {
    seek(static_cast<int64_t>(position) + delta);
}

float WavDataSource::getSampleRate() const {
    return reader ? static_cast<float>(reader->getSampleRate()) : 44100.0f;
}

int WavDataSource::getNumChannels() const {
    return reader ? reader->getNumChannels() : 2;
}

int WavDataSource::getNumFrames() const {
    // Held to the largest int, as a larger count would come out negative.
    return reader ? static_cast<int>(std::min<uint32_t>(reader->getNumFrames(), std::numeric_limits<int32_t>::max()))
                  : 0;
}

int64_t WavDataSource::readFrames(float* destination, int64_t count) {
    if (!reader || destination == nullptr || count <= 0)
        return 0;
    const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(count, std::numeric_limits<uint32_t>::max()));
    const uint32_t got = reader->readFrames(destination, n);
    position += got;
    return got;
}

// --- sample file of a content ---

RawDataSource::RawDataSource() = default;
RawDataSource::~RawDataSource() = default;

// Binds the metadata and sets the region to the whole sample; the stream is opened separately by
// `openStream`, which needs the file system kept here.
bool RawDataSource::open(const SampleFileContent* content, const std::string& path) {
    fileSystem = content != nullptr ? content->getContentFileSystem() : nullptr;
    position = 0;
    file.open(content, path);
    const SampleMetaData* meta = file.getMetaData();
    if (meta == nullptr)
        return false;
    start = 0;
    end = meta->frames;
    // A lookup of a missing ".dvks" still yields (default) metadata: without frames there is
    // nothing to read.
    return meta->frames > 0;
}

bool RawDataSource::openMetaData(const SampleFileContent* content, SampleMetaData* metaData) {
    fileSystem = content != nullptr ? content->getContentFileSystem() : nullptr;
    position = 0;
    // Null is bound as well, so that a failed call does not leave the previous sample in place.
    file.setMetaData(metaData);
    start = 0;
    end = metaData != nullptr ? metaData->frames : 0;
    return metaData != nullptr && metaData->frames > 0;
}

bool RawDataSource::openStream() {
    if (fileSystem == nullptr || file.getMetaData() == nullptr)
        return false;
    return file.openStream(fileSystem);
}

void RawDataSource::seek(int64_t frame) {
    position = static_cast<uint64_t>(heldAtZero(frame));
    file.seek(static_cast<int64_t>(position), 0);
}

void RawDataSource::seekRelative(int64_t delta) {
    seek(static_cast<int64_t>(position) + delta);
}

void RawDataSource::close() {
    file.close();
    // `openStream` fails from here on until another open call supplies a file system.
    fileSystem = nullptr;
}

int64_t RawDataSource::readFrames(float* destination, int64_t count) {
    if (destination == nullptr || count <= 0)
        return 0;
    // The result is held to 0..count before it moves the position, so an error value below 0
    // counts as nothing read.
    const int64_t got = std::clamp<int64_t>(file.readFrames(destination, count), 0, count);
    position += static_cast<uint64_t>(got);
    return got;
}

// --- shared in-memory data ---

InMemoryDataSource::InMemoryDataSource() = default;
InMemoryDataSource::~InMemoryDataSource() = default;

// `lookup` serves only to find the metadata for the path and has to live until `openMetaData`
// returns.
bool InMemoryDataSource::open(const SampleFileContent* content, const std::string& path) {
    SampleFile lookup(content, path);
    return openMetaData(content, lookup.getMetaData());
}

bool InMemoryDataSource::openMetaData(const SampleFileContent* content, SampleMetaData* metaData) {
    FileSystem* fileSystem = content != nullptr ? content->getContentFileSystem() : nullptr;
    InMemorySampleData::Ptr found =
        metaData != nullptr ? InMemorySampleDataRegistry::getSampleData(metaData, fileSystem, false, nullptr)
                            : InMemorySampleData::Ptr();
    // An empty result is taken over too: a failed open releases the data held before, whereas
    // `openData` with a null pointer keeps it.
    return takeData(std::move(found));
}

bool InMemoryDataSource::openData(const InMemorySampleData::Ptr& newData) {
    if (!newData)
        return false;
    return takeData(newData);
}

bool InMemoryDataSource::takeData(InMemorySampleData::Ptr newData) {
    data = std::move(newData);
    position = 0;
    start = 0;
    end = data ? static_cast<int32_t>(std::min<int64_t>(data->getNumFrames(), std::numeric_limits<int32_t>::max()))
               : 0;
    // Success depends on the frame count alone. While the data is not loaded, `readFrames` returns
    // 0 and `read` therefore gives silence.
    return data && data->getNumFrames() > 0;
}

void InMemoryDataSource::seekRelative(int64_t delta) {
    position = static_cast<uint64_t>(heldAtZero(static_cast<int64_t>(position) + delta));
}

void InMemoryDataSource::close() {
    data.reset();
}

// The metadata belongs to the shared data, so after `close` the base getters fall back to their
// defaults: 1 channel, 0 frames, 44100 Hz.
const SampleMetaData* InMemoryDataSource::getMetaData() const {
    return data ? data->getMetaData() : nullptr;
}

int64_t InMemoryDataSource::readFrames(float* destination, int64_t count) {
    if (!data || destination == nullptr || count <= 0 || !data->isLoaded())
        return 0;
    const int64_t available = data->getNumFrames() - static_cast<int64_t>(position);
    // A position past the last frame makes `available` negative, which is held at 0. With 1000
    // frames and position 990, a request for 64 yields 10.
    const int64_t n = std::clamp<int64_t>(std::min(count, available), 0, count);
    if (n > 0)
        data->readInterleaved(destination, static_cast<int64_t>(position), n);
    position += static_cast<uint64_t>(n);
    return n;
}

} // namespace Dvk
