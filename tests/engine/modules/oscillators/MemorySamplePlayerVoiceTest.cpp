// The memory sample player's voice: start positions, loop bounds and crossfade from the
// parameters, the note-off fade, a sample replaced under a note, short samples, the sub-octave
// factor and allocation-free playing; and the sound measured in a real layer (pitch from
// samples at 44.1 and 48 kHz, from octave versions and with "Sub").

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/instrument/DvkLayer.h"
#include "tests/engine/instrument/LayerAudioFixture.h"
#include "tests/engine/modules/oscillators/MemorySampleTestFixture.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/PitchMeter.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::msamp::ZORV_TEST_FILE {
namespace {

using Module = MemorySamplePlayerOsc;
using Voice = MemorySamplePlayerOsc::Voice;

std::function<float(int32_t, int32_t)> constant(float v) {
    return [v](int32_t, int32_t) { return v; };
}

class MemorySampleVoice : public MemorySampleFixture {
protected:
    void play(int32_t note = 60) {
        voice = std::make_unique<Voice>(osc.get());
        voice->note = static_cast<uint8_t>(note);
        voice->start();
        voice->noteOn(0, note, 100);
        voice->applyInitialModulation();
        voice->setTrackedNote(static_cast<float>(note));
    }
    bool render(int32_t frames) {
        left.assign(static_cast<size_t>(frames), 0.0f);
        right.assign(static_cast<size_t>(frames), 0.0f);
        float* outputs[2] = {left.data(), right.data()};
        return voice->render(nullptr, outputs, 0, frames);
    }
    std::unique_ptr<Voice> voice;
    std::vector<float> left, right;
};

TEST_F(MemorySampleVoice, StartPositionFromPlayStartAndReverse) {
    osc->installSample(makeSampleData(1001, 1, 48000, 60, constant(0.5f)), Module::kKeepPitch, false);
    osc->setParameter(Module::kPlayStartRange, 0.5f);
    osc->setParameter(Module::kPlayStart, 1.0f);
    play();
    EXPECT_EQ(voice->reader.position, 500.0);
    // In reverse the factor is 1 - "Play Start": frame 0, so a one-shot note ends at once.
    osc->setParameter(Module::kReverse, 1.0f);
    play();
    EXPECT_EQ(voice->reader.position, 0.0);
    EXPECT_FALSE(render(16));
}

TEST_F(MemorySampleVoice, LoopBoundsAndCrossfadeFromTheParameters) {
    // "Loop Start" 1.0 and "Loop End" 0.0 on 10,000 frames: 9,936 .. 9,944.
    osc->installSample(makeSampleData(10000, 1, 48000, 60, constant(0.5f)), Module::kKeepPitch, false);
    osc->setParameter(Module::kLoopMode, 0.0f);
    osc->setParameter(Module::kLoopStart, 1.0f);
    osc->setParameter(Module::kLoopEnd, 0.0f);
    play();
    EXPECT_EQ(voice->reader.loopEnd, 10000);  // the whole sample until the first render
    EXPECT_TRUE(render(8));
    EXPECT_EQ(voice->reader.loopStart, 9936);
    EXPECT_EQ(voice->reader.loopEnd, 9944);

    // "Loop Crossfade" 1.0 on a loop 1,000 .. 2,000 (2,064 frames): 500 frames.
    osc->installSample(makeSampleData(2064, 1, 48000, 60, constant(0.5f)), Module::kKeepPitch, false);
    osc->setParameter(Module::kLoopStart, 0.5f);
    osc->setParameter(Module::kLoopEnd, 1938.5f / 2000.0f);
    osc->setParameter(Module::kLoopCrossfade, 1.0f);
    play();
    EXPECT_TRUE(render(8));
    EXPECT_EQ(voice->reader.loopStart, 1000);
    EXPECT_EQ(voice->reader.loopEnd, 2000);
    EXPECT_EQ(voice->reader.crossfadeLength, 500);

    // Values outside 0 .. 1 (modulation, damaged presets) keep the loop inside the sample.
    osc->setParameter(Module::kLoopStart, -4.0f);
    osc->setParameter(Module::kLoopEnd, 9.0f);
    osc->setParameter(Module::kLoopMode, 5.0f);
    play();
    EXPECT_TRUE(render(64));
    EXPECT_EQ(voice->reader.loopStart, 0);
    EXPECT_EQ(voice->reader.loopEnd, 2062);  // "Loop End" 1 is f - 2
}

TEST_F(MemorySampleVoice, TheSamplesOwnLoopWhenAsked) {
    osc->getSettings().applyLoopPointsFromSample = true;
    osc->installSample(makeSampleData(5000, 1, 48000, 60, constant(0.5f), {{1000, 2000, 400, 1}}),
                       Module::kKeepPitch, true);
    play();
    EXPECT_EQ(voice->reader.loopStart, 1000);
    EXPECT_EQ(voice->reader.loopEnd, 3000);
    EXPECT_EQ(voice->reader.crossfadeLength, 400);
    EXPECT_EQ(voice->loopMode, 1);
    // Parameter changes do not move it.
    osc->setParameter(Module::kLoopStart, 0.9f);
    EXPECT_TRUE(render(32));
    EXPECT_EQ(voice->reader.loopStart, 1000);
}

TEST_F(MemorySampleVoice, NoteOffFadeHoldsTheLastOutputFor480FramesAt48kHz) {
    osc->getSettings().noteOffFadeMs = 10;
    osc->setParameter(Module::kLoopMode, 0.0f);
    osc->installSample(makeSampleData(4000, 1, 48000, 60, constant(0.5f)), Module::kKeepPitch, false);
    play();
    ASSERT_TRUE(render(64));
    const float held = left[63];
    ASSERT_GT(held, 0.0f);
    voice->noteOff(0, 60, 0);
    const double position = voice->reader.position;
    EXPECT_TRUE(render(400));
    // The squared gain curve: (1 - (k + 1) / 480)^2.
    for (int k : {0, 119, 239, 399}) {
        const float g = 1.0f - static_cast<float>(k + 1) / 480.0f;
        EXPECT_NEAR(left[static_cast<size_t>(k)], held * g * g, 1e-4f) << k;
    }
    EXPECT_EQ(voice->reader.position, position);  // the sample is not read any further
    EXPECT_FALSE(render(100));
    EXPECT_NEAR(left[78], 0.0f, 1e-6f);
    EXPECT_EQ(left[99], 0.0f);
}

// The level follows the module's gain boost and the project's pan compensation, which change
// outside the parameters: a held note reaches the level, on both sides, of a note started after
// the change. The sample is a looped constant, so each output sample is the gain itself.
TEST_F(MemorySampleVoice, AGainBoostOrPanCompensationChangeReachesAHeldNote) {
    osc->setParameter(Module::kLoopMode, 0.0f);
    osc->installSample(makeSampleData(4000, 1, 48000, 60, constant(0.5f)), Module::kKeepPitch, false);
    struct Case {
        const char* name;
        float boostDb;
        float compensation;
    };
    for (const Case& c : {Case{"gain boost", 6.0f, 1.0f}, Case{"pan compensation", 0.0f, 1.25f},
                          Case{"both", -9.0f, 1.4142f}}) {
        SCOPED_TRACE(c.name);
        play();
        ASSERT_TRUE(render(2048));
        const float before = left.back();
        Dvk::DvkOsc::OscSettings& settings = osc->getOscSettings();
        settings.gainBoost = c.boostDb;
        settings.gainBoostFactor = std::exp(c.boostDb * 0.115129255f);
        instrument.contentProject.panCompensation = c.compensation;
        for (int block = 0; block < 200; ++block)
            ASSERT_TRUE(render(64));
        const float heldLeft = left.back();
        const float heldRight = right.back();

        play();
        for (int block = 0; block < 200; ++block)
            ASSERT_TRUE(render(64));
        EXPECT_GT(std::abs(left.back() / before - 1.0f), 0.1f);  // a change a listener hears
        EXPECT_NEAR(heldLeft / left.back(), 1.0f, 1e-4f);
        EXPECT_NEAR(heldRight / right.back(), 1.0f, 1e-4f);
        settings.gainBoost = 0.0f;
        settings.gainBoostFactor = 1.0f;
        instrument.contentProject.panCompensation = 1.0f;
    }
}

TEST_F(MemorySampleVoice, ANewSampleUnderANoteRestartsItKeysAloneDoNot) {
    osc->setParameter(Module::kLoopMode, 0.0f);
    osc->installSample(makeSampleData(4000, 1, 48000, 60, constant(0.25f)), Module::kKeepPitch, false);
    play();
    ASSERT_TRUE(render(100));
    EXPECT_NEAR(voice->reader.position, 100.0, 1e-9);
    // New keys only: the note goes on where it was.
    osc->baseKey = 62;
    osc->republishKeys();
    ASSERT_TRUE(render(100));
    EXPECT_NEAR(voice->reader.position, 200.0, 1e-9);
    // A new sample: the note continues on it from its start.
    osc->installSample(makeSampleData(3000, 1, 48000, 60, constant(-0.75f)), Module::kKeepPitch, false);
    ASSERT_TRUE(render(50));
    EXPECT_NEAR(voice->reader.position, 50.0, 1e-9);
    EXPECT_EQ(voice->reader.frames, 3000);
    EXPECT_LT(left[10], 0.0f);
}

TEST_F(MemorySampleVoice, ShortSamplesPlayOnceAndNoSampleIsSilence) {
    play();
    EXPECT_TRUE(render(32));  // no sample: alive and silent
    EXPECT_EQ(left[5], 0.0f);
    osc->setParameter(Module::kLoopMode, 0.0f);
    osc->installSample(makeSampleData(5, 2, 48000, 60, constant(0.5f)), Module::kKeepPitch, false);
    play();
    EXPECT_FALSE(render(32));
}

TEST_F(MemorySampleVoice, SubDividesTheStepAndPlayingAllocatesNothing) {
    osc->getSettings().levelSmoothingTimeMs = 5.0f;
    osc->installSample(makeSampleData(40000, 2, 44100, 60, constant(0.5f)), Module::kKeepPitch, false);
    osc->setParameter(Module::kLoopMode, 0.0f);
    play(72);
    const double step = voice->reader.step;
    EXPECT_NEAR(step, 2.0 * 44100.0 / 48000.0, 1e-4);
    osc->setParameter(Module::kSub, 0.333f);
    play(72);
    EXPECT_NEAR(voice->reader.step, step * 0.5, 1e-6);

    left.assign(32, 0.0f);
    right.assign(32, 0.0f);
    const float modes[] = {0.0f, 0.5f, 1.0f};
    for (float crossfade : {0.0f, 0.5f})
        for (float mode : modes) {
            osc->setParameter(Module::kLoopMode, mode);
            osc->setParameter(Module::kLoopCrossfade, crossfade);
            osc->setParameter(Module::kLoopEnd, 0.1f);
            ScopedAllocationCounter allocations;
            voice->start();
            voice->noteOn(0, 72, 100);
            voice->setTrackedNote(72.0f);
            float* outputs[2] = {left.data(), right.data()};
            for (int block = 0; block < 50; ++block)
                voice->render(nullptr, outputs, 0, 32);
            voice->noteOff(0, 72, 0);
            EXPECT_EQ(allocations.count(), 0u);
        }
}

// ---- the sound in a layer ------------------------------------------------------------------

struct SoundCase {
    const char* name;
    uint32_t rate;
    bool fromFile;
    bool octaves;
    float sub;
    int32_t note;
    double expectedHz;
};

class MemorySampleSound : public ::testing::TestWithParam<SoundCase> {
protected:
    void TearDown() override { Dvk::SampleMetaDataRegistry::clearAll(); }
};

TEST_P(MemorySampleSound, PlaysAtThePitchOfItsNote) {
    const SoundCase& c = GetParam();
    TempFolder folder{"zorv-msamp-sound"};
    samples::FakeContent content("user", folder.path());
    {
        LayerAudioFixture fx;
        Dvk::DvkLayer* layer = fx.instrument().addLayer("L");
        auto* osc = new Module(fx.f.instrument, "L.msamp");
        layer->getOscs().addPlugin(osc, false);
        osc->setLayer(layer);
        osc->setProcessingLevelRaw(0);
        osc->start();
        osc->rebuildVoices(false, false);
        fx.instrument().makePrimary(true);

        osc->getSettings().octaveSamples = c.octaves;
        osc->setParameter(Module::kSub, c.sub);
        const int32_t frames = static_cast<int32_t>(c.rate) * 3;
        InMemorySampleData::Ptr data;
        if (c.fromFile) {
            folder.write("tone.wav", sineWav(440.0, c.rate, frames));
            data = Dvk::InMemorySampleDataRegistry::getSampleDataForFile(&content, "tone.wav");
            ASSERT_TRUE(data);
            const_cast<SampleMetaData*>(data->getMetaData())->rootNote.set(69);
        } else {
            data = makeSampleData(frames, 2, c.rate, 69, sineOf(440.0, c.rate));
        }
        osc->installSample(data, Module::kKeepPitch, false);
        data.reset();

        fx.render(48000, {LayerAudioFixture::midi(0x90, static_cast<uint8_t>(c.note), 100)});
        PitchMeter meter(48000.0);
        const PitchMeter::Result result = meter.measure(fx.left.data() + 4800, 40000);
        ASSERT_TRUE(result.valid) << c.name;
        EXPECT_NEAR(PitchMeter::cents(result.hz, c.expectedHz), 0.0, 1.0) << c.name;
        // The display position is that of the version played (the octave case has ended by now).
        if (!c.octaves) {
            EXPECT_GT(osc->getPlayPosition(), 0.0f) << c.name;
        }
        EXPECT_LE(osc->getPlayPosition(), 1.0f) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MemorySampleSound,
    ::testing::Values(SoundCase{"44.1 kHz sample, note 81", 44100, false, false, 0.0f, 81, 880.0},
                      SoundCase{"48 kHz file, note 81", 48000, true, false, 0.0f, 81, 880.0},
                      SoundCase{"octave versions, note 100", 44100, false, true, 0.0f, 100,
                                440.0 * std::pow(2.0, 31.0 / 12.0)},
                      SoundCase{"Sub -1, note 81", 44100, false, false, 0.333f, 81, 440.0}));

} // namespace
} // namespace zorv::test::msamp
