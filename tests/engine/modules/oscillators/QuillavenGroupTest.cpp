// Quillaven voices rendered side by side (renderGroup: four notes to a vector) against each
// rendered alone, bit for bit, at both shapers, every oversampling and two rates.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dsp/core/kernels/EngineRandom.h"
#include "tests/engine/modules/oscillators/QuillavenTestFixture.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using QuillavenGroup = QuillavenFixture;
using Settings = std::vector<std::pair<int32_t, float>>;

struct NoteCase {
    int note;
    Settings start; // the voice's own values from its note-on
    Settings later; // changed after the first block (level glides, a pitch step, a cutoff move)
};

// The notes' settings differ in everything a lane holds of its own; high notes take the steep
// decimation (and at one sub-step move to two: another kernel, so they pair among themselves
// or render alone); one note draws noise and renders alone between the others.
const std::vector<NoteCase>& noteCases() {
    using Q = QuillavenOsc;
    static const std::vector<NoteCase> cases = {
        {48, {}, {}},
        {96, {}, {}},
        {60, {{Q::kFm, 0.5f}, {Q::kSineLevel1, 0.5f}, {Q::kPreFilterSine2, 0.3f}, {Q::kSineLevel2, 0.4f}}, {}},
        {67,
         {{Q::kFm, 0.3f}, {Q::kLinearFm, 0.0f}, {Q::kTriangleLevel1, 0.6f}, {Q::kSawLevel1, 0.7f}, {Q::kNegSaw1, 1.0f}},
         {}},
        {84,
         {{Q::kRingModOut, 0.5f},
          {Q::kBandpassInvert, 1.0f},
          {Q::kBandpass1Out, 0.4f},
          {Q::kHipass1Out, 0.3f},
          {Q::kFilter2NotchIn, 0.5f},
          {Q::kFilter2BandPassIn, 0.4f},
          {Q::kRes1, 0.9f},
          {Q::kRes2, 0.7f},
          {Q::kCutoff2, 0.6f}},
         {}},
        {36, {}, {{Q::kSquareLevel1, 0.3f}, {Q::kSemitones2, 0.6f}, {Q::kSawLevel2, 0.2f}}},
        {90, {{Q::kPreFilterRingMod, 0.3f}, {Q::kTriangleLevel2, 0.5f}}, {{Q::kCutoff1, 0.4f}}},
        {64, {{Q::kPreFilterNoise, 0.2f}, {Q::kNoiseColor, 0.5f}}, {}},
        {55, {{Q::kSquareLevel2, 0.5f}}, {{Q::kFm, 0.4f}}},
        {72, {{Q::kSquareLevel1, 0.0f}, {Q::kSawLevel2, 0.0f}, {Q::kSineLevel1, 1.0f}}, {}},
    };
    return cases;
}

std::vector<float> voiceState(const QvVoice& v) {
    std::vector<float> s{v.osc1.saw.phase,      v.osc1.square.phase,    v.osc1.sine.phase, v.osc2.saw.phase,
                         v.osc2.square.phase,   v.osc2.sine.phase,      v.osc1.saw.feedback,
                         v.osc1.square.feedback, v.osc2.saw.feedback,   v.osc2.square.feedback,
                         v.osc1.saw.increment,  v.osc2.sine.increment,  v.triangle1,       v.triangle2,
                         v.lastOsc2,            v.dcLastIn,             v.dcLastOut,       static_cast<float>(v.oversampling)};
    for (const QvVoice::ParameterSmoother& each : v.smoothers) {
        s.push_back(each.current);
        s.push_back(each.settled ? 1.0f : 0.0f);
    }
    return s;
}

void updatePitch(QvVoice& v) {
    if (v.pitchDirty) {
        v.pitchDirty = false;
        v.setTrackedNote(v.computeKeytrack(static_cast<float>(v.note)));
    }
}

// Every note case in groups of `count` (the first `count` cases), voices [0, count) together and
// [count, 2 count) alone, in blocks of several lengths; samples and state compared bit for bit.
void expectGroupRendersAsAlone(QuillavenOsc& osc, size_t count, const std::string& what) {
    const std::vector<NoteCase>& cases = noteCases();
    std::vector<std::unique_ptr<QvVoice>> voices;
    for (size_t k = 0; k < 2 * count; ++k) {
        const NoteCase& c = cases[k % count];
        voices.push_back(std::make_unique<QvVoice>(&osc));
        QvVoice& v = *voices.back();
        v.start();
        v.noteOn(0, c.note, 100);
        for (const auto& [index, value] : c.start) v.setParameterValue(index, value);
    }
    const int32_t blocks[] = {64, 37, 130, 1, 64};
    const int32_t total = 64 + 37 + 130 + 1 + 64;
    std::vector<std::vector<float>> left(2 * count, std::vector<float>(total)), right = left;
    int32_t at = 0;
    for (int32_t frames : blocks) {
        std::vector<std::array<float*, 2>> io(2 * count);
        for (size_t k = 0; k < 2 * count; ++k) {
            io[k] = {left[k].data() + at, right[k].data() + at};
            updatePitch(*voices[k]);
        }
        std::vector<Dvk::DvkPlugin::DvkVoice*> together;
        std::vector<float* const*> channels;
        for (size_t k = 0; k < count; ++k) {
            together.push_back(voices[k].get());
            channels.push_back(io[k].data());
        }
        // The noisy note draws the same numbers in both runs.
        Halvern::Dsp::setRandomState(0x5eed + static_cast<uint64_t>(at));
        together[0]->renderGroup(together.data(), channels.data(), static_cast<int32_t>(count), frames);
        Halvern::Dsp::setRandomState(0x5eed + static_cast<uint64_t>(at));
        for (size_t k = count; k < 2 * count; ++k) voices[k]->render(io[k].data(), io[k].data(), 0, frames);
        if (at == 0)
            for (size_t k = 0; k < 2 * count; ++k)
                for (const auto& [index, value] : cases[k % count].later) voices[k]->setParameterValue(index, value);
        at += frames;
    }
    for (size_t k = 0; k < count; ++k) {
        const std::string note = what + " note " + std::to_string(cases[k].note);
        EXPECT_EQ(left[k], left[k + count]) << note;
        EXPECT_EQ(right[k], right[k + count]) << note;
        EXPECT_EQ(voiceState(*voices[k]), voiceState(*voices[k + count])) << note;
        float peak = 0.0f;
        for (float x : left[k]) peak = std::max(peak, std::fabs(x));
        EXPECT_GT(peak, 1e-3f) << note; // every note sounds
    }
}

TEST_F(QuillavenGroup, NotesSideBySideRenderAsEachAlone) {
    osc.setParameter(QuillavenOsc::kSawLevel2, 1.0f); // the plucks' patch as the common ground
    osc.setParameter(QuillavenOsc::kOsc2Out, 0.6f);
    osc.setParameter(QuillavenOsc::kCutoff1, 0.82f);
    osc.setParameter(QuillavenOsc::kRes1, 0.2f);
    for (float rate : {48000.0f, 44100.0f}) {
        instrument.instance->sampleRate = rate;
        for (bool hiq : {false, true}) {
            for (int amount : {0, 1, 2}) {
                osc.getQuillavenSettings().hiq.store(hiq);
                osc.getQuillavenSettings().oversampleAmount.store(amount);
                // Two lanes; five (a full vector beside the steep note); all ten, with frequency
                // smoothing (every increment glides): two vectors, partly filled, and the noisy
                // note alone between them.
                for (size_t count : {size_t{2}, size_t{5}, noteCases().size()}) {
                    osc.getQuillavenSettings().frequencySmoothingTimeMs.store(count > 5 ? 3.0f : 0.0f);
                    expectGroupRendersAsAlone(osc, count,
                                              "rate " + std::to_string(rate) + " hiq " + std::to_string(hiq) +
                                                  " amount " + std::to_string(amount) + " count " +
                                                  std::to_string(count));
                }
            }
        }
    }
}

TEST_F(QuillavenGroup, OnlyANoisyVoiceRendersAlone) {
    QvVoice* voice = play(60);
    ASSERT_NE(voice, nullptr);
    EXPECT_NE(voice->getGroupKey(), nullptr);
    voice->setParameterValue(QuillavenOsc::kPreFilterNoise, 0.1f);
    EXPECT_EQ(voice->getGroupKey(), nullptr); // its draws keep the notes' order
}

} // namespace
} // namespace zorv::test
