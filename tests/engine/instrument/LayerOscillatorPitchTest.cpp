// The product's oscillators inside a real layer of a real instrument: a held A4 sounds at
// 440 Hz, measured from the instrument's rendered output. This covers the whole path a note
// takes: the layer voice starts the oscillator voices, computes their initial modulation, calls
// their initial-modulation hook and gives them their key-tracked pitch before they render.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/modules/oscillators/QuillavenOsc.h"
#include "engine/modules/oscillators/TolvKOsc.h"
#include "engine/modules/oscillators/WavetableOsc.h"
#include "engine/modules/oscillators/WavetableOscVoice.h"
#include "tests/engine/instrument/LayerAudioFixture.h"
#include "tests/engine/modules/oscillators/SingleCycleTestFixture.h"
#include "tests/support/PitchMeter.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using F = LayerAudioFixture;
using Dvk::Osc::WavetableOsc;
using Dvk::Osc::WavetableSet;
using Dvk::Osc::WavetableSetOptions;

constexpr double kRate = 48000.0;

// A set of `rows` rows of one sine cycle each (row r at 0.8 / (r + 1)), `length` samples a row.
WavetableSet::Ptr sineRows(int64_t rows, int64_t length = 2048) {
    std::vector<float> samples;
    for (int64_t r = 0; r < rows; ++r)
        for (int64_t i = 0; i < length; ++i)
            samples.push_back(static_cast<float>(0.8 / double(r + 1) *
                                                 std::sin(6.283185307179586 * double(i) / double(length))));
    WavetableSetOptions options;
    options.numWavetables = rows;
    options.wavetableLength = length;
    options.tablesPerOctaveIndex = 0;
    return WavetableSet::build(samples.data(), samples.size(), options);
}

// Holds A4 for half a second and measures the steady part (after the oscillators' glides).
double measuredCentsOfA4(F& a) {
    a.render(24000, {F::midi(0x90, 69, 100)});
    const PitchMeter::Result result = PitchMeter(kRate).measure(a.left.data() + 6000, 18000);
    EXPECT_TRUE(result.valid);
    return PitchMeter::cents(result.hz, 440.0);
}

TEST(LayerOscillatorPitch, AdditiveOscillatorPlaysA4At440Hz) {
    F a;
    Dvk::DvkLayer* layer = a.instrument().addLayer("L");
    Dvk::DvkOsc* osc = layer->addOscillator("@SCycle", "SC");
    ASSERT_NE(osc, nullptr);
    ASSERT_EQ(osc->getTypeId(), "@SCycle");
    ASSERT_TRUE(osc->setProgramState(spectrumState({{1, 1.0f}, {3, 0.3f}}), true));
    a.instrument().makePrimary(true);
    EXPECT_NEAR(measuredCentsOfA4(a), 0.0, 0.5);
}

// Every oversampling factor. The note starts with "Index" at its top row (127 of the settings'
// 128; the 3-row set plays its last) and sounds on that row from its start, not fading in from
// row 0.
TEST(LayerOscillatorPitch, WavetableOscillatorPlaysA4At440HzAtEveryOversampling) {
    struct Case {
        int64_t amount;
        int32_t factor;
    };
    for (const Case c : {Case{0, 1}, Case{1, 2}, Case{2, 4}}) {
        SCOPED_TRACE(testing::Message() << "x" << c.factor);
        F a;
        Dvk::DvkLayer* layer = a.instrument().addLayer("L");
        auto* osc = dynamic_cast<WavetableOsc*>(layer->addOscillator("@WTOSC", "WT"));
        ASSERT_NE(osc, nullptr);
        osc->getLoader().setWavetableSet(sineRows(3));
        osc->getWavetableSettings().oversampleAmount = c.amount;
        osc->setParameter(WavetableOsc::kIndex, 1.0f);
        a.instrument().makePrimary(true);
        EXPECT_NEAR(measuredCentsOfA4(a), 0.0, 0.5);

        Halvern::ScopedVoiceReader reader(*osc);
        ASSERT_EQ(reader.manager()->getNumActiveVoices(), 1);
        auto* voice = static_cast<WavetableOsc::Voice*>(reader.manager()->getActiveVoice(0));
        EXPECT_EQ(voice->oversamplingFactor, c.factor);
        EXPECT_EQ(voice->currentRow, 127);
        EXPECT_EQ(voice->crossfadeRemaining, 0);
    }
}

// Peak of the steady part of the rendered left channel; every sample must be finite.
float finitePeak(const F& a) {
    float peak = 0.0f;
    for (size_t i = 6000; i < a.left.size(); ++i) {
        EXPECT_TRUE(std::isfinite(a.left[i])) << i;
        if (!std::isfinite(a.left[i]))
            break;
        peak = std::max(peak, std::fabs(a.left[i]));
    }
    return peak;
}

// The analog-model oscillator with its default patch, through every kernel (plain and "hiq" at
// 1x, 2x and 4x sub-steps): the note sounds at 440 Hz out of the real layer.
TEST(LayerOscillatorPitch, QuillavenPlaysA4At440HzWithEveryKernel) {
    for (const bool hiq : {false, true}) {
        for (const int64_t amount : {int64_t{0}, int64_t{1}, int64_t{2}}) {
            SCOPED_TRACE(testing::Message() << "hiq " << hiq << " oversample " << amount);
            F a;
            Dvk::DvkLayer* layer = a.instrument().addLayer("L");
            auto* osc = dynamic_cast<Dvk::Osc::QuillavenOsc*>(layer->addOscillator("@Quillaven", "QV"));
            ASSERT_NE(osc, nullptr);
            osc->getQuillavenSettings().hiq.store(hiq);
            osc->getQuillavenSettings().oversampleAmount.store(amount);
            a.instrument().makePrimary(true);
            EXPECT_NEAR(measuredCentsOfA4(a), 0.0, 1.0);
            EXPECT_GT(finitePeak(a), 0.01f);
        }
    }
}

// The shape oscillator's default triangle out of the real layer.
TEST(LayerOscillatorPitch, TolvKPlaysA4At440Hz) {
    F a;
    Dvk::DvkLayer* layer = a.instrument().addLayer("L");
    Dvk::DvkOsc* osc = layer->addOscillator("@TolvKOsc", "TK");
    ASSERT_NE(osc, nullptr);
    ASSERT_EQ(osc->getTypeId(), "@TolvKOsc");
    a.instrument().makePrimary(true);
    EXPECT_NEAR(measuredCentsOfA4(a), 0.0, 1.0);
    EXPECT_GT(finitePeak(a), 0.01f);
}

} // namespace
} // namespace zorv::test
