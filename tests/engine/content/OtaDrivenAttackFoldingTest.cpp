// The OTA filter's attack, opened to 20 kHz by its envelope, folds nothing at 44.1 and 48 kHz:
// Pluck Bass's C8 (the OTA filter, a trim, the tube drive; the time-based effects bypassed), its
// start inside the take, against a 192 kHz render of the same note, without the drive and with it
// (ChainFoldingRig.h). The drive's curve runs at the rate and folds what it raises above half
// the rate (-34.6 dB at 48 kHz, -35.4 dB at 44.1): with it the chain keeps the drive's bound
// (its figure plus 3 dB, as the factory folding check lists Pluck Bass). With the sub-steps'
// input on the line through the last two samples the chain read -57.0 dB at 44.1 kHz without the
// drive folding (the filter alone -65.7 dB): the line leaves an image of the fifth harmonic near
// half the rate that the opened filter passes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/content/ChainFoldingRig.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

TEST(OtaDrivenAttackFolding, PluckBassAtC8FoldsNothingButWhatTheDriveFolds) {
    const std::string preset = "Pluck Bass.dvkp";
    ChainFoldingRig reference(kChain192);
    reference.loadPreset(preset);
    const std::vector<std::string> timeBased = reference.effectUids(true);
    for (const bool drive : {true, false}) {
        std::vector<std::string> bypassed = timeBased;
        if (!drive)
            bypassed.push_back("drive1");
        for (const ChainRate& rate : {kChain44, kChain48}) {
            ChainFoldingRig rig(rate);
            const ReferenceFolding f = chainFolding(rig, reference, preset, 108, -0.02, bypassed);
            EXPECT_LT(f.foldedDb, drive ? -31.5 : -60.0) << (drive ? "with" : "without") << " the drive at " << rate.rate
                                         << " Hz: strongest band at " << f.worstHz << " Hz";
        }
    }
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
