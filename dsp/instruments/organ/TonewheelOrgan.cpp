/*
 * Plays looped wheel recordings as an organ voice and adds the result to both output channels.
 * Events change the held keys and the speed, parameters change the drawbar levels, leakage and
 * click, and either may mark the gain matrix for rebuilding before the next span. Rendering mixes
 * the wheels at the file's own rate into a ring, then reads the ring at a variable step to reach
 * the output rate and pitch. prepare must size the ring and setProperty must load a wheel file
 * before anything sounds.
 */
#include "dsp/instruments/organ/TonewheelOrgan.h"

#include "dsp/core/base/Q6ParameterType.h"
#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6Random.h"
#include "dsp/core/base/Q6TailProtocol.h"
#include "dsp/parts/content/ContentCache.h"
#include "dsp/parts/midi/LibraryEvent.h"
#include "dsp/instruments/organ/TonewheelDrawbars.h"
#include "dsp/parts/patch/Q6Patch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace Vantor::Q6Z::Organ {

namespace {

const xrParameterTypeInt kOrganDrawbar("%d", nullptr, 0, 8, true, 1);
const xrParameterTypePercent kOrganPercent("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeOnOff kOrganOnOff("%d", nullptr, 0, 1, true, 1);
const xrParameterEntry kOrganRows[TonewheelOrgan::kValues] = {
    {"Drawbar1", "16'", &kOrganDrawbar, nullptr, 0, 0, 0.0f, 0},
    {"Drawbar2", "5 1/3'", &kOrganDrawbar, nullptr, 1, 0, 0.0f, 0},
    {"Drawbar3", "8'", &kOrganDrawbar, nullptr, 2, 0, 1.0f, 0},
    {"Drawbar4", "4'", &kOrganDrawbar, nullptr, 3, 0, 0.0f, 0},
    {"Drawbar5", "2 2/3'", &kOrganDrawbar, nullptr, 4, 0, 0.0f, 0},
    {"Drawbar6", "2'", &kOrganDrawbar, nullptr, 5, 0, 0.0f, 0},
    {"Drawbar7", "1 3/5'", &kOrganDrawbar, nullptr, 6, 0, 0.0f, 0},
    {"Drawbar8", "1 1/3'", &kOrganDrawbar, nullptr, 7, 0, 0.0f, 0},
    {"Drawbar9", "1'", &kOrganDrawbar, nullptr, 8, 0, 0.0f, 0},
    {"Leakage", "Leakage", &kOrganPercent, nullptr, 9, 0, 0.0f, 0},
    {"KeyClick", "Key Click", &kOrganOnOff, nullptr, 10, 0, 0.0f, 0},
    // The wheel file's path (property 11): a text row without a type, so documents keep it as text.
    {"Content", "Content", nullptr, nullptr, 11, fourCharCode("text"), 0.0f, 0},
};
// The wheel mix's integer products to output level.
constexpr float kOrganMixScale = 1e-9f;
// The key click reads its level as the scale of a raw random 24-bit integer.
constexpr float kOrganClickNoise = 8388608.0f;

} // namespace

TonewheelOrgan::TonewheelOrgan(xrDSP_Parent* parent_, xrStreamInfo* stream_) : xrDSP(parent_, stream_) {
    setParameterTable(kOrganRows, kEntries, kValues);
}

TonewheelOrgan::~TonewheelOrgan() {
    if (item != nullptr)
        item->release();
}

// A missing, non-positive or non-finite rate becomes 44100, so the divisions by it stay valid.
float TonewheelOrgan::sampleRate() const noexcept {
    return stream != nullptr && stream->sampleRate > 0.0f && std::isfinite(stream->sampleRate) ? stream->sampleRate
                                                                                               : 44100.0f;
}

bool TonewheelOrgan::setProperty(uint64_t id, const void* data, int64_t size) {
    if (id != static_cast<uint64_t>(kContentProperty))
        return false;
    if (data == nullptr)
        return false;
    const char* text = static_cast<const char*>(data);
    const std::size_t limit = size > 0 ? static_cast<std::size_t>(size) : 4096;
    const std::size_t length = strnlen(text, limit);
    // A length equal to the limit means no terminator was found. With a given size, the terminator
    // must be counted: "abc" needs size 4, and size 3 is refused.
    if (length == 0 || length >= limit)
        return false;
    const std::string path(text, length);
    Q6Patch* patch = getOwningPatch(parent);
    content* cache = patch != nullptr ? patch->getContentCache() : nullptr;
    Q6ContentItem* loaded = cache != nullptr ? cache->load(path.c_str(), true, false) : nullptr;
    if (loaded == nullptr)
        return false;
    TonewheelFile file;
    // An audio file or one whose offsets leave its bytes is refused; the current wheels stay.
    if (loaded->isSample || !TonewheelFile::read(loaded->data, loaded->size, file)) {
        loaded->release(); // the reference this load took (the item may be shared)
        return false;
    }
    if (item != nullptr)
        item->release();
    // The item is kept for as long as the wheels are, because wheels.values points into its data.
    // The old one is let go only after the new file has passed its checks.
    item = loaded;
    wheels = file;
    // File frames per output frame at normal speed: a 44100 Hz file at 48000 Hz gives 0.91875.
    rateRatio = wheels.rateFactor * 44100.0f / sampleRate();
    resetPlayback();
    return true;
}

const void* TonewheelOrgan::getProperty(uint64_t id, int64_t& size) {
    if (id == static_cast<uint64_t>(kContentProperty) && item != nullptr && item->getPath() != nullptr) {
        // The size counts the terminator, as setProperty expects. The pointer belongs to the item
        // and ends with it.
        size = static_cast<int64_t>(std::strlen(item->getPath())) + 1;
        return item->getPath();
    }
    size = 0;
    return nullptr;
}

// Zeroing the ring matters because mixWheels adds into its slots, and zeroing the positions
// because a new file's loops may be shorter than the old positions. Held keys and gains are kept.
void TonewheelOrgan::resetPlayback() noexcept {
    std::fill(ring.begin(), ring.end(), 0.0f);
    writePosition = readPosition = 0;
    readFraction = previousValue = 0.0f;
    std::memset(positions, 0, sizeof positions);
}

bool TonewheelOrgan::prepare(xrStreamInfo* stream_) {
    if (stream_ != nullptr)
        xrDSP::prepare(stream_);
    const int block = stream != nullptr && stream->blockSize > 0 ? stream->blockSize : 512;
    sliceFrames = std::min(block, 8192);
    // Room for the largest slice at the highest step, plus spare slots, so the ring never fills
    // up; equal read and write positions can then only mean empty.
    const auto capacity = static_cast<std::size_t>(std::ceil(static_cast<float>(sliceFrames) * kMaxStep)) + 8;
    if (ring.size() != capacity)
        ring.assign(capacity, 0.0f);
    resetPlayback();
    held.clear();
    std::memset(gains, 0, sizeof gains);
    gainsDirty = false;
    clickLevel = 0.0f;
    // The click falls by 60 dB in 3 ms.
    clickDecay = std::exp(std::log(0.001f) / (0.003f * sampleRate()));
    if (item != nullptr)
        rateRatio = wheels.rateFactor * 44100.0f / sampleRate();
    // Storing the values again rederives the drawbar levels, leakage and click scale, and marks
    // the gains cleared above as stale.
    for (int i = 0; i < kEntries; ++i)
        setParameter(i, values[i]);
    return true;
}

void TonewheelOrgan::setParameter(int64_t index, float value) noexcept {
    if (!storeParameter(index, value))
        return;
    if (index == kLeakageRow) {
        // The 0.95 makes small settings count: 0.1 gives 1.45, cut to 1, while 0 stays 0 and 1
        // gives 50.
        leakage = static_cast<int32_t>(50.0f * value * value + 0.95f);
    } else if (index == kKeyClickRow) {
        keyClick = 4.0f * value * value * 4.656613e-10f; // 2^-31
    } else if (index >= 0 && index < kDrawbars) {
        // A drawbar's level is the level table's entry for its position (about 3 dB a step). The
        // entry of the drawbar's own index times its position would leave the 16' drawbar (entry
        // 0) silent at every position and make the others' steps linear.
        const int position = kOrganDrawbar.normalisedToIndex(value);
        drawbarLevels[index] = TonewheelDrawbars::level(position);
        gainsDirty = true;
    }
}

// Rebuilds the matrix from the held keys instead of adding and subtracting single keys, so a
// changed drawbar level applies to keys already down.
void TonewheelOrgan::updateGains() noexcept {
    std::memset(gains, 0, sizeof gains);
    for (int i = 0; i < held.size(); ++i)
        TonewheelDrawbars::addKey(held.at(i), drawbarLevels, gains);
    gainsDirty = false;
}

bool TonewheelOrgan::processEvent(const void* event) {
    if (event == nullptr)
        return false;
    const LibraryEvent e = LibraryEvent::decode(event);
    // An event the timeline takes is not applied now; it comes back here through the callback in
    // process.
    if (e.isTimed() && timeline.defer(event))
        return true;
    const MidiEventRecord& record = e.record;
    const int note = static_cast<int8_t>(record.data1);
    switch (e.kind) {
    case LibraryEvent::NoteOn:
        // Must be tested before noteOn adds the key, since a key already held gives no new click.
        if (!held.contains(note) && values[kKeyClickRow] > 0.5f)
            clickLevel = 1.0f;
        held.noteOn(note);
        gainsDirty = true;
        return true;
    case LibraryEvent::NoteOff:
        held.noteOff(note);
        gainsDirty = true;
        return true;
    case LibraryEvent::PitchBend: {
        const float b = record.bendAmount();
        // The factor is ln 2 / 12, so the bracket is in semitones: a bend of 1 with fine 0 gives
        // exp(0.1155), about 1.122 or two semitones up.
        float s = std::exp((2.0f * b + record.fine) * 0.057762265f);
        // A downward bend also brakes the wheels: at -1 the two-semitone drop, 0.891, is
        // multiplied by 0.01, close to a standstill.
        if (b < 0.0f)
            s *= (b + 1.0f) * 0.99f + 0.01f;
        // A damaged bend (not a number) leaves the speed; a huge one is held to the ring's reach.
        if (std::isfinite(s))
            speed = std::clamp(s, 0.0f, kMaxSpeed);
        return true;
    }
    case LibraryEvent::Controller:
        if (e.endsAllNotes()) {
            held.clear();
            std::memset(gains, 0, sizeof gains);
            gainsDirty = false;
        }
        return true;
    default: return false;
    }
}

// Adds count frames to the ring from slot on; the range must not cross the ring's end. Returns
// whether any pitch class had a gain or leakage.
bool TonewheelOrgan::mixWheels(int slot, int count) noexcept {
    bool sounded = false;
    for (int i = 0; i < TonewheelFile::kPitchClasses; ++i) {
        int64_t g[TonewheelFile::kOctaves];
        int64_t total = 0;
        for (int k = 0; k < TonewheelFile::kOctaves; ++k) {
            g[k] = static_cast<int64_t>(gains[i][k]) + leakage;
            total |= g[k];
        }
        const int32_t length = wheels.length[i];
        int32_t position = positions[i];
        if (total == 0) {
            // A silent class still turns, so it comes back in the phase it would have had. With
            // length 80, position 72 and 3 frames, (72 + 24) % 80 gives 16, where the loop below
            // would also end.
            positions[i] = static_cast<int32_t>((position + 8 * static_cast<int64_t>(count)) % length);
            continue;
        }
        sounded = true;
        const int16_t* data = wheels.values + wheels.start[i];
        float* out = ring.data() + slot;
        for (int j = 0; j < count; ++j) {
            const int16_t* s = data + position;
            int64_t sum = 0;
            for (int k = 0; k < TonewheelFile::kOctaves; ++k)
                sum += g[k] * s[k];
            out[j] += static_cast<float>(sum) * kOrganMixScale;
            position += 8;
            // Position and length are both multiples of 8, so the wrap lands on a frame start and
            // s[0..7] stays inside the loop.
            if (position >= length)
                position -= length;
        }
        positions[i] = position;
    }
    return sounded;
}

void TonewheelOrgan::processSlice(float* left, float* right, int frames, uint64_t* status) noexcept {
    const int n = static_cast<int>(ring.size());
    int available = writePosition - readPosition;
    if (available < 0)
        available += n;
    const float d = std::min(rateRatio * speed, kMaxStep);
    // Mixes only what the ring lacks. The 2 extra frames cover the fraction carried over from the
    // last slice and the slot ahead that interpolation reads: 512 frames at 0.91875 with 1
    // available need 470 - 1 + 2 = 471.
    const int needed = static_cast<int>(static_cast<float>(frames) * d) - available + 2;
    bool sounded = false;
    if (needed > 0) {
        const int first = std::min(needed, n - writePosition);
        sounded = mixWheels(writePosition, first);
        // The part past the ring's end goes to its start. The call stands left of the || so that
        // it runs even when the first part sounded.
        if (needed > first)
            sounded = mixWheels(0, needed - first) || sounded;
        writePosition = (writePosition + needed) % n;
    }
    const float half = 0.5f * d;
    for (int i = 0; i < frames; ++i) {
        float sum = 0.0f;
        for (int read = 0; read < 2; ++read) {
            // Two reads half a step apart, averaged by their sum, keep aliasing down.
            readFraction += half;
            while (readFraction > 1.0f) {
                readFraction -= 1.0f;
                previousValue = ring[static_cast<std::size_t>(readPosition)];
                // A consumed slot must be zero again before mixWheels next adds into it.
                ring[static_cast<std::size_t>(readPosition)] = 0.0f;
                readPosition = readPosition + 1 == n ? 0 : readPosition + 1;
            }
            sum += previousValue + (ring[static_cast<std::size_t>(readPosition)] - previousValue) * readFraction;
        }
        if (clickLevel > 1e-6f) {
            // At full key click the two constants multiply to 2^23 * 4 * 2^-31 = 1/64, the scale
            // of the noise before its decay.
            sum += fastRandomBipolar() * kOrganClickNoise * keyClick * clickLevel;
            clickLevel *= clickDecay;
            sounded = sounded || keyClick > 0.0f;
        }
        left[i] += sum;
        right[i] += sum;
    }
    if (sounded && status != nullptr)
        *status &= ~kOutputSilent;
}

void TonewheelOrgan::process(float**, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    // The first callback renders the frames between events and the second applies a deferred
    // event, so gains and speed change between spans, not within one.
    timeline.run(
        frames, [&](int at, int n) { renderSpan(outputs, n, status, offset + at); },
        [this](const void* event) { processEvent(event); });
}

void TonewheelOrgan::renderSpan(float** outputs, int frames, uint64_t* status, int offset) noexcept {
    // Without a wheel file or before prepare, the outputs are left as they are.
    if (item == nullptr || ring.empty() || sliceFrames <= 0 || outputs == nullptr || outputs[0] == nullptr ||
        outputs[1] == nullptr)
        return;
    if (gainsDirty)
        updateGains();
    for (int done = 0; done < frames;) {
        // The ring is sized for sliceFrames at most, so 1200 frames with slices of 512 run as 512,
        // 512 and 176.
        const int count = std::min(sliceFrames, frames - done);
        processSlice(outputs[0] + offset + done, outputs[1] + offset + done, count, status);
        done += count;
    }
}

} // namespace Vantor::Q6Z::Organ
