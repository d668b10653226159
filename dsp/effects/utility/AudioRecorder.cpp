/*
 * Keeps the latest stereo signal in a ring of interleaved values and replays its last bars.
 * processSlice either records a frame, which also feeds the overview, or reads one back from
 * behind writeIndex, which stands still outside recording and so marks the loop's end.
 * setParameter only requests a mode through running; appliedRunning follows in processSlice, which
 * may first finish the bar. After the slices publish hands the loop's end, its length and the view
 * settings to other threads, where getProperty and writeLoop pick them up. prepare must run before
 * recording, as it allocates the ring.
 */
#include "dsp/effects/utility/AudioRecorder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6TailProtocol.h"
#include "dsp/parts/content/WavWriter.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypedB kRecorderVolumeType("%+.1f", "dB", 0, 0, true, -100.0f, 12.0f, "-Inf");

// Built on first call, so the table rows can take its address whatever the order of static
// initialisation.
const xrParameterTypeString& recorderBarsType() {
    static const xrParameterTypeString type("1 Bar|2 Bars|4 Bars", -1);
    return type;
}
const xrParameterTypeString& recorderModeType() {
    static const xrParameterTypeString type("Record|Pause|Play", -1);
    return type;
}
const xrParameterTypeString& recorderScrollType() {
    static const xrParameterTypeString type("Per Bar|Continuous", -1);
    return type;
}

// Row order must match the Parameter enum, because setParameter looks up its types as table[kBars]
// and table[kMode].
const xrParameterEntry* recorderTable() {
    static const xrParameterEntry rows[AudioRecorder::kNumParameters] = {
        {"Bars", "Bars", &recorderBarsType(), nullptr, 0, 0, 0.5f, 3},
        {"Mode", "Mode", &recorderModeType(), nullptr, 0, 0, 0.0f, 3},
        {"CompensateVolume", "internal use only!", &kRecorderVolumeType, nullptr, 0, 0, 0.5f, 3},
        {"OverviewScrollMode", "Scroll Mode", &recorderScrollType(), nullptr, 0, 0, 0.0f, 3},
    };
    return rows;
}

// A bar phase in beats, 0 ≤ phase < beatsPerBar also before the bar origin.
double recorderBarPhase(double beats, double beatsPerBar) noexcept {
    // fmod keeps the sign of its first argument: beat −1 in a bar of 4 gives −1, which becomes 3.
    const double p = std::fmod(beats, beatsPerBar);
    return p < 0.0 ? p + beatsPerBar : p;
}

// The display curve of a point: three steps a → (2 − a)·a (or (a + 2)·a below 0), i.e.
// 1 − (1 − a)^8, scaled to 16 bits. The extreme is limited to full scale first: past it the
// polynomial turns back and the point would leave the 16-bit range.
int16_t recorderHighPoint(float a) noexcept {
    // The curve lifts quiet signals: 0.1 becomes 1 − 0.9^8, about 0.57, and is stored as 18661.
    a = std::min(a, 1.0f);
    for (int k = 0; k < 3; ++k)
        a = (2.0f - a) * a;
    return static_cast<int16_t>(32767.0f * a);
}
int16_t recorderLowPoint(float a) noexcept {
    // Mirror image of the high curve: −1 maps to −32767, so −32768 does not occur.
    a = std::max(a, -1.0f);
    for (int k = 0; k < 3; ++k)
        a = (a + 2.0f) * a;
    return static_cast<int16_t>(32767.0f * a);
}

// Both halves share one word, so a display thread reads a low and high that belong together. The
// cast through uint16_t stops a negative low from sign-extending over the high half: low −1 and
// high 2 give 0x0002FFFF.
uint32_t packPoint(int16_t low, int16_t high) noexcept {
    return static_cast<uint32_t>(static_cast<uint16_t>(low)) | static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16;
}

} // namespace

// The loop itself is not allocated here. loopSize stays 0 until prepare, and process passes the
// input through in the meantime.
AudioRecorder::AudioRecorder(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    setParameterTable(recorderTable(), kNumParameters, kNumParameters);
    for (auto& level : overview)
        for (auto& point : level)
            point.store(0, std::memory_order_relaxed);
    for (auto& index : levelIndex)
        index.store(0, std::memory_order_relaxed);
    // The settings follow the stored values from prepare on; until then they are 0.
    loopCapacity = 32 * static_cast<int>(stream_ != nullptr ? stream_->sampleRate : 44100.0f);
}

AudioRecorder::~AudioRecorder() = default;

// Maps an index that ran past either end back into the ring; −2 becomes loopCapacity − 2. The
// capacity is a multiple of 32, so an even index stays even and still points at a left value.
int AudioRecorder::wrap(int index) const noexcept {
    if (loopCapacity <= 0)
        return 0;
    index %= loopCapacity;
    return index < 0 ? index + loopCapacity : index;
}

void AudioRecorder::storeValue(int index, float value) noexcept {
    loop[static_cast<size_t>(index)].store(value, std::memory_order_relaxed);
}

float AudioRecorder::loadValue(int index) const noexcept {
    return loop[static_cast<size_t>(index)].load(std::memory_order_relaxed);
}

void AudioRecorder::clearLoop() noexcept {
    // Bounded by loopSize, not loopCapacity, which is already set before anything has been
    // allocated.
    for (int i = 0; i < loopSize; ++i)
        loop[static_cast<size_t>(i)].store(0.0f, std::memory_order_relaxed);
}

void AudioRecorder::clearOverview() noexcept {
    for (auto& level : overview)
        for (auto& point : level)
            point.store(0, std::memory_order_relaxed);
}

int AudioRecorder::loopFrames() const noexcept {
    // The bar is cut to whole frames before multiplying. At 44100 Hz the ring holds 1411200
    // values; four bars of 352800 frames need 2822400, so one halving leaves two bars, which fit
    // exactly.
    int frames = static_cast<int>(samplesPerBar) * bars;
    while (frames > 1 && 2 * static_cast<int64_t>(frames) > loopCapacity)
        frames /= 2;
    return std::max(frames, 1);
}

int AudioRecorder::fileFrames() const noexcept {
    // The bars' exact length, rounded once; the bar count halves until the loop fits.
    for (int b = bars; b >= 1; b /= 2) {
        // Multiplying before rounding keeps the fractions: two bars of 100.5 frames give 201 here
        // but 200 in loopFrames.
        const auto frames = static_cast<int64_t>(samplesPerBar * b);
        if (2 * frames <= loopCapacity)
            return static_cast<int>(frames);
    }
    // A single bar longer than the buffer: the file holds what plays rather than nothing.
    return loopFrames();
}

void AudioRecorder::setParameter(int64_t index, float value) noexcept {
    if (!storeParameter(index, value))
        return;
    switch (index) {
    case kBars:
        // List entries 0, 1 and 2 become 1, 2 and 4 bars.
        bars = 1 << std::clamp(table[kBars].type->normalisedToIndex(value), 0, 2);
        overviewChanges.fetch_add(1, std::memory_order_relaxed);
        break;
    case kMode: {
        const int mode = std::clamp(table[kMode].type->normalisedToIndex(value), 0, 2);
        // A new take: the buffer keeps its size (only prepare changes the capacity).
        if (mode == kRecord && running) {
            clearOverview();
            clearLoop();
        }
        // Despite its name, running is true in Pause and Play and false while recording is
        // requested.
        running = mode != kRecord;
        playing = mode == kPlay;
        break;
    }
    case kCompensateVolume:
        gain = 4.0f * value * value;
        // Recording multiplies by this and playback by gain, so the two cancel while the setting
        // is unchanged. The limit joins the curve smoothly: at 0.05 the gain is 0.01, whose
        // reciprocal is 100.
        inverseGain = value > 0.05f ? 1.0f / gain : 100.0f;
        break;
    default: continuousScroll = value >= 0.5f; break;
    }
}

bool AudioRecorder::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    loopCapacity = 32 * static_cast<int>(sampleRate);
    if (loopSize != loopCapacity) {
        // The old buffer is freed before the new one is requested, and loopSize is 0 in between,
        // so a failed allocation leaves a state that process and writeLoop recognise as empty.
        loop.reset();
        loopSize = 0;
        loop.reset(new std::atomic<float>[static_cast<size_t>(loopCapacity)]);
        loopSize = loopCapacity;
    }
    clearLoop();
    writeIndex = playIndex = loopStart = 0;
    clearOverview();
    for (auto& index : levelIndex)
        index.store(0, std::memory_order_relaxed);
    overviewPhase.store(0.0, std::memory_order_relaxed);
    pendingLow = pendingHigh = 0.0f;
    pointAccumulator = 0.0;
    for (int64_t i = 0; i < kNumParameters; ++i)
        setParameter(i, values[i]);
    // Adopt the mode without a transition; otherwise the first block would try to finish a bar
    // that was never recorded.
    appliedRunning = running;
    looping = playing;
    // publish computes the loop length from samplesPerBar, so the bar length has to be refreshed
    // before it.
    refreshBarLength();
    publish();
    return true;
}

void AudioRecorder::update(int, double) {
    refreshBarLength();
}

void AudioRecorder::refreshBarLength() noexcept {
    const xrStreamInfo* s = stream;
    samplesPerBar = s != nullptr ? std::max(1.0, s->beatsPerBar * s->samplesPerBeat) : 1.0;
    // With 160 points and a bar of 88200 frames, one point covers 551.25 frames.
    pointsPerSample = static_cast<double>(overviewWidth.load(std::memory_order_relaxed)) / samplesPerBar;
}

bool AudioRecorder::setProperty(uint64_t id, const void* data, int64_t size) {
    if (id == kWidthProperty) {
        if (data == nullptr || size != 4)
            return false;
        int32_t width = 0;
        std::memcpy(&width, data, sizeof width);
        // The levels hold 4 × 320 points: a wider window would write past them.
        overviewWidth.store(std::clamp(width, 1, kMaxWidth), std::memory_order_relaxed);
        return true;
    }
    if (id == kWriteProperty) {
        // A path: NUL-terminated within the given size.
        const auto* path = static_cast<const char*>(data);
        if (path == nullptr || size <= 0 || std::memchr(path, 0, static_cast<size_t>(size)) == nullptr)
            return false;
        // File I/O never runs on the thread that processes this recorder.
        if (std::this_thread::get_id() == audioThread.load(std::memory_order_relaxed))
            return false;
        try {
            return writeLoop(path);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    return false;
}

bool AudioRecorder::writeLoop(const char* path) const {
    if (loopSize == 0 || stream == nullptr)
        return false;
    // Acquire pairs with the release store in publish. End and length come from one word, so they
    // belong to the same block.
    const uint64_t snapshot = loopSnapshot.load(std::memory_order_acquire);
    const auto end = static_cast<int>(snapshot >> 32);
    const auto frames = static_cast<int>(snapshot & 0xFFFFFFFFu);
    if (frames <= 0)
        return false;
    const int count = 2 * frames;
    std::vector<float> samples(static_cast<size_t>(count));
    // Copies the values leading up to the loop's end, oldest first, crossing the ring's end where
    // needed. They are written as stored, without the playback gain.
    for (int i = 0, at = wrap(end - count); i < count; ++i, at = at + 1 < loopCapacity ? at + 1 : 0)
        samples[static_cast<size_t>(i)] = loadValue(at);
    WavWriter writer(path, static_cast<int>(stream->sampleRate), 24, 2);
    return writer.isOpen() && writer.writeFloatData24(samples.data(), count) &&
           writer.writeAcidChunk(static_cast<float>(stream->tempo));
}

const void* AudioRecorder::getProperty(uint64_t id, int64_t& size) {
    if (id == kChangesProperty) {
        changesAnswer = overviewChanges.load(std::memory_order_relaxed);
        size = 4;
        return &changesAnswer;
    }
    if (id == kProgressProperty) {
        progressAnswer = progress.load(std::memory_order_relaxed);
        size = 4;
        return &progressAnswer;
    }
    if (id != kWindowProperty) {
        size = 0;
        return nullptr;
    }
    const int w = overviewWidth.load(std::memory_order_relaxed);
    const int shownBars = viewBars.load(std::memory_order_relaxed);
    const int level = shownBars == 1 ? 0 : shownBars == 2 ? 1 : 2;
    // levelIndex may still come from a larger width, so it is limited to the present ring of 2W
    // points.
    const int index = std::min(levelIndex[level].load(std::memory_order_relaxed), 2 * w - 1);
    // The last W points start W behind the next write position. With W = 160 and index 10 the
    // start is 170, and the read runs to 329, where 320 to 329 are the second copies of points 0
    // to 9.
    int start = index < w ? index + w : index - w;
    if (!viewContinuous.load(std::memory_order_relaxed) && recordingView.load(std::memory_order_relaxed)) {
        const double beatsPerBar = stream != nullptr && stream->beatsPerBar > 0.0 ? stream->beatsPerBar : 4.0;
        const double phase = overviewPhase.load(std::memory_order_relaxed);
        // Shifts the window ahead by the unrecorded rest of the bar, so bar lines stay put while
        // it fills. At beat 1 of 4 with one bar shown and W = 160, the shift is 120 points.
        start += static_cast<int>(w * (beatsPerBar - phase) / beatsPerBar / shownBars);
    }
    // Any start within the ring reads W contiguous points of the doubled levels.
    start %= 2 * w;
    for (int i = 0; i < w; ++i)
        window[i] = pointAt(level, start + i);
    size = static_cast<int64_t>(w) * 4;
    return window;
}

AudioRecorder::Point AudioRecorder::pointAt(int level, int index) const noexcept {
    const uint32_t packed = overview[level][index].load(std::memory_order_relaxed);
    return {static_cast<int16_t>(packed & 0xFFFFu), static_cast<int16_t>(packed >> 16)};
}

// Each level is a ring of 2W points kept twice in 4W slots, so a window can be read without
// wrapping. index must lie in 0..2W − 1. With W = 160, index 10 is stored at 10 and 330, while 170
// and 490 are cleared.
void AudioRecorder::storePoint(int level, int index, Point point, int width) noexcept {
    auto& points = overview[level];
    const uint32_t packed = packPoint(point.low, point.high);
    points[index].store(packed, std::memory_order_relaxed);
    points[index + 2 * width].store(packed, std::memory_order_relaxed);
    // Clears the points a window further on, so a display shows the part not yet recorded empty.
    points[(index + 3 * width) % (4 * width)].store(0, std::memory_order_relaxed);
    points[index + width].store(0, std::memory_order_relaxed);
}

void AudioRecorder::countChange(int frame, double position) noexcept {
    overviewChanges.fetch_add(1, std::memory_order_relaxed);
    // position belongs to the slice's first frame, so the frame's own distance is added before
    // taking the bar phase.
    const double beats = position + frame * stream->beatsPerSample - stream->positionOffset;
    overviewPhase.store(recorderBarPhase(beats, std::max(stream->beatsPerBar, 1e-9)), std::memory_order_relaxed);
}

void AudioRecorder::addOverviewFrame(float left, float right, int frame, double position) noexcept {
    const float v = (left + right) * 0.5f;
    // Both extremes restart from 0 after a point, so low is at most 0 and high at least 0.
    pendingHigh = std::max(pendingHigh, v);
    pendingLow = std::min(pendingLow, v);
    pointAccumulator += pointsPerSample;
    // The tolerance keeps float rounding from losing the bar's last point.
    if (pointAccumulator < 1.0 - 1e-9)
        return;
    // Only 1 is subtracted: the remaining fraction counts towards the next point, which keeps the
    // spacing right on average.
    pointAccumulator -= 1.0;
    const int w = overviewWidth.load(std::memory_order_relaxed);
    const auto combine = [](Point a, Point b) { return Point{std::min(a.low, b.low), std::max(a.high, b.high)}; };
    const auto next = [w](int i) { return i + 1 < 2 * w ? i + 1 : 0; };
    int j = levelIndex[0].load(std::memory_order_relaxed);
    if (j >= 2 * w)
        j = 0;
    storePoint(0, j, {recorderLowPoint(pendingLow), recorderHighPoint(pendingHigh)}, w);
    if (bars == 1)
        countChange(frame, position);
    // An odd index completes a pair, which is merged into one point of the next level; the same
    // test on k feeds level 2. As 2W is even, pairs are not split where the ring wraps.
    if ((j & 1) != 0) {
        int k = levelIndex[1].load(std::memory_order_relaxed);
        if (k >= 2 * w)
            k = 0;
        storePoint(1, k, combine(pointAt(0, j), pointAt(0, j - 1)), w);
        if (bars == 2)
            countChange(frame, position);
        if ((k & 1) != 0) {
            int m = levelIndex[2].load(std::memory_order_relaxed);
            if (m >= 2 * w)
                m = 0;
            storePoint(2, m, combine(pointAt(1, k), pointAt(1, k - 1)), w);
            countChange(frame, position);
            levelIndex[2].store(next(m), std::memory_order_relaxed);
        }
        levelIndex[1].store(next(k), std::memory_order_relaxed);
    }
    levelIndex[0].store(next(j), std::memory_order_relaxed);
    pendingLow = pendingHigh = 0.0f;
}

void AudioRecorder::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (frames <= 0 || inputs == nullptr || outputs == nullptr)
        return;
    // Noted on each call, so that setProperty can refuse a file write from this thread.
    audioThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    if (loopSize == 0 || stream == nullptr) {
        passStereoInput(inputs, outputs, frames, offset);
        return;
    }
    uint64_t ignored = 0;
    uint64_t* flags = status != nullptr ? status : &ignored;
    // The song position holds for the buffers' first frame: frame `at` is `at` frames later.
    forEachSlice(frames, offset, [&](int n, int at) {
        processSlice(inputs, outputs, n, flags, at, stream->songPosition + at * stream->beatsPerSample);
    });
    publish();
}

void AudioRecorder::processSlice(float** inputs, float** outputs, int frames, uint64_t* status, int offset,
                                 double position) noexcept {
    if ((*status & kInputSilent) == 0)
        *status &= ~kOutputSilent;
    // Read every block as well: a tempo or width change applies without waiting for update.
    refreshBarLength();
    const double beatsPerBar = std::max(stream->beatsPerBar, 1e-9);
    const double samplesPerBeat = stream->samplesPerBeat;
    const double phase = recorderBarPhase(position - stream->positionOffset, beatsPerBar);

    // The start of the bar being recorded, as the block begins (before a mode switch applies).
    if (!appliedRunning)
        loopStart = wrap(writeIndex - 2 * static_cast<int>(phase * samplesPerBeat));

    int toRecord = 0;
    if (appliedRunning == running) {
        toRecord = running ? 0 : frames;
    } else {
        appliedRunning = running;
        if (running) {
            // Recording ends: the bar being recorded is finished first.
            const int rest = static_cast<int>((beatsPerBar - phase) * samplesPerBeat);
            if (rest <= 0) {
                writeIndex = wrap(writeIndex + 2 * rest);
            } else if (rest > frames) {
                // The bar outlasts this slice, so the switch is withdrawn and tried again in the
                // next one.
                appliedRunning = false;
                toRecord = frames;
            } else {
                toRecord = rest;
            }
        } else {
            // Recording starts at once, without waiting for a bar line.
            toRecord = frames;
        }
    }
    const float* inL = inputs[0] + offset;
    const float* inR = inputs[1] + offset;
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    for (int i = 0; i < frames; ++i, --toRecord) {
        // Both inputs are read before either output is written, so the buffers may be the same.
        const float l = inL[i], r = inR[i];
        outL[i] = l;
        outR[i] = r;
        if (toRecord > 0) {
            const float a = l * inverseGain, b = r * inverseGain;
            storeValue(writeIndex, a);
            storeValue(writeIndex + 1, b);
            writeIndex = writeIndex + 2 < loopCapacity ? writeIndex + 2 : 0;
            // Makes the next playback frame look up the loop's start again, since writeIndex has
            // moved.
            looping = false;
            addOverviewFrame(a, b, i, position);
            continue;
        }
        // Drops a half-gathered point, so the next recording does not mix old extremes into its
        // first one.
        pointAccumulator = 0.0;
        pendingLow = pendingHigh = 0.0f;
        if (!playing) {
            looping = false;
            continue;
        }
        // Playback has just begun or has reached the loop's end: go back by one loop length. A new
        // bar count therefore takes effect at the next return, not in mid-loop.
        if (!looping || playIndex == writeIndex)
            playIndex = wrap(writeIndex - 2 * loopFrames());
        outL[i] = gain * loadValue(playIndex);
        outR[i] = gain * loadValue(playIndex + 1);
        playIndex = playIndex + 2 < loopCapacity ? playIndex + 2 : 0;
        looping = true;
    }
}

void AudioRecorder::publish() noexcept {
    const int frames = fileFrames();
    // Once the last bar is finished the loop ends at writeIndex; until then it ends at the start
    // of the bar in progress.
    const int end = appliedRunning && running ? writeIndex : loopStart;
    loopSnapshot.store(static_cast<uint64_t>(static_cast<uint32_t>(end)) << 32 | static_cast<uint32_t>(frames),
                       std::memory_order_release);
    recordingView.store(!appliedRunning, std::memory_order_relaxed);
    viewBars.store(bars, std::memory_order_relaxed);
    viewContinuous.store(continuousScroll, std::memory_order_relaxed);
    float answer = -1.0f;
    if (looping) {
        // Values still to be played before the loop's end. With one bar of 88200 frames, 88200
        // values ahead are half of 176400, giving 0.5.
        const int ahead = wrap(writeIndex - playIndex);
        answer = 1.0f - static_cast<float>(ahead) / static_cast<float>(2.0 * bars * samplesPerBar);
    }
    progress.store(answer, std::memory_order_relaxed);
}

} // namespace Vantor::Q6Z
