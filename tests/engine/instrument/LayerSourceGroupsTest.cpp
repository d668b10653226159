// The notes of a layer whose one source renders beside other notes' (LayerSourceGroups.h: the
// Quillaven oscillator, four notes to a vector) sound as when each note renders alone: the same
// instrument with the group buffers left without room renders note by note, and both runs give
// the same samples, bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "engine/modules/oscillators/QuillavenOsc.h"
#include "tests/engine/instrument/LayerAudioFixture.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::Osc::QuillavenOsc;
using F = LayerAudioFixture;

struct ChordCase {
    const char* what;
    int32_t sources;    // Quillaven oscillators in the layer (one: the notes render side by side)
    int64_t oversample; // "oversampleAmount"
    bool hiq;
};

// A layer of `setup.sources` Quillaven oscillators set like the factory plucks; `grouped` false
// leaves the instrument's group buffers without room, so every note renders alone.
std::vector<float> renderChord(const ChordCase& setup, bool grouped) {
    F fixture;
    Dvk::DvkLayer* layer = fixture.instrument().addLayer("L");
    for (int32_t k = 0; k < setup.sources; ++k) {
        auto* osc = new QuillavenOsc(&fixture.instrument(), "qv" + std::to_string(k));
        layer->getOscs().addPlugin(osc, false);
        osc->setLayer(layer);
        osc->setProcessingLevelRaw(0);
        osc->getQuillavenSettings().hiq.store(setup.hiq);
        osc->getQuillavenSettings().oversampleAmount.store(setup.oversample);
        osc->setParameter(QuillavenOsc::kSawLevel2, 1.0f);
        osc->setParameter(QuillavenOsc::kOsc2Out, 0.6f);
        osc->setParameter(QuillavenOsc::kCutoff1, 0.82f - 0.2f * static_cast<float>(k));
        osc->setParameter(QuillavenOsc::kRes1, 0.2f);
        osc->start();
        osc->rebuildVoices(false, false);
    }
    fixture.instrument().makePrimary(true);
    if (!grouped)
        fixture.instrument().getVoiceGroupScratch().setBlockSize(0);
    // Notes coming and going at frames inside the blocks, one high enough for the steep
    // decimation (at one sub-step it runs at two: another kernel than its neighbours').
    std::vector<VstMidiEvent> events;
    const int notes[] = {48, 52, 55, 60, 64, 67, 72, 96, 43};
    for (size_t i = 0; i < std::size(notes); ++i)
        events.push_back(F::midi(0x90, static_cast<uint8_t>(notes[i]), 100, static_cast<int32_t>(37 * i)));
    events.push_back(F::midi(0x80, 55, 0, 700));
    events.push_back(F::midi(0x90, 84, 90, 900));
    fixture.render(2048, events, 256);
    std::vector<float> both = fixture.left;
    both.insert(both.end(), fixture.right.begin(), fixture.right.end());
    return both;
}

TEST(LayerSourceGroups, NotesSideBySideSoundAsEachAlone) {
    for (const ChordCase& setup : {ChordCase{"one source", 1, 1, true}, ChordCase{"one source, one sub-step", 1, 0, false},
                               ChordCase{"two sources: each note alone", 2, 1, true}}) {
        const std::vector<float> together = renderChord(setup, true);
        const std::vector<float> alone = renderChord(setup, false);
        ASSERT_EQ(together.size(), alone.size());
        size_t differing = 0;
        float peak = 0.0f;
        for (size_t i = 0; i < together.size(); ++i) {
            differing += together[i] != alone[i] ? 1 : 0;
            peak = std::max(peak, std::fabs(together[i]));
        }
        EXPECT_EQ(differing, 0u) << setup.what;
        EXPECT_GT(peak, 0.05f) << setup.what;
    }
}

} // namespace
} // namespace zorv::test
