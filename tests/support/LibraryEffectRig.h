#pragma once
// A library effect (Vantor::Q6Z) on a stream of its own (rate, block size, tempo), rendered in
// place as the engine's wrapper renders it: calls of any size at any offset in the caller's
// buffers, the song position advanced by every rendered frame. With it the measures the delay,
// modulation and pitch effects' tests share: echo positions and heights, the ratio of
// successive repeats, a tone's level (HannBinMagnitude.h) and pitch (PitchMeter.h). The effect's
// parent is a LibraryTestParent (tests/support/dsp/): with or without a test patch and its buses,
// recording 'play' requests; an observer that records notifications can be attached.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "dsp/core/base/Q6StreamInfo.h"
#include "dsp/core/base/Q6TailProtocol.h"
#include "tests/support/HannBinMagnitude.h"
#include "tests/support/PitchMeter.h"
#include "tests/support/dsp/LibraryTestParent.h"

namespace zorv::test {

struct StereoSignal {
    std::vector<float> left;
    std::vector<float> right;

    explicit StereoSignal(size_t frames = 0) : left(frames, 0.0f), right(frames, 0.0f) {}
    size_t frames() const { return left.size(); }
    // A click of `leftHeight` / `rightHeight` at frame `at` in `frames` of silence.
    static StereoSignal click(size_t frames, float leftHeight, float rightHeight, size_t at = 0) {
        StereoSignal s(frames);
        s.left[at] = leftHeight;
        s.right[at] = rightHeight;
        return s;
    }
    static StereoSignal sine(size_t frames, double hz, float amplitude, double rate) {
        StereoSignal s(frames);
        for (size_t i = 0; i < frames; ++i)
            s.left[i] = s.right[i] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate));
        return s;
    }
    // Uniform noise in ±amplitude from a fixed seed.
    static StereoSignal noise(size_t frames, float amplitude, uint32_t seed = 1) {
        StereoSignal s(frames);
        for (size_t i = 0; i < frames; ++i)
            for (float* x : {&s.left[i], &s.right[i]}) {
                seed = seed * 1664525u + 1013904223u;
                *x = amplitude * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
            }
        return s;
    }
};

// A signal of any number of channels (surround streams: the library's channel order).
struct ChannelSignal {
    std::vector<std::vector<float>> channels;

    ChannelSignal(size_t count, size_t frames) : channels(count, std::vector<float>(frames, 0.0f)) {}
    size_t count() const { return channels.size(); }
    size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }
    std::vector<float>& operator[](size_t c) { return channels[c]; }
    const std::vector<float>& operator[](size_t c) const { return channels[c]; }
    // A constant `level` on channel `c` only: with it a test reads one row of a gain matrix.
    static ChannelSignal constantOn(size_t count, size_t frames, size_t c, float level) {
        ChannelSignal s(count, frames);
        std::fill(s.channels[c].begin(), s.channels[c].end(), level);
        return s;
    }
};

// An effect built as the engine builds it: a class whose constructor takes a third flag gets true.
template <class Effect>
Effect makeLibraryEffect(Vantor::Q6Z::xrDSP_Parent* parent = nullptr) {
    if constexpr (std::is_constructible_v<Effect, Vantor::Q6Z::xrDSP_Parent*, std::nullptr_t, bool>)
        return Effect(parent, nullptr, true);
    else
        return Effect(parent, nullptr);
}

template <class Effect>
struct LibraryEffectRig {
    static constexpr int kTempoChanged = 0x20;
    LibraryTestParent parent;
    Vantor::Q6Z::xrStreamInfo stream;
    Effect effect = makeLibraryEffect<Effect>(&parent);
    // Song position (beats) of the next frame.
    double position = 0.0;
    // When set, each call whose input block is silent carries the silent-input flag, as the
    // engine's wrapper sends it.
    bool flagSilentInput = false;
    // The status word of the last call.
    uint64_t lastStatus = 0;
    // The observer attached by observe() (owned by the effect).
    RecordingObserver* observer = nullptr;

    explicit LibraryEffectRig(float rate = 44100.0f, int32_t blockSize = 128, double tempo = 120.0,
                              LibraryTestParent::Patch patch = LibraryTestParent::Patch::None)
        : parent(patch) {
        stream.setSampleRate(rate);
        stream.blockSize = blockSize;
        stream.setTempo(tempo);
        effect.prepare(&stream);
    }
    float rate() const { return stream.sampleRate; }
    double samplesPerBeat() const { return stream.samplesPerBeat; }
    void set(int64_t row, float value) { effect.setParameter(row, value); }
    // Prepares the effect again: settled at its values, lines cleared.
    void prepare() { effect.prepare(&stream); }
    RecordingObserver& observe() {
        observer = new RecordingObserver;
        effect.setObserver(observer);
        return *observer;
    }
    void idle() { effect.idle(); }
    // A host tempo change as the wrapper passes it on.
    void setTempo(double bpm) {
        stream.setTempo(bpm);
        effect.update(kTempoChanged, 0.0);
    }

    // Renders `signal` in place in calls of `block` frames, each at `offset` in a buffer of its
    // own (the frames before the offset hold other data and must stay untouched).
    StereoSignal run(StereoSignal signal, int block = 128, int offset = 0) {
        const auto total = static_cast<int>(signal.frames());
        std::vector<float> left(static_cast<size_t>(offset + block)), right(left.size());
        for (int done = 0; done < total; done += block) {
            const int frames = std::min(block, total - done);
            std::fill(left.begin(), left.end(), 7.0f);
            std::fill(right.begin(), right.end(), 7.0f);
            std::copy_n(signal.left.begin() + done, frames, left.begin() + offset);
            std::copy_n(signal.right.begin() + done, frames, right.begin() + offset);
            float* io[2] = {left.data(), right.data()};
            stream.songPosition = position - static_cast<double>(offset) * stream.beatsPerSample;
            uint64_t status = 0;
            if (flagSilentInput && allZero(left, offset, frames) && allZero(right, offset, frames))
                status |= Vantor::Q6Z::kInputSilent;
            effect.process(io, io, frames, &status, offset);
            lastStatus = status;
            position += static_cast<double>(frames) * stream.beatsPerSample;
            std::copy_n(left.begin() + offset, frames, signal.left.begin() + done);
            std::copy_n(right.begin() + offset, frames, signal.right.begin() + done);
        }
        return signal;
    }
    StereoSignal silence(size_t frames, int block = 128) { return run(StereoSignal(frames), block); }

    // Renders `input` (as many channels as it has: the stream's input count) into `outputs`
    // channels, in calls of `block` frames with separate input and output buffers. Output
    // buffers start each call filled with 7.0 so a channel the effect leaves alone shows it.
    // The stream's channel counts are set, and the effect prepared again, when they change.
    ChannelSignal runChannels(const ChannelSignal& input, size_t outputs, int block = 128, uint64_t flags = 0) {
        const auto inputs = static_cast<int32_t>(input.count());
        if (stream.numInputs != inputs || stream.numOutputs != static_cast<int32_t>(outputs)) {
            stream.numInputs = inputs;
            stream.numOutputs = static_cast<int32_t>(outputs);
            effect.prepare(&stream);
        }
        ChannelSignal result(outputs, input.frames());
        std::vector<std::vector<float>> in(input.count(), std::vector<float>(static_cast<size_t>(block)));
        std::vector<std::vector<float>> out(outputs, std::vector<float>(static_cast<size_t>(block)));
        std::vector<float*> inPointers, outPointers;
        for (auto& c : in)
            inPointers.push_back(c.data());
        for (auto& c : out)
            outPointers.push_back(c.data());
        const auto total = static_cast<int>(input.frames());
        for (int done = 0; done < total; done += block) {
            const int frames = std::min(block, total - done);
            bool silent = true;
            for (size_t c = 0; c < in.size(); ++c) {
                std::copy_n(input[c].begin() + done, frames, in[c].begin());
                silent = silent && allZero(in[c], 0, frames);
            }
            for (auto& c : out)
                std::fill(c.begin(), c.end(), 7.0f);
            stream.songPosition = position;
            uint64_t status = flags;
            if (flagSilentInput && silent)
                status |= Vantor::Q6Z::kInputSilent;
            effect.process(inPointers.data(), outPointers.data(), frames, &status, 0);
            lastStatus = status;
            position += static_cast<double>(frames) * stream.beatsPerSample;
            for (size_t c = 0; c < outputs; ++c)
                std::copy_n(out[c].begin(), frames, result[c].begin() + done);
        }
        return result;
    }

private:
    static bool allZero(const std::vector<float>& x, int offset, int frames) {
        return std::all_of(x.begin() + offset, x.begin() + offset + frames, [](float v) { return v == 0.0f; });
    }
};

// Frames of the echoes in `x`: each the loudest frame of a run above `threshold`, runs at least
// `gap` frames apart.
inline std::vector<size_t> echoFrames(const std::vector<float>& x, float threshold, size_t gap = 64) {
    std::vector<size_t> found;
    for (size_t i = 0; i < x.size(); ++i) {
        if (std::fabs(x[i]) <= threshold)
            continue;
        size_t best = i;
        for (size_t j = i; j < std::min(x.size(), i + gap); ++j)
            if (std::fabs(x[j]) > std::fabs(x[best]))
                best = j;
        found.push_back(best);
        i = best + gap;
    }
    return found;
}

// Height of each echo of `frames` in `x` (signed).
inline std::vector<float> echoHeights(const std::vector<float>& x, const std::vector<size_t>& frames) {
    std::vector<float> heights;
    for (const size_t f : frames)
        heights.push_back(x[f]);
    return heights;
}

// The ratio of each repeat to the one before.
inline std::vector<double> repeatRatios(const std::vector<float>& heights) {
    std::vector<double> ratios;
    for (size_t k = 1; k < heights.size(); ++k)
        ratios.push_back(static_cast<double>(heights[k]) / static_cast<double>(heights[k - 1]));
    return ratios;
}

// Level of a tone of `hz` in x[from, from + count).
inline double toneLevel(const std::vector<float>& x, size_t from, size_t count, double hz, double rate) {
    const std::vector<float> part(x.begin() + static_cast<std::ptrdiff_t>(from),
                                  x.begin() + static_cast<std::ptrdiff_t>(std::min(x.size(), from + count)));
    // The Hann-windowed bin of a steady sine is a quarter of its amplitude.
    return 4.0 * hannBinMagnitude(part, hz, rate);
}

// Pitch of x[from, from + count).
inline double pitchOf(const std::vector<float>& x, size_t from, size_t count, double rate) {
    return PitchMeter(rate).measure(x.data() + from, std::min(count, x.size() - from)).hz;
}

inline float peakOf(const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX) {
    float peak = 0.0f;
    for (size_t i = from; i < std::min(to, x.size()); ++i)
        peak = std::max(peak, std::fabs(x[i]));
    return peak;
}

} // namespace zorv::test
