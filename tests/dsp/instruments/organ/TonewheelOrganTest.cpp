/*
 * Checks an organ that plays from a wheel file, covering loading, pitch, drawbar levels, leakage,
 * controllers and refused files. A fixture generates a wheel file, serves it from memory and
 * prepares the organ; load then hands over the path, and until that succeeds the organ tracks keys
 * but writes no audio. Events and drawbar rows set a gain for each wheel, and render collects the
 * left channel. Wheel positions advance with rendering whether or not a key is down, which several
 * tests use as evidence.
 */
#include "dsp/instruments/organ/TonewheelOrgan.h"

#include "dsp/instruments/organ/TonewheelDrawbars.h"
#include "tests/support/HannBinMagnitude.h"
#include "tests/support/PitchMeter.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/dsp/InstrumentRig.h"
#include "tests/support/dsp/KeysOrganFixtures.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using namespace Vantor::Q6Z::Organ;
using zorv::test::EventRecordBuilder;

// An organ over in-memory content, with the generated wheel file "wheels.tw" at `fileRate`.
struct OrganFixture {
    // The stream stays at 44100 Hz whatever the file's rate, so a different `fileRate` makes the
    // organ step through the wheels at another speed.
    explicit OrganFixture(double fileRate = 44100.0, int block = 512) {
        wheelBytes = zorv::test::makeTonewheelFile(set, fileRate);
        content.add("wheels.tw", wheelBytes);
        stream.setSampleRate(44100.0f);
        stream.blockSize = block;
        organ = std::make_unique<TonewheelOrgan>(&content.parent, &stream);
        organ->prepare(&stream);
    }
    bool load(const char* path = "wheels.tw") {
        // The size passed includes the terminating zero, so "wheels.tw" is sent as 10 bytes. A
        // path whose size stops short of the zero is refused.
        return organ->setProperty(TonewheelOrgan::kContentProperty, path, static_cast<int64_t>(std::strlen(path) + 1));
    }
    void send(const MidiEventRecord& r) {
        const zorv::test::EventBytes bytes(r);
        organ->processEvent(bytes.data());
    }
    void drawbars(std::initializer_list<std::pair<int, int>> settings) {
        // Clears all drawbars first, so those listed are the ones that sound. Positions run from 0
        // to 8 and are written as eighths: 4 becomes 0.5.
        for (int d = 0; d < TonewheelOrgan::kDrawbars; ++d)
            organ->setParameter(d, 0.0f);
        for (const auto& [d, position] : settings)
            organ->setParameter(d, static_cast<float>(position) / 8.0f);
    }
    // Renders `frames` in blocks; returns the left channel; `status` keeps the last block's flags.
    std::vector<float> render(int frames, int block = 512) {
        std::vector<float> out;
        for (int done = 0; done < frames; done += block) {
            const int n = std::min(block, frames - done);
            std::vector<float> l(static_cast<size_t>(n)), r(static_cast<size_t>(n));
            float* io[2] = {l.data(), r.data()};
            // Bit 2 marks the block as silent on entry, and the organ clears it when it sounds. It
            // is set again for each block, so the value left behind speaks for the last one.
            status = 2;
            organ->process(io, io, n, &status, 0);
            out.insert(out.end(), l.begin(), l.end());
        }
        return out;
    }

    // Members are destroyed in reverse order, so the organ goes before the content and the stream
    // it was given pointers to.
    zorv::test::ContentTestParent content;
    zorv::test::TonewheelSet set;
    std::vector<uint8_t> wheelBytes;
    xrStreamInfo stream;
    std::unique_ptr<TonewheelOrgan> organ;
    uint64_t status = 0;
};

double organPitch(const std::vector<float>& x) {
    const zorv::test::PitchMeter meter(44100.0);
    // Leaves out the first 2048 samples, where the note starts, so the input must be longer than
    // that. A result of 0 means no pitch was found.
    const auto p = meter.measure(std::vector<float>(x.begin() + 2048, x.end()));
    return p.valid ? p.hz : 0.0;
}

TEST(LibraryTonewheelOrgan, WithoutAFileNothingIsWritten) {
    OrganFixture f;
    int64_t size = 7;
    EXPECT_EQ(nullptr, f.organ->getProperty(TonewheelOrgan::kContentProperty, size));
    EXPECT_EQ(0, size);
    f.send(EventRecordBuilder::note(0x10, 60, 100));
    EXPECT_EQ(1, f.organ->getHeldNotes().size()); // notes are still tracked
    // Filled with 7 so that untouched buffers can be told from buffers the organ has cleared to
    // silence.
    std::vector<float> l(64, 7.0f), r(64, 7.0f);
    float* io[2] = {l.data(), r.data()};
    uint64_t status = 2;
    f.organ->process(io, io, 64, &status, 0);
    EXPECT_EQ(std::vector<float>(64, 7.0f), l);
    EXPECT_EQ(2u, status);
}

TEST(LibraryTonewheelOrgan, LeakageAndSilence) {
    OrganFixture f;
    ASSERT_TRUE(f.load());
    int64_t size = 0;
    const auto* path = static_cast<const char*>(f.organ->getProperty(TonewheelOrgan::kContentProperty, size));
    ASSERT_NE(nullptr, path);
    EXPECT_EQ(static_cast<int64_t>(std::strlen(path) + 1), size);

    struct Case {
        float value;
        int leakage;
    };
    // The row is not linear: 0.14 gives 1, where a straight scale to 50 would give 7. Zero comes
    // last because the render that follows needs the leakage off.
    for (const Case& c : {Case{1.0f, 50}, Case{0.14f, 1}, Case{0.0f, 0}}) {
        f.organ->setParameter(TonewheelOrgan::kLeakageRow, c.value);
        EXPECT_EQ(c.leakage, f.organ->getLeakage()) << c.value;
    }
    // Leakage 0, no key: nothing renders and the silent flag stays; the wheels still turn.
    const std::vector<float> quiet = f.render(1024);
    EXPECT_EQ(std::vector<float>(1024, 0.0f), quiet);
    EXPECT_EQ(2u, f.status & 2u);
    EXPECT_NE(0, f.organ->getWheelPosition(0));
    // Leakage alone sounds every wheel.
    f.organ->setParameter(TonewheelOrgan::kLeakageRow, 1.0f);
    f.render(1024);
    EXPECT_EQ(0u, f.status & 2u);
}

TEST(LibraryTonewheelOrgan, DrawbarsSoundTheirFootages) {
    const double key = 440.0 * std::pow(2.0, (60 - 69) / 12.0);
    struct Case {
        int drawbar;
        double ratio;
    };
    // Drawbar 2 sounds the key itself, 0 the octave below and 3 the octave above. Drawbar 1 is
    // seven tempered semitones up, a ratio of 1.4983 and not a pure 1.5.
    for (const Case& c : {Case{2, 1.0}, Case{0, 0.5}, Case{3, 2.0}, Case{1, std::pow(2.0, 7.0 / 12.0)}}) {
        OrganFixture f;
        ASSERT_TRUE(f.load());
        f.drawbars({{c.drawbar, 8}});
        f.send(EventRecordBuilder::note(0x10, 60, 100));
        const double hz = organPitch(f.render(16384));
        // The generated wheels are tuned within a few cents.
        EXPECT_LT(std::abs(zorv::test::PitchMeter::cents(hz, key * c.ratio)), 8.0) << c.drawbar << " " << hz;
    }
    // Partial amplitudes follow the level table: 8' at 8 and 4' at 4 → 1120 : 280.
    OrganFixture f;
    ASSERT_TRUE(f.load());
    f.drawbars({{2, 8}, {3, 4}});
    f.send(EventRecordBuilder::note(0x10, 60, 100));
    const std::vector<float> x = f.render(16384);
    const std::vector<float> steady(x.begin() + 4096, x.end());
    // Wheels are addressed by note within the octave and by octave, counted from note 24. Key 60
    // is 36 semitones above it, so its 8' wheel is (0, 3) and its 4' wheel (0, 4).
    const double f1 = f.set.frequency(0, 3), f2 = f.set.frequency(0, 4);
    const double ratio =
        zorv::test::hannBinMagnitude(steady, f1, 44100.0) / zorv::test::hannBinMagnitude(steady, f2, 44100.0);
    EXPECT_NEAR(1120.0 / 280.0, ratio, 0.25);
    EXPECT_EQ(1120, f.organ->getWheelGain(0, 3));
    EXPECT_EQ(280, f.organ->getWheelGain(0, 4));
}

TEST(LibraryTonewheelOrgan, WheelMappingFoldsAtTheEnds) {
    // The 8' drawbar leaves the note as it is. At the ends whole octaves are added or taken off:
    // 16' on key 24 would be 12 and becomes 24, and 1' on key 120 would be 156 and becomes 108.
    EXPECT_EQ(24 + 12, TonewheelDrawbars::wheelNote(36, 2));
    EXPECT_EQ(24, TonewheelDrawbars::wheelNote(24, 0));   // 16' below the lowest wheel folds up
    EXPECT_EQ(108, TonewheelDrawbars::wheelNote(120, 8)); // 1' above the top folds down
    EXPECT_EQ(0, TonewheelDrawbars::level(0));
    EXPECT_EQ(1120, TonewheelDrawbars::level(8));
}

TEST(LibraryTonewheelOrgan, BendAndFasterFilesKeepThePitchAndFitTheRing) {
    OrganFixture f;
    ASSERT_TRUE(f.load());
    f.send(EventRecordBuilder::bend(-1.0f));
    EXPECT_NEAR(0.01 * std::pow(2.0, -2.0 / 12.0), f.organ->getSpeed(), 1e-7);
    f.send(EventRecordBuilder::bend(0.0f));
    EXPECT_FLOAT_EQ(1.0f, f.organ->getSpeed());

    // A file at twice the output rate (step 2) with a full bend up: the ring holds the block.
    OrganFixture fast(88200.0);
    ASSERT_TRUE(fast.load());
    EXPECT_FLOAT_EQ(2.0f, fast.organ->getRateRatio());
    fast.send(EventRecordBuilder::note(0x10, 69, 100));
    // The bend of two semitones raises the step from 2 to about 2.245 file samples per output
    // sample, so a block of 512 needs roughly 1150 of them.
    fast.send(EventRecordBuilder::bend(1.0f));
    const double hz = organPitch(fast.render(16384, 512));
    EXPECT_LT(std::abs(zorv::test::PitchMeter::cents(hz, 440.0 * std::pow(2.0, 2.0 / 12.0))), 8.0) << hz;
    // Calls longer than the prepared block are sliced.
    fast.render(5000, 5000);
}

TEST(LibraryTonewheelOrgan, AllNotesOffClearsGainsWhileTheWheelsTurn) {
    // Both MIDI messages, all sound off and all notes off, must have the same effect here.
    for (int controller : {120, 123}) {
        OrganFixture f;
        ASSERT_TRUE(f.load());
        f.send(EventRecordBuilder::note(0x10, 60, 100));
        f.send(EventRecordBuilder::note(0x10, 64, 100));
        f.render(512);
        EXPECT_GT(f.organ->getWheelGain(0, 3), 0);
        f.send(EventRecordBuilder::controller(0xB0, controller, 0));
        EXPECT_EQ(0, f.organ->getHeldNotes().size());
        // Read before any further render: the gain is gone as soon as the controller has been
        // handled.
        EXPECT_EQ(0, f.organ->getWheelGain(0, 3));
        const int before = f.organ->getWheelPosition(4);
        f.render(512);
        EXPECT_NE(before, f.organ->getWheelPosition(4));
    }
    OrganFixture f;
    // An event of a kind the organ doesn't handle is reported as not taken. The temporary bytes
    // live until the end of the full expression, so the pointer is valid throughout the call.
    EXPECT_FALSE(f.organ->processEvent(zorv::test::EventBytes(EventRecordBuilder::note(0x50, 1, 1)).data()));
}

TEST(LibraryTonewheelOrgan, DamagedFilesAreRefusedAndTheOldOneStays) {
    OrganFixture f;
    ASSERT_TRUE(f.load());
    f.send(EventRecordBuilder::note(0x10, 60, 100));
    f.render(1024);
    int64_t size = 0;
    // Copied into a string, because the returned pointer belongs to the organ and a later load may
    // change what it points to.
    const std::string before = static_cast<const char*>(f.organ->getProperty(TonewheelOrgan::kContentProperty, size));
    int n = 0;
    for (const auto& [name, bytes] : zorv::test::damagedTonewheelFiles(f.wheelBytes)) {
        // Each damaged file gets a path of its own, so none of them replaces an earlier entry or
        // the good file.
        const std::string path = "bad" + std::to_string(n++) + ".tw";
        f.content.add(path, bytes);
        EXPECT_FALSE(f.load(path.c_str())) << name;
        EXPECT_EQ(before, static_cast<const char*>(f.organ->getProperty(TonewheelOrgan::kContentProperty, size)));
    }
    // An audio file is no wheel set; a missing file neither.
    f.content.add("audio.wav", zorv::test::makeRotaryImpulses(8, 2, [](int k) { return k; }));
    EXPECT_FALSE(f.load("audio.wav"));
    EXPECT_FALSE(f.load("missing.tw"));
    // An empty request doesn't unload the wheels; it is refused like a bad path.
    EXPECT_FALSE(f.organ->setProperty(TonewheelOrgan::kContentProperty, nullptr, 0));
    // The size of 4 ends inside the word, so no terminating zero lies within the bytes given.
    EXPECT_FALSE(f.organ->setProperty(TonewheelOrgan::kContentProperty, "unterminated", 4));
    // Still playing the old wheels.
    const std::vector<float> x = f.render(4096);
    EXPECT_GT(std::abs(*std::max_element(x.begin(), x.end())), 0.0f);
    // A second good file resets the wheel positions.
    f.content.add("other.tw", f.wheelBytes);
    // The same bytes under another name, so the return to position 0 comes from the load itself.
    // It is read before rendering moves the wheels again.
    ASSERT_TRUE(f.load("other.tw"));
    EXPECT_EQ(0, f.organ->getWheelPosition(0));
}

} // namespace ZORV_TEST_FILE
