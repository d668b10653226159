// Every filter module and the settings that choose other render paths, at 44.1, 48 and 96 kHz
// in blocks of 64 and 512, with Cutoff, Rez and Mode automated every block and loud input:
// finite output without denormals, no allocation while rendering, and a stable state round trip.
#include <gtest/gtest.h>

#include <picojson.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "framework/core/MidiEventsSource.h"
#include "tests/engine/modules/filters/FilterLayerFixture.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

struct Variant {
    const char* typeId;
    const char* settings;  // JSON for "pluginSettings", empty for the defaults
};

const Variant kVariants[] = {
    {"@TRF0", ""},
    {"@TRF", R"({"approximateCutoff":true,"monoInput":true})"},
    {"@RCSMPL", R"({"cutoffSmoothingTimeMs":30})"},
    {"@RCSMPL", R"({"monoInput":true})"},
    {"@OTAF", ""},
    {"@OTAF", R"({"oversample":0,"cutoffApproximation":false,"cutoffOffset":30})"},
    {"@OTAF", R"({"oversample":2,"monoInput":true,"cutoffSmoothingTimeMs":0})"},
};

class FilterRenderMatrix : public ::testing::TestWithParam<Variant> {};

TEST_P(FilterRenderMatrix, AutomatedRenderIsFiniteAndAllocationFree) {
    const Variant& variant = GetParam();
    for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
        for (int32_t block : {64, 512}) {
            SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(block));
            // A new instrument for each rate and block size, prepared for blocks of up to 512 even
            // when it renders 64 at a time.
            FilterLayerFixture host(variant.typeId, rate, 512);
            ASSERT_NE(host.filter, nullptr);
            Dvk::Filter::DvkFilter& filter = *host.filter;
            if (variant.settings[0] != '\0') {
                picojson::value state;
                filter.getState(state);
                picojson::value settings;
                ASSERT_TRUE(picojson::parse(settings, variant.settings).empty());
                // Puts the settings into a state taken from the module itself, so the rest of that
                // state stays as the module wrote it. The rebuild afterwards is needed because
                // settings can select another voice class.
                state.get<picojson::object>()["pluginSettings"] = settings;
                ASSERT_TRUE(filter.setState(state));
                filter.rebuildVoices(false, true);
            }
            // Round trip of the whole state.
            picojson::value saved;
            filter.getState(saved);
            ASSERT_TRUE(filter.setState(saved));
            picojson::value again;
            filter.getState(again);
            EXPECT_EQ(again.serialize(), saved.serialize());

            // The longest run is 120 x 512 = 61440 samples, so a signal of 65536 does not run out.
            // Both peaks exceed full scale, and the two channels differ.
            host.source->left = sine(220.0, rate, 1 << 16, 1.5);
            host.source->right = sine(3000.0, rate, 1 << 16, 1.2);
            std::vector<float> left(512), right(512);
            float* outputs[2] = {left.data(), right.data()};
            std::mt19937 random(5);
            std::uniform_real_distribution<float> unit(0.0f, 1.0f);
            size_t allocations = 0;
            for (int32_t n = 0; n < 120; ++n) {
                filter.setParameter(5, unit(random));
                filter.setParameter(6, unit(random));
                // The modules differ in their number of parameters, so Mode is addressed as the
                // last one.
                filter.setParameter(filter.getNumParameters() - 1, unit(random));
                VstMidiEvent on = LayerAudioFixture::midi(0x90, 60, 100);
                VstEvent* events[1] = {reinterpret_cast<VstEvent*>(&on)};
                // The note starts at blocks 0, 40 and 80 without a note-off in between, so
                // restarts of a held note are covered too.
                Halvern::MidiEventsSource source(events, n % 40 == 0 ? 1 : 0);
                {
                    // The counter lives just for the process call, which keeps the test's own work
                    // out of the count. Blocks 0 to 2 are exempt, but the restarts at 40 and 80
                    // are counted.
                    ScopedAllocationCounter counter;
                    host.audio.instrument().process(&source, nullptr, outputs, block);
                    if (n > 2)
                        allocations += counter.count();
                }
                for (int32_t i = 0; i < block; ++i) {
                    for (float x : {left[static_cast<size_t>(i)], right[static_cast<size_t>(i)]}) {
                        // Zero passes; a subnormal, a nonzero float below about 1.18e-38, does
                        // not, since such values can slow processing down badly.
                        const int c = std::fpclassify(x);
                        ASSERT_TRUE(c != FP_NAN && c != FP_INFINITE && c != FP_SUBNORMAL) << n << " " << i << " " << x;
                    }
                }
            }
            EXPECT_EQ(allocations, 0u);
        }
    }
}

// Test names may hold letters, digits and underscores, so the leading @ is cut off. The index
// keeps variants of one module apart: the fifth entry becomes OTAF_4.
INSTANTIATE_TEST_SUITE_P(Filters, FilterRenderMatrix, ::testing::ValuesIn(kVariants), [](const auto& info) {
    std::string name = std::string(info.param.typeId).substr(1) + "_" + std::to_string(info.index);
    return name;
});

} // namespace
} // namespace zorv::test
