/*
 * Runs a sample stream through up to four staggered, windowed FFT frames and adds up their
 * outputs. Each buffer serves both directions: a slot gives up its sample of the last inverse
 * transform just as new input takes its place, hence the delay of N samples. When a frame's
 * position reaches N, the frame is transformed, passed to processSpectrum and transformed back in
 * place. Until setup has given a frame size and overlap of at least 1, process writes silence.
 */
#include "dsp/core/helpers/OverlapFFT.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/helpers/ComplexFft.h"

namespace Vantor::Q6Z {

OverlapFFT::~OverlapFFT() = default;

void OverlapFFT::setup(int N, int K) {
    const size_t n = static_cast<size_t>(std::max(N, 0));
    if (N != frameSizeN) {
        frameSizeN = N;
        window = std::make_unique<float[]>(n);
        for (auto& frame : frames)
            frame = std::make_unique<float[]>(2 * n);
        // The window is applied on the way in and again on the way out. The mean of (1 - cos)² is
        // 1.5 and the scale squared is 0.5 / N, so four frames sum to 4 × 1.5 × 0.5 / N = 3 / N.
        const double scale = static_cast<double>(0.7071f) / std::sqrt(static_cast<double>(N));
        for (size_t i = 0; i < n; ++i)
            window[i] = static_cast<float>((1.0 - std::cos(6.283185307179586 * static_cast<double>(i) /
                                                           static_cast<double>(N))) * scale);
    }
    overlapK = K;
    for (size_t j = 0; j < frames.size(); ++j) {
        std::fill(frames[j].get(), frames[j].get() + 2 * n, 0.0f);
        // With N = 1024 and K = 4 the frames start at 0, 256, 512 and 768, so they fill at
        // different samples.
        positions[j] = K > 0 ? static_cast<int>(j) * N / K : 0;
    }
}

void OverlapFFT::process(float** inputs, float** outputs, int count, int offset) noexcept {
    if (count < 1)
        return;
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    // No active frame, or a frame never set up (no window or buffers yet): silence.
    if (overlapK < 1 || frameSizeN < 1) {
        std::fill(outL, outL + count, 0.0f);
        std::fill(outR, outR + count, 0.0f);
        return;
    }
    const float* in = inputs[0] + offset;
    const int N = frameSizeN;
    for (int i = 0; i < count; ++i) {
        const float x = in[i];
        float sum = 0.0f;
        // K is read on every pass: processSpectrum may change it.
        for (int j = 0; j < overlapK && j < 4; ++j) {
            float* b = frames[static_cast<size_t>(j)].get();
            const int k = positions[static_cast<size_t>(j)];
            const float old = b[2 * k];
            const float w = window[static_cast<size_t>(k)];
            b[2 * k] = w * x;
            // Clears the imaginary part left by the inverse transform, as the next forward
            // transform expects real input.
            b[2 * k + 1] = 0.0f;
            int next = k + 1;
            if (next == N) {
                complexFft(b, N, false);
                processSpectrum(b, N);
                complexFft(b, N, true, phaseOffsets, phaseStartIndex, phaseScale);
                next = 0;
            }
            positions[static_cast<size_t>(j)] = next;
            sum += old * w;
        }
        outL[i] = sum;
        outR[i] = sum;
    }
}

} // namespace Vantor::Q6Z
