// The OBSynth's voices rendered eight side by side (in the wide kernel where the processor has
// it, and as four and the rest) and four side by side against each voice rendered alone: every
// sample the same, over patches with every modulation row drawn at random, at the three
// oversampling factors, three rates, several block sizes and with voices stolen (the declick takes
// the groups' last outputs, which the batch sets once the voices have rendered).
#include "dsp/instruments/obsynth/OBSynth.h"

#include "dsp/core/base/Q6Random.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/dsp/InstrumentRig.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace ZORV_TEST_FILE {

using Vantor::Q6Z::OBSynth::OBSynth;
using zorv::test::EventRecordBuilder;
namespace Rows = Vantor::Q6Z::OBSynth::OBSynthRows;

struct LaneCase {
    int seed, oversampling, unison, polyphony, block;
    float rate;
};

// Renders the case with `lanes` voices side by side: left then right.
std::vector<float> renderCase(const LaneCase& c, int lanes, bool wideKernel = true) {
    Vantor::Q6Z::fastRandomSetState(977 + static_cast<uint32_t>(c.seed));
    zorv::test::InstrumentRig<OBSynth> rig(c.rate);
    OBSynth& synth = *rig.instrument;
    synth.setVoiceLaneWidth(lanes, wideKernel);
    std::mt19937 random(static_cast<unsigned>(c.seed));
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // Every sound row at random (the arpeggiator's and sequencer's rows follow row 268).
    for (int row = 1; row < 269; ++row)
        if (row != Rows::kOversampling && row != Rows::kUnisonVoices && row != Rows::kOutputVolume &&
            row != Rows::kNotePriority)
            synth.setParameter(row, unit(random));
    synth.setParameter(Rows::kPolyphony, static_cast<float>(c.polyphony) / 8.0f);
    synth.setParameter(Rows::kUnisonVoices, static_cast<float>(c.unison - 1) / 7.0f);
    synth.setParameter(Rows::kOversampling, c.oversampling == 4 ? 1.0f : (c.oversampling == 2 ? 0.5f : 0.0f));
    // Notes start in different blocks, so the voices' control ticks fall on different samples.
    for (int n = 0; n < 9; ++n) {
        rig.noteOn(40 + 5 * n, 50 + 8 * n);
        rig.render(61 + 13 * n, c.block);
    }
    rig.send(EventRecordBuilder::controller(0xB0, 1, 100));
    rig.send(EventRecordBuilder::bend(0.3f));
    rig.render(1500, c.block);
    // The host's pool takes two voices back with a declick from their groups' last outputs.
    synth.stealVoice(3, true);
    rig.render(300, c.block);
    synth.stealVoice(4, true);
    rig.render(300, c.block);
    for (int n = 0; n < 9; n += 2)
        rig.noteOff(40 + 5 * n);
    rig.render(2500, c.block);
    std::vector<float> out = rig.left;
    out.insert(out.end(), rig.right.begin(), rig.right.end());
    return out;
}

TEST(OBSynthVoiceBatch, VoicesSideBySideRenderAsEachAlone) {
    const LaneCase cases[] = {
        {1, 1, 1, 8, 64, 44100.0f},  {2, 2, 1, 8, 512, 48000.0f}, {3, 4, 1, 8, 100, 44100.0f},
        {4, 4, 3, 8, 512, 44100.0f}, {5, 1, 2, 3, 64, 96000.0f},  {6, 4, 1, 4, 37, 48000.0f},
        {7, 2, 5, 8, 256, 44100.0f},
    };
    for (const LaneCase& c : cases) {
        const std::vector<float> alone = renderCase(c, 1);
        float peak = 0.0f;
        for (float v : alone)
            peak = std::max(peak, std::fabs(v));
        EXPECT_GT(peak, 1e-4f) << "seed " << c.seed << ": the case should sound";
        const struct {
            int lanes;
            bool wide;
        } widths[] = {{4, false}, {8, true}, {8, false}};
        for (const auto& w : widths) {
            const std::vector<float> lanes = renderCase(c, w.lanes, w.wide);
            ASSERT_EQ(alone.size(), lanes.size());
            std::size_t differing = 0;
            for (std::size_t i = 0; i < alone.size(); ++i)
                differing += alone[i] != lanes[i] ? 1 : 0;
            EXPECT_EQ(differing, 0u) << "seed " << c.seed << " x" << c.oversampling << " unison " << c.unison
                                     << ", " << w.lanes << " lanes" << (w.wide ? " (wide kernel)" : "");
        }
    }
}

} // namespace ZORV_TEST_FILE
