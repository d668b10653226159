#include "dsp/instruments/scratcher/Scratcher.h"

#include "dsp/core/base/Q6TailProtocol.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/dsp/InstrumentRig.h"
#include "tests/support/dsp/KeysOrganFixtures.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using namespace Vantor::Q6Z::Scratcher;
using Vantor::Q6Z::Scratcher::Scratcher;
using zorv::test::EventRecordBuilder;

// A record of 2 s at 44100 Hz: a sine sweep (16-bit mono) or a steady tone (float stereo).
std::string scratchRecord(bool sweep) {
    zorv::test::wav::WavSpec spec;
    const int frames = 88200;
    if (!sweep) {
        spec.format = 3;
        spec.bits = 32;
        spec.channels = 2;
    }
    for (int i = 0; i < frames; ++i) {
        const double t = i / 44100.0;
        const double v =
            sweep ? 0.8 * std::sin(2.0 * M_PI * (100.0 * t + 400.0 * t * t)) : 0.5 * std::sin(2.0 * M_PI * 440.0 * t);
        spec.samples.push_back(v);
        if (!sweep)
            spec.samples.push_back(-v);
    }
    return zorv::test::wav::makeWav(spec);
}

struct ScratchFixture {
    ScratchFixture() {
        content.add("sweep.wav", scratchRecord(true));
        content.add("tone.wav", scratchRecord(false));
        content.add("notes.txt", std::string("not audio"));
        stream.setSampleRate(44100.0f);
        stream.setTempo(120.0);
        stream.blockSize = 256;
        scratcher = std::make_unique<Scratcher>(&content.parent, &stream);
        scratcher->prepare(&stream);
    }
    bool load(const char* path) {
        return scratcher->setProperty(Scratcher::kContentProperty, path, static_cast<int64_t>(std::strlen(path) + 1));
    }
    bool setText(int id, const std::string& text) {
        return scratcher->setProperty(static_cast<uint64_t>(id), text.data(), static_cast<int64_t>(text.size()));
    }
    std::string text(int id) {
        int64_t size = 0;
        const auto* p = static_cast<const char*>(scratcher->getProperty(static_cast<uint64_t>(id), size));
        return p != nullptr ? std::string(p, static_cast<size_t>(size)) : std::string();
    }
    void send(const MidiEventRecord& r) {
        const zorv::test::EventBytes bytes(r);
        scratcher->processEvent(bytes.data());
    }
    std::vector<float> render(int frames) {
        std::vector<float> l(static_cast<size_t>(frames)), r(static_cast<size_t>(frames));
        float* io[2] = {l.data(), r.data()};
        status = 0;
        scratcher->process(io, io, frames, &status, 0);
        right = r;
        return l;
    }
    zorv::test::ContentTestParent content;
    xrStreamInfo stream;
    std::unique_ptr<Scratcher> scratcher;
    std::vector<float> right;
    uint64_t status = 0;
};

constexpr int scratchPositionId(int note) {
    return 6 + 3 * note;
}

// The curve's value at `beats` by a plain search from the first segment (the reference for the
// scratcher's forward-walking cursor); false outside the segments.
bool scratchReference(const float* curve, float beats, float& value) {
    const int n = ScratchCurve::count(curve);
    int i = 0;
    while (i < n - 2 && beats > ScratchCurve::point(curve, i + 1)[0])
        ++i;
    const float* a = ScratchCurve::point(curve, i);
    const float* b = ScratchCurve::point(curve, i + 1);
    if (!(b[0] > beats) || !(b[0] - a[0] > 0.0f))
        return false;
    const float t = (beats - a[0]) / (b[0] - a[0]);
    value = a[1] + t * ((b[1] - a[1]) + (1.0f - t) * b[2]);
    return true;
}

TEST(LibraryScratcher, BuiltInScratchesPlayTheirPositionCurves) {
    for (int note : {60, 62, 64}) {
        ScratchFixture f;
        f.send(EventRecordBuilder::note(0x10, note, 64));
        EXPECT_EQ(0.0f, f.scratcher->getGate()) << "no record loaded yet";
        ASSERT_TRUE(f.load("sweep.wav"));
        f.send(EventRecordBuilder::note(0x10, note, 64));
        EXPECT_EQ(0.5f, f.scratcher->getGate());
        const float* curve = f.scratcher->getCurve(note, Scratcher::kPosition);
        ASSERT_NE(nullptr, curve);
        // Rate at velocity 64 is the file's rate; speed and pitch at their centres scale by 1.
        const double perUnit = 44100.0 * 0.5; // frames per unit of curve value at 120 bpm
        double energy = 0.0;
        for (int block = 0; block < 40; ++block) {
            for (float x : f.render(1024))
                energy += static_cast<double>(x) * x;
            // Inside the curve the record sits where the curve says (past its end it stays put).
            float value = 0.0f;
            if (scratchReference(curve, f.scratcher->getCurveTime(), value)) {
                EXPECT_NEAR(perUnit * value, f.scratcher->getPosition(), 2.0) << note << " block " << block;
            }
        }
        EXPECT_GT(energy, 1.0) << note;
    }
}

TEST(LibraryScratcher, CurveTextsOutOfRangeAreRefusedAndTheOldCurveStays) {
    ScratchFixture f;
    const float* before = f.scratcher->getCurve(60, Scratcher::kPosition);
    for (const std::string& bad :
         {std::string("0\n"), std::string("1\n0.5, 1.0, 0.0"), std::string("10001\n1, 2, 3"),
          std::string("2\nnan, 1, 0\n1, 1, 0"), std::string("2\n0, inf, 0\n1, 1, 0"), std::string("-3\n")}) {
        EXPECT_FALSE(f.setText(scratchPositionId(60), bad)) << bad;
        EXPECT_EQ(before, f.scratcher->getCurve(60, Scratcher::kPosition)) << bad;
    }
    EXPECT_FALSE(f.scratcher->setProperty(static_cast<uint64_t>(scratchPositionId(60)), nullptr, 5));
    // A good text replaces it; missing numbers read as 0; 't', tabs and blanks separate.
    EXPECT_TRUE(f.setText(scratchPositionId(60), "3\n0.0, 1.0, 0.0\n1.5,\t2.0, t0.25\n2.0"));
    EXPECT_EQ("3\n0.0, 1.0, 0.0\r\n1.5, 2.0, 0.25\r\n2.0, 0.0, 0.0", f.text(scratchPositionId(60)));
}

TEST(LibraryScratcher, CurveTextsReadBackByteForByte) {
    ScratchFixture f;
    EXPECT_EQ("2\n0.0, 1.0, 0.0\r\n1.9592, 1.0, 0.0", f.text(scratchPositionId(60) + 1));
    EXPECT_EQ("Scratch 2", f.text(scratchPositionId(62) + 2));
    EXPECT_EQ("", f.text(scratchPositionId(61)));
    // Numbers of any length print whole; those that fit a token read back.
    ASSERT_TRUE(f.setText(scratchPositionId(4), "2\n1e30, -1e30, 3e38\n1, 2, 3"));
    EXPECT_EQ(0u, f.text(scratchPositionId(4)).find("2\n1000000015047466219876688855040.0, -10000000150"));
    ASSERT_TRUE(f.setText(scratchPositionId(5), "2\n-123456789012.5, 98765432109876.0, 0.1500\n1, 0.5, 7"));
    const std::string text = f.text(scratchPositionId(5));
    EXPECT_NE(std::string::npos, text.find(", 0.15\r\n"));
    ASSERT_TRUE(f.setText(scratchPositionId(6), text));
    EXPECT_EQ(text, f.text(scratchPositionId(6)));
    int64_t size = 0;
    EXPECT_NE(nullptr, f.scratcher->getProperty(Scratcher::kCurveTableProperty, size));
    EXPECT_EQ(2048, size);
}

TEST(LibraryScratcher, TheShortFadeCurveEndsClosed) {
    ScratchFixture f;
    const float* fade = f.scratcher->getCurve(64, Scratcher::kFade);
    ASSERT_EQ(52, ScratchCurve::count(fade));
    ScratchCursor cursor;
    cursor.start(fade);
    float value = -1.0f;
    EXPECT_TRUE(cursor.valueAt(1.81f, value));
    EXPECT_NEAR(0.9f, value, 1e-5f);
    EXPECT_EQ(0.0f, cursor.lastValue());
    value = -1.0f;
    EXPECT_FALSE(cursor.valueAt(1.9f, value)); // past the 51st point: the fade is the last y, 0
}

TEST(LibraryScratcher, VelocityPitchGatesAndTempo) {
    ScratchFixture f;
    ASSERT_TRUE(f.load("tone.wav"));
    f.scratcher->setParameter(Scratcher::kVelocityPitch, 1.0f);
    f.send(EventRecordBuilder::note(0x10, 60, 127));
    EXPECT_NEAR(3.914, f.scratcher->getPlaybackRate() / 44100.0, 1e-3);
    // A kind-0x90 note ignores the semitone fields; the gain sets the gate.
    f.send(EventRecordBuilder::note(0x90, 62, 64, 0, 12, 0.0f, 0.5f));
    EXPECT_NEAR(44100.0f, f.scratcher->getPlaybackRate(), 0.01f);
    EXPECT_FLOAT_EQ(0.25f, f.scratcher->getGate());
    f.send(EventRecordBuilder::note(0x10, 62, 64, 0, 12));
    EXPECT_NEAR(88200.0f, f.scratcher->getPlaybackRate(), 0.1f);
    // Any note-off closes the gate, as do controllers 120 and 123, in the patch's kinds too.
    for (const MidiEventRecord& off :
         {EventRecordBuilder::note(0x80, 5, 0), EventRecordBuilder::note(0x10, 99, 0),
          EventRecordBuilder::note(0x20, 60, 0), EventRecordBuilder::controller(0xB0, 120, 0),
          EventRecordBuilder::controller(0xB0, 123, 0), EventRecordBuilder::controller(0x40, 123, 0)}) {
        f.send(EventRecordBuilder::note(0x10, 60, 100));
        EXPECT_GT(f.scratcher->getGate(), 0.0f);
        f.send(off);
        EXPECT_EQ(0.0f, f.scratcher->getGate());
    }
    EXPECT_FALSE(f.scratcher->processEvent(zorv::test::EventBytes(EventRecordBuilder::note(0x70, 60, 0)).data()));

    // Curve time follows the tempo; a tempo of 0 keeps the last usable one.
    for (double tempo : {60.0, 180.0, 0.0}) {
        f.stream.setTempo(tempo);
        f.scratcher->update(0x20, tempo);
        f.send(EventRecordBuilder::note(0x10, 60, 64));
        f.render(4410);
        const double expectedTempo = tempo > 0.0 ? tempo : 180.0;
        EXPECT_NEAR(4410.0 / 44100.0 * expectedTempo / 60.0, f.scratcher->getCurveTime(), 1e-3) << tempo;
        EXPECT_TRUE(std::isfinite(f.scratcher->getPosition()));
    }
}

TEST(LibraryScratcher, PositionsOutsideTheRecordReadSilence) {
    ScratchFixture f;
    ASSERT_TRUE(f.load("tone.wav"));
    f.scratcher->setParameter(Scratcher::kStart, 1.0f); // at the end: every read lies past it
    f.send(EventRecordBuilder::note(0x10, 60, 64));
    double peak = 0.0;
    for (float x : f.render(8192))
        peak = std::max(peak, std::fabs(static_cast<double>(x)));
    EXPECT_LT(peak, 1e-6);
    // Without a gate or level nothing renders and the output is marked silent.
    ScratchFixture idle;
    idle.render(64);
    EXPECT_EQ(kOutputSilent, idle.status & kOutputSilent);
}

TEST(LibraryScratcher, SampleLoadsAndCurveRecords) {
    ScratchFixture f;
    ASSERT_TRUE(f.load("tone.wav"));
    EXPECT_FALSE(f.load("missing.wav"));
    EXPECT_FALSE(f.load("notes.txt"));
    EXPECT_FALSE(f.scratcher->setProperty(Scratcher::kContentProperty, nullptr, 0));
    EXPECT_EQ("tone.wav", std::string(f.text(Scratcher::kContentProperty).c_str()));
    // A new record under a playing scratch: the scratch goes on over it.
    f.send(EventRecordBuilder::note(0x10, 60, 100));
    f.render(256);
    ASSERT_TRUE(f.load("sweep.wav"));
    EXPECT_FLOAT_EQ(0.5f, f.scratcher->getGate());
    double heard = 0.0;
    for (float x : f.render(4096))
        heard = std::max(heard, std::fabs(static_cast<double>(x)));
    EXPECT_GT(heard, 1e-3);
    ASSERT_TRUE(f.load("tone.wav"));

    // Property 392 checks note and kind and takes the curve (ScratchCurveOwnership below).
    struct Case {
        int32_t note, which;
        bool taken;
    };
    for (const Case& c :
         {Case{-1, 0, false}, Case{128, 0, false}, Case{3, 2, false}, Case{3, -1, false}, Case{3, 1, true}}) {
        float* curve = ScratchCurve::allocate(2);
        curve[4] = 1.0f; // second point x
        const Scratcher::CurveRecord record{c.note, c.which, curve};
        EXPECT_EQ(c.taken, f.scratcher->setProperty(Scratcher::kCurveRecordProperty, &record, sizeof record))
            << c.note << " " << c.which;
        if (!c.taken)
            ScratchCurve::release(curve);
    }
    // Curves replaced while their scratch plays: the scratch goes on over the new ones.
    f.send(EventRecordBuilder::note(0x10, 60, 64));
    f.render(2048);
    ASSERT_TRUE(f.setText(scratchPositionId(60), "2\n0, 0, 0\n8, 1, 0"));
    ASSERT_TRUE(f.setText(scratchPositionId(60) + 1, "2\n0, 1, 0\n8, 1, 0"));
    f.render(2048);
    const double before = f.scratcher->getPosition();
    f.render(2048);
    // 2048 samples at 120 bpm are 2048 / 22050 beats, 1/8 of that in curve value, 22050 frames
    // a unit.
    EXPECT_NEAR(256.0, f.scratcher->getPosition() - before, 1.0);
    EXPECT_EQ("2\n0.0, 0.0, 0.0\r\n1.0, 0.0, 0.0", f.text(scratchPositionId(3) + 1));
}

// Kinds of byte 0 and their answers: note-ons, note-offs, the library's pitch bend and
// controllers are taken; the patch's own note-off (0x20) and controller (0x40) kinds as their MIDI
// forms; every other kind answers 0 and changes nothing, the MIDI form of pitch bend among them.
TEST(LibraryScratcher, EventKindsAndTheirAnswers) {
    enum Effect { kNone, kCloses, kBends };
    struct Case {
        int kind, data1, data2;
        bool answer;
        Effect effect;
    };
    const Case cases[] = {
        {0x00, 60, 100, false, kNone}, {0x0F, 60, 100, false, kNone}, {0x10, 60, 0, true, kCloses},
        {0x20, 61, 0, true, kCloses},  {0x23, 60, 0, true, kCloses},  {0x30, 12, 12, true, kBends},
        {0x40, 123, 0, true, kCloses}, {0x40, 7, 0, true, kNone},     {0x50, 100, 0, false, kNone},
        {0x60, 60, 100, false, kNone}, {0x70, 60, 0, false, kNone},   {0x80, 60, 0, true, kCloses},
        {0x85, 60, 0, true, kCloses},  {0x90, 60, 0, true, kCloses},  {0xA0, 60, 100, false, kNone},
        {0xB0, 120, 0, true, kCloses}, {0xB0, 1, 64, true, kNone},    {0xC0, 5, 0, false, kNone},
        {0xD0, 100, 0, false, kNone},  {0xE0, 0, 127, false, kNone},  {0xF0, 60, 0, false, kNone},
        {0xFF, 60, 0, false, kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << "kind 0x" << c.kind << " " << std::dec << c.data1);
        ScratchFixture f;
        ASSERT_TRUE(f.load("tone.wav"));
        f.send(EventRecordBuilder::note(0x10, 60, 100));
        ASSERT_GT(f.scratcher->getGate(), 0.0f);
        MidiEventRecord r = EventRecordBuilder::note(c.kind, c.data1, c.data2);
        if ((c.kind & 0xF0) == 0x30)
            r.setBendAmount(1.0f);
        const zorv::test::EventBytes bytes(r);
        EXPECT_EQ(c.answer, f.scratcher->processEvent(bytes.data()));
        EXPECT_EQ(c.effect == kCloses, f.scratcher->getGate() == 0.0f);
        if (c.effect == kBends) {
            EXPECT_NEAR(2.0f, f.scratcher->getPitchBend(), 1e-5f); // +12 semitones
        } else {
            EXPECT_EQ(1.0f, f.scratcher->getPitchBend());
        }
    }
    // A note-on of another kind's form plays: 0x91 starts note 62's scratch.
    ScratchFixture f;
    ASSERT_TRUE(f.load("tone.wav"));
    EXPECT_TRUE(f.scratcher->processEvent(zorv::test::EventBytes(EventRecordBuilder::note(0x91, 62, 64)).data()));
    EXPECT_GT(f.scratcher->getGate(), 0.0f);
}

// A curve handed over by property 392 is the scratcher's: it plays it, frees the one it replaces
// and frees it in turn when it is replaced (by a text, a record or a null record) or when the
// scratcher goes. Under the address sanitizer a copy, a double free or a leak fails here.
TEST(LibraryScratcher, ScratchCurveOwnership) {
    auto record = [](int note, int which, float* curve) { return Scratcher::CurveRecord{note, which, curve}; };
    auto line = [](float end) {
        float* curve = ScratchCurve::allocate(2);
        curve[4] = 8.0f; // (0, 0, 0) to (8, end, 0)
        curve[5] = end;
        return curve;
    };
    ScratchFixture f;
    ASSERT_TRUE(f.load("tone.wav"));
    float* first = line(1.0f);
    auto taken = record(60, Scratcher::kPosition, first);
    ASSERT_TRUE(f.scratcher->setProperty(Scratcher::kCurveRecordProperty, &taken, sizeof taken));
    EXPECT_EQ(first, f.scratcher->getCurve(60, Scratcher::kPosition)); // taken, not copied
    // It plays: 2048 samples at 120 bpm move the record by 2048 / 22050 / 8 units of 22050 frames.
    f.send(EventRecordBuilder::note(0x10, 60, 64));
    f.render(2048);
    EXPECT_NEAR(256.0, f.scratcher->getPosition(), 1.0);
    // Replaced while it plays: the scratch goes on over the new curve, the old one is freed.
    float* second = line(-1.0f);
    taken = record(60, Scratcher::kPosition, second);
    ASSERT_TRUE(f.scratcher->setProperty(Scratcher::kCurveRecordProperty, &taken, sizeof taken));
    EXPECT_EQ(second, f.scratcher->getCurve(60, Scratcher::kPosition));
    f.render(256);
    // Refused records leave their curves to the caller, and the note's curve in place.
    for (const int32_t count : {1, 0, -4, 10001}) {
        float* bad = ScratchCurve::allocate(2);
        std::memcpy(bad, &count, sizeof count);
        auto refused = record(60, Scratcher::kPosition, bad);
        EXPECT_FALSE(f.scratcher->setProperty(Scratcher::kCurveRecordProperty, &refused, sizeof refused)) << count;
        EXPECT_EQ(second, f.scratcher->getCurve(60, Scratcher::kPosition));
        ScratchCurve::release(bad);
    }
    float* notANumber = line(std::nanf(""));
    auto refused = record(60, Scratcher::kPosition, notANumber);
    EXPECT_FALSE(f.scratcher->setProperty(Scratcher::kCurveRecordProperty, &refused, sizeof refused));
    ScratchCurve::release(notANumber);
    // A null curve leaves the note without one (the old freed): its note-on does nothing.
    auto none = record(62, Scratcher::kFade, nullptr);
    ASSERT_TRUE(f.scratcher->setProperty(Scratcher::kCurveRecordProperty, &none, sizeof none));
    EXPECT_EQ(nullptr, f.scratcher->getCurve(62, Scratcher::kFade));
    ScratchFixture quiet;
    ASSERT_TRUE(quiet.load("tone.wav"));
    ASSERT_TRUE(quiet.scratcher->setProperty(Scratcher::kCurveRecordProperty, &none, sizeof none));
    quiet.send(EventRecordBuilder::note(0x10, 62, 64));
    EXPECT_EQ(0.0f, quiet.scratcher->getGate());
    // A text replaces a taken curve too; the taken curves of notes 60 and 61 go with the scratcher.
    taken = record(61, Scratcher::kFade, line(1.0f));
    ASSERT_TRUE(f.scratcher->setProperty(Scratcher::kCurveRecordProperty, &taken, sizeof taken));
    ASSERT_TRUE(f.setText(scratchPositionId(61) + 1, "2\n0, 1, 0\n1, 1, 0"));
    taken = record(61, Scratcher::kFade, line(0.5f));
    ASSERT_TRUE(f.scratcher->setProperty(Scratcher::kCurveRecordProperty, &taken, sizeof taken));
}

} // namespace ZORV_TEST_FILE
