/*
 * Cuts the input stream into overlapping windowed frames, moves their spectral content and adds
 * the rebuilt frames back into a stream. Each step of process trades one input sample for one
 * finished output sample and runs processFrame whenever a hop of stepSize new samples is in. The
 * phase arrays, the accumulator and both FIFOs carry over from frame to frame, so one instance
 * serves one continuous signal, and reset separates two signals. Analysis and synthesis share one
 * FFT workspace.
 */
#include "engine/modules/sampledata/PhaseVocoderPitchShifter.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace Dvk {

namespace {

constexpr double kPhaseVocoderPitchShifterPi = 3.14159265358979323846;

} // namespace

// A power of two has no bit in common with its predecessor (1024 & 1023 is 0); the radix-2 fft
// relies on this. Keeping osamp at or below n keeps stepSize at 1 or more. With n 1024 and osamp 4
// the step is 256 and the latency 768.
bool PhaseVocoderPitchShifter::setup(long n, long osamp) noexcept {
    const bool powerOfTwo = n >= 2 && n <= kMaxFrameSize && (n & (n - 1)) == 0;
    if (!powerOfTwo || osamp < 1 || osamp > n)
        return false;
    frameSize = n;
    oversampling = osamp;
    stepSize = n / osamp;
    latency = n - stepSize;
    reset();
    return true;
}

void PhaseVocoderPitchShifter::reset() noexcept {
    rover = 0;
    std::memset(inFifo, 0, sizeof(inFifo));
    std::memset(outFifo, 0, sizeof(outFifo));
    std::memset(fftWorkspace, 0, sizeof(fftWorkspace));
    std::memset(lastPhase, 0, sizeof(lastPhase));
    std::memset(sumPhase, 0, sizeof(sumPhase));
    std::memset(outputAccumulator, 0, sizeof(outputAccumulator));
    std::memset(analysisFrequency, 0, sizeof(analysisFrequency));
    std::memset(analysisMagnitude, 0, sizeof(analysisMagnitude));
    std::memset(synthesisFrequency, 0, sizeof(synthesisFrequency));
    std::memset(synthesisMagnitude, 0, sizeof(synthesisMagnitude));
}

void PhaseVocoderPitchShifter::process(long count, const float* input, float* output, float pitchFactor) noexcept {
    if (count < 1 || input == nullptr || output == nullptr)
        return;
    if (frameSize == 0) {
        std::memset(output, 0, sizeof(float) * static_cast<size_t>(count));
        return;
    }
    // After a reset, filling starts behind latency zeros of history, so the first frame is
    // complete after stepSize samples rather than a whole N.
    if (rover == 0)
        rover = latency;
    for (long i = 0; i < count; ++i) {
        // Read before write: input and output may be the same sample.
        const float in = input[i];
        output[i] = outFifo[rover - latency];
        inFifo[rover] = in;
        ++rover;
        if (rover >= frameSize) {
            // Slots below latency hold the overlap that processFrame shifts down, so new input
            // only refills the last stepSize slots. The pitch factor takes effect here, once per
            // frame.
            rover = latency;
            processFrame(pitchFactor);
        }
    }
}

void PhaseVocoderPitchShifter::processFrame(float pitchFactor) noexcept {
    const long n = frameSize;
    const long half = n / 2;
    const double freqPerBin = static_cast<double>(sampleRate) / static_cast<double>(n);
    // The phase that bin 1's centre frequency gains in one step; bin k gains k times as much. With
    // N 1024 and step 256 it is pi / 2.
    const double expected = 2.0 * kPhaseVocoderPitchShifterPi * static_cast<double>(stepSize) / static_cast<double>(n);

    // Analysis.
    for (long k = 0; k < n; ++k) {
        const double window =
            0.5 - 0.5 * std::cos(2.0 * kPhaseVocoderPitchShifterPi * static_cast<double>(k) / static_cast<double>(n));
        fftWorkspace[2 * k] = static_cast<float>(window * inFifo[k]);
        fftWorkspace[2 * k + 1] = 0.0f;
    }
    fft(fftWorkspace, -1);
    for (long k = 0; k <= half; ++k) {
        const double re = fftWorkspace[2 * k];
        const double im = fftWorkspace[2 * k + 1];
        const double magnitude = 2.0 * std::sqrt(re * re + im * im);
        const double phase = std::atan2(im, re);
        double d = phase - lastPhase[k];
        lastPhase[k] = phase;
        d -= static_cast<double>(k) * expected;
        // Wraps the deviation to -pi .. pi by removing an even number of pi. For d = 3.5 pi, q is
        // 3, becomes 4, and -0.5 pi remains; negative values mirror this.
        long q = static_cast<long>(d / kPhaseVocoderPitchShifterPi);
        if (q >= 0)
            q += q & 1;
        else
            q -= q & 1;
        d -= kPhaseVocoderPitchShifterPi * static_cast<double>(q);
        // From radians per step to a fraction of a bin: at oversampling 4, a deviation of pi / 2
        // is one whole bin.
        d = static_cast<double>(oversampling) * d / (2.0 * kPhaseVocoderPitchShifterPi);
        analysisFrequency[k] = static_cast<float>(static_cast<double>(k) * freqPerBin + d * freqPerBin);
        analysisMagnitude[k] = static_cast<float>(magnitude);
    }

    // Shift: a factor that is negative or not finite moves no bin.
    std::memset(synthesisMagnitude, 0, sizeof(float) * static_cast<size_t>(n));
    std::memset(synthesisFrequency, 0, sizeof(float) * static_cast<size_t>(n));
    if (std::isfinite(pitchFactor) && pitchFactor >= 0.0f) {
        for (long k = 0; k <= half; ++k) {
            // The target bin is the integer part of k x factor; a bin is dropped only when that
            // index lies beyond N / 2 (k x factor may exceed N / 2 by less than one bin and still
            // land on the top bin). The index grows with k, so the first one beyond ends the walk.
            // (Compared before the conversion: a huge factor gives no integer.)
            const float target = static_cast<float>(k) * pitchFactor;
            if (!(target < static_cast<float>(half + 1)))
                break;
            const auto j = static_cast<long>(target);
            // Several bins may land on one target: at factor 0.5 bins 2 and 3 both reach bin 1,
            // where the magnitudes add up and the frequency of bin 3, the later one, stays.
            synthesisMagnitude[j] += analysisMagnitude[k];
            synthesisFrequency[j] = analysisFrequency[k] * pitchFactor;
        }
    }

    // Synthesis.
    for (long k = 0; k <= half; ++k) {
        const double magnitude = synthesisMagnitude[k];
        // Runs the analysis backwards, from frequency to bin offset to phase advance. The sample
        // rate enters both ways and cancels out.
        double d = (static_cast<double>(synthesisFrequency[k]) - static_cast<double>(k) * freqPerBin) / freqPerBin;
        d = 2.0 * kPhaseVocoderPitchShifterPi * d / static_cast<double>(oversampling) +
            static_cast<double>(k) * expected;
        // Accumulating the advance, rather than reusing the measured phase, keeps a shifted
        // partial continuous from one frame to the next.
        sumPhase[k] += d;
        fftWorkspace[2 * k] = static_cast<float>(magnitude * std::cos(sumPhase[k]));
        fftWorkspace[2 * k + 1] = static_cast<float>(magnitude * std::sin(sumPhase[k]));
    }
    // The upper half still holds the forward spectrum. Cleared, it leaves a one-sided spectrum, of
    // whose inverse only the real part is used below.
    for (long k = n + 2; k < 2 * n; ++k)
        fftWorkspace[k] = 0.0f;
    fft(fftWorkspace, 1);

    // Overlap-add.
    const double scale = static_cast<double>(half * oversampling);
    for (long k = 0; k < n; ++k) {
        const double window =
            0.5 - 0.5 * std::cos(2.0 * kPhaseVocoderPitchShifterPi * static_cast<double>(k) / static_cast<double>(n));
        outputAccumulator[k] += static_cast<float>(2.0 * window * fftWorkspace[2 * k] / scale);
    }
    // The first stepSize values receive nothing from later frames, so they are final and must be
    // copied out before the shift overwrites them.
    std::memcpy(outFifo, outputAccumulator, sizeof(float) * static_cast<size_t>(stepSize));
    // Moving n values reads stepSize entries past the frame. Those stay 0, since frames add only
    // to the first n, so the tail starts the next frame empty.
    std::memmove(outputAccumulator, outputAccumulator + stepSize, sizeof(float) * static_cast<size_t>(n));
    std::memmove(inFifo, inFifo + stepSize, sizeof(float) * static_cast<size_t>(latency));
}

void PhaseVocoderPitchShifter::fft(float* data, long sign) noexcept {
    const long n = frameSize;
    // Bit-reversal permutation of the complex values.
    for (long i = 2; i < 2 * n - 2; i += 2) {
        // Mirrors the bits of the complex index, with i and j counting floats. For N 8, i = 2
        // (value 1) gives j = 8 (value 4).
        long j = 0;
        for (long bit = 2; bit < 2 * n; bit <<= 1) {
            if ((i & bit) != 0)
                ++j;
            j <<= 1;
        }
        // Swapping only when i is the smaller handles each pair once; a second swap would undo the
        // first.
        if (i < j) {
            std::swap(data[i], data[j]);
            std::swap(data[i + 1], data[j + 1]);
        }
    }
    const long stages = std::lround(std::log2(static_cast<double>(n)));
    long le = 2;
    for (long s = 0; s < stages; ++s) {
        le <<= 1;
        const long le2 = le >> 1;
        float ur = 1.0f;
        float ui = 0.0f;
        // Each stage merges transforms of le2 / 2 complex values into ones twice as long; sign
        // sets the direction in which the twiddle turns.
        const double arg = kPhaseVocoderPitchShifterPi / static_cast<double>(le2 >> 1);
        const auto wr = static_cast<float>(std::cos(arg));
        const auto wi = static_cast<float>(static_cast<double>(sign) * std::sin(arg));
        for (long j = 0; j < le2; j += 2) {
            for (long i = j; i < 2 * n; i += le) {
                float* p1 = data + i;
                float* p2 = data + i + le2;
                const float tr = p2[0] * ur - p2[1] * ui;
                const float ti = p2[0] * ui + p2[1] * ur;
                p2[0] = p1[0] - tr;
                p2[1] = p1[1] - ti;
                p1[0] += tr;
                p1[1] += ti;
            }
            // The next twiddle comes from a rotation instead of new trigonometry; ui still needs
            // the old ur, hence the temporary.
            const float next = ur * wr - ui * wi;
            ui = ur * wi + ui * wr;
            ur = next;
        }
    }
}

} // namespace Dvk
