// The FM synth's matrix in place: a controller slot on an operator level, and the global LFO's
// rate read through the slot meters ('im00': the slot's shaped source value).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dsp/core/base/Q6Processor.h"
#include "dsp/instruments/fm6/FM6.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/dsp/InstrumentRig.h"

namespace ZORV_TEST_FILE {

using Vantor::Q6Z::fourCharCode;
using Vantor::Q6Z::FM6::FM6;
using Rig = zorv::test::InstrumentRig<FM6>;

// Slot 1: `source` (0..35) to target row 7, enabled, with `type`.
void fm6RouteSlot1(FM6& synth, int source, int type) {
    synth.setParameter(222, static_cast<float>(source) / 35.0f);
    synth.setParameter(224, 1.0f);
    synth.setParameter(227, static_cast<float>(type) / 3.0f);
}

double fm6Rms(const std::vector<float>& x, size_t from) {
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(x.size() - from));
}

TEST(Fm6Matrix, ModWheelScalesAnOperatorLevel) {
    auto play = [](int wheel) {
        Rig rig;
        fm6RouteSlot1(*rig.instrument, 1, 1);              // "Mod Wheel", "Unipolar"
        rig.instrument->setParameter(223, 26.0f / 221.0f); // target "Level1"
        rig.controller(1, wheel);
        rig.noteOn(69);
        rig.render(8192);
        return fm6Rms(rig.left, 4096);
    };
    EXPECT_LT(play(0), 1e-6);
    const double full = play(127);
    EXPECT_GT(full, 0.05);
    EXPECT_NEAR(play(64) / full, 64.0 / 127.0, 0.02);
}

TEST(Fm6Matrix, GlobalLfoRateFreeAndSynced) {
    auto cycles = [](float speed, bool synced, int seconds) {
        Rig rig;
        FM6& synth = *rig.instrument;
        fm6RouteSlot1(synth, 27, 0);   // "Lfo1"
        synth.setParameter(428, 0.0f); // "RAMP UP"
        synth.setParameter(430, 1.0f); // global
        synth.setParameter(429, synced ? 1.0f : 0.0f);
        synth.setParameter(78, speed);
        int wraps = 0;
        float previous = 0.0f;
        for (int block = 0; block < seconds * 44100 / 64; ++block) {
            rig.render(64, 64);
            int64_t size = 0;
            float value = 0.0f;
            std::memcpy(&value, synth.getProperty(static_cast<uint64_t>(fourCharCode("im00")), size), sizeof value);
            wraps += value < previous ? 1 : 0;
            previous = value;
        }
        return static_cast<double>(wraps) / seconds;
    };
    EXPECT_NEAR(cycles(1.0f, false, 1), 50.0, 1.5);
    EXPECT_NEAR(cycles(10.0f / 16.0f, true, 2), 2.0, 0.5); // "4" at 120 bpm
}

} // namespace ZORV_TEST_FILE
