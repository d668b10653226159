#pragma once
// The octave copies' read tests' reader and renderer (OctaveSeamTest, OctavePreRollTest): a
// band-limited reader over a sample and its copies, its output rendered in 64-frame blocks, and a
// bright tone to read.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/core/kernels/LoopingSampleReader.h"
#include "dsp/core/kernels/OctaveCopies.h"

namespace zorv::test::octave_read {

using Halvern::Dsp::LoopingSampleReader;

// Left (and right, where asked) of `frames` frames read in 64-frame blocks by the renderer of
// `loopMode` (0 loop, 2 one-shot); the reader moves on.
inline std::vector<float> play(LoopingSampleReader& reader, int32_t frames, int32_t loopMode = 0,
                               std::vector<float>* right = nullptr) {
    std::vector<float> l(static_cast<size_t>(frames)), r(static_cast<size_t>(frames));
    Halvern::Dsp::LevelSmoother smoother;
    for (int32_t done = 0; done < frames; done += 64) {
        const Halvern::Dsp::SampleBlockRenderer renderer =
            Halvern::Dsp::selectSampleRenderer(loopMode, reader, Halvern::Dsp::BlockOutput::replace);
        renderer(reader, l.data() + done, r.data() + done, smoother, std::min(64, frames - done), 1.0f, 1.0f);
    }
    if (right != nullptr)
        *right = r;
    return l;
}

// A band-limited reader of `frames` frames of `data` (`channels` interleaved) and its copies.
inline LoopingSampleReader readerOf(const std::vector<float>& data, int32_t frames, int channels,
                                    const Halvern::Dsp::OctaveCopies& copies, int32_t loopStart, int32_t loopEnd,
                                    double step, double position) {
    LoopingSampleReader reader;
    reader.octaves = copies.view();
    reader.data = data.data();
    reader.frames = frames;
    reader.stereo = channels == 2;
    reader.frameStride = channels;
    reader.loopStart = loopStart;
    reader.loopEnd = loopEnd;
    reader.step = step;
    reader.position = position;
    reader.bandLimited = true;
    return reader;
}

// A 441 Hz sawtooth of every partial under 20 kHz at 44.1 kHz, peaking near 0.45: `frames`
// frames and 4 guard frames.
inline std::vector<float> brightSawtooth(int32_t frames) {
    constexpr double kPi = 3.14159265358979323846;
    std::vector<float> sample(static_cast<size_t>(frames) + 4, 0.0f);
    for (int32_t i = 0; i < frames; ++i) {
        double v = 0.0;
        for (int h = 1; h * 441.0 < 20000.0; ++h)
            v += std::sin(2 * kPi * 441.0 * h * i / 44100.0) / h;
        sample[static_cast<size_t>(i)] = static_cast<float>(0.3 * v);
    }
    return sample;
}

} // namespace zorv::test::octave_read
