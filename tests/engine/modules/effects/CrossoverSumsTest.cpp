// The band sums of the crossover effects, measured as the spectrum of an impulse through
// band chains that pass their band ("Dry/Wet" 1, no solo): flat for 3 bands (at the defaults
// and with moved crossovers); 6 dB down at the crossover for 2 bands; a dip of about 12 dB
// between the crossovers of the 4-band tree, whose halves are not compensated (by design).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "dsp/core/kernels/Fft.h"
#include "engine/modules/effects/Crossover2BandsVoice.h"
#include "engine/modules/effects/Crossover3BandsVoice.h"
#include "engine/modules/effects/Crossover4BandsVoice.h"
#include "tests/engine/modules/effects/EffectVoiceRig.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

constexpr float kRate = 44100.0f;
constexpr uint32_t kLength = 32768;

// The left impulse response of a crossover at 44.1 kHz with the parameter values given.
template <class Module>
std::vector<float> impulseResponse(const std::vector<std::pair<int32_t, float>>& values) {
    EffectVoiceRig<Module> rig;
    rig.instrument.instance->sampleRate = kRate;
    for (const auto& [index, value] : values)
        rig.module->setParameter(index, value);
    auto* voice = rig.startVoice();
    EXPECT_NE(voice, nullptr);
    if (voice == nullptr)
        return {};
    std::vector<float> impulse(kLength, 0.0f);
    impulse[0] = 1.0f;
    return rig.render(*voice, impulse, impulse).first;
}

// |H| in dB at every FFT bin from 20 Hz to 20 kHz.
std::vector<std::pair<double, double>> spectrumDb(const std::vector<float>& response) {
    std::vector<float> re(kLength), im(kLength);
    Halvern::Dsp::Fft::transform(Halvern::Dsp::Fft::forSize(kLength), response.data(), nullptr, re.data(), im.data(), false);
    std::vector<std::pair<double, double>> bins;
    for (uint32_t k = 1; k < kLength / 2; ++k) {
        const double hz = k * static_cast<double>(kRate) / kLength;
        if (hz >= 20.0 && hz <= 20000.0)
            bins.emplace_back(hz, 10.0 * std::log10(static_cast<double>(re[k]) * re[k] + static_cast<double>(im[k]) * im[k]));
    }
    return bins;
}

// |H| in dB at one frequency (a single DFT term, for frequencies between bins).
double magnitudeDb(const std::vector<float>& response, double hz) {
    std::complex<double> sum = 0.0;
    const double w = -2.0 * 3.141592653589793 * hz / kRate;
    for (size_t n = 0; n < response.size(); ++n)
        sum += static_cast<double>(response[n]) * std::polar(1.0, w * static_cast<double>(n));
    return 20.0 * std::log10(std::abs(sum));
}

TEST(CrossoverSums, ThreeBandsSumFlat) {
    using X = Dvk::Crossover3BandsEffect;
    using Values = std::vector<std::pair<int32_t, float>>;
    for (const Values& values : {Values{}, Values{{X::kLow, 0.6f}, {X::kHi, 0.3f}}, Values{{X::kLow, 1.0f}}}) {
        const std::vector<float> response = impulseResponse<X>(values);
        double worst = 0.0;
        for (const auto& [hz, db] : spectrumDb(response))
            worst = std::max(worst, std::fabs(db));
        EXPECT_LT(worst, 0.01) << values.size();
    }
}

TEST(CrossoverSums, TwoBandsSumIs6DbDownAtTheCrossover) {
    const auto response = impulseResponse<Dvk::Crossover2BandsEffect>({});
    EXPECT_NEAR(magnitudeDb(response, 3550.0), -6.02, 0.02);
    EXPECT_NEAR(magnitudeDb(response, 30.0), 0.0, 0.01);
    EXPECT_NEAR(magnitudeDb(response, 21000.0), 0.0, 0.01);
    // Moved to 100 Hz (value 0), exact warp.
    const auto low = impulseResponse<Dvk::Crossover2BandsEffect>({{Dvk::Crossover2BandsEffect::kFrequency, 0.0f}});
    EXPECT_NEAR(magnitudeDb(low, 100.0), -6.02, 0.02);
}

TEST(CrossoverSums, FourBandTreeDipsBetweenItsCrossovers) {
    const auto bins = spectrumDb(impulseResponse<Dvk::Crossover4BandsEffect>({}));
    const auto lowest = *std::min_element(bins.begin(), bins.end(),
                                          [](const auto& a, const auto& b) { return a.second < b.second; });
    EXPECT_NEAR(lowest.second, -11.69, 0.05) << lowest.first << " Hz";
    EXPECT_GT(lowest.first, 260.0);
    EXPECT_LT(lowest.first, 6000.0);
}

} // namespace
} // namespace zorv::test
