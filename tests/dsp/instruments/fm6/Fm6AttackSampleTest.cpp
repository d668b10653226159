// The FM synth's attack samples: reading the list file (entries as written, names that would
// leave the folder blanked), the loop flag following the loaded file, the voice cost, key
// tracking, the one-shot decay at its maximum, velocity brightness, and unloading while voices
// still play the sample. The /Attacks/ folder is written once per test program with WavWriter:
// the synth's option list is shared by every instance, so every test sees the same list.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dsp/parts/content/ContentCache.h"
#include "dsp/parts/content/WavWriter.h"
#include "dsp/instruments/fm6/FM6.h"
#include "dsp/instruments/fm6/Fm6AttackList.h"
#include "tests/support/PitchMeter.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/dsp/InstrumentRig.h"

namespace ZORV_TEST_FILE {

using Vantor::Q6Z::FM6::FM6;
namespace AttackList = Vantor::Q6Z::FM6::Fm6AttackList;
using Rig = zorv::test::InstrumentRig<FM6>;

constexpr int kSampleRow = 436;
constexpr int kLoopedRow = 437;
constexpr int kLoop = 1, kClick = 2, kPitched = 3, kEscaping = 4, kMissing = 5;
constexpr int kClickFrames = 2205;

std::vector<int16_t> attackClick() {
    std::vector<int16_t> x(kClickFrames);
    for (int i = 0; i < kClickFrames; ++i)
        x[static_cast<size_t>(i)] = static_cast<int16_t>(
            std::lround(20000.0 * std::exp(-i / 800.0) * std::sin(2.0 * M_PI * 1000.0 * i / 44100.0)));
    return x;
}

std::vector<int16_t> attackSine(int frames, double hz) {
    std::vector<int16_t> x(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        x[static_cast<size_t>(i)] =
            static_cast<int16_t>(std::lround(16000.0 * std::sin(2.0 * M_PI * hz * i / 44100.0)));
    return x;
}

// A 'smpl' chunk with the root key and, when `loopEnd` >= 0, one forward loop from frame 0.
std::vector<uint32_t> attackSmpl(uint32_t root, int loopEnd) {
    std::vector<uint32_t> body = {0, 0, 22675, root, 0, 0, 0, loopEnd >= 0 ? 1u : 0u, 0};
    if (loopEnd >= 0)
        body.insert(body.end(), {0, 0, 0, static_cast<uint32_t>(loopEnd), 0, 0});
    return body;
}

void writeAttack(const std::string& path, const std::vector<int16_t>& x, const std::vector<uint32_t>* smpl) {
    Vantor::Q6Z::WavWriter writer(path.c_str(), 44100, 16, 1);
    ASSERT_TRUE(writer.isOpen()) << path;
    ASSERT_TRUE(writer.writeData16(x.data(), static_cast<int>(x.size())));
    if (smpl != nullptr) {
        ASSERT_TRUE(writer.writeChunk("smpl", smpl->data(), static_cast<uint32_t>(smpl->size() * 4)));
    }
}

// The content folder: list.txt ends in a line end; "../Click" must not load; "Missing" has no file.
const std::string& attackContent() {
    static zorv::test::TempFolder folder("fm6-attacks");
    static const bool written = [] {
        folder.write("Attacks/list.txt", "None|Loop|Click|Pitched|../Click|Missing\r\n");
        const std::vector<uint32_t> loopSmpl = attackSmpl(60, 4409);
        const std::vector<uint32_t> rootSmpl = attackSmpl(69, -1);
        writeAttack(folder.file("Attacks/Loop.wav"), attackSine(4410, 441.0), &loopSmpl);
        writeAttack(folder.file("Attacks/Click.wav"), attackClick(), nullptr);
        writeAttack(folder.file("Attacks/Pitched.wav"), attackSine(44100, 440.0), &rootSmpl);
        return true;
    }();
    (void)written;
    return folder.path();
}

void choose(FM6& synth, int row, int option) {
    synth.setParameter(row, synth.getParameterInfo(row)->type->indexToNormalised(option));
    synth.idle();
}

// A rig with the content folder set, the operators silent and the sample on bus 1 at full level.
struct SampleRig : Rig {
    SampleRig() {
        setTextProperty(703, attackContent());
        for (int op = 0; op < 4; ++op)
            instrument->setParameter(22 + 14 * op + 4, 0.0f);
        instrument->setParameter(88, 1.0f);
        instrument->setParameter(89, 1.0f);
        instrument->setParameter(90, 0.0f);
        instrument->setParameter(91, 0.0f);
    }
};

TEST(Fm6AttackListReader, EntriesAreKeptAsWrittenAndEscapingNamesBlanked) {
    const struct {
        std::string text;
        std::string options;
    } cases[] = {
        {"None|Kick|Snare", "None|Kick|Snare"},
        {"None|Kick|Snare\n", "None|Kick|Snare\n"},
        {"None\r\n| Kick \t|Snare\r\n", "None\r\n| Kick \t|Snare\r\n"},
        {"None|../etc/passwd|Snare", "None||Snare"},
        {"None|a/b|c\\d|..|Snare", "None||||Snare"},
        {std::string("None|Ki\0ck|Snare", 16), "None||Snare"},
        {"", ""},
        {"None|", "None|"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AttackList::parse(c.text.data(), c.text.size()), c.options) << c.text;
}

TEST(Fm6AttackSamples, ListFillsTheOptionsAndTheLoopFlagFollowsTheFile) {
    SampleRig rig;
    FM6& synth = *rig.instrument;
    int count = 0;
    const char* const* options = synth.getParameterInfo(kSampleRow)->type->getOptions(count);
    ASSERT_EQ(count, 6);
    EXPECT_STREQ(options[kLoop], "Loop");
    EXPECT_STREQ(options[kMissing], "Missing\r\n"); // the last name keeps the file's line end
    EXPECT_STREQ(options[kEscaping], "");

    const int base = synth.getVoiceCost();
    const auto loopedReports = [&rig] {
        size_t n = 0;
        for (const auto& e : rig.observer->events)
            n += e.event == 3 && e.index == kLoopedRow ? 1 : 0;
        return n;
    };
    const size_t reports = loopedReports();
    choose(synth, kSampleRow, kLoop);
    ASSERT_NE(synth.getAttackSample(), nullptr);
    EXPECT_FLOAT_EQ(synth.getParameter(kLoopedRow), 1.0f);
    EXPECT_EQ(loopedReports(), reports + 1);
    EXPECT_EQ(synth.getVoiceCost(), base + 4);
    choose(synth, kSampleRow, kClick);
    EXPECT_FLOAT_EQ(synth.getParameter(kLoopedRow), 0.0f);
    EXPECT_EQ(synth.getLoadedSample(), kClick);
    // A name that would leave the folder and a missing file both act as option 0.
    for (int option : {kEscaping, kMissing, 0}) {
        choose(synth, kSampleRow, kClick);
        choose(synth, kSampleRow, option);
        EXPECT_EQ(synth.getAttackSample(), nullptr) << option;
        EXPECT_EQ(synth.getVoiceCost(), base) << option;
    }
}

// The synth's own thread may be the one that renders (a patch host renders where it built the
// synth), so even there a choice waits for the next idle instead of reading the file at once.
TEST(Fm6AttackSamples, ChoiceOnTheSynthsOwnThreadLoadsInTheNextIdle) {
    SampleRig rig;
    FM6& synth = *rig.instrument;
    synth.setParameter(kSampleRow, synth.getParameterInfo(kSampleRow)->type->indexToNormalised(kClick));
    EXPECT_EQ(synth.getAttackSample(), nullptr);
    synth.idle();
    EXPECT_NE(synth.getAttackSample(), nullptr);
    EXPECT_EQ(synth.getLoadedSample(), kClick);
}

TEST(Fm6AttackSamples, ChoiceFromAHostThreadLoadsInIdle) {
    SampleRig rig;
    FM6& synth = *rig.instrument;
    const float click = synth.getParameterInfo(kSampleRow)->type->indexToNormalised(kClick);
    std::thread host([&] { synth.setParameter(kSampleRow, click); });
    host.join();
    EXPECT_EQ(synth.getAttackSample(), nullptr);
    rig.idleOnSecondThread();
    EXPECT_NE(synth.getAttackSample(), nullptr);
}

TEST(Fm6AttackSamples, KeyTrackZeroPlaysEveryKeyAtTheSamplesPitch) {
    const struct {
        float keytrack;
        int note;
        float transpose;
        double hz;
    } cases[] = {{0.0f, 81, 1.0f, 440.0}, {0.0f, 50, 0.5f, 440.0}, {1.0f, 81, 0.5f, 880.0}, {1.0f, 69, 0.5f, 440.0}};
    for (const auto& c : cases) {
        SampleRig rig;
        FM6& synth = *rig.instrument;
        choose(synth, kSampleRow, kPitched);
        synth.setParameter(219, c.keytrack);
        synth.setParameter(217, c.transpose);
        synth.setParameter(220, 1.0f);
        rig.noteOn(c.note);
        rig.render(22050);
        const std::vector<float> steady(rig.left.begin() + 4096, rig.left.begin() + 16384);
        const auto pitch = zorv::test::PitchMeter(44100.0).measure(steady);
        ASSERT_TRUE(pitch.valid) << c.note;
        EXPECT_NEAR(zorv::test::PitchMeter::cents(pitch.hz, c.hz), 0.0, 2.0) << c.keytrack << " " << c.note;
    }
}

// A note sent between blocks starts one sample after its offset.
constexpr size_t kNoteStart = 1;

// The output over the click divided by the file: constant when it plays at full level unfiltered.
double clickRatioSpread(const std::vector<float>& out) {
    const std::vector<int16_t> file = attackClick();
    double lo = 1e9, hi = 0.0;
    for (int i = 20; i < kClickFrames - 20; ++i) {
        if (std::abs(file[static_cast<size_t>(i)]) < 2000)
            continue;
        const double r = out[static_cast<size_t>(i) + kNoteStart] / file[static_cast<size_t>(i)];
        lo = std::min(lo, r);
        hi = std::max(hi, r);
    }
    return hi > 0.0 ? (hi - lo) / hi : 1.0;
}

TEST(Fm6AttackSamples, OneShotAtMaximumDecayPlaysToItsEndThenTheVoiceEnds) {
    SampleRig rig;
    FM6& synth = *rig.instrument;
    choose(synth, kSampleRow, kClick);
    synth.setParameter(220, 1.0f); // "OFF": no decay
    synth.setParameter(221, 1.0f); // velocity brightness, bypassed at full velocity
    rig.noteOn(60, 127);
    rig.render(64, 64);
    rig.noteOff(60); // a one-shot sample plays on untouched
    rig.render(kClickFrames + 512 - 64, 64);
    EXPECT_LT(clickRatioSpread(rig.left), 1e-3);
    for (size_t i = kClickFrames + kNoteStart + 1; i < rig.left.size(); ++i)
        ASSERT_EQ(rig.left[i], 0.0f) << i;
    rig.render(44100 * 4);
    EXPECT_EQ(rig.activeVoices(), 0);

    // A shorter decay, and a soft note through the velocity low-pass, change the shape.
    for (const auto& [decay, velocity] : {std::pair{0.0f, 127}, std::pair{1.0f, 40}}) {
        SampleRig other;
        choose(*other.instrument, kSampleRow, kClick);
        other.instrument->setParameter(220, decay);
        other.instrument->setParameter(221, 1.0f);
        other.noteOn(60, velocity);
        other.render(kClickFrames, 64);
        EXPECT_GT(clickRatioSpread(other.left), 0.1) << decay << " " << velocity;
    }
}

TEST(Fm6AttackSamples, UnloadingLeavesSoundingVoicesOnTheirOwnReference) {
    SampleRig rig;
    FM6& synth = *rig.instrument;
    choose(synth, kSampleRow, kLoop);
    rig.noteOn(60);
    rig.render(2048, 64);
    choose(synth, kSampleRow, 0);
    EXPECT_EQ(synth.getAttackSample(), nullptr);
    // Passes of the cache that would unload an item nobody holds.
    for (int pass = 0; pass < 8; ++pass)
        rig.parent.contentCache->idle();
    rig.clear();
    rig.render(4410, 64);
    double energy = 0.0;
    for (float x : rig.left)
        energy += static_cast<double>(x) * x;
    EXPECT_GT(energy, 1.0);
    // A note started now has no sample to play.
    rig.noteOff(60);
    rig.render(44100 * 6);
    rig.clear();
    rig.noteOn(64);
    rig.render(4096);
    for (float x : rig.left)
        ASSERT_EQ(x, 0.0f);
}

} // namespace ZORV_TEST_FILE
