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

#include <algorithm>
#include <cstdlib>
#include <map>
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

struct StillFolding {
    double boundDb;
    const char* why;
};
// What folds in each (measured by bypassing one module at a time: DISABLED_Report below):
const std::map<std::string, StillFolding> kStillFolding{
    {"Acid Bass.dvkp", {-24.5, "C8: the diode ladder's saturation at full resonance, then the tube drive; -27.7 dB"}},
    {"Bell Keys.dvkp", {-48.5, "C8 at 44.1 kHz: a bell partial just above half the rate folds to 22.04 kHz; -51.6 dB"}},
    {"Breath Pad.dvkp", {-4.0, "the sampled breath's noise: 10 Hz bands of noise move by more than 10 dB from take to "
                               "take (the sampled-folding test compares 100 Hz bands); -7.0 dB"}},
    {"Diode Lead.dvkp", {-32.0, "C8: the tube drive (-45.8 dB without it), then the diode ladder; -35.3 dB"}},
    {"Edge Lead.dvkp", {-32.5, "C8: the tube drive (-45.9 dB without it), then the Korg35 filter; -35.8 dB"}},
    {"Glass Keys.dvkp", {-48.0, "C8 at 44.1 kHz: a bell partial just above half the rate folds to 22.04 kHz; -50.9 dB"}},
    {"Ladder Bass.dvkp", {-29.0, "C8: the ladder filter's saturation, then the tube drive; -32.4 dB"}},
    {"Ladder Pad.dvkp", {-49.0, "C7 at 48 kHz: the ladder filter's saturation (-86 dB without it); -52.1 dB"}},
    {"Pluck Bass.dvkp", {-32.0, "C8: the tube drive's curve at the rate (-65 dB without it); -35.0 dB"}},
    {"Rasp Bass.dvkp", {-26.5, "C8: the Korg35 filter, then the tube drive (-39 dB without it); -29.6 dB"}},
    {"Rubber Bass.dvkp", {-28.0, "C8: the tube drive's curve at the rate (-59 dB without it); -30.9 dB"}},
    {"Shape Lanes.dvkp", {-57.0, "C8 at 44.1 kHz: the OTA filter, at the limit; -60.0 dB"}},
    {"Slow Strings.dvkp", {-57.0, "C8 at 44.1 kHz: at the limit, a band at 2.24 kHz; -60.0 dB"}},
    {"Soft Mallet.dvkp", {-48.5, "C7: the OTA filter's saturating stages; -51.7 dB"}},
    {"Squelch Lead.dvkp", {-23.0, "C8: the ladder filter's saturation, then the tube drive; -26.2 dB"}},
    {"Velvet Pluck.dvkp", {-35.0, "C8: the state-variable filter's saturating integrators; -38.1 dB"}}};

// One preset's worst folding over both notes and both rates, with what the worst take said.
struct PresetFolding {
    double worstDb = -300.0;
    std::string where;
};

PresetFolding measurePreset(ChainFoldingRig& reference, std::vector<std::unique_ptr<ChainFoldingRig>>& rigs,
                            const std::string& preset, const std::vector<std::string>& extraBypassed = {}) {
    PresetFolding result;
    reference.loadPreset(preset);
    std::vector<std::string> bypassed = reference.effectUids(true);
    bypassed.insert(bypassed.end(), extraBypassed.begin(), extraBypassed.end());
    for (uint8_t note : kNotes) {
        reference.load(preset, bypassed);
        const std::vector<float> ideal = reference.play(note, kStartSeconds);
        for (auto& rig : rigs) {
            rig->load(preset, bypassed);
            const std::vector<float> take = rig->play(note, kStartSeconds);
            const ReferenceFolding f = measureFoldingAgainstReference(take, rig->chainRate.rate, ideal,
                                                                      reference.chainRate.rate, chainNoteHz(note));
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
