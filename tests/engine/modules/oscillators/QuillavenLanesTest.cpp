// The Quillaven generators in vectors against the scalar step they stand for: every lane gives
// the samples and states of stepOscillatorParts bit for bit, for both shapers, each set of parts
// (a generator left out keeps its feedback), with phase and frequency modulation large enough to
// wrap several periods, and with increments that move every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/modules/oscillators/QuillavenLanes.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using namespace Dvk::Osc::Quillaven;

template <bool Hiq>
void compareWithScalarSteps(unsigned parts1, unsigned parts2, float pmAmount, float fmAmount) {
    OscillatorState scalar[2], vector[2];
    float triangle[2] = {0.0f, 0.0f};
    GeneratorLanes lanes;
    lanes.load(vector[0], vector[1], parts1, parts2);
    const float c = kVoiceFeedbackK;
    float lastOsc2 = 0.0f;
    for (int n = 0; n < 3000; ++n) {
        // Increments sweep from a low note past the 0.5 limit and back.
        const float inc1 = 0.002f + 0.6f * std::fabs(std::sin(0.0021f * static_cast<float>(n)));
        const float inc2 = 0.7f * inc1 + 0.001f;
        const float m = lastOsc2;
        float sines[2] = {0.0f, 0.0f};
        float values[2][3] = {};
        for (int k = 0; k < 2; ++k) {
            scalar[k].setIncrement(k == 0 ? inc1 : inc2);
            // Unit levels on one generator at a time give each generator's own value.
            const float pm = k == 0 ? pmAmount * m : 0.0f;
            const float fo = k == 0 ? fmAmount * m : 0.0f;
            OscillatorState probe[3] = {scalar[k], scalar[k], scalar[k]};
            float tri = triangle[k];
            values[k][0] = stepOscillatorParts<Hiq>(probe[0], tri, sines[k], pm, fo, c, 0, 1, 0, 0, k == 0 ? parts1 : parts2);
            tri = triangle[k];
            values[k][1] = stepOscillatorParts<Hiq>(probe[1], tri, sines[k], pm, fo, c, 1, 0, 0, 0, k == 0 ? parts1 : parts2);
            tri = triangle[k];
            values[k][2] = stepOscillatorParts<Hiq>(probe[2], tri, sines[k], pm, fo, c, 0, 0, 0, 1, k == 0 ? parts1 : parts2);
            triangle[k] = tri;
            scalar[k] = probe[2];
        }
        lastOsc2 = values[1][0] + values[1][1]; // some signal of oscillator 2 as the modulator

        const auto limit = [](float x) { return std::min(x, 0.5f); };
        const FloatLanes increment{limit(inc1), limit(inc1), limit(inc2), limit(inc2)};
        const FloatLanes sineIncrement{limit(0.5f * inc1), limit(0.5f * inc2), 0.0f, 0.0f};
        const FloatLanes modulation{pmAmount * m, pmAmount * m, 0.0f, 0.0f};
        const FloatLanes offset{fmAmount * m, fmAmount * m, 0.0f, 0.0f};
        const FloatLanes sineModulation{pmAmount * m, 0.0f, 0.0f, 0.0f};
        const FloatLanes sineOffset{fmAmount * m, 0.0f, 0.0f, 0.0f};
        FloatLanes sineLanes{};
        const FloatLanes y =
            lanes.step<Hiq>(increment, sineIncrement, offset, modulation, sineOffset, sineModulation, c, sineLanes);
        lanes.store(vector[0], vector[1], increment, sineIncrement);
        for (int k = 0; k < 2; ++k) {
            ASSERT_EQ(y[2 * k], values[k][0]) << "saw " << k << " step " << n;
            ASSERT_EQ(y[2 * k + 1], values[k][1]) << "square " << k << " step " << n;
            ASSERT_EQ(sineLanes[k], values[k][2]) << "sine " << k << " step " << n;
            for (auto member : {&OscillatorState::saw, &OscillatorState::square, &OscillatorState::sine}) {
                ASSERT_EQ((vector[k].*member).phase, (scalar[k].*member).phase) << k << " step " << n;
                ASSERT_EQ((vector[k].*member).feedback, (scalar[k].*member).feedback) << k << " step " << n;
                ASSERT_EQ((vector[k].*member).increment, (scalar[k].*member).increment) << k << " step " << n;
            }
        }
    }
}

TEST(QuillavenLanes, EveryLaneStepsAsTheScalarGenerator) {
    struct Case {
        unsigned parts1, parts2;
        float pm, fm;
    };
    const Case cases[] = {
        {kAllParts, kAllParts, 0.0f, 0.0f},
        {kSquarePart, kSawPart, 0.0f, 0.0f}, // the plucks' parts
        {kSawPart | kSinePart, kSquarePart, 3.1415927f, 0.0f},
        {kAllParts, kSinePart, 0.0f, 1.5f},
        {kSquarePart | kSinePart, kAllParts, 9.0f, 0.0f}, // modulation several periods deep
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.parts1 << " " << c.parts2 << " " << c.pm << " " << c.fm);
        compareWithScalarSteps<true>(c.parts1, c.parts2, c.pm, c.fm);
        compareWithScalarSteps<false>(c.parts1, c.parts2, c.pm, c.fm);
    }
}

} // namespace

} // namespace ZORV_TEST_FILE
