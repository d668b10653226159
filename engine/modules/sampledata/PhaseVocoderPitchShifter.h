#pragma once
// Dvk::PhaseVocoderPitchShifter: shifts the pitch of a signal by a factor while keeping its
// duration, with a short-time Fourier transform phase vocoder: Hann-windowed frames of N
// samples started every N / oversampling samples, the true frequency of each bin estimated
// from its phase advance, bins moved to k x factor (those beyond N / 2 dropped) with their
// frequencies scaled, the phases accumulated, and the frames overlap-added. The FIFO latency
// is N - N / oversampling samples (the first N / oversampling output samples are 0, the rest
// of it holds only the windows' faint leakage); a sample leaves the output one frame (N
// samples) after it entered. The overlap-add scaling 2 / (N / 2 x oversampling) of the
// Hann-windowed frames sums to a gain of 1.5: at factor 1 the output is 1.5 x the input
// delayed by N (kept as the algorithm defines it).
//
// `setup` accepts N a power of two from 2 to 4096 and an oversampling factor from 1 to N and
// refuses anything else (false; the previous set-up stays). Before a set-up is accepted
// `process` writes zeros. A factor that is negative or not finite moves no bin (silence after
// the latency). Every buffer is a fixed array inside the object: `process` allocates nothing,
// and input and output may be the same buffer. The FFT is the shifter's own (radix 2, in place,
// not scaled).
//
// Threading: one thread at a time; `process` is real-time safe.

#include <cstdint>

namespace Dvk {

class PhaseVocoderPitchShifter {
public:
    static constexpr long kMaxFrameSize = 4096;

    PhaseVocoderPitchShifter() = default;

    void setSampleRate(float rate) noexcept { sampleRate = rate; }
    // Stores N and the oversampling and clears all state; false (nothing changed) when refused.
    bool setup(long frameSize, long oversampling) noexcept;
    // Clears the FIFOs, phases and accumulator.
    void reset() noexcept;
    // Shifts `count` samples; input and output may be the same buffer. Nothing for count < 1.
    void process(long count, const float* input, float* output, float pitchFactor) noexcept;

    long getFrameSize() const noexcept { return frameSize; }
    long getLatency() const noexcept { return latency; }

private:
    void processFrame(float pitchFactor) noexcept;
    // In place on frameSize interleaved complex values; sign -1 forward, +1 inverse.
    void fft(float* data, long sign) noexcept;

    float sampleRate = 44100.0f;
    long frameSize = 0;
    long oversampling = 0;
    long stepSize = 0;
    long latency = 0;
    float inFifo[kMaxFrameSize] = {};
    float outFifo[kMaxFrameSize] = {};
    float fftWorkspace[2 * kMaxFrameSize] = {};
    double lastPhase[kMaxFrameSize / 2 + 1] = {};
    double sumPhase[kMaxFrameSize / 2 + 1] = {};
    float outputAccumulator[2 * kMaxFrameSize] = {};
    float analysisFrequency[kMaxFrameSize] = {};
    float analysisMagnitude[kMaxFrameSize] = {};
    float synthesisFrequency[kMaxFrameSize] = {};
    float synthesisMagnitude[kMaxFrameSize] = {};
    long rover = 0;
};

} // namespace Dvk
