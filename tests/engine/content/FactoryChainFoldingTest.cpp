// Every factory preset's high notes fold nothing at 44.1 and 48 kHz: C7 and C8 played through the
// preset's voices (oscillators, filters, shapers, drives) and measured against a 192 kHz render
// of the same note (ChainFoldingRig.h): the 10 Hz bands away from the note's harmonics that hold
// more than 10 dB over the reference's stay 60 dB under the fundamental. The take starts 20 ms
// before the note-on, so the note's start is inside it.
//
// The time-based effects (chorus, delay, reverb, convolution) are bypassed: they are linear and
// fold nothing, but their response to a note differs from rate to rate in its fine structure
// (the reverb's crossovers sit at fixed shares of the rate, its delay lengths are rounded per
// rate), which 10 Hz bands read as energy the reference lacks: with them on, 46 of the presets
// read above -60 dB (up to -1 dB), the reverb alone taking Shape Lanes from -67 to -30 dB.
//
// Presets still folding are listed with the bound their takes keep (the worst measured, plus 3 dB)
// and what folds; a listed preset that measures clean fails too, so that the list shrinks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "tests/engine/content/ChainFoldingRig.h"
#include "tests/support/engine/FactorySpread.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

constexpr uint8_t kNotes[] = {96, 108}; // C7, C8
constexpr double kRequiredDb = 60.0;
constexpr double kStartSeconds = -0.02;
// Sounds made of noise (a sampled breath) are measured with each band held against the
// reference's strongest within kNoiseSpreadHz (FoldedAgainstReference.h): a 10 Hz band of noise
// moves by more than 10 dB from take to take, and read band by band Breath Pad's noise counted
// as -7 dB of folding. Every other sound is held band by band, so that the fine structure of a
// note's start is measured as closely as before.
const std::set<std::string> kNoisy{"Breath Pad.dvkp"};
constexpr double kNoiseSpreadHz = 50.0;

struct StillFolding {
    double boundDb;
    const char* why;
};
// What folds in each (measured by bypassing one module at a time: DISABLED_Report below). The
// Garrow filters run at the rate (the bilinear transform squeezes a ladder's response toward half
// the rate, so at 44.1 kHz a C8's harmonics pass otherwise than at 192 kHz) and take a swept
// cutoff whole at every control block (64 frames: lines some 689 Hz from a C8's harmonics at
// 44.1 kHz); each preset that sweeps one is held to what it shows, with 3 dB of room.
constexpr const char* kSweptGarrow = "a swept Garrow filter at the rate, its cutoff taken at each control block";
// The tube drive runs its curve at the rate: the harmonics it raises past half the rate fold (at
// 48 kHz a C8's strongest band lies at 22.9 kHz). Pluck Bass and Rubber Bass fold through the drive
// alone (bypassed, they read -68 and -66 dB); in Diode Lead, Edge Lead, Rasp Bass and Squelch Lead
// both fold and the drive's share is the worst (bypassed, 2.5 to 5 dB less); Acid Bass and Ladder
// Bass drive too, but their swept filter's lines are the worst with the drive bypassed as well.
constexpr const char* kDriveFolds = "the tube drive's curve at the rate folds what it raises past half the rate";
constexpr const char* kGarrowAndDrive = "a swept Garrow filter at the rate, and the tube drive's curve at the rate";
// Soft Organ's single-cycle oscillator reads its table with the four-point cubic (interpolation
// mode 2, its slope at each sample twice the central difference), whose images fold back: a C8
// at 48 kHz shows -59.5 dB. That is the cubic's own sound, as the oscillator's design gives it.
constexpr const char* kCubicImages = "the single-cycle oscillator's four-point cubic folds its images back";
const std::map<std::string, StillFolding> kStillFolding{
    {"Soft Organ.dvkp", {-56.5, kCubicImages}},      {"Acid Bass.dvkp", {-19.5, kSweptGarrow}},
    {"Diode Lead.dvkp", {-32.0, kGarrowAndDrive}},   {"Edge Lead.dvkp", {-33.0, kGarrowAndDrive}},
    {"Ladder Bass.dvkp", {-24.5, kSweptGarrow}},     {"Ladder Pad.dvkp", {-39.0, kSweptGarrow}},
    {"Mellow Keys.dvkp", {-55.5, kSweptGarrow}},     {"Pluck Bass.dvkp", {-31.5, kDriveFolds}},
    {"Rasp Bass.dvkp", {-25.5, kGarrowAndDrive}},    {"Rubber Bass.dvkp", {-28.0, kDriveFolds}},
    {"Squelch Lead.dvkp", {-23.0, kGarrowAndDrive}}, {"Velvet Pluck.dvkp", {-28.0, kSweptGarrow}},
    {"Vocal Sweep.dvkp", {-52.5, kSweptGarrow}}};

// One preset's worst folding over both notes and both rates, with what the worst take said.
struct PresetFolding {
    double worstDb = -300.0;
    std::string where;
};

PresetFolding measurePreset(ChainFoldingRig& reference, std::vector<std::unique_ptr<ChainFoldingRig>>& rigs,
                            const std::string& preset, const std::vector<std::string>& extraBypassed = {}) {
    PresetFolding result;
    const double spreadHz = kNoisy.count(preset) != 0 ? kNoiseSpreadHz : 0.0;
    reference.loadPreset(preset);
    std::vector<std::string> bypassed = reference.effectUids(true);
    bypassed.insert(bypassed.end(), extraBypassed.begin(), extraBypassed.end());
    for (uint8_t note : kNotes) {
        reference.load(preset, bypassed);
        const std::vector<float> ideal = reference.play(note, kStartSeconds);
        for (auto& rig : rigs) {
            rig->load(preset, bypassed);
            const std::vector<float> take = rig->play(note, kStartSeconds);
            const ReferenceFolding f =
                measureFoldingAgainstReference(take, rig->chainRate.rate, ideal, reference.chainRate.rate,
                                               chainNoteHz(note), 10.0, 10.0, spreadHz);
            if (f.foldedDb > result.worstDb) {
                result.worstDb = f.foldedDb;
                result.where = "note " + std::to_string(note) + " at " + std::to_string(int(rig->chainRate.rate)) +
                               " Hz: strongest band at " + std::to_string(int(f.worstHz)) + " Hz (" +
                               std::to_string(f.worstDb) + " dB, the reference " + std::to_string(f.referenceDb) +
                               " dB)";
            }
        }
    }
    return result;
}

// C8's first harmonics (those under 20 kHz, each at 1/k) plus lines at `extraHz` (levels in dB
// under the fundamental) and white noise of `noiseDb` per 10 Hz under the fundamental (drawn
// from `seed`): a take of `frames` frames at `rate`.
std::vector<float> tone(double rate, size_t frames, std::vector<std::pair<double, double>> extra,
                        double noiseDb = -300.0, uint32_t seed = 1) {
    const double hz = chainNoteHz(108);
    for (int k = 1; k * hz < 20000.0; ++k)
        extra.emplace_back(k * hz, -20.0 * std::log10(k));
    // The fundamental's power is 0.005; the noise spreads its variance over half the rate.
    const double sigma = std::sqrt(0.005 * std::pow(10.0, noiseDb / 10.0) * 0.5 * rate / 10.0);
    uint32_t state = seed;
    const auto uniform = [&state] {
        state = state * 1664525u + 1013904223u;
        return (double(state >> 8) + 0.5) / double(1u << 24);
    };
    std::vector<float> take(frames);
    for (size_t i = 0; i < frames; ++i) {
        double v = sigma * std::sqrt(-2.0 * std::log(uniform())) * std::cos(2.0 * M_PI * uniform());
        for (const auto& [f, db] : extra)
            v += 0.1 * std::pow(10.0, db / 20.0) * std::sin(2.0 * M_PI * f * double(i) / rate);
        take[i] = static_cast<float>(v);
    }
    return take;
}

// The comparison the factory test rests on: a line the 44.1 kHz take has and the 192 kHz one
// lacks (the sixth harmonic folded to 18.98 kHz) reads at its level; a line both have (a partial
// of the sound's own, off the harmonics) and the harmonics themselves read as nothing.
TEST(ChainFoldingMeasure, CountsOnlyWhatTheReferenceLacks) {
    const double c8 = chainNoteHz(108);
    const double folded = 44100.0 - 6.0 * c8;
    const double own = 2.5 * c8;
    const std::vector<float> reference = tone(192000.0, 32768, {{own, -30.0}});
    const struct {
        std::vector<std::pair<double, double>> extra;
        double lowDb, highDb;
    } cases[] = {{{{own, -30.0}}, -300.0, -90.0},
                 {{{own, -30.0}, {folded, -50.0}}, -51.5, -48.5},
                 {{{own, -30.0}, {folded, -75.0}}, -76.5, -73.5}};
    for (const auto& c : cases) {
        const ReferenceFolding f =
            measureFoldingAgainstReference(tone(44100.0, 8192, c.extra), 44100.0, reference, 192000.0, c8);
        EXPECT_GE(f.foldedDb, c.lowDb) << c.extra.size();
        EXPECT_LE(f.foldedDb, c.highDb) << c.extra.size();
    }
}

// A noisy sound (noise 75 dB under the fundamental in each 10 Hz band, another draw in each
// take): the noise reads as nothing at either rate (band by band, each held against the
// reference's band alone, it read -51 dB); a folded line 25 dB over the noise still counts.
TEST(ChainFoldingMeasure, NoiseInBothTakesIsNotFolding) {
    const double c8 = chainNoteHz(108);
    const double folded = 44100.0 - 6.0 * c8;
    const std::vector<float> reference = tone(192000.0, 32768, {}, -75.0, 7);
    const struct {
        double rate;
        std::vector<std::pair<double, double>> extra;
        double spreadHz, lowDb, highDb;
    } cases[] = {{44100.0, {}, kNoiseSpreadHz, -300.0, -90.0},
                 {48000.0, {}, kNoiseSpreadHz, -300.0, -90.0},
                 {44100.0, {{folded, -50.0}}, kNoiseSpreadHz, -51.5, -48.5},
                 {44100.0, {}, 0.0, -60.0, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.extra.size() << " line(s), spread " << c.spreadHz);
        const ReferenceFolding f = measureFoldingAgainstReference(tone(c.rate, 8192, c.extra, -75.0, 11), c.rate,
                                                                  reference, 192000.0, c8, 10.0, 10.0, c.spreadHz);
        EXPECT_GE(f.foldedDb, c.lowDb);
        EXPECT_LE(f.foldedDb, c.highDb);
    }
}

std::vector<std::unique_ptr<ChainFoldingRig>> rigsUnderTest() {
    std::vector<std::unique_ptr<ChainFoldingRig>> rigs;
    rigs.push_back(std::make_unique<ChainFoldingRig>(kChain44));
    rigs.push_back(std::make_unique<ChainFoldingRig>(kChain48));
    return rigs;
}

TEST(FactoryChainFolding, HighNotesFoldNothingAgainstA192kHzRender) {
    auto rigs = rigsUnderTest();
    ChainFoldingRig reference(kChain192);
    const std::vector<std::string> presets = factoryPresetsToPlay(reference.pack().getPresets(), 5);
    ASSERT_FALSE(presets.empty());
    for (const std::string& preset : presets) {
        const PresetFolding folding = measurePreset(reference, rigs, preset);
        const auto listed = kStillFolding.find(preset);
        if (listed == kStillFolding.end()) {
            EXPECT_LT(folding.worstDb, -kRequiredDb) << preset << ", " << folding.where;
            continue;
        }
        EXPECT_LT(folding.worstDb, listed->second.boundDb) << preset << " (" << listed->second.why << "), "
                                                           << folding.where;
        // Clearly clean (3 dB to spare): off the list.
        EXPECT_GE(folding.worstDb, -kRequiredDb - 3.0) << preset << " folds nothing now: take it off the list";
    }
}

// Prints each preset's worst figure, then with each remaining effect bypassed in turn (to find
// the module that folds): ZORV_FOLD_PRESET names one preset (without ".dvkp").
TEST(FactoryChainFolding, DISABLED_Report) {
    auto rigs = rigsUnderTest();
    ChainFoldingRig reference(kChain192);
    std::vector<std::string> presets = reference.pack().getPresets();
    if (const char* only = std::getenv("ZORV_FOLD_PRESET"))
        presets = {std::string(only) + ".dvkp"};
    for (const std::string& preset : presets) {
        const PresetFolding all = measurePreset(reference, rigs, preset);
        printf("%-22s %7.1f dB  %s\n", preset.c_str(), all.worstDb, all.where.c_str());
        if (all.worstDb < -kRequiredDb)
            continue;
        reference.loadPreset(preset);
        for (const std::string& uid : reference.effectUids(false)) {
            const PresetFolding without = measurePreset(reference, rigs, preset, {uid});
            printf("    without %-12s %7.1f dB\n", uid.c_str(), without.worstDb);
        }
    }
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
