// Single-cycle voices rendered side by side (renderGroup: the oversampled feedback of four or
// eight notes in the lanes of a vector) against each rendered alone, bit for bit, and which
// voices answer the group key.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dsp/core/kernels/WideFloatLanes.h"
#include "tests/engine/modules/oscillators/SingleCycleTestFixture.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using SingleCycleGroup = SingleCycleFixture;

// A band-limited saw of 40 harmonics: high notes take the oversampled feedback, each note its
// own table.
picojson::value sawState(int mode, bool unison = false) {
    std::map<int, float> saw;
    for (int k = 1; k <= 40; ++k)
        saw[k] = 1.0f / static_cast<float>(k);
    return spectrumState(saw, std::string(R"({"aa":true,"interpolationMode":)") + std::to_string(mode) +
                                  (unison ? R"(,"hu":true})" : "}"));
}

struct NoteCase {
    int note;
    float feedback;
    int first; // the blocks the note renders in: [first, last)
    int last;
    bool glide;  // its phase offset glides from the second block on
    bool fading; // a fade-in ramp runs from its start
};

// Notes joining and leaving at different blocks; feedback and offsets differ per note; a low
// note (its feedback at the rate) and one without feedback render alone inside the group.
const std::vector<NoteCase> kNotes = {
    {96, 0.30f, 0, 7, false, false}, {84, 0.50f, 0, 4, true, false},  {91, 0.20f, 1, 7, false, true},
    {48, 0.40f, 0, 7, false, false}, {98, 0.35f, 2, 6, true, true},    {86, 0.45f, 0, 7, false, false},
    {100, 0.25f, 1, 3, false, false}, {89, 0.00f, 0, 7, false, false}, {93, 0.60f, 3, 7, true, false},
    {103, 0.30f, 0, 7, false, false}, {88, 0.40f, 0, 5, false, true},
};
constexpr std::array<int, 7> kBlocks{64, 37, 130, 1, 64, 200, 45};

std::vector<double> voiceState(const ScVoice& v) {
    return {v.lanePhases[0], v.laneOutputs[0], v.phaseSmoother.current, v.phaseSmoother.settled ? 1.0 : 0.0,
            v.fadeInGain, static_cast<double>(v.fadeInRemaining)};
}

// Every note twice: one copy rendered through renderGroup with the notes sounding in that block,
// the other alone; the samples and states compared bit for bit.
void expectGroupRendersAsAlone(SingleCycleOsc& osc, bool wide, const std::string& what) {
    const size_t count = kNotes.size();
    std::vector<std::unique_ptr<ScVoice>> voices;
    for (size_t k = 0; k < 2 * count; ++k) {
        voices.push_back(std::make_unique<ScVoice>(&osc));
        voices.back()->start();
        voices.back()->wideReads = wide;
    }
    int total = 0;
    for (int frames : kBlocks) total += frames;
    std::vector<std::vector<float>> left(2 * count, std::vector<float>(static_cast<size_t>(total))), right = left;
    int at = 0;
    for (int b = 0; b < static_cast<int>(kBlocks.size()); ++b) {
        const int frames = kBlocks[static_cast<size_t>(b)];
        std::vector<Dvk::DvkPlugin::DvkVoice*> together;
        std::vector<std::array<float*, 2>> io(2 * count);
        std::vector<float* const*> channels;
        for (size_t k = 0; k < 2 * count; ++k) {
            const NoteCase& c = kNotes[k % count];
            ScVoice& v = *voices[k];
            if (b < c.first || b >= c.last)
                continue;
            if (b == c.first) {
                v.noteOn(0, c.note, 100);
                v.setParameterValue(SingleCycleOsc::kFeedback, c.feedback);
                if (c.fading) {
                    v.fadeInRemaining = 150;
                    v.fadeInGain = 0.25f;
                    v.fadeInStep = 0.004f;
                    v.fadeInTarget = 1.0f;
                }
            } else if (b == c.first + 1 && c.glide) {
                v.setParameterValue(SingleCycleOsc::kPhase, 0.3f);
            }
            if (v.pitchDirty) {
                v.pitchDirty = false;
                v.setTrackedNote(v.computeKeytrack(static_cast<float>(v.note)));
            }
            io[k] = {left[k].data() + at, right[k].data() + at};
            if (k < count) {
                together.push_back(&v);
                channels.push_back(io[k].data());
            } else {
                ASSERT_TRUE(v.render(io[k].data(), io[k].data(), 0, frames));
            }
        }
        if (!together.empty())
            together[0]->renderGroup(together.data(), channels.data(), static_cast<int32_t>(together.size()), frames);
        at += frames;
    }
    for (size_t k = 0; k < count; ++k) {
        const std::string note = what + " note " + std::to_string(kNotes[k].note);
        EXPECT_EQ(left[k], left[k + count]) << note;
        EXPECT_EQ(right[k], right[k + count]) << note;
        EXPECT_EQ(voiceState(*voices[k]), voiceState(*voices[k + count])) << note;
        // The high notes with feedback took the chain the group runs side by side.
        EXPECT_EQ(voices[k]->oversampledFeedback, kNotes[k].note > 60 && kNotes[k].feedback != 0.0f) << note;
        float peak = 0.0f;
        for (float x : left[k]) peak = std::max(peak, std::fabs(x));
        EXPECT_GT(peak, 1e-3f) << note; // every note sounds
    }
}

TEST_F(SingleCycleGroup, NotesSideBySideRenderAsEachAlone) {
    for (float rate : {44100.0f, 96000.0f}) {
        instrument.instance->sampleRate = rate;
        for (int mode = 0; mode < 4; ++mode) {
            ASSERT_TRUE(osc.setProgramState(sawState(mode), true));
            for (bool wide : {false, true}) {
                if (wide && !Halvern::Dsp::wideLanesAvailable())
                    continue;
                expectGroupRendersAsAlone(osc, wide,
                                          "rate " + std::to_string(rate) + " mode " + std::to_string(mode) +
                                              (wide ? " eight lanes" : " four lanes"));
            }
        }
    }
}

TEST_F(SingleCycleGroup, OnlyVoicesThatMayRunTheOversampledChainAnswerTheKey) {
    struct Case {
        const char* what;
        bool tables;
        bool unison;
        int note;
        float feedback;
        bool rendered; // the key asked after the first render (the feedback mode chosen)
        bool keyed;
    };
    const Case cases[] = {
        {"no table (a fresh module)", false, false, 96, 0.3f, false, false},
        {"high note with feedback", true, false, 96, 0.3f, false, true},
        {"the same after its first render", true, false, 96, 0.3f, true, true},
        {"low note with feedback, before its first render", true, false, 48, 0.3f, false, true},
        {"low note after it: feedback at the rate", true, false, 48, 0.3f, true, false},
        {"no feedback", true, false, 96, 0.0f, false, false},
        {"unison", true, true, 96, 0.3f, false, false},
    };
    // (The cases in order: the first finds the module without tables.)
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.tables) {
            ASSERT_TRUE(osc.setProgramState(sawState(2, c.unison), true));
        }
        std::array<ScVoice, 2> voices{ScVoice(&osc), ScVoice(&osc)};
        for (ScVoice& voice : voices) {
            voice.start();
            voice.noteOn(0, c.note, 100);
            voice.setParameterValue(SingleCycleOsc::kFeedback, c.feedback);
            voice.setTrackedNote(voice.computeKeytrack(static_cast<float>(voice.note)));
            if (c.rendered) {
                std::vector<float> l(64), r(64);
                float* io[2] = {l.data(), r.data()};
                ASSERT_TRUE(voice.render(io, io, 0, 64));
            }
            EXPECT_EQ(voice.getGroupKey() != nullptr, c.keyed);
        }
        EXPECT_EQ(voices[0].getGroupKey(), voices[1].getGroupKey()); // one key for the module's voices
    }
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
