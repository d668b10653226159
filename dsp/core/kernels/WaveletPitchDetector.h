#pragma once
// Halvern::Dsp::WaveletPitchDetector: finds the fundamental frequency of a stretch of mono
// samples with the fast-lifting-wavelet method of Larson and Maddox ("Real-time time-domain
// pitch tracking using wavelets", 2005), written from the published description.
//
// The method: remove the mean; at each level keep the first maximum after every rising zero
// crossing that lies above 0.75 x the peak level (and the first minimum after every falling one
// below 0.75 x the trough), at least `delta` = rate / (2^level x 3000 Hz) samples apart; take
// the distances from each extreme to the next three; the mode of those distances (counted with
// a window of +-delta) and the mean of the distances inside that window are this level's
// period. When a level's period is half the previous level's (within 2 x delta) the signal is
// periodic and the previous level's period is the answer; otherwise the signal is halved by
// the Haar approximation (pairwise means) and the next level tried, up to six levels.
//
// Our additions (documented choices):
// - A confirmation: the period found must make the signal repeat (normalised squared
//   difference between the window and itself one period later below 0.2), so noise, whose
//   extremes can match across levels by chance, gives no pitch.
// - Silence, a constant signal, fewer than 64 samples and non-finite values give no pitch.
// - At most `maxFrames` samples are examined (the first ones); the buffers are allocated once,
//   in the constructor, for that size. 65,536 frames hold 40 periods of 30 Hz at 48 kHz and
//   give periods accurate to a small fraction of a cent.
// The method is known to fail above about 1.4 kHz at 44.1-48 kHz (the period nears `delta`):
// there it may answer no pitch or a wrong octave.
//
// Threading: one detector per thread; detect allocates nothing and keeps no global state.

#include <cstdint>
#include <optional>
#include <vector>

namespace Halvern::Dsp {

class WaveletPitchDetector {
public:
    static constexpr int32_t kDefaultMaxFrames = 65536;
    static constexpr int32_t kMinFrames = 64;
    static constexpr int32_t kLevels = 6;
    static constexpr double kMaxFrequency = 3000.0;
    static constexpr int32_t kDifferenceLevels = 3;
    static constexpr double kThresholdRatio = 0.75;
    static constexpr double kMaxDifference = 0.2;

    explicit WaveletPitchDetector(int32_t maxFrames = kDefaultMaxFrames);

    // The fundamental in Hz of samples[0 .. min(count, maxFrames)) at `sampleRate`, or none.
    std::optional<double> detect(const double* samples, int64_t count, double sampleRate);

    int32_t getMaxFrames() const noexcept { return maxFrames; }

private:
    // The period (in samples of `work` at its current length) of one level, or <= 0.
    double levelPeriod(int32_t length, double delta, double maxThreshold, double minThreshold);
    bool confirms(const double* samples, int32_t count, double period) const noexcept;

    int32_t maxFrames;
    std::vector<double> work;
    std::vector<int32_t> maxima;
    std::vector<int32_t> minima;
    std::vector<int32_t> distances;
};

} // namespace Halvern::Dsp
