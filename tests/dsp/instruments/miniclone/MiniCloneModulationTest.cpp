#include "dsp/instruments/miniclone/MiniCloneLfo.h"
#include "dsp/instruments/miniclone/MiniCloneParameters.h"

#include "tests/dsp/instruments/miniclone/MiniCloneTestRig.h"
#include "tests/support/PitchMeter.h"
#include "tests/support/TestFileNamespace.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using namespace Vantor::Q6Z::MiniClone;
using zorv::test::MiniCloneRig;

// One cycle of a shape at 64 samples per cycle, mapped by (scale, offset).
std::vector<float> miniLfoCycle(int shape, float range, float scale, float offset) {
    Lfo lfo;
    lfo.setShape(shape);
    lfo.range = range;
    lfo.phase = -1.0f;
    lfo.setCyclesPerSample(1.0 / 64.0);
    std::vector<float> out(64);
    lfo.fill(out.data(), 64, scale, offset);
    return out;
}

TEST(MiniCloneModulation, SquareBothAlternatesAtTheRange) {
    for (const float range : {1.0f, 0.5f}) {
        const std::vector<float> cycle = miniLfoCycle(4, range, 2.0f, -1.0f);
        EXPECT_FLOAT_EQ(-range, cycle[0]);
        EXPECT_FLOAT_EQ(-range, cycle[31]);
        EXPECT_FLOAT_EQ(range, cycle[32]);
        EXPECT_FLOAT_EQ(range, cycle[63]);
    }
}

TEST(MiniCloneModulation, StepShapesByQuarterAndThird) {
    const std::vector<float> steps1 = miniLfoCycle(7, 1.0f, 1.0f, 0.0f);
    const float quarters[4] = {0.0f, 0.5f, 1.0f, 0.5f};
    for (int q = 0; q < 4; ++q)
        EXPECT_FLOAT_EQ(quarters[q], steps1[static_cast<size_t>(q * 16 + 8)]) << q;
    const std::vector<float> steps7 = miniLfoCycle(13, 1.0f, 1.0f, 0.0f);
    EXPECT_FLOAT_EQ(0.0f, steps7[5]);
    EXPECT_FLOAT_EQ(0.5f, steps7[32]);
    EXPECT_FLOAT_EQ(1.0f, steps7[60]);
    const std::vector<float> sine = miniLfoCycle(3, 1.0f, 1.0f, 0.0f);
    EXPECT_FLOAT_EQ(0.5f, sine[32]);
    EXPECT_FLOAT_EQ(1.0f, sine[48]);
}

TEST(MiniCloneModulation, ChangingToARandomShapeDrawsAFreshPair) {
    Lfo lfo;
    lfo.setShape(5); // "RND1"
    const float first = lfo.currentRandom;
    lfo.setShape(5); // the same shape again (prepare re-applying the row): nothing drawn
    EXPECT_EQ(first, lfo.currentRandom);
    lfo.setShape(6); // "RND2": a change, so a new value and the old one kept as previous
    EXPECT_EQ(first, lfo.previousRandom);
    EXPECT_NE(first, lfo.currentRandom);
}

TEST(MiniCloneModulation, LfoRates) {
    {
        MiniCloneRig rig(48000.0f);
        rig.stream.setTempo(120.0);
        rig.set(kLfoSync, 1.0f);
        rig.set(kLfoSpeed, 10.0f / 16.0f); // "4": one cycle per beat
        EXPECT_NEAR(2.0 / 24000.0, rig.instrument->getLfo().rate, 1e-9);
    }
    {
        MiniCloneRig rig(48000.0f);
        rig.set(kLfoSync, 1.0f);
        rig.set(kLfoSpeed, 10.0f / 16.0f);
        rig.stream.setTempo(60.0);
        rig.instrument->update(0x20, 60.0); // the tempo bit: the synced rate follows
        EXPECT_NEAR(1.0 / 24000.0, rig.instrument->getLfo().rate, 1e-9);
    }
    MiniCloneRig rig;
    rig.set(kLfoSpeed, 0.0f);
    EXPECT_NEAR(2.0 * 0.1 / 44100.0, rig.instrument->getLfo().rate, 1e-9);
    rig.set(kLfoSpeed, 1.0f);
    EXPECT_NEAR(2.0 * 50.0 / 44100.0, rig.instrument->getLfo().rate, 1e-8);
    Lfo lfo;
    lfo.setCyclesPerSample(3.0);
    EXPECT_FLOAT_EQ(1.0f, lfo.rate); // never above half the sample rate
}

TEST(MiniCloneModulation, PitchModulationTableSpansSeventeenSemitonesAndClamps) {
    EXPECT_FLOAT_EQ(1.0f, pitchModFactor(0.0f));
    EXPECT_NEAR(std::exp2(17.0f / 12.0f), pitchModFactor(1.0f), 1e-4f);
    EXPECT_NEAR(std::exp2(-17.0f / 12.0f), pitchModFactor(-1.0f), 1e-5f);
    // Outside the table (noise at full wheel): its end values, never a read past it.
    const float top = pitchModTable()[1022];
    EXPECT_FLOAT_EQ(top, pitchModFactor(1.5f));
    EXPECT_FLOAT_EQ(top, pitchModFactor(100.0f));
    EXPECT_FLOAT_EQ(pitchModTable()[0], pitchModFactor(-3.0f));
    EXPECT_FLOAT_EQ(pitchModTable()[0], pitchModFactor(std::nanf("")));
}

TEST(MiniCloneModulation, Osc3AsSourceMakesAVibratoAtItsRate) {
    MiniCloneRig rig;
    rig.set(kModSource1, 2.0f / 9.0f); // OSC3
    rig.set(kModMix, 0.0f);
    rig.set(kModWheel, 0.1f); // +-1.7 semitones: a vibrato the meter can follow
    rig.set(kOsc1Modulation, 1.0f);
    rig.set(kOsc3Keyboard, 0.0f);
    rig.set(kOsc3Range, 0.0f);
    rig.set(kOsc3Pitch, 0.5f);
    rig.set(kOsc3Shape, 0.0f); // triangle
    const float rate = lfoHertz(0.5f);
    rig.noteOn(57);
    rig.render(2 * 44100);
    // Pitch per window: it swings up and down once per oscillator-3 cycle.
    zorv::test::PitchMeter::Options options;
    options.minHz = 100.0; // short windows: the note is 220 Hz
    const zorv::test::PitchMeter meter(44100.0, options);
    const int window = 1024;
    std::vector<double> pitch;
    for (size_t at = 4410; at + window <= rig.left.size(); at += window)
        pitch.push_back(meter.measure(rig.left.data() + at, window).hz);
    const auto [lo, hi] = std::minmax_element(pitch.begin(), pitch.end());
    EXPECT_GT(*hi / *lo, 1.1);
    EXPECT_LT(*hi / *lo, 1.3);
    int crossings = 0;
    const double mid = std::sqrt(*hi * *lo);
    for (size_t i = 1; i < pitch.size(); ++i)
        crossings += (pitch[i - 1] < mid) != (pitch[i] < mid) ? 1 : 0;
    const double seconds = static_cast<double>(pitch.size() * window) / 44100.0;
    EXPECT_NEAR(2.0 * rate * seconds, crossings, 2.5);
}

} // namespace ZORV_TEST_FILE
