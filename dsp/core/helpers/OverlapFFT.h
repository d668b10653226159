#pragma once
// Vantor::Q6Z::OverlapFFT: short-time spectral processing frame. Cuts a mono input into K (1..4)
// overlapping frames of N samples (a power of two), windows each, transforms every full frame with
// complexFft, hands the spectrum to the subclass's processSpectrum, transforms it back (with the
// optional phase step), windows again and overlap-adds into a stereo output. The output is the
// input delayed by N samples; with an unchanged spectrum the overlap-add gain is 3 for K = 4 and
// about 2.25 for K = 3 (the subclass accounts for it).
//
// Threading: setup runs while the owner is not processing (it allocates when N changes); process
// runs on the audio thread and allocates nothing.

#include <array>
#include <memory>

namespace Vantor::Q6Z {

class OverlapFFT {
public:
    OverlapFFT() noexcept = default;
    virtual ~OverlapFFT();
    OverlapFFT(const OverlapFFT&) = delete;
    OverlapFFT& operator=(const OverlapFFT&) = delete;

    // Reallocates when N changes; always stores K, clears the frames and restarts their positions at
    // 0, N/K, 2N/K and 3N/K.
    void setup(int N, int K);
    // Reads inputs[0] and writes outputs[0] and outputs[1] from index offset on; with K < 1 both
    // outputs are zero.
    void process(float** inputs, float** outputs, int frames, int offset) noexcept;
    // One forward-transformed frame (N interleaved complex values), in place.
    virtual void processSpectrum(float* buffer, int N) noexcept = 0;

    // The phase step of the inverse transform (offsets are not owned; null switches it off).
    void setPhaseOffsets(const float* offsets) noexcept { phaseOffsets = offsets; }
    void setPhaseScale(float scale) noexcept { phaseScale = scale; }
    void setPhaseStartIndex(int index) noexcept { phaseStartIndex = index; }

    int frameSize() const noexcept { return frameSizeN; }
    int overlap() const noexcept { return overlapK; }

protected:
    // Subclasses may change the number of active frames from processSpectrum.
    void setOverlap(int K) noexcept { overlapK = K; }

private:
    float phaseScale = 0.0f;
    int phaseStartIndex = 0;
    int frameSizeN = 0;
    int overlapK = 0;
    std::unique_ptr<float[]> window;
    std::array<std::unique_ptr<float[]>, 4> frames;
    std::array<int, 4> positions{};
    const float* phaseOffsets = nullptr;
};

} // namespace Vantor::Q6Z
