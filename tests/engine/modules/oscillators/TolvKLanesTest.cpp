// The Tolv-K voice's vector step against the bank it stands for: every shape on every lane, with
// lanes left silent, pulse widths away from half, increments from a low note past the 0.5 cap
// (where the edges' residuals cover most of the cycle) and down again, gives the level-weighted
// sum of the bank's outputs in lane order and the bank's phases, bit for bit.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/modules/oscillators/TolvKLanes.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

namespace MiniClone = Vantor::Q6Z::MiniClone;
using Dvk::Osc::TolvK::FloatLanes;

TEST(TolvKLanes, SelectedShapesMatchTheBank) {
    struct Case {
        int32_t shapes[4];
        float levels[4];
        float widths[4];
    };
    const Case cases[] = {
        {{0, 1, 2, 3}, {1.0f, 0.5f, 0.25f, 0.7f}, {0.5f, 0.3f, 0.8f, 0.5f}},
        {{4, 5, 5, 2}, {0.7f, 1.0f, 0.6f, 0.4f}, {0.5f, 0.1f, 0.9f, 0.35f}},
        {{4, 0, 5, 1}, {0.7f, 0.0f, 0.35f, 0.0f}, {0.5f, 0.5f, 0.3f, 0.5f}}, // silent lanes between
        {{5, 5, 5, 5}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.5f, 0.5f, 0.5f, 0.5f}}, // all silent
    };
    for (const Case& c : cases) {
        MiniClone::OscillatorBank bank;
        for (int32_t k = 0; k < 4; ++k) {
            bank.shape[k] = c.shapes[k];
            bank.width[k] = c.widths[k];
            bank.phase[k] = 0.13f * static_cast<float>(k);
        }
        const Dvk::Osc::TolvK::ShapeMasks masks(bank, c.levels);
        FloatLanes phase{bank.phase[0], bank.phase[1], bank.phase[2], bank.phase[3]};
        const FloatLanes width{c.widths[0], c.widths[1], c.widths[2], c.widths[3]};
        const FloatLanes levels{c.levels[0], c.levels[1], c.levels[2], c.levels[3]};
        for (int n = 0; n < 4000; ++n) {
            float increments[4];
            for (int32_t k = 0; k < 4; ++k)
                increments[k] = (0.001f + 0.3f * static_cast<float>(k)) *
                                (0.05f + 2.0f * std::fabs(std::sin(0.0013f * static_cast<float>(n))));
            const float start = n % 2 == 0 ? 0.0f : -0.125f; // the sum's start (the voice's DC offset)
            const float got = Dvk::Osc::TolvK::stepSelected(
                phase, width, FloatLanes{increments[0], increments[1], increments[2], increments[3]}, levels, masks,
                start);
            MiniClone::stepOscillatorBank(bank, increments);
            float expected = start;
            for (int32_t k = 0; k < 4; ++k) expected += (c.levels[k] != 0.0f ? bank.output(k) : 0.0f) * c.levels[k];
            ASSERT_EQ(got, expected) << "case " << (&c - cases) << " step " << n;
            for (int32_t k = 0; k < 4; ++k) ASSERT_EQ(phase[k], bank.phase[k]) << k << " step " << n;
        }
    }
}

} // namespace

} // namespace ZORV_TEST_FILE
