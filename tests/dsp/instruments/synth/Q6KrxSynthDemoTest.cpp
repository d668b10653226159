// The example synth: its pitch (at two rates, bent, transposed), the one-second linear release,
// lowering the polyphony under the pedal, its texts, its factory name, and events and rendering
// without allocation.
#include "dsp/instruments/synth/Q6KrxSynthDemo.h"

#include "dsp/parts/patch/ModuleFactory.h"
#include "tests/dsp/parts/synth/KrxSynthTestRig.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/PitchMeter.h"
#include "tests/support/TestFileNamespace.h"
#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::krxRecord;
using zorv::test::KrxSynthRig;

// Plays one note on a fresh rig and measures half a second of its steady tone. The bend goes in
// before the note, so the note sounds bent from its start. An invalid measurement returns 0, which
// fails the caller's comparison instead of passing unnoticed.
double krxDemoPitch(float rate, const MidiEventRecord& noteOn, float bend) {
    KrxSynthRig<> rig(rate, 512);
    if (bend != 0.0f) {
        MidiEventRecord pitch = krxRecord(0x30, 2, 2, 0);
        pitch.setBendAmount(bend);
        rig.event(pitch);
    }
    rig.event(noteOn);
    rig.renderLong(2048, 512); // past the start
    const std::vector<float> steady = rig.renderLong(static_cast<int>(rate / 2.0f), 512);
    const zorv::test::PitchMeter::Result result = zorv::test::PitchMeter(rate).measure(steady);
    return result.valid ? result.hz : 0.0;
}

TEST(KrxSynthDemo, PitchFollowsNoteBendAndTransposition) {
    struct Case {
        float rate;
        int note;
        int transposition;
        float bend;
        double hz;
    };
    // The bent case uses a range of 2 semitones: 440 * 2^(2/12) = 493.883 Hz. The transposed case
    // plays 57 + 12 = 69 and must land on 440 Hz again, and the 48000 case shows that the pitch
    // does not depend on the rate.
    const Case cases[] = {
        {44100.0f, 69, 0, 0.0f, 440.0},
        {48000.0f, 69, 0, 0.0f, 440.0},
        {44100.0f, 69, 0, 1.0f, 493.883},
        {44100.0f, 57, 12, 0.0f, 440.0},
    };
    for (const Case& c : cases) {
        MidiEventRecord on = krxRecord(0x10, c.note, 100, 0);
        on.transposition = c.transposition;
        const double hz = krxDemoPitch(c.rate, on, c.bend);
        // The tolerance is 0.05 percent, about 0.22 Hz at 440 Hz or just under one cent.
        EXPECT_NEAR(c.hz, hz, c.hz * 0.0005) << c.rate << " note " << c.note << " bend " << c.bend;
    }
}

// The level falls by 1/44100 a sample from 1, so a block of 256 samples takes off about 0.0058 and
// the voice lasts 44100 / 256 = 172.3 blocks. The limit of 400 blocks ends the loop if the voice
// fails to retire.
TEST(KrxSynthDemo, NoteOffFadesLinearlyForOneSecondThenTheVoiceRetires) {
    constexpr int kBlock = 256;
    KrxSynthRig<> rig(44100.0f, kBlock);
    rig.noteOn(69);
    rig.render(kBlock);
    rig.noteOff(69);
    int blocks = 0;
    float previousLevel = 1.0f;
    while (rig.synth.getActiveVoiceCount() > 0 && blocks < 400) {
        rig.render(kBlock);
        ++blocks;
        // Checked again after rendering, because this block may have been the voice's last and
        // index 0 would then have no voice.
        if (rig.synth.getActiveVoiceCount() > 0) {
            const float level = rig.synth.getActiveVoice(0)->getLevel();
            ASSERT_NEAR(previousLevel - static_cast<float>(kBlock) / 44100.0f, level, 1e-4) << "block " << blocks;
            previousLevel = level;
        }
    }
    EXPECT_NEAR(44100.0 / kBlock, blocks, 1.0);
    EXPECT_EQ(0u, rig.synth.getActiveVoiceCount());
    rig.render(kBlock);
    for (const float x : rig.left) {
        ASSERT_EQ(0.0f, x);
    }
}

TEST(KrxSynthDemo, LoweringPolyphonyStopsPedalHeldVoicesWithinTenMilliseconds) {
    KrxSynthRig<> rig(44100.0f, 64);
    // Full polyphony first, so that the five notes below can sound together.
    rig.synth.setParameter(Q6KrxSynthDemo::kPolyphony, 1.0f);
    rig.controller(64, 127);
    for (int note = 60; note < 65; ++note) {
        rig.noteOn(note);
        rig.noteOff(note, 5);
    }
    rig.render(64);
    ASSERT_EQ(5u, rig.synth.getActiveVoiceCount());
    // Eight settings spread over 0 to 1 in steps of 1/7, so index 1 is the text "2". Three of the
    // five held voices then have to stop.
    rig.synth.setParameter(Q6KrxSynthDemo::kPolyphony, 1.0f / 7.0f); // "2"
    ASSERT_EQ(2, rig.synth.getPolyphony());
    // A fast stop falls by 100/rate a sample, so a voice at full level needs 441 samples to reach
    // 0.
    rig.renderLong(441, 64); // 10 ms
    EXPECT_EQ(2u, rig.synth.getActiveVoiceCount());
}

// The pedal going up releases every voice whose key is up at the release's rate, one stopped fast
// while the pedal held it included: it then falls by 1/rate a sample, not 100/rate.
TEST(KrxSynthDemo, PedalUpReleasesAFastStoppingVoiceAtTheReleaseRate) {
    KrxSynthRig<> rig(44100.0f, 64);
    rig.controller(64, 127);
    rig.noteOn(69);
    rig.noteOff(69, 5);
    rig.render(64);
    rig.synth.stealVoice(0, false); // its key is up: a fast stop
    ASSERT_EQ(1u, rig.synth.getActiveVoiceCount());
    ASSERT_TRUE(rig.synth.getActiveVoice(0)->released);
    // The fast stop takes about 64 * 100 / 44100 = 0.145 off the level in this block, so the voice
    // is still sounding when the pedal goes up.
    rig.render(64);
    ASSERT_EQ(1u, rig.synth.getActiveVoiceCount());
    const float before = rig.synth.getActiveVoice(0)->getLevel();
    rig.controller(64, 0);
    rig.render(64);
    ASSERT_EQ(1u, rig.synth.getActiveVoiceCount());
    // At the release rate 64 samples cost only 0.00145. Had the fast rate stayed, the fall would
    // be a hundred times larger and far outside the tolerance.
    EXPECT_NEAR(before - 64.0f / 44100.0f, rig.synth.getActiveVoice(0)->getLevel(), 1e-4f);
}

TEST(KrxSynthDemo, ParameterTexts) {
    KrxSynthRig<> rig;
    // Formats a value through the type that the parameter's own entry points to, so the texts are
    // tested as a host asking for the entry would get them.
    auto text = [&rig](int index, float value) {
        char buffer[72] = {};
        const xrParameterType* type = rig.synth.getParameterInfo(index)->type;
        // The option lists have no unit: their value text is the whole text.
        if (index == 0)
            type->valueWithUnit(buffer, sizeof buffer, value);
        else
            type->valueText(buffer, sizeof buffer, value);
        return std::string(buffer);
    };
    EXPECT_EQ("50 %", text(0, 0.5f));
    EXPECT_EQ("Mono", text(1, 0.0f));
    EXPECT_EQ("2", text(1, 1.0f / 7.0f));
    EXPECT_EQ("8", text(1, 1.0f));
    EXPECT_EQ("PileUp", text(2, 0.0f));
    EXPECT_EQ("Steal", text(2, 0.5f));
    EXPECT_EQ("Retrigger", text(2, 1.0f));
    EXPECT_STREQ("OutputVolume", rig.synth.getParameterInfo(0)->id);
    EXPECT_STREQ("Repeated Notes", rig.synth.getParameterInfo(2)->name);
}

TEST(KrxSynthDemo, FactoryCreatesItAsAnInstrument) {
    EXPECT_EQ(2, ModuleFactory::getCategory("KrxSynthDemo"));
}

// Output buffers are sized before counting starts and process is called directly with them, which
// leaves the events, the rendering, updateVoices and stealVoice inside the count.
TEST(KrxSynthDemo, EventsAndRenderingAllocateNothing) {
    KrxSynthRig<> rig(44100.0f, 64);
    rig.left.assign(64, 0.0f);
    rig.right.assign(64, 0.0f);
    float* out[2] = {rig.left.data(), rig.right.data()};
    size_t allocations = 0;
    {
        zorv::test::ScopedAllocationCounter counter;
        for (int block = 0; block < 50; ++block) {
            rig.noteOn(48 + block % 24, block % 64);
            rig.controller(64, block % 2 == 0 ? 127 : 0, 3);
            // Adding 20 modulo 24 is the same as going back 4, so from the fifth block on each
            // note-off names the note started four blocks earlier. With the pedal changing every
            // block, some of these notes are held and others released.
            rig.noteOff(48 + (block + 20) % 24, 40);
            uint64_t status = 0;
            rig.synth.process(out, out, 64, &status, 0);
            rig.synth.updateVoices();
            rig.synth.stealVoice(block % 6, block % 2 == 0);
        }
        // Copied out inside the scope and compared after it, so the expectation itself is not part
        // of the count.
        allocations = counter.count();
    }
    EXPECT_EQ(0u, allocations);
}

} // namespace ZORV_TEST_FILE
