#pragma once
// Dvk::Filter::FilterResponseProvider: the 256 dB values a filter module's response display
// draws, from the module's impulse response.
//
// update(): 2048 samples of impulse response (DvkFilter::computeResponse) followed by 2048
// zeros; the first 2048 windowed by the falling half of a 4096-point Hann window
// (cos^2(pi k / 4096)); a forward 4096-point FFT; each bin's level 20 log10 |X| (exactly -150
// below 10^-7.5); then point i of 256 reads the level at bin position
// f(i / 255) x 4096 / rate, interpolated linearly between bins, f being the musical axis
// (note 128 x of the default tuning scale: about 8.18 Hz .. 13.3 kHz). The position is kept
// below bin 4095 so that the interpolation stays inside the table at any rate.
//
// Threading: created, computed and read on the main thread; reads its module without locks.
// It must not outlive its module (the display's duty).

#include <cstdint>
#include <functional>
#include <vector>

#include "framework/core/SampleProvider.h"

namespace Dvk::Filter {

class DvkFilter;

class FilterResponseProvider : public Halvern::SampleProvider {
public:
    static constexpr int32_t kNumPoints = 256;
    static constexpr int32_t kImpulseLength = 2048;
    static constexpr int32_t kFftSize = 4096;
    static constexpr float kSilentLevel = -150.0f;

    explicit FilterResponseProvider(DvkFilter& owner);
    ~FilterResponseProvider() override;

    uint64_t getLength() override { return kNumPoints; }
    // The dB value of a point (0 outside the 256).
    float getSample(uint64_t index) override;
    // Recomputes the 256 values from the module's current response.
    void update() override;

    const std::vector<float>& getValues() const noexcept { return values; }

    // The axis: the frequency of display position x (0..1).
    static float responseFrequencyOfPosition(float x) noexcept;
    // The bin position point `point` reads at `rate`, kept below 4095.
    static float binPosition(int32_t point, float rate, const std::function<float(float)>& frequencyOf);
    // The 256 dB values of an impulse response of up to 2048 samples at `rate`.
    static void computeLevels(const std::vector<float>& impulse, float rate, std::vector<float>& into);

private:
    DvkFilter* owner;
    std::vector<float> values;
};

} // namespace Dvk::Filter
