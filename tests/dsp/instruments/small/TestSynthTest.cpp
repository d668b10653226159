/*
 * Sends events to a TestSynth, renders, and checks the sound against its level row and the voices
 * against their release states. An event changes a voice's state and decay, while unlinking the
 * voice is left to rendering, so the tests look at the list both before and after a render. Some
 * call process directly to see the status bits and the caller's buffers, which the rig would
 * otherwise handle for them.
 */
#include "dsp/instruments/small/TestSynth.h"

#include "dsp/parts/patch/ModuleFactory.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/PitchMeter.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/dsp/InstrumentRig.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using namespace Vantor::Q6Z::Small;
using zorv::test::EventBytes;
using zorv::test::EventRecordBuilder;
using Rig = zorv::test::InstrumentRig<TestSynth>;

// Signed distance in cents, positive when the measured pitch is sharp; a full octave is 1200.
double centsOff(double hz, double expected) {
    return 1200.0 * std::log2(hz / expected);
}

TEST(LibraryTestSynth, Note69MeasuresA440AndLevelScales) {
    Rig rig;
    ASSERT_TRUE(rig.noteOn(69));
    rig.render(44100);
    const zorv::test::PitchMeter meter(44100.0);
    const auto result = meter.measure(rig.left);
    ASSERT_TRUE(result.valid);
    EXPECT_LT(std::abs(centsOff(result.hz, 440.0)), 0.5);
    EXPECT_EQ(rig.left, rig.right);
    const float peakUnity = *std::max_element(rig.left.begin(), rig.left.end());

    // The voice started above is still sounding, so this also shows that the level reaches a
    // running voice. The default level is 1 and the row's top is 4, hence the fourfold peak.
    rig.instrument->setParameter(0, 1.0f);
    EXPECT_FLOAT_EQ(4.0f, rig.instrument->getLevel());
    // Drops the recording but not the voice, so the next peak comes from new audio alone. 4410
    // frames hold 44 cycles of 440 Hz, enough to meet the peak closely.
    rig.clear();
    rig.render(4410);
    EXPECT_NEAR(4.0f * peakUnity, *std::max_element(rig.left.begin(), rig.left.end()), 1e-3f * peakUnity);

    rig.instrument->setParameter(0, 0.0f);
    rig.clear();
    rig.render(512);
    for (float s : rig.left) {
        // Exact zero from the first frame on: a level of 0 takes effect at once, with no ramp
        // down.
        ASSERT_EQ(0.0f, s);
    }
}

TEST(LibraryTestSynth, NoObserverOrRefusedGrantStartsNothing) {
    Rig silent(44100.0f, false);
    EXPECT_TRUE(silent.noteOn(60));
    EXPECT_EQ(0, silent.instrument->getNumVoices());

    Rig refused;
    refused.observer->grantVoices = false;
    EXPECT_TRUE(refused.noteOn(60));
    EXPECT_EQ(0, refused.instrument->getNumVoices());
    EXPECT_EQ(1u, refused.observer->count(4));
}

TEST(LibraryTestSynth, EmptyBlockLeavesOutputAndFlagsButCountsTheRender) {
    Rig rig;
    // The buffers are filled with 7 and the status with ones, so that any write by a block without
    // voices would show.
    std::vector<float> l(64, 7.0f), r(64, 7.0f);
    float* out[2] = {l.data(), r.data()};
    uint64_t status = 0xFF;
    rig.instrument->process(out, out, 64, &status, 0);
    EXPECT_EQ(0xFFu, status);
    EXPECT_EQ(std::vector<float>(64, 7.0f), l);
    int64_t size = 0;
    const void* counter = rig.instrument->getProperty(static_cast<uint64_t>(fourCharCode("nRen")), size);
    ASSERT_NE(nullptr, counter);
    EXPECT_EQ(4, size);
    EXPECT_EQ(1, *static_cast<const int32_t*>(counter));
    EXPECT_EQ(1u, rig.observer->count(8));
    // An unknown property code answers null and sets the size to 0, replacing the 4 left by the
    // call before.
    EXPECT_EQ(nullptr, rig.instrument->getProperty(static_cast<uint64_t>(fourCharCode("xxxx")), size));
    EXPECT_EQ(0, size);

    // A voice clears the silent-output flag.
    rig.noteOn(60);
    rig.instrument->process(out, out, 64, &status, 0);
    // 0xFF becomes 0xFD: just the bit of value 2 is cleared and the others pass through.
    EXPECT_EQ(0xFDu, status);
}

TEST(LibraryTestSynth, ZeroFramesFreesSilentVoices) {
    Rig rig;
    rig.send(EventRecordBuilder::note(0x10, 60, 127, 0, 0, 0.0f, 0.0f)); // gain 0: a silent voice
    EXPECT_EQ(1, rig.instrument->getNumVoices());
    rig.render(0);
    // With zero frames the channel pointers may be null, so voice clean-up must not depend on
    // touching them.
    float* out[2] = {nullptr, nullptr};
    uint64_t status = 0;
    rig.instrument->process(out, out, 0, &status, 0);
    EXPECT_EQ(0, rig.instrument->getNumVoices());
    EXPECT_EQ(0, rig.activeVoices());
}

TEST(LibraryTestSynth, ReleasesByNoteAndController) {
    struct Case {
        int kind, byte1, byte2;
        int expectedState;
    };
    // The last column is the state a voice takes: 1 for an ordinary note-off or a note-on with
    // velocity 0, 0 for byte 2 of 128 and for controllers 120 and 123. The decay is 0.99 in each
    // case, so the fade times agree.
    const Case cases[] = {
        {0x80, 60, 64, 1}, {0x80, 60, 128, 0}, {0x90, 60, 0, 1}, {0xB0, 120, 0, 0}, {0xB0, 123, 0, 0},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.noteOn(60);
        rig.noteOn(60);
        ASSERT_EQ(2, rig.instrument->getNumVoices());
        // The note builder serves for the controller rows too, since kind and two data bytes are
        // what differs between them.
        EXPECT_TRUE(rig.send(EventRecordBuilder::note(c.kind, c.byte1, c.byte2)));
        EXPECT_EQ(2, rig.instrument->getNumVoices()) << "voices are unlinked by the renderer";
        for (Q6Voice* v = rig.instrument->getVoices(); v != nullptr; v = v->nextInUser) {
            EXPECT_EQ(c.expectedState, v->state);
            EXPECT_FLOAT_EQ(0.99f, reinterpret_cast<TestSynth::Voice*>(v->payload())->decay);
        }
        // 1.6129 × 0.99^n falls below 1e-6 after about 1,422 samples.
        rig.render(1400, 100);
        EXPECT_EQ(2, rig.instrument->getNumVoices());
        // At 1400 samples the level is still about 1.25e-6; these 100 more bring it to about
        // 4.6e-7, below the limit.
        rig.render(100, 100);
        EXPECT_EQ(0, rig.instrument->getNumVoices()) << c.kind << "/" << c.byte1;
    }
}

TEST(LibraryTestSynth, OtherControllersAndKinds) {
    Rig rig;
    rig.noteOn(60);
    // Other controllers, the sustain pedal among them, and pitch bend are accepted without effect:
    // the voice keeps state 4, that of a held note.
    EXPECT_TRUE(rig.controller(121, 0));
    EXPECT_TRUE(rig.controller(64, 127));
    EXPECT_TRUE(rig.send(EventRecordBuilder::bend(0.5f)));
    ASSERT_EQ(1, rig.instrument->getNumVoices());
    EXPECT_EQ(4, rig.instrument->getVoices()->state);
    // The patch's own note-off and controller kinds release as the MIDI ones do.
    EXPECT_TRUE(rig.send(EventRecordBuilder::note(0x20, 60, 0)));
    EXPECT_EQ(1, rig.instrument->getVoices()->state);
    rig.noteOn(62);
    EXPECT_TRUE(rig.send(EventRecordBuilder::controller(0x40, 123, 0)));
    for (Q6Voice* voice = rig.instrument->getVoices(); voice != nullptr; voice = voice->nextInUser)
        EXPECT_EQ(0, voice->state);
    // A kind the synth does not know answers false, unlike the ignored controllers above.
    EXPECT_FALSE(rig.send(EventRecordBuilder::note(0x70, 60, 0)));
}

TEST(LibraryTestSynth, PitchAboveTheRateStaysBoundedAndFinite) {
    Rig rig;
    // 127 + 127 semitones: an increment of thousands a sample.
    ASSERT_TRUE(rig.send(EventRecordBuilder::note(0x10, 127, 127, 0, 127, 0.9f)));
    rig.render(4096);
    for (float s : rig.left) {
        ASSERT_TRUE(std::isfinite(s));
        ASSERT_LE(std::abs(s), 1.0f);
    }
    const auto* v = reinterpret_cast<const TestSynth::Voice*>(rig.instrument->getVoices()->payload());
    // The phase is checked as well as the output, since a phase that kept growing would lose
    // precision long before the sound left its range.
    EXPECT_LE(std::abs(v->phase), 1.0f);
}

TEST(LibraryTestSynth, StateAndRealtimeAndFactory) {
    {
        // Constructed, not yet prepared: silent (level 0) until prepare or the row applies it.
        zorv::test::LibraryTestParent parent(zorv::test::LibraryTestParent::Patch::WithVoices,
                                             zorv::test::LibraryTestParent::kVoiceBytes);
        xrStreamInfo stream;
        stream.setSampleRate(44100.0f);
        TestSynth fresh(&parent, &stream);
        EXPECT_EQ(0.0f, fresh.getLevel());
        fresh.prepare(&stream);
        EXPECT_FLOAT_EQ(1.0f, fresh.getLevel());
    }
    Rig rig;
    rig.instrument->setParameter(0, 0.3f);
    EXPECT_FLOAT_EQ(0.3f, rig.instrument->getParameter(0));
    rig.instrument->prepare(&rig.stream);
    EXPECT_FLOAT_EQ(0.3f, rig.instrument->getParameter(0));
    // The level is four times the square of the row: 0.3 gives 4 × 0.09 = 0.36, and 0.5 would give
    // 1.
    EXPECT_FLOAT_EQ(4.0f * 0.09f, rig.instrument->getLevel());

    const EventBytes on(EventRecordBuilder::note(0x10, 64, 100));
    const EventBytes off(EventRecordBuilder::note(0x80, 64, 0));
    std::vector<float> l(512), r(512);
    float* out[2] = {l.data(), r.data()};
    uint64_t status = 0;
    {
        // Counts allocations from here to the end of the scope, so the events and buffers are made
        // beforehand. Each release outlasts its 512-frame block, which lets voices overlap from
        // round to round.
        zorv::test::ScopedAllocationCounter counter;
        for (int i = 0; i < 8; ++i) {
            rig.instrument->processEvent(on.data());
            rig.instrument->process(out, out, 512, &status, 0);
            rig.instrument->processEvent(off.data());
            rig.instrument->process(out, out, 512, &status, 0);
        }
        rig.instrument->idle();
        EXPECT_EQ(0u, counter.count());
    }
    EXPECT_EQ(2, ModuleFactory::getCategory("TestSynth"));
}

} // namespace ZORV_TEST_FILE
