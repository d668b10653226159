// What the host's performance controls do to every factory preset, through the engine on the
// built pack: moving "Resonance" over its whole range keeps the preset's loudness near its
// level at the stored setting, and "Glide" bends a legato second note's pitch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/project/DvkProject.h"
#include "engine/script/EngineVst.h"
#include "tests/engine/content/FactoryRig.h"
#include "tests/support/engine/FactorySpread.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

constexpr VstInt32 kBlock = 256;
constexpr double kRate = 44100.0;

class ControlsRig : public FactoryRig {
public:
    ControlsRig() : FactoryRig(options()) {}

    std::vector<std::string> presets() const { return pack().getPresets(); }

    int32_t hostParameter(const char* id) {
        return engine->getProject()->getParametersDefinition().getParameterIndex(id);
    }

    // The voices alone (the layer's chorus, echoes and reverb at mix 0): the previous take's
    // reverb would otherwise still ring into the next.
    void voicesOnly() {
        for (const char* id : {"chorusMix", "delayMix", "reverbMix"}) {
            const int32_t index = hostParameter(id);
            ASSERT_GE(index, 0) << id;
            engine->setParameter(index, 0.0f);
        }
    }

    // Renders `blocks` blocks, appending both channels' mid to `mid`.
    void renderInto(std::vector<double>& mid, int blocks) {
        for (int b = 0; b < blocks; ++b) {
            renderBlock(kBlock);
            for (size_t i = 0; i < left.size(); ++i)
                mid.push_back(0.5 * (double(left[i]) + double(right[i])));
        }
    }

    // Lets every voice of the previous take end: renders until two blocks in a row stay below
    // -100 dBFS (the effects are off, so nothing rings on after the voices), at most 2.3 s.
    void playOut() {
        int quiet = 0;
        for (int b = 0; b < 400 && quiet < 2; ++b) {
            renderBlock(kBlock);
            float peak = 0.0f;
            for (size_t i = 0; i < left.size(); ++i)
                peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
            quiet = peak < 1e-5f ? quiet + 1 : 0;
        }
    }

private:
    static FactoryRigOptions options() {
        FactoryRigOptions o = FactoryRigOptions::at(kRate, kBlock);
        o.keepWavetableSets = true;
        return o;
    }
};

double controlsDb(double amplitude) {
    return 20.0 * std::log10(std::max(amplitude, 1e-12));
}

struct HeldLevel {
    double peakDb = 0.0, rmsDb = 0.0;
};

// One A4 at velocity 100 held for a second: its peak and its RMS.
HeldLevel heldA4Level(ControlsRig& rig) {
    std::vector<double> mid;
    rig.send(0x90, 69, 100);
    rig.renderInto(mid, 172);
    rig.send(0x80, 69, 0);
    rig.playOut();
    double peak = 0.0, energy = 0.0;
    for (double v : mid) {
        peak = std::max(peak, std::fabs(v));
        energy += v * v;
    }
    return {controlsDb(peak), controlsDb(std::sqrt(energy / static_cast<double>(mid.size())))};
}

// Every preset, one A4 at velocity 100 with "Resonance" at 0, half way and fully open (the
// filter's 0 to 0.8): peak and RMS stay within 4 dB of their level at the preset's own setting.
// The filter's resonant peak lifts whatever partials sit near the cutoff (without the trim up to
// +10 dB in Sub Bass and +15 dB in Sweep Lead); each preset's resonance trim takes that back.
TEST(FactoryHostControls, ResonanceKeepsEveryPresetsLoudness) {
    ControlsRig rig;
    const int32_t resonance = rig.hostParameter("resonance");
    ASSERT_GE(resonance, 0);
    for (const std::string& preset : factoryPresetsToPlay(rig.presets(), 1)) {
        SCOPED_TRACE(preset);
        rig.loadPreset(preset);
        rig.voicesOnly();
        const float stored = rig.engine->getParameter(resonance);
        const HeldLevel reference = heldA4Level(rig);
        ASSERT_GT(reference.peakDb, -60.0);
        for (float knob : {0.0f, 0.5f, 1.0f}) {
            rig.engine->setParameter(resonance, knob);
            const HeldLevel level = heldA4Level(rig);
            EXPECT_NEAR(level.peakDb, reference.peakDb, 4.0) << "peak at Resonance " << knob;
            EXPECT_NEAR(level.rmsDb, reference.rmsDb, 4.0) << "RMS at Resonance " << knob;
        }
        rig.engine->setParameter(resonance, stored);
    }
}

// A3 held, then A4 struck over it (legato) with "Glide" at `glide`: the mid from the start of
// A3, A4 coming in after `kLegatoBlocks` blocks. A3 is played once before without glide, so
// that neither take's A3 glides from whatever note came before.
constexpr int kLegatoBlocks = 40;
std::vector<double> legatoPair(ControlsRig& rig, int32_t glideParameter, float glide) {
    rig.engine->setParameter(glideParameter, 0.0f);
    rig.send(0x90, 57, 100);
    rig.renderBlock(kBlock);
    rig.send(0x80, 57, 0);
    rig.playOut();
    rig.engine->setParameter(glideParameter, glide);
    std::vector<double> mid;
    rig.send(0x90, 57, 100);
    rig.renderInto(mid, kLegatoBlocks);
    rig.send(0x90, 69, 100);
    rig.renderInto(mid, 40);
    rig.sendKeys(0x80, {57, 69}, 0);
    rig.playOut();
    return mid;
}

double glideRms(const std::vector<double>& x, size_t from, size_t to) {
    double energy = 0.0;
    for (size_t i = from; i < to; ++i)
        energy += x[i] * x[i];
    return std::sqrt(energy / static_cast<double>(to - from));
}

// Every preset: with "Glide" up (about 200 ms), a legato A4 over a held A3 sounds otherwise than
// with "Glide" at 0 while it slides up, and the two takes are the same before A4 comes in (so it
// is the glide that differs, on whatever oscillator the preset plays).
TEST(FactoryHostControls, GlideBendsALegatoSecondNoteInEveryPreset) {
    ControlsRig rig;
    const int32_t glide = rig.hostParameter("glide");
    ASSERT_GE(glide, 0);
    for (const std::string& preset : factoryPresetsToPlay(rig.presets(), 4)) {
        SCOPED_TRACE(preset);
        rig.loadPreset(preset);
        rig.voicesOnly();
        const float stored = rig.engine->getParameter(glide);
        const std::vector<double> plain = legatoPair(rig, glide, 0.0f);
        const std::vector<double> gliding = legatoPair(rig, glide, 0.5f);
        ASSERT_EQ(plain.size(), gliding.size());
        std::vector<double> difference(plain.size());
        for (size_t i = 0; i < plain.size(); ++i)
            difference[i] = gliding[i] - plain[i];
        const size_t second = static_cast<size_t>(kLegatoBlocks * kBlock);
        const size_t slide = second + static_cast<size_t>(0.2 * kRate);
        const double before = glideRms(difference, 0, second);
        const double during = glideRms(difference, second, slide);
        const double level = glideRms(plain, second, slide);
        ASSERT_GT(level, 1e-4) << "silent";
        EXPECT_LT(before, level * 1e-3) << "the takes differ before the second note";
        EXPECT_GT(during, level * 0.3) << "Glide does not change the second note";
        rig.engine->setParameter(glide, stored);
    }
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
