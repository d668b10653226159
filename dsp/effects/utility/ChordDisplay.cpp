#include "dsp/effects/utility/ChordDisplay.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/DebugPrint.h"
#include "dsp/core/helpers/ComplexFft.h"

namespace Vantor::Q6Z {

namespace {

constexpr const char* kChordPitchClassNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
constexpr float kChordFramePeakFloor = 0.001f;

} // namespace

ChordDisplay::ChordDisplay(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {}

ChordDisplay::~ChordDisplay() = default;

const char* ChordDisplay::pitchClassName(int pc) noexcept {
    return kChordPitchClassNames[((pc % 12) + 12) % 12];
}

int ChordDisplay::getFirstBin() const noexcept {
    // The bin nearest 70 Hz: 70 × 2048 = 143360.
    return static_cast<int>(143360.0f / analysisRate + 0.5f);
}

bool ChordDisplay::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    // Rates below 4 kHz would give no decimation at all: they analyse every sample.
    decimation = std::max(1, static_cast<int32_t>(sampleRate / 8000.0f + 0.5f));
    countdown = decimation;
    analysisRate = sampleRate > 0.0f ? sampleRate / static_cast<float>(decimation) : 8000.0f;
    lowpass.reset();
    lowpass.setFrequency(0.47 / static_cast<double>(decimation));
    const auto step = static_cast<double>(static_cast<float>(2.0 * M_PI) / static_cast<float>(kFrameSize));
    double angle = 0.0;
    for (int i = 0; i < kFrameSize; ++i, angle += step)
        window[static_cast<size_t>(i)] = static_cast<float>(0.5 - 0.5 * std::cos(angle));
    // Frame A completes after 1024 decimated samples, frame B 1024 later: they overlap by half.
    framePos = {kFrameSize / 2, 0};
    framePeak = {0.0f, 0.0f};
    for (auto& f : frame)
        f.fill(0.0f);
    analyses = 0;
    return true;
}

void ChordDisplay::process(float** inputs, float** outputs, int frames, uint64_t*, int offset) noexcept {
    for (int c = 0; c < 2; ++c)
        if (inputs[c] != outputs[c])
            std::copy_n(inputs[c] + offset, frames, outputs[c] + offset);
    const float* left = inputs[0] + offset;
    const float* right = inputs[1] + offset;
    // The input buffers may be the outputs: the audio is not touched, so reading them is the same.
    for (int i = 0; i < frames; ++i) {
        const float x = (left[i] + right[i] + 1e-8f) * 0.5f;
        double low = 0.0, high = 0.0;
        lowpass.process(x, low, high);
        if (--countdown > 0)
            continue;
        countdown = decimation;
        pushSample(static_cast<float>(low));
    }
}

void ChordDisplay::pushSample(float y) noexcept {
    // A non-finite sample counts as silence rather than poisoning both frames' analyses.
    if (!std::isfinite(y))
        y = 0.0f;
    for (size_t f = 0; f < 2; ++f) {
        int32_t& p = framePos[f];
        framePeak[f] = std::max(framePeak[f], std::fabs(y));
        frame[f][static_cast<size_t>(2 * p)] = y * window[static_cast<size_t>(p)];
        frame[f][static_cast<size_t>(2 * p + 1)] = 0.0f;
        if (++p < kFrameSize)
            continue;
        p = 0;
        if (framePeak[f] > kChordFramePeakFloor)
            analyseFrame(static_cast<int>(f));
        framePeak[f] = 0.0f;
    }
}

void ChordDisplay::analyseFrame(int which) noexcept {
    float* data = frame[static_cast<size_t>(which & 1)].data();
    complexFft(data, kFrameSize, false);
    for (int k = 0; k < kBins; ++k) {
        const float re = data[2 * k];
        const float im = data[2 * k + 1];
        data[k] = std::sqrt(re * re + im * im);
    }
    chromagram.addHarmonicSpectrum(data, getFirstBin(), kBins - 1, getBinHz());
    bool minor = false;
    const int root = chromagram.detectChord(&minor);
    chromagram.normalise();

    // Each class as one digit: its strength's square root × 9, rounded to nearest (ties to
    // even, as "%.0f" prints it), written without the formatted-print machinery.
    Line line;
    size_t used = 0;
    for (int i = 0; i < Chromagram::kClasses; ++i) {
        const float s = std::sqrt(chromagram.getValue(i));
        const float digit = s > 0.0f ? std::nearbyint(s * 9.0f) : 0.0f;
        line.text[used++] = static_cast<char>('0' + static_cast<int>(std::clamp(digit, 0.0f, 9.0f)));
    }
    line.text[used++] = ' ';
    for (const char* name = pitchClassName(root); *name != '\0'; ++name)
        line.text[used++] = *name;
    if (minor)
        line.text[used++] = 'm';
    line.text[used] = '\0';
    ++analyses;
    lines.push(line);
}

void ChordDisplay::idle() {
    xrDSP::idle();
    Line line;
    while (lines.pop(line)) {
        line.text.back() = '\0';
        // The line is data, never a format: a per-cent sign in it prints as itself.
        debugPrintf(0, "%s", line.text.data());
    }
}

} // namespace Vantor::Q6Z
