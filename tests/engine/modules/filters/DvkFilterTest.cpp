// The filter base and its response display: version counting, the provider's computation,
// the level floor, the frequency axis and the bin limit at low rates.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/modules/filters/ButterFilter.h"
#include "engine/modules/filters/DvkFilter.h"
#include "engine/modules/filters/FilterResponseProvider.h"
#include "tests/engine/modules/filters/FilterLayerFixture.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::Filter::FilterResponseProvider;

// A filter whose response is a given sequence (none: all zeros).
class SequenceFilter : public Dvk::Filter::DvkFilter {
public:
    SequenceFilter() : DvkFilter(nullptr, "seq") {}
    const Dvk::DvkPluginInfo& getPluginInfo() const override {
        static const Dvk::DvkPluginInfo info{"@TestSequenceFilter", "Test Filter", "Tests", 0x1E, 0, 0.1f};
        return info;
    }
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override { return nullptr; }
    bool isResponseParameter(int32_t index) const noexcept override { return index == 5; }
    void computeResponse(std::vector<float>& response) override {
        ++computed;
        for (size_t i = 0; i < sequence.size() && i < response.size(); ++i)
            response[i] = sequence[i];
    }
    std::vector<float> sequence;
    int computed = 0;
};

TEST(FilterResponse, LevelsOfSilenceAndOfAUnitImpulseAndTheAxis) {
    SequenceFilter silent;
    auto provider = silent.getWaveformProvider(3, 100, 7);
    EXPECT_EQ(silent.getNumWaveforms(), 1);
    EXPECT_EQ(silent.computed, 1);  // computed at creation: the version starts at 1
    EXPECT_EQ(provider->getLength(), 256u);
    for (uint64_t i = 0; i < 256; ++i)
        ASSERT_EQ(provider->getSample(i), -150.0f) << i;

    SequenceFilter unit;
    unit.sequence = {1.0f};
    provider = unit.getWaveformProvider(0, 0, 0);
    for (uint64_t i = 0; i < 256; ++i)
        ASSERT_NEAR(provider->getSample(i), 0.0f, 1e-4f) << i;

    const std::function<float(float)> axis = &FilterResponseProvider::responseFrequencyOfPosition;
    EXPECT_NEAR(FilterResponseProvider::binPosition(255, 44100.0f, axis), 1234.35f, 0.02f);
    EXPECT_NEAR(axis(0.0f), 8.1758f, 0.001f);
    // At low rates the position stays inside the 4096 levels (ASan checks the reads).
    EXPECT_EQ(FilterResponseProvider::binPosition(255, 8000.0f, axis), 4095.0f);
    std::vector<float> levels;
    FilterResponseProvider::computeLevels({1.0f}, 8000.0f, levels);
    EXPECT_NEAR(levels[255], 0.0f, 1e-4f);
}

TEST(FilterResponse, OnlyResponseParametersRaiseTheVersion) {
    FilterLayerFixture host("@TRF");
    Dvk::Filter::DvkFilter& filter = *host.filter;
    auto* engine = static_cast<Dvk::Filter::DvkButterFilter::Engine*>(&filter);
    EXPECT_EQ(filter.waveformVersion, 1);
    auto provider = filter.getWaveformProvider(0, 0, 0);
    const float before = provider->getSample(200);
    EXPECT_LT(before, -3.0f);  // a curve at once: the default low-pass falls at high frequencies
    EXPECT_FALSE(provider->setVersion(filter.waveformVersion));

    filter.setParameter(Dvk::DvkEffect::kDryWetParameter, 0.3f);
    filter.setParameter(0, 0.0f);
    filter.setParameter(0, 1.0f);
    engine->getButterSettings().cutoffOffset = 40.0f;  // a setting: the curve waits
    EXPECT_EQ(filter.waveformVersion, 1);
    EXPECT_FALSE(provider->setVersion(filter.waveformVersion));
    EXPECT_EQ(provider->getSample(200), before);

    for (int32_t index : {5, 6, 7})
        filter.setParameter(index, filter.getParameter(index));
    EXPECT_EQ(filter.waveformVersion, 4);
    EXPECT_TRUE(provider->setVersion(filter.waveformVersion));
    EXPECT_GT(provider->getSample(200), before + 10.0f);  // the offset raised the cutoff
    EXPECT_EQ(filter.getWaveformName(0), filter.getPresetName());
}

} // namespace
} // namespace zorv::test
