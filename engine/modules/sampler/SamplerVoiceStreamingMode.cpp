#include "engine/modules/sampler/SamplerVoiceStreamingMode.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "dsp/core/kernels/BandLimitedRead.h"
#include "dsp/core/kernels/LoopingSampleReader.h"
#include "engine/modules/sampler/SampleStreamerThread.h"
#include "engine/modules/sampler/SamplerEngine.h"
#include "engine/modules/sampler/SamplerNoteVoice.h"
#include "framework/core/Realtime.h"

namespace Dvk::Sampler {

namespace {

// Frames the band-limited kernel reads on each side of a position at `step` (0: the plain read).
size_t kernelReach(double step, bool bandLimited) noexcept {
    namespace BandLimited = Halvern::Dsp::BandLimited;
    if (!bandLimited)
        return 0;
    return static_cast<size_t>(std::ceil(BandLimited::kHalfWidth * std::min(step, BandLimited::kMaxStretch))) + 1;
}

// Floats a block of `frames` output samples at `step` may read beyond the read position.
size_t floatsNeeded(int32_t frames, double step, size_t channels, size_t reach) noexcept {
    return channels * (static_cast<size_t>(static_cast<double>(frames) * step) + 3 + reach) + 16;
}

} // namespace

SamplerVoiceStreamingMode::SamplerVoiceStreamingMode(Engine* module_, RegionVoicePool* pool_, int32_t bits)
    : SamplerVoice(module_, pool_),
      streamer(std::make_unique<SampleStreamer>(bits, std::make_unique<RawDataSource>())) {
    source = &streamer->getSource();
}

SamplerVoiceStreamingMode::~SamplerVoiceStreamingMode() = default;

void SamplerVoiceStreamingMode::start(Voice* noteVoice_, float note) noexcept {
    SamplerVoice::start(noteVoice_, note);
    stopped = false;
    SampleDataSource& src = *source;
    reversed = src.isReverse();
    // Pitched-up reads filter unless the head's measure of the whole sample says its content
    // stays low enough not to fold, as a memory voice decides from its decoded sample.
    bandLimitAbove = preloaded ? Halvern::Dsp::plainReadLimit(preloaded->contentCeiling) : 1.0;
    const int64_t frames = src.getNumFrames();
    const int64_t channels = std::max(1, src.getNumChannels());
    if (frames <= 0) {
        streamer->start(0, nullptr, 0, false, 0);
        module->queueHeadRelease(std::move(preloaded));
        return;
    }
    // The play range as the memory voices take it: an end of 0 (or past the sample) is its end.
    const int64_t s = std::clamp<int64_t>(src.getStart(), 0, frames - 1);
    int64_t e = src.getEnd();
    if (e <= s || e > frames)
        e = frames;
    const float ms = noteVoice_ != nullptr ? module->getSampleStartMs(noteVoice_->getSampleStartValue()) : 0.0f;
    const int64_t offset =
        std::min(static_cast<int64_t>(static_cast<double>(ms) * 0.001 * module->getSampleRate()), e - s - 1);
    const bool reverse = src.isReverse();
    const bool looped = static_cast<int64_t>(src.getLoopEnd()) - src.getLoopStart() + 1 > 0;
    const int64_t p = reverse ? e - offset : s + offset;
    const int64_t toPlay = looped ? SampleStreamer::kEndless : (reverse ? p - s : e - p);

    const float* head = nullptr;
    size_t count = 0;
    if (preloaded && preloaded->channels == channels) {
        const int64_t h = preloaded->startFrame;
        const int64_t hf = preloaded->getNumFrames();
        if (!reverse && p >= h && p < h + hf) {
            // Raw file frames are what plays up to the loop's crossfade zone (or its end).
            int64_t limit = std::min(h + hf, e);
            if (looped)
                limit = std::min<int64_t>(limit, src.getCrossfade() > 0 ? src.getLoopEnd() - src.getCrossfade()
                                                                        : static_cast<int64_t>(src.getLoopEnd()) + 1);
            if (limit > p) {
                count = static_cast<size_t>(limit - p);
                head = preloaded->frames.data() + (p - h) * channels;
            }
        } else if (reverse) {
            // Raw file frames are what plays down to the loop's reversed crossfade zone (or the
            // loop start, where the loop wraps).
            const int64_t bottom = std::max<int64_t>(src.getLoopStart(), s) + src.getReverseLoopCrossfade();
            const int64_t low = std::max({s, h, looped ? bottom : s});
            if (p > low && p <= h + hf) {
                count = static_cast<size_t>(p - low);
                head = preloaded->frames.data() + (low - h) * channels;
            }
        }
    }
    streamer->start(p, head, count, reverse, toPlay);
    module->queueHeadRelease(std::move(preloaded));
}

bool SamplerVoiceStreamingMode::stop(bool force) noexcept {
    stopped = true;
    // Offline, the voice waits for its outstanding fill here rather than staying with its note
    // for as many blocks as the thread happens to take.
    if (!force && streamer->getPendingFills() > 0 &&
        !(module->rendersOffline() &&
          waitForStreamingThread([this]() noexcept { return streamer->getPendingFills() == 0; })))
        return false;
    streamer->release();
    module->queueHeadRelease(std::move(preloaded));
    noteVoice = nullptr;
    if (pool != nullptr)
        pool->returnVoice(this);
    return true;
}

bool SamplerVoiceStreamingMode::waitOffline(size_t need) noexcept {
    return waitForStreamingThread([this, need]() noexcept { return streamer->prepare(need); });
}

template <bool Fading, typename ReadFrame>
void SamplerVoiceStreamingMode::addFrames(float* left, float* right, int32_t frames, double& x,
                                          ReadFrame read) noexcept {
    const double st = step;
    const float gl = leftGain;
    const float gr = rightGain;
    for (int32_t j = 0; j < frames; ++j) {
        float level = 1.0f;
        if constexpr (Fading) {
            level = nextFadeLevel();
            if (finished)
                return;
        }
        float l = 0.0f, r = 0.0f;
        read(x, l, r);
        if constexpr (Fading) {
            l *= level;
            r *= level;
        }
        left[j] += l * gl;
        right[j] += r * gr;
        x += st;
    }
}

template <bool Fading>
void SamplerVoiceStreamingMode::renderFrames(float* left, float* right, int32_t frames, double& x) noexcept {
    const float* ring = streamer->ringData();
    const size_t m = streamer->ringMask();
    const size_t base = streamer->readIndex();
    const auto c = static_cast<size_t>(streamer->getChannels());
    addFrames<Fading>(left, right, frames, x, [&](double at, float& l, float& r) noexcept {
        const double whole = std::floor(at);
        const auto frac = static_cast<float>(at - whole);
        const size_t k = base + c * static_cast<size_t>(whole);
        if (c == 1) {
            const float a = ring[k & m];
            l = a + (ring[(k + 1) & m] - a) * frac;
            r = l;
        } else {
            const float al = ring[k & m];
            const float ar = ring[(k + 1) & m];
            l = al + (ring[(k + c) & m] - al) * frac;
            r = ar + (ring[(k + c + 1) & m] - ar) * frac;
        }
    });
}

template <bool Fading, bool Stereo>
void SamplerVoiceStreamingMode::renderFramesBandLimited(float* left, float* right, int32_t frames,
                                                        double& x) noexcept {
    const float* ring = streamer->ringData();
    const size_t m = streamer->ringMask();
    const size_t base = streamer->readIndex();
    const auto c = static_cast<int64_t>(streamer->getChannels());
    // Frames lo .. hi of the note are in the ring (0 at the read index); those among them that do
    // not wrap round the ring's end are read in place.
    const int64_t lo = -static_cast<int64_t>(streamer->getHistoryFloats()) / c;
    const int64_t hi = static_cast<int64_t>(streamer->getAvailable()) / c - 1;
    const int64_t straightLo = std::max(lo, -static_cast<int64_t>(base) / c);
    const int64_t straightHi = std::min(hi, static_cast<int64_t>((m + 1 - base) / c) - 1);
    static constexpr float kSilent[2] = {0.0f, 0.0f};
    float frame[2] = {0.0f, 0.0f};
    const bool silentBefore = reversed;
    auto at = [&](int64_t j) noexcept -> const float* {
        if (j < lo) {
            if (silentBefore)
                return kSilent;
            j = lo;
        }
        j = std::min(j, hi);
        const size_t k = base + static_cast<size_t>(c * j);
        frame[0] = ring[k & m];
        frame[1] = ring[(k + 1) & m];
        return frame;
    };
    const double st = step;
    addFrames<Fading>(left, right, frames, x, [&](double p, float& l, float& r) noexcept {
        Halvern::Dsp::BandLimited::read<Stereo>(p, st, ring + base, c, straightLo, straightHi, at, l, r);
    });
}

bool SamplerVoiceStreamingMode::render(ChannelPair pair, int32_t offset, int32_t frames) noexcept {
    if (stopped)
        return false;
    if (frames <= 0)
        return true;
    if (finished)
        return false;
    const auto c = static_cast<size_t>(streamer->getChannels());
    const double st = std::isfinite(step) && step > 0.0 ? step : 0.0;
    const bool bandLimited = readsBandLimited(st);
    const size_t reach = kernelReach(st, bandLimited);
    // A block never reads more than half a ring (a very high pitch plays part of its block).
    int32_t n = frames;
    const size_t half = streamer->getHalfRingFloats();
    if (floatsNeeded(n, st, c, reach) > half) {
        const double room = static_cast<double>((half - 16) / c) - 3.0 - static_cast<double>(reach);
        n = room > 0.0 && st > 0.0 ? static_cast<int32_t>(std::min<double>(frames, std::floor(room / st))) : 0;
    }
    // Frames owed by earlier late blocks are dropped first (a one-shot may end within them).
    if (!streamer->catchUp())
        return false;
    const size_t need = n > 0 ? floatsNeeded(n, st, c, reach) : 0;
    const bool ready = n > 0 && streamer->prepare(need) && !streamer->isCatchingUp();
    // The host is asked for its process level only when the frames are not there yet.
    const bool offline = !ready && module->rendersOffline();
    if (!ready && !(n > 0 && offline && waitOffline(need))) {
        // The disk is late: a silent block. In real time the voice stays in time, so the
        // frames this block would have played are skipped when they arrive; an offline render
        // (which waited in vain) holds its place.
        streamer->countMissing(frames);
        if (!offline && n > 0) {
            const double x = position + static_cast<double>(frames) * st;
            const double whole = std::floor(x);
            position = x - whole;
            streamer->skipLate(c * static_cast<size_t>(whole));
        }
        return true;
    }
    double x = position;
    // A one-shot plays the output samples whose next position is still before its last frame, as
    // a memory voice's one-shot does; the note ends at the first that is not.
    const int64_t remaining = streamer->getRemainingFrames();
    bool ends = false;
    if (remaining >= 0) {
        const double endX = static_cast<double>(remaining) - 1.0;
        double y = x;
        for (int32_t j = 0; j < n; ++j, y += st) {
            if (!(y + st < endX)) {
                n = j;
                ends = true;
                break;
            }
        }
    }
    float* left = pair.left + offset;
    float* right = pair.right + offset;
    if (bandLimited) {
        const bool stereo = c >= 2;
        if (isFading())
            stereo ? renderFramesBandLimited<true, true>(left, right, n, x)
                   : renderFramesBandLimited<true, false>(left, right, n, x);
        else
            stereo ? renderFramesBandLimited<false, true>(left, right, n, x)
                   : renderFramesBandLimited<false, false>(left, right, n, x);
    } else if (isFading()) {
        renderFrames<true>(left, right, n, x);
    } else {
        renderFrames<false>(left, right, n, x);
    }
    const double whole = std::floor(x);
    position = x - whole;
    const bool more = streamer->consume(c * static_cast<size_t>(whole));
    return more && !ends && !finished;
}

} // namespace Dvk::Sampler
