/*
 * Plays a PhysicalModel whose string is excited by a loaded sample, with the files coming from one
 * shared content folder. A test loads an excitation, starts notes and renders; then it measures
 * the sound or reads the voice's loop values. Voices draw delay buffers from a pool that is
 * refilled while idling, and they keep a reference to the excitation they play. Load, render,
 * release and idle therefore have to happen in the order given, above all where content is
 * replaced or the pool runs dry.
 */
#include "dsp/instruments/small/PhysicalModel.h"

#include "dsp/parts/content/Sample.h"
#include "dsp/parts/patch/ModuleFactory.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/PitchMeter.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/dsp/InstrumentContent.h"
#include "tests/support/dsp/InstrumentRig.h"
#include "tests/support/dsp/PartialAmplitudes.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using namespace Vantor::Q6Z::Small;
using zorv::test::EventBytes;
using zorv::test::EventRecordBuilder;
using Rig = zorv::test::InstrumentRig<PhysicalModel>;

// The folder is built on the first call and shared by the tests here until the program ends, so
// the excitation files are prepared once.
const zorv::test::InstrumentContentFolder& physicalContent() {
    static const zorv::test::InstrumentContentFolder folder;
    return folder;
}

// Reinterprets the payload in place, so the voice must come from a PhysicalModel and still be
// linked. Null is not accepted.
PhysicalModel::Voice& physicalVoice(Q6Voice* voice) {
    return *reinterpret_cast<PhysicalModel::Voice*>(voice->payload());
}

// A rig with the mono 16-bit burst loaded.
void physicalLoad(Rig& rig, const std::string& name = "burst_mono16.wav") {
    // An ASSERT leaves just this helper, which has to return void for that. The calling test runs
    // on after a failed load, and without an excitation its notes start no voice.
    ASSERT_TRUE(rig.setTextProperty(PhysicalModel::kContentProperty, physicalContent().path(name)));
}

double physicalCents(double hz, double expected) {
    return 1200.0 * std::log2(hz / expected);
}

TEST(LibraryPhysicalModel, PitchFollowsTheNoteWithEveryExcitationFormat) {
    const struct {
        const char* file;
        int note;
        double hz;
    } cases[] = {{"burst_mono16.wav", 69, 440.0},           {"burst_mono16.wav", 40, 82.406889},
                 {"burst_mono16.wav", 84, 1046.502261},     {"burst_stereo_float.wav", 69, 440.0},
                 {"burst_stereo_float.wav", 40, 82.406889}, {"burst_stereo_float.wav", 84, 1046.502261}};
    for (const auto& c : cases) {
        Rig rig;
        physicalLoad(rig, c.file);
        ASSERT_TRUE(rig.noteOn(c.note, 127));
        rig.render(44100);
        // Half a second is skipped so that the burst and the early partials do not disturb the
        // measurement; the window ends at frame 38434 of 44100.
        const auto pitch = zorv::test::PitchMeter(44100.0).measure(rig.left.data() + 22050, 16384);
        ASSERT_TRUE(pitch.valid) << c.file << " " << c.note;
        EXPECT_NEAR(physicalCents(pitch.hz, c.hz), 0.0, 5.0) << c.file << " " << c.note;
        // The last tenth of a second must still carry sound, otherwise a string that dies early
        // could pass on pitch alone.
        EXPECT_GT(zorv::test::rmsEnvelope(rig.left, 4410).back(), 1e-3);
    }
}

TEST(LibraryPhysicalModel, LoopTuning) {
    const struct {
        float damping, inharmonic;
        int note;
    } cases[] = {{1.0f, 0.0f, 69}, {0.95f, 0.0f, 69}, {0.0f, 0.0f, 57}, {0.95f, 1.0f, 57}};
    for (const auto& c : cases) {
        Rig rig;
        physicalLoad(rig);
        rig.instrument->setParameter(1, c.damping);
        rig.instrument->setParameter(2, c.inharmonic);
        ASSERT_TRUE(rig.noteOn(c.note, 100));
        rig.render(64);
        const PhysicalModel::Voice& v = physicalVoice(rig.instrument->getVoices());
        const float k = 0.9f * c.damping + 0.1f;
        // 0.0577622 is the natural logarithm of 2 divided by 12, one semitone as an exponent, so
        // note 57 gives 220 Hz.
        const float period = 44100.0f / (440.0f * std::exp((static_cast<float>(c.note) - 69.0f) * 0.0577622f));
        // Damping 1: no low-pass in the loop and nothing subtracted from the period.
        EXPECT_FLOAT_EQ(k, v.lowpassCoefficient);
        const float loop = period - (1.0f / k - 1.0f);
        // With damping 0.95 and full "Inharmonic", note 57 gives 200.41 - 0.5 - 100 = 99.91, so 99
        // whole samples remain in the delay.
        EXPECT_EQ(static_cast<int>(loop - 0.5f - std::floor(0.5f * c.inharmonic * period)), v.integerDelay);
        if (c.inharmonic == 0.0f) {
            EXPECT_EQ(static_cast<int>(loop - 0.5f), v.integerDelay);
        }
    }
}

TEST(LibraryPhysicalModel, InharmonicDispersesThePartials) {
    std::vector<double> spread;
    for (float inharmonic : {0.0f, 0.8f}) {
        Rig rig;
        physicalLoad(rig);
        rig.instrument->setParameter(2, inharmonic);
        ASSERT_TRUE(rig.noteOn(45, 127));
        rig.render(44100);
        // The first quarter second is left out, and 11025 + 32768 frames still fit in the second
        // that was rendered.
        const std::vector<float> steady(rig.left.begin() + 11025, rig.left.begin() + 11025 + 32768);
        const auto f = zorv::test::partialFrequencies(steady, 110.0, 44100.0, 6, 0.04);
        double worst = 0.0;
        // Each partial is held against n times the measured first one rather than 110 Hz, so a
        // slight mistuning of the whole string does not count as dispersion. A third partial at
        // 333.3 Hz over a 110 Hz first would score 0.01.
        for (int n = 2; n <= 6; ++n)
            worst = std::max(worst, std::fabs(f[static_cast<size_t>(n - 1)] / (n * f[0]) - 1.0));
        spread.push_back(worst);
    }
    EXPECT_LT(spread[0], 0.004);
    EXPECT_GT(spread[1], 0.01);
}

// At the top of "Inharmonic" half the period sits in the allpass, whose tuned coefficient would
// pass -1 (a pole outside the unit circle): the loop must stay bounded.
TEST(LibraryPhysicalModel, FullInharmonicStaysBounded) {
    for (int note : {45, 57, 84}) {
        Rig rig;
        physicalLoad(rig);
        rig.instrument->setParameter(2, 1.0f);
        ASSERT_TRUE(rig.noteOn(note, 127));
        rig.render(5 * 44100);
        // Above 0.9 shows that the extreme case was really reached; below 1 keeps the allpass pole
        // inside the unit circle.
        EXPECT_GT(std::fabs(physicalVoice(rig.instrument->getVoices()).allpassCoefficient), 0.9f);
        EXPECT_LT(std::fabs(physicalVoice(rig.instrument->getVoices()).allpassCoefficient), 1.0f);
        const auto env = zorv::test::rmsEnvelope(rig.left, 4410);
        for (double e : env)
            ASSERT_LT(e, 2.0) << note;
        // Five seconds give slow growth time to show. The second window is the reference because
        // the first one contains the burst itself.
        EXPECT_LT(env.back(), 4.0 * env[1]) << note;
    }
}

TEST(LibraryPhysicalModel, ReleasesFadeAtTheirRates) {
    // Byte 2 of a note-off selects the rate: 128, beyond what a 7-bit MIDI data byte can hold,
    // gives the fast 0.99 and the other values tried give 0.999. A note-on with velocity 0
    // releases at the slow rate.
    const struct {
        int kind, byte2;
        float factor;
    } cases[] = {{0x80, 128, 0.99f}, {0x80, 64, 0.999f}, {0x80, 0, 0.999f}, {0x10, 0, 0.999f}, {0x90, 0, 0.999f}};
    for (const auto& c : cases) {
        Rig rig;
        physicalLoad(rig);
        ASSERT_TRUE(rig.noteOn(60, 127));
        ASSERT_TRUE(rig.noteOn(60, 127)); // a second voice of the same note
        rig.render(512);
        ASSERT_TRUE(rig.send(EventRecordBuilder::note(c.kind, 60, c.byte2)));
        // Both voices are still linked after the event. They leave the list during rendering, once
        // they have faded.
        ASSERT_EQ(2, rig.instrument->getNumVoices());
        for (Q6Voice* voice = rig.instrument->getVoices(); voice != nullptr; voice = voice->nextInUser) {
            EXPECT_FLOAT_EQ(c.factor, physicalVoice(voice).amplitudeFactor);
            EXPECT_EQ(0, physicalVoice(voice).note);
        }
        // 0.99^2048 is about 1e-9 and 0.999^16384 about 8e-8. After 2048 samples the slow release
        // would still be near 0.13, so it needs the longer render.
        rig.render(c.factor < 0.995f ? 2048 : 16384);
        EXPECT_EQ(0, rig.instrument->getNumVoices());
        // The finished voices must have handed their delay buffers back, or the pool would shrink
        // with each note.
        EXPECT_EQ(8, rig.instrument->getBufferPool().freeCount());
    }
}

TEST(LibraryPhysicalModel, EmptyPoolWaitsSilentlyUntilIdleRefillsIt) {
    Rig rig;
    physicalLoad(rig);
    // Eight sounding notes take the pool's eight buffers, which leaves none for the ninth note
    // below.
    for (int n = 0; n < 8; ++n)
        ASSERT_TRUE(rig.noteOn(48 + n, 100));
    rig.render(64);
    ASSERT_EQ(0, rig.instrument->getBufferPool().freeCount());
    ASSERT_TRUE(rig.noteOn(72, 100));
    rig.render(512);
    // The newest voice is expected at the head of the list. It is not released in this test, so
    // the reference stays good across the second render.
    PhysicalModel::Voice& waiting = physicalVoice(rig.instrument->getVoices());
    EXPECT_EQ(nullptr, waiting.delay);
    EXPECT_EQ(-1, waiting.excitation.position); // not a frame rendered
    // The refill runs on another thread than the rendering one. The waiting voice then picks up
    // its buffer in the next render and starts its excitation from the beginning, having lost no
    // frames.
    rig.idleOnSecondThread();
    rig.render(512);
    EXPECT_NE(nullptr, waiting.delay);
    EXPECT_GT(waiting.excitation.position, 400);
}

TEST(LibraryPhysicalModel, ContentPropertyAndFailedLoads) {
    // Unload notices of the first excitation (the refused raw file is unloaded too).
    struct Listener : ContentListener {
        void contentChanged(int code, const char* path) override {
            if (code == 1 && path != nullptr && std::strstr(path, "burst_mono16.wav") != nullptr)
                unloaded.emplace_back(path);
        }
        std::vector<std::string> unloaded;
    } listener;
    Rig rig;
    rig.parent.contentCache->setListener(&listener);
    // Starting from -1 makes it visible that a missing property writes a size of 0 as well as
    // answering null.
    int64_t size = -1;
    EXPECT_EQ(nullptr, rig.instrument->getProperty(PhysicalModel::kContentProperty, size));
    EXPECT_EQ(0, size);
    EXPECT_TRUE(rig.noteOn(60, 100)); // no excitation: handled, nothing starts
    EXPECT_EQ(0, rig.instrument->getNumVoices());

    physicalLoad(rig);
    const auto* path = static_cast<const char*>(rig.instrument->getProperty(PhysicalModel::kContentProperty, size));
    ASSERT_NE(nullptr, path);
    // The reported size counts the terminating zero.
    EXPECT_EQ(static_cast<int64_t>(std::strlen(path)) + 1, size);
    EXPECT_NE(nullptr, std::strstr(path, "burst_mono16.wav"));
    ASSERT_TRUE(rig.noteOn(60, 100));
    rig.render(512);

    // Failures answer false and keep what was loaded.
    EXPECT_FALSE(rig.setTextProperty(PhysicalModel::kContentProperty, physicalContent().path("missing.wav")));
    EXPECT_FALSE(rig.setTextProperty(PhysicalModel::kContentProperty, physicalContent().path("raw.txt")));
    EXPECT_NE(nullptr,
              std::strstr(static_cast<const char*>(rig.instrument->getProperty(PhysicalModel::kContentProperty, size)),
                          "burst_mono16.wav"));
    // A replacement: the first item stays while its voice plays it, and goes after.
    physicalLoad(rig, "burst_stereo_float.wav");
    // The replaced burst is still referenced by the sounding voice, so idling the cache must not
    // unload it yet.
    rig.render(512);
    for (int i = 0; i < 8; ++i)
        rig.parent.contentCache->idle();
    EXPECT_TRUE(listener.unloaded.empty());
    // Byte 2 of 128 asks for the fast release, so 4096 samples are enough to end the voice and
    // drop its reference. The idle calls after it can then unload the old burst, exactly once.
    ASSERT_TRUE(rig.noteOff(60, 128));
    rig.render(4096);
    ASSERT_EQ(0, rig.instrument->getNumVoices());
    for (int i = 0; i < 8; ++i)
        rig.parent.contentCache->idle();
    EXPECT_EQ(1u, listener.unloaded.size());
    // The new excitation plays; an empty path removes it.
    ASSERT_TRUE(rig.noteOn(60, 100));
    EXPECT_EQ(1, rig.instrument->getNumVoices());
    EXPECT_TRUE(rig.setTextProperty(PhysicalModel::kContentProperty, ""));
    EXPECT_EQ(nullptr, rig.instrument->getProperty(PhysicalModel::kContentProperty, size));
    // With the excitation gone this note is handled but starts nothing. The count stays 1 because
    // the earlier voice still plays from its own reference.
    ASSERT_TRUE(rig.noteOn(62, 100));
    EXPECT_EQ(1, rig.instrument->getNumVoices());
    rig.instrument.reset(); // voices and references handed back before the cache goes
    rig.parent.contentCache->setListener(nullptr);
}

// The rig's looped fixture ('smpl' chunk) loads with its loop and keeps a string sounding.
TEST(LibraryPhysicalModel, LoopedExcitationKeepsExciting) {
    Rig rig;
    Q6ContentItem* item = rig.parent.contentCache->load(physicalContent().path("loop16.wav").c_str(), true, false);
    auto* sample = dynamic_cast<Sample*>(item);
    ASSERT_NE(nullptr, sample);
    // The loop end in the file is inclusive, while the sample stores the frame after it. A loop
    // over frames 10 to 19 would be kept as end 20 and length 10.
    EXPECT_EQ(zorv::test::InstrumentContentFolder::kLoopEnd + 1, sample->loopEnd);
    EXPECT_EQ(zorv::test::InstrumentContentFolder::kLoopEnd + 1 - zorv::test::InstrumentContentFolder::kLoopStart,
              sample->loopLength);
    // Gives back the reference obtained from load; the instrument takes its own when the same path
    // is set below.
    item->release();
    physicalLoad(rig, "loop16.wav");
    ASSERT_TRUE(rig.noteOn(57, 127));
    rig.render(44100);
    const PhysicalModel::Voice& v = physicalVoice(rig.instrument->getVoices());
    // After a second of rendering the read position must still be within the loop, give or take a
    // frame at either edge.
    EXPECT_GE(v.excitation.position, zorv::test::InstrumentContentFolder::kLoopStart - 1);
    EXPECT_LE(v.excitation.position, zorv::test::InstrumentContentFolder::kLoopEnd + 1);
    rig.instrument.reset();
}

TEST(LibraryPhysicalModel, NoObserverOrRefusedGrantStartsNothing) {
    Rig silent(44100.0f, false);
    // The excitation is loaded in both halves, because without one the note would start nothing
    // for a different reason.
    physicalLoad(silent);
    EXPECT_TRUE(silent.noteOn(60));
    EXPECT_EQ(0, silent.instrument->getNumVoices());
    Rig refused;
    physicalLoad(refused);
    refused.observer->grantVoices = false;
    EXPECT_TRUE(refused.noteOn(60));
    EXPECT_EQ(0, refused.instrument->getNumVoices());
}

TEST(LibraryPhysicalModel, StateRealtimeAndFactory) {
    Rig rig;
    physicalLoad(rig);
    for (int row = 0; row < 3; ++row)
        rig.instrument->setParameter(row, static_cast<float>(row + 1) / 5.0f);
    rig.instrument->prepare(&rig.stream);
    for (int row = 0; row < 3; ++row) {
        EXPECT_FLOAT_EQ(static_cast<float>(row + 1) / 5.0f, rig.instrument->getParameter(row));
    }
    // Row 1 was set to 0.4, so the coefficient is 0.9 × 0.4 + 0.1 = 0.46.
    EXPECT_FLOAT_EQ(0.9f * 0.4f + 0.1f, rig.instrument->getDamping());
    const EventBytes on(EventRecordBuilder::note(0x10, 64, 100));
    const EventBytes off(EventRecordBuilder::note(0x80, 64, 128));
    const EventBytes other(EventRecordBuilder::controller(0xB0, 64, 127));
    std::vector<float> l(512), r(512);
    float* out[2] = {l.data(), r.data()};
    uint64_t status = 0;
    {
        zorv::test::ScopedAllocationCounter counter;
        // Four notes need at most four of the eight pooled buffers, so the loop gets by without an
        // idle refill.
        for (int i = 0; i < 4; ++i) {
            rig.instrument->processEvent(on.data());
            rig.instrument->process(out, out, 512, &status, 0);
            // A controller is not the instrument's (all notes off and all sound off excepted).
            EXPECT_FALSE(rig.instrument->processEvent(other.data()));
            rig.instrument->processEvent(off.data());
            rig.instrument->process(out, out, 512, &status, 0);
        }
        EXPECT_EQ(0u, counter.count());
    }
    for (float s : l)
        ASSERT_TRUE(std::isfinite(s));
    EXPECT_EQ(2, ModuleFactory::getCategory("PhysicalModel"));
}

} // namespace ZORV_TEST_FILE
