/*
 * Drives an FMSynth through a test rig: rows are set, notes and controllers are sent as events,
 * blocks are rendered, and then the captured audio or the first linked voice's payload is
 * inspected. Spectral checks compare magnitudes at chosen frequencies with each other, so they do
 * not depend on absolute output level. Voice fields are read after a render where the value is
 * worked out per block. The last test calls the instrument directly, so that the allocation count
 * covers event handling, rendering and idling.
 */
#include "dsp/instruments/small/FMSynth.h"

#include "dsp/parts/patch/ModuleFactory.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/HannBinMagnitude.h"
#include "tests/support/PitchMeter.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/dsp/InstrumentRig.h"

#include <cmath>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using namespace Vantor::Q6Z::Small;
using zorv::test::EventBytes;
using zorv::test::EventRecordBuilder;
using zorv::test::hannBinMagnitude;
using Rig = zorv::test::InstrumentRig<FMSynth>;

// Views the payload of the list's head voice in place, so the reference shows later renders too.
// At least one voice must be linked, and the reference is of use just as long as that voice lives.
const FMSynth::Voice& fmVoiceOf(const Rig& rig) {
    return *reinterpret_cast<const FMSynth::Voice*>(rig.instrument->getVoices()->payload());
}

// Copies the half-open range from `from` to `from + count`. The caller keeps the end within the
// recording: 4096 + 28672 is exactly the 32768 frames rendered below.
std::vector<float> fmSlice(const std::vector<float>& x, size_t from, size_t count) {
    return {x.begin() + static_cast<long>(from), x.begin() + static_cast<long>(from + count)};
}

TEST(LibraryFMSynth, RatiosFromTheirRows) {
    Rig rig;
    EXPECT_FLOAT_EQ(2.0f, rig.instrument->getRatio1());
    EXPECT_FLOAT_EQ(16.0f, rig.instrument->getRatio2());
    // Row 0 at 1 gives 32 and row 1 at 0.5 adds 0.25, hence 32.25. The coarse part is rounded to a
    // whole number before the fine part is added.
    rig.instrument->setParameter(0, 1.0f);
    rig.instrument->setParameter(1, 0.5f);
    EXPECT_FLOAT_EQ(32.25f, rig.instrument->getRatio1());
    rig.instrument->setParameter(0, 0.3f);
    EXPECT_FLOAT_EQ(10.25f, rig.instrument->getRatio1()); // int(9.6 + 0.5)
}

TEST(LibraryFMSynth, PureCarrierAndModulator1Sidebands) {
    const double fc = 440.0;
    Rig pure;
    // These rows bring both modulator ratios to zero. The modulator phases then stay at their
    // start, which the exact zero comparisons below confirm, and a plain carrier is left.
    for (int row : {0, 1, 4, 5})
        pure.instrument->setParameter(row, 0.0f);
    pure.noteOn(69);
    pure.render(32768);
    const zorv::test::PitchMeter meter(44100.0);
    const auto pitch = meter.measure(fmSlice(pure.left, 4096, 28672));
    ASSERT_TRUE(pitch.valid);
    EXPECT_LT(std::abs(1200.0 * std::log2(pitch.hz / fc)), 0.5);
    const std::vector<float> steady = fmSlice(pure.left, 8192, 16384);
    const double fundamental = hannBinMagnitude(steady, fc, 44100.0);
    EXPECT_LT(hannBinMagnitude(steady, 3 * fc, 44100.0), 0.02 * fundamental);
    EXPECT_LT(hannBinMagnitude(steady, 5 * fc, 44100.0), 0.02 * fundamental);
    const auto& v = fmVoiceOf(pure);
    EXPECT_EQ(0.0f, v.phase1);
    EXPECT_EQ(0.0f, v.phase2);

    // Modulator 1 at ratio 2 (the default) alone: sidebands at fc + 2 fc and fc + 4 fc, none even.
    Rig fm;
    fm.instrument->setParameter(2, 1.0f);
    fm.instrument->setParameter(6, 0.0f);
    fm.noteOn(69);
    fm.render(32768);
    const std::vector<float> modulated = fmSlice(fm.left, 8192, 16384);
    // With ratio 2 the lower sideband lies at fc - 2 fc = -fc and folds back onto the carrier's
    // frequency. This reference therefore holds carrier and folded sideband together, which is why
    // the limits below are loose ratios.
    const double carrier = hannBinMagnitude(modulated, fc, 44100.0);
    EXPECT_GT(hannBinMagnitude(modulated, 3 * fc, 44100.0), 0.1 * carrier);
    EXPECT_GT(hannBinMagnitude(modulated, 5 * fc, 44100.0), 0.02 * carrier);
    EXPECT_LT(hannBinMagnitude(modulated, 2 * fc, 44100.0), 0.01 * carrier);
}

TEST(LibraryFMSynth, Modulator2FadesAfterTheAttack) {
    Rig rig;
    rig.instrument->setParameter(0, 0.0f); // modulator 1 off
    rig.instrument->setParameter(6, 1.0f);
    rig.noteOn(57); // 220 Hz: ratio 16 puts sidebands at 17 × 220 Hz
    rig.render(30000);
    const double f = 220.0;
    // At 220 Hz the two sidebands are 3740 Hz and 3300 Hz. Their sum is compared between the first
    // 2048 frames and a window starting at frame 26000 of the same held note, so a drop can only
    // come from the modulator fading.
    const double early = hannBinMagnitude(fmSlice(rig.left, 0, 2048), 17 * f, 44100.0) +
                         hannBinMagnitude(fmSlice(rig.left, 0, 2048), 15 * f, 44100.0);
    const double late = hannBinMagnitude(fmSlice(rig.left, 26000, 2048), 17 * f, 44100.0) +
                        hannBinMagnitude(fmSlice(rig.left, 26000, 2048), 15 * f, 44100.0);
    EXPECT_GT(early, 0.0);
    EXPECT_LT(late, 0.01 * early);
}

TEST(LibraryFMSynth, NoteOffsAndVelocityZero) {
    for (int kind : {0x80, 0x10, 0x90}) {
        Rig rig;
        // Kind 0x80 cannot start a note, so that case starts with 0x10. The other two kinds start
        // and release with the same kind, the release being a velocity of 0.
        rig.noteOn(60, 127, kind == 0x80 ? 0x10 : kind);
        ASSERT_EQ(1, rig.instrument->getNumVoices());
        EXPECT_TRUE(rig.send(EventRecordBuilder::note(kind, 60, 0)));
        EXPECT_FLOAT_EQ(0.99f, fmVoiceOf(rig).amplitudeFactor);
        rig.render(1400, 100); // 0.99^n below 1e-6 after about 1,375 samples
        EXPECT_EQ(0, rig.instrument->getNumVoices()) << kind;
    }
    Rig rig;
    EXPECT_TRUE(rig.noteOff(61)); // handled with no voice to release
    // Controllers are not handled (all notes off and all sound off excepted, below), also timed.
    EXPECT_FALSE(rig.controller(7, 100, 0x40));
    EXPECT_FALSE(rig.controller(1, 64, 0xB0));
    EXPECT_FALSE(rig.send(EventRecordBuilder::controller(0x40, 64, 127, 10)));
    EXPECT_FALSE(rig.send(EventRecordBuilder::bend(1.0f)));
    // All notes off and all sound off, in either controller kind, release every voice.
    for (const auto& [number, kind] : {std::pair{123, 0xB0}, std::pair{120, 0x40}}) {
        Rig held;
        held.noteOn(60);
        held.noteOn(64);
        EXPECT_TRUE(held.controller(number, 0, kind));
        for (Q6Voice* voice = held.instrument->getVoices(); voice != nullptr; voice = voice->nextInUser)
            EXPECT_FLOAT_EQ(0.99f, reinterpret_cast<const FMSynth::Voice*>(voice->payload())->amplitudeFactor)
                << number;
    }
}

// The depth in a voice is the row's factor times the velocity scale taken at note-on. The factor
// is picked up again at each block, 0.04 by default and 1 with row 2 at 1, while the scale stays
// as the note began.
TEST(LibraryFMSynth, DepthReachesASoundingVoiceVelocitySensitivityDoesNot) {
    Rig rig;
    rig.noteOn(60, 100);
    rig.render(64);
    const float scale1 = fmVoiceOf(rig).velocityScale1;
    EXPECT_FLOAT_EQ(0.04f * scale1, fmVoiceOf(rig).depth1);
    rig.instrument->setParameter(2, 1.0f);
    EXPECT_FLOAT_EQ(0.04f * scale1, fmVoiceOf(rig).depth1) << "applied from the next block";
    rig.render(64);
    EXPECT_FLOAT_EQ(scale1, fmVoiceOf(rig).depth1);
    rig.instrument->setParameter(3, 0.0f);
    rig.render(64);
    EXPECT_FLOAT_EQ(scale1, fmVoiceOf(rig).velocityScale1);
    // A new note takes the new sensitivity: 0.5 · k at any velocity.
    rig.noteOn(60, 1);
    EXPECT_FLOAT_EQ(0.5f, fmVoiceOf(rig).velocityScale1);
}

TEST(LibraryFMSynth, NoObserverOrRefusedGrantStartsNothing) {
    Rig silent(44100.0f, false);
    // A note that cannot get a voice still counts as handled, so the event answers true although
    // nothing sounds.
    EXPECT_TRUE(silent.noteOn(60));
    EXPECT_EQ(0, silent.instrument->getNumVoices());
    Rig refused;
    refused.observer->grantVoices = false;
    EXPECT_TRUE(refused.noteOn(60));
    EXPECT_EQ(0, refused.instrument->getNumVoices());
}

TEST(LibraryFMSynth, ModulatorsAboveTheRateStayBounded) {
    Rig rig;
    rig.instrument->setParameter(0, 1.0f); // ratio 32
    rig.instrument->setParameter(4, 1.0f);
    rig.instrument->setParameter(2, 1.0f);
    rig.instrument->setParameter(6, 1.0f);
    ASSERT_TRUE(rig.noteOn(127));
    rig.render(8192);
    const auto& v = fmVoiceOf(rig);
    // Note 127 is about 12544 Hz, and 32 times that is some 9 cycles per sample at 44100 Hz. An
    // increment above 2 exceeds the whole span from -1 to 1, so one subtraction of the span would
    // not bring the phase back.
    EXPECT_GT(v.increment1, 2.0f);
    EXPECT_LE(std::abs(v.phase1), 1.0f);
    EXPECT_LE(std::abs(v.phase2), 1.0f);
    EXPECT_LE(std::abs(v.carrierPhase), 1.0f);
    for (float s : rig.left) {
        ASSERT_TRUE(std::isfinite(s));
        ASSERT_LE(std::abs(s), 0.33f);
    }
}

TEST(LibraryFMSynth, StateAndRealtimeAndFactory) {
    Rig rig;
    for (int row = 0; row < 8; ++row)
        rig.instrument->setParameter(row, 0.125f * static_cast<float>(row));
    // Preparing again must keep the rows, so eight distinct values (0 to 0.875) are set first and
    // read back after it.
    rig.instrument->prepare(&rig.stream);
    for (int row = 0; row < 8; ++row) {
        EXPECT_FLOAT_EQ(0.125f * static_cast<float>(row), rig.instrument->getParameter(row));
    }
    const EventBytes on(EventRecordBuilder::note(0x90, 64, 100));
    const EventBytes off(EventRecordBuilder::note(0x80, 64, 0));
    std::vector<float> l(512), r(512);
    float* out[2] = {l.data(), r.data()};
    uint64_t status = 0;
    {
        // Events and buffers are built before this scope because their own allocations would be
        // counted. A release needs well over 512 samples, so each later note starts while earlier
        // ones still fade.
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
    EXPECT_EQ(2, ModuleFactory::getCategory("FMSynth"));
}

} // namespace ZORV_TEST_FILE
