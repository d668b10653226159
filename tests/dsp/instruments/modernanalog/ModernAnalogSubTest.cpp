// ModernAnalogV2's sub-oscillators while nobody reads them: a sub at level 0 with no filter
// reading it rests (its oscillator keeps its pitch and polarity in step), and raised mid-note it
// must sound as the sub that was rendered all along: no click, the right octave.
#include "dsp/instruments/modernanalog/ModernAnalogV2.h"

#include "tests/support/PitchMeter.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/dsp/InstrumentRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using namespace Vantor::Q6Z::ModernAnalog;
using Rig = zorv::test::InstrumentRig<ModernAnalogV2>;
namespace R = ModernAnalogRows;

float option(int index, int count) {
    return static_cast<float>(index) / static_cast<float>(count - 1);
}

// Oscillator 1 silent, its sub at `startLevel`, raised to 0.8 after 4,096 samples; what follows.
std::vector<float> raisedSub(float rate, int shape, float startLevel) {
    Rig rig(rate);
    rig.instrument->setParameter(R::kLevel1, 0.0f);
    rig.instrument->setParameter(R::kSubShape1, option(shape, 6));
    rig.instrument->setParameter(R::kSub1, startLevel);
    rig.render(32, 32); // the layout change drops voices once
    rig.clear();
    rig.noteOn(48);
    rig.render(4096, 256);
    rig.instrument->setParameter(R::kSub1, 0.8f);
    rig.render(static_cast<int>(0.6f * rate), 256);
    return std::vector<float>(rig.left.begin() + 4096, rig.left.end());
}

TEST(ModernAnalogSub, RaisedFromZeroMidNotePlaysAsIfRenderedAllAlong) {
    // The reference starts at a level far below hearing (about -99 dB) but not 0, so its sub is
    // rendered from the start; the one raised from 0 must follow it to within -60 dB of its
    // peak throughout the raise and sound an octave (two for "-2") below note 48.
    struct Case {
        int shape;
        double octaves;
    };
    const Case cases[] = {{0, 1.0}, {3, 2.0}, {4, 1.0}}; // "Squr -1", "Pulse -2", "Sine -1"
    for (const float rate : {44100.0f, 96000.0f}) {
        for (const Case& c : cases) {
            const std::vector<float> raised = raisedSub(rate, c.shape, 0.0f);
            const std::vector<float> reference = raisedSub(rate, c.shape, 0.01f);
            ASSERT_EQ(raised.size(), reference.size());
            double peak = 0.0, difference = 0.0;
            for (size_t i = 0; i < raised.size(); ++i) {
                peak = std::max(peak, static_cast<double>(std::fabs(reference[i])));
                difference = std::max(difference, std::fabs(static_cast<double>(raised[i]) - reference[i]));
            }
            ASSERT_GT(peak, 0.05) << "shape " << c.shape << " at " << rate;
            EXPECT_LT(difference, 1e-3 * peak) << "shape " << c.shape << " at " << rate;
            const size_t tail = raised.size() / 2;
            const double hz = zorv::test::PitchMeter(rate).measure(raised.data() + tail, raised.size() - tail).hz;
            const double expected = 130.812783 / std::pow(2.0, c.octaves);
            EXPECT_NEAR(hz, expected, 0.01 * expected) << "shape " << c.shape << " at " << rate;
        }
    }
}

} // namespace ZORV_TEST_FILE
