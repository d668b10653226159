// Wavetable oscillator voice, driven as a layer drives it (fake instrument and layer): pitch for
// every interpolation and oversampling factor, the four lanes (detune, pan, volume, phase), row
// crossfades, and replacing the module's set while voices render.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "engine/modules/oscillators/WavetableOsc.h"
#include "engine/modules/oscillators/WavetableOscVoice.h"
#include "tests/support/engine/ModuleTestDoubles.h"
#include "tests/support/PitchMeter.h"
#include "tests/support/ScopedMainThread.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::Osc::WavetableOsc;
using Dvk::Osc::WavetableSet;
using Dvk::Osc::WavetableSetOptions;
using Voice = WavetableOsc::Voice;

constexpr double kTwoPi = 6.283185307179586;
constexpr double kRate = 44100.0; // a module outside a plug-in instance runs at 44.1 kHz

// Rows of `length` samples: row r is sign(r) x sin of harmonic h(r), with the rows listed as
// (harmonic, sign) pairs.
WavetableSet::Ptr makeSet(const std::vector<std::pair<int, float>>& rows, int64_t length = 1024) {
    std::vector<float> samples;
    for (const auto& [harmonic, sign] : rows)
        for (int64_t i = 0; i < length; ++i)
            samples.push_back(sign * 0.8f * static_cast<float>(std::sin(kTwoPi * harmonic * double(i) / double(length))));
    WavetableSetOptions options;
    options.numWavetables = static_cast<int64_t>(rows.size());
    options.wavetableLength = length;
    options.tablesPerOctaveIndex = 0;
    return WavetableSet::build(samples.data(), samples.size(), options);
}

double rms(const std::vector<float>& x, size_t from = 0) {
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(x.size() - from));
}

struct WavetableVoiceFixture : ::testing::Test {
    ScopedMainThread mainThread;
    FakeInstrument instrument{false};
    FakeLayer layer{&instrument};
    WavetableOsc osc{&instrument, "Wt"};
    std::vector<float> left, right;

    void SetUp() override {
        osc.setLayer(&layer);
        osc.setProcessingLevelRaw(0);
        osc.start();
        osc.rebuildVoices(false, false);
    }
    void publish(WavetableSet::Ptr set) { osc.getLoader().setWavetableSet(std::move(set)); }
    // Starts a note as a layer does and hands back its voice.
    Voice* play(int32_t note) {
        osc.noteOn(0, note, 100);
        auto* manager = osc.getCurrentVoiceManager();
        auto* voice = static_cast<Voice*>(manager->getActiveVoice(manager->getNumActiveVoices() - 1));
        voice->applyInitialModulation();
        return voice;
    }
    // Renders `frames` samples in control blocks, recomputing the pitch when the voice asks.
    static void render(Voice* voice, std::vector<float>& l, std::vector<float>& r, size_t frames, int32_t block = 32) {
        l.assign(frames, 0.0f);
        r.assign(frames, 0.0f);
        for (size_t at = 0; at < frames; at += size_t(block)) {
            if (voice->pitchDirty) {
                voice->pitchDirty = false;
                voice->setTrackedNote(voice->computeKeytrack(voice->note));
            }
            float* outputs[2] = {l.data(), r.data()};
            const auto count = static_cast<int32_t>(std::min<size_t>(size_t(block), frames - at));
            EXPECT_TRUE(voice->render(nullptr, outputs, static_cast<int32_t>(at), count));
        }
    }
    // Pitch of the steady part (after the 20 ms glide and smoothing) of a rendered note.
    static double measuredHz(const std::vector<float>& x) {
        PitchMeter meter(kRate);
        const size_t from = x.size() / 4;
        const PitchMeter::Result result = meter.measure(x.data() + from, x.size() - from);
        EXPECT_TRUE(result.valid);
        return result.hz;
    }
    void stopAll() { osc.stopAllVoices(false); }
};

TEST_F(WavetableVoiceFixture, SilentUntilASetIsLoadedThenThePitchOfTheNote) {
    Voice* voice = play(69);
    render(voice, left, right, 2048);
    EXPECT_EQ(rms(left), 0.0);
    publish(makeSet({{1, 1.0f}}));
    render(voice, left, right, 22050);
    EXPECT_NEAR(PitchMeter::cents(measuredHz(left), 440.0), 0.0, 0.05);
    EXPECT_EQ(osc.getSetHolder().getNumReaders(), 0u); // nothing left counted after the calls
}

// Every kernel family: the right pitch at x1, x2 and x4, the same level (the half-band stages
// pass the note at unity), and the kernel the settings name.
TEST_F(WavetableVoiceFixture, PitchAndLevelForEveryInterpolationAndOversampling) {
    publish(makeSet({{1, 1.0f}}));
    double reference = 0.0;
    for (int64_t interpolation = 0; interpolation < 3; ++interpolation) {
        for (int64_t amount = 0; amount < 3; ++amount) {
            SCOPED_TRACE(testing::Message() << "interpolation " << interpolation << " factor " << (1 << amount));
            osc.getWavetableSettings().interpolation = interpolation;
            osc.getWavetableSettings().oversampleAmount = amount;
            for (const int32_t note : {45, 81}) {
                Voice* voice = play(note);
                EXPECT_EQ(voice->oversamplingFactor, 1 << amount);
                EXPECT_EQ(voice->getCurrentPlayer().kernel, WavetableOsc::TablePlayer::dispatcher(interpolation, amount));
                render(voice, left, right, 22050);
                EXPECT_NEAR(PitchMeter::cents(measuredHz(left), PitchMeter::keyToHz(note)), 0.0, 0.05) << note;
                const double level = rms(left, 11025);
                if (reference == 0.0)
                    reference = level;
                EXPECT_NEAR(level / reference, 1.0, 0.01) << note;
                stopAll();
            }
        }
    }
    EXPECT_GT(reference, 0.03); // 0.8 sine x level 0.5 x centre pan x volume 1/4, normalised to peak 1
}

// One lane at a time: its detune moves the pitch by its ratio, its pan sends it to one side;
// two lanes half a cycle apart cancel, a whole cycle apart add.
TEST_F(WavetableVoiceFixture, TheFourLanesDetunePanAndPhaseOnTheirOwn) {
    publish(makeSet({{1, 1.0f}}));
    const float detunes[4] = {0.9f, 0.1f, 0.65f, 0.3f};
    for (int lane = 0; lane < 4; ++lane) {
        SCOPED_TRACE(testing::Message() << "lane " << lane);
        for (int k = 0; k < 4; ++k) {
            osc.setParameter(WavetableOsc::kVolume1 + k, k == lane ? 1.0f : 0.0f);
            osc.setParameter(WavetableOsc::kDetune1 + k, k == lane ? detunes[lane] : 0.5f);
            osc.setParameter(WavetableOsc::kPan1 + k, k == lane ? 0.0f : 0.5f);
        }
        Voice* voice = play(69);
        render(voice, left, right, 22050);
        const float d = 2.0f * detunes[lane] - 1.0f;
        const double ratio = (0.00031250002 * d + 0.025) * d + 1.0;
        EXPECT_NEAR(PitchMeter::cents(measuredHz(left), 440.0 * ratio), 0.0, 0.05);
        EXPECT_LT(rms(right, 11025), 1e-6); // panned hard left
        stopAll();
    }
    // Lanes 1 and 2 at the same ratio: half a cycle apart they cancel, a whole cycle apart add.
    for (int k = 0; k < 4; ++k) {
        osc.setParameter(WavetableOsc::kVolume1 + k, k < 2 ? 1.0f : 0.0f);
        osc.setParameter(WavetableOsc::kDetune1 + k, 0.5f);
        osc.setParameter(WavetableOsc::kPan1 + k, 0.5f);
    }
    double together = 0.0;
    for (const float phase : {0.0f, 0.5f, 1.0f}) {
        osc.setParameter(WavetableOsc::kPhase1 + 1, phase);
        Voice* voice = play(69);
        render(voice, left, right, 8192);
        const double level = rms(left, 4096);
        if (phase == 0.0f)
            together = level;
        else if (phase == 0.5f)
            EXPECT_LT(level, together * 1e-3);
        else
            EXPECT_NEAR(level, together, together * 1e-4); // a phase of 1 reads what 0 reads
        stopAll();
    }
    EXPECT_GT(together, 0.06);
}

// The level also follows the module's gain boost and the project's pan compensation, which
// change outside the parameters: a held note changes to the level (on both sides) a note
// started afterwards has. The lane is panned off centre, so the compensation enters both the
// lane's and the oscillator's pan gains.
TEST_F(WavetableVoiceFixture, AGainBoostOrPanCompensationChangeReachesAHeldNote) {
    publish(makeSet({{1, 1.0f}}));
    osc.setParameter(WavetableOsc::kPan1, 0.25f);
    osc.setParameter(Dvk::DvkOsc::kPan, 0.6f);
    struct Case {
        const char* name;
        float boostDb;
        float compensation;
    };
    for (const Case& c : {Case{"gain boost", 6.0f, 1.0f}, Case{"pan compensation", 0.0f, 1.25f},
                          Case{"both", -9.0f, 1.4142f}}) {
        SCOPED_TRACE(c.name);
        Voice* held = play(69);
        render(held, left, right, 4096);
        const double before = rms(left, 2048);
        Dvk::DvkOsc::OscSettings& settings = osc.getOscSettings();
        settings.gainBoost = c.boostDb;
        settings.gainBoostFactor = std::exp(c.boostDb * 0.115129255f);
        instrument.project.panCompensation = c.compensation;
        render(held, left, right, 8192);
        const double heldLeft = rms(left, 4096);
        const double heldRight = rms(right, 4096);

        Voice* fresh = play(69);
        render(fresh, left, right, 8192);
        const double freshLeft = rms(left, 4096);
        EXPECT_GT(std::abs(freshLeft / before - 1.0), 0.1); // the change is one a listener hears
        EXPECT_NEAR(heldLeft / freshLeft, 1.0, 1e-3);
        EXPECT_NEAR(heldRight / rms(right, 4096), 1.0, 1e-3);
        stopAll();
        settings.gainBoost = 0.0f;
        settings.gainBoostFactor = 1.0f;
        instrument.project.panCompensation = 1.0f;
    }
}

// The default "XFade" at 44.1 kHz: 441 samples in which the outgoing row falls and the incoming
// row rises linearly. Rows 0 and 1 are one waveform and its negation, so the crossfading voice
// plays (2g - 1) times what a twin voice that stays on row 0 plays, g = samples left / 441.
TEST_F(WavetableVoiceFixture, AnIndexChangeCrossfadesLinearlyOver441Samples) {
    publish(makeSet({{1, 1.0f}, {1, -1.0f}, {2, 1.0f}, {3, 1.0f}}));
    Voice* fading = play(60);
    Voice* steady = play(60);
    std::vector<float> twinLeft, twinRight;
    render(fading, left, right, 4096);
    render(steady, twinLeft, twinRight, 4096);
    ASSERT_EQ(left, twinLeft);

    fading->setParameterValue(WavetableOsc::kIndex, 1.0f / 127.0f); // row 1 of the 128 the settings name
    EXPECT_EQ(fading->crossfadeRemaining, 441);
    EXPECT_EQ(fading->currentRow, 1);
    render(fading, left, right, 600, 50);
    render(steady, twinLeft, twinRight, 600, 50);
    for (size_t j = 0; j < 600; ++j) {
        const double g = j < 441 ? double(440 - j) / 441.0 : 0.0;
        ASSERT_NEAR(left[j], (2.0 * g - 1.0) * twinLeft[j], 2e-5) << "sample " << j;
    }
    EXPECT_EQ(fading->crossfadeRemaining, 0);

    // Rows asked for during a fade wait; only the last one is faded to afterwards.
    fading->setParameterValue(WavetableOsc::kIndex, 0.0f);
    render(fading, left, right, 100);
    fading->setParameterValue(WavetableOsc::kIndex, 2.0f / 127.0f);
    fading->setParameterValue(WavetableOsc::kIndex, 3.0f / 127.0f);
    EXPECT_EQ(fading->currentRow, 0);
    EXPECT_EQ(fading->requestedRow, 3);
    render(fading, left, right, 341);
    EXPECT_EQ(fading->currentRow, 3);
    EXPECT_EQ(fading->crossfadeRemaining, 441);
    render(fading, left, right, 441);
    EXPECT_EQ(fading->crossfadeRemaining, 0);

    // "XFade" 0 is 1 ms, 1 is 100 ms.
    for (const auto& [value, samples] : {std::pair<float, int>{0.0f, 44}, {1.0f, 4410}}) {
        fading->setParameterValue(WavetableOsc::kXFade, value);
        fading->setParameterValue(WavetableOsc::kIndex, fading->currentRow == 0 ? 1.0f / 127.0f : 0.0f);
        EXPECT_EQ(fading->crossfadeRemaining, samples) << value;
        render(fading, left, right, size_t(samples));
    }
}

// A note never starts inside a fade: a row change made by the note's first modulations is
// played at once.
TEST_F(WavetableVoiceFixture, InitialModulationEndsAFadeAtOnce) {
    publish(makeSet({{1, 1.0f}, {2, 1.0f}, {3, 1.0f}}));
    osc.noteOn(0, 60, 100);
    auto* voice = static_cast<Voice*>(osc.getCurrentVoiceManager()->getActiveVoice(0));
    voice->setParameterValue(WavetableOsc::kIndex, 1.0f / 127.0f);
    voice->setParameterValue(WavetableOsc::kIndex, 2.0f / 127.0f);
    ASSERT_GT(voice->crossfadeRemaining, 0);
    voice->applyInitialModulation();
    EXPECT_EQ(voice->crossfadeRemaining, 0);
    EXPECT_EQ(voice->currentRow, 2);
    EXPECT_EQ(voice->getCurrentPlayer().definition, osc.getLoader().getWavetableSet()->getRow(2));
}

// A row chosen while no set is loaded is the row the voice plays once one arrives.
TEST_F(WavetableVoiceFixture, ARowChosenBeforeTheSetArrivesIsPlayedWithIt) {
    Voice* voice = play(69);
    voice->setParameterValue(WavetableOsc::kIndex, 1.0f / 127.0f);
    EXPECT_EQ(voice->crossfadeRemaining, 0);
    publish(makeSet({{1, 1.0f}, {2, 1.0f}}));
    render(voice, left, right, 22050);
    EXPECT_EQ(voice->getCurrentPlayer().definition, osc.getLoader().getWavetableSet()->getRow(1));
    EXPECT_NEAR(PitchMeter::cents(measuredHz(left), 880.0), 0.0, 0.05);
}

// A row beyond the set (the row count setting is larger than the set) plays the last row.
TEST_F(WavetableVoiceFixture, ARowBeyondTheSetPlaysItsLastRow) {
    publish(makeSet({{1, 1.0f}, {2, 1.0f}}));
    osc.setParameter(WavetableOsc::kIndex, 1.0f); // row 127 of 128
    Voice* voice = play(69);
    EXPECT_EQ(voice->currentRow, 127);
    EXPECT_EQ(voice->getCurrentPlayer().definition, osc.getLoader().getWavetableSet()->getRow(1));
    render(voice, left, right, 22050);
    EXPECT_NEAR(PitchMeter::cents(measuredHz(left), 880.0), 0.0, 0.05);
}

// A new set reaches a playing voice at its next render: phases restart, a fade is dropped, the
// voice plays the new set's row.
TEST_F(WavetableVoiceFixture, ANewSetRebindsAPlayingVoiceAtItsNextRender) {
    publish(makeSet({{1, 1.0f}, {1, -1.0f}}));
    Voice* voice = play(69);
    render(voice, left, right, 4096);
    voice->setParameterValue(WavetableOsc::kIndex, 1.0f / 127.0f);
    ASSERT_GT(voice->crossfadeRemaining, 0);
    publish(makeSet({{2, 1.0f}, {2, 1.0f}}));
    const WavetableSet* next = osc.getLoader().getWavetableSet().get();
    render(voice, left, right, 22050);
    EXPECT_EQ(voice->getBoundSet(), next);
    EXPECT_EQ(voice->crossfadeRemaining, 0);
    EXPECT_EQ(voice->getCurrentPlayer().definition, next->getRow(1));
    EXPECT_NEAR(PitchMeter::cents(measuredHz(left), 880.0), 0.0, 0.05);
}

// Stress (run under ASan): an audio thread renders four voices and moves their rows while the
// main thread keeps replacing the set, freeing each previous one. The reader count held across
// every voice call keeps each set alive while a voice reads its tables.
TEST_F(WavetableVoiceFixture, ReplacingTheSetWhileVoicesRenderIsSafe) {
    publish(makeSet({{1, 1.0f}, {2, 1.0f}, {3, 1.0f}, {4, 1.0f}}, 256));
    osc.setParameter(WavetableOsc::kXFade, 0.05f);
    std::vector<Voice*> voices;
    for (const int32_t note : {48, 60, 67, 72})
        voices.push_back(play(note));

    std::atomic<bool> done{false};
    std::atomic<int64_t> blocks{0};
    std::thread audio([&] {
        std::vector<float> l(32), r(32);
        float* outputs[2] = {l.data(), r.data()};
        int64_t n = 0;
        for (bool last = false; !last || n < 64;) {
            last = done.load(); // one more round after the last publication
            for (Voice* voice : voices) {
                if (voice->pitchDirty) {
                    voice->pitchDirty = false;
                    voice->setTrackedNote(voice->computeKeytrack(voice->note));
                }
                voice->setParameterValue(WavetableOsc::kIndex, float(n % 4) / 127.0f);
                voice->render(nullptr, outputs, 0, 32);
            }
            blocks.store(++n);
        }
    });
    for (int i = 0; i < 150; ++i) {
        publish(makeSet({{1 + i % 5, 1.0f}, {2, -1.0f}, {3, 1.0f}, {5, 1.0f}}, 256));
        const int64_t seen = blocks.load();
        while (i % 10 == 0 && blocks.load() < seen + 2) // let the voices bind some of the sets
            std::this_thread::yield();
    }
    done.store(true);
    audio.join();
    EXPECT_EQ(osc.getSetHolder().getNumReaders(), 0u);
    for (Voice* voice : voices)
        EXPECT_EQ(voice->getBoundSet(), osc.getLoader().getWavetableSet().get());
}

} // namespace
} // namespace zorv::test
