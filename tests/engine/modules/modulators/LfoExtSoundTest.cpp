// The extended LFO in a layer: a sine LFO on an oscillator's "Pitch", measured from the
// rendered audio (the vibrato's rate and depth), free-running and tempo-synchronised.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/modules/modulators/LfoExt.h"
#include "tests/engine/instrument/LayerAudioFixture.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using Dvk::Mod::DvkLFOExt;
using F = zorv::test::LayerAudioFixture;

// The frequency of each cycle of a sine (between upward zero crossings, interpolated), with
// the time (seconds) of the cycle's end.
struct CycleTrack {
    std::vector<double> times;
    std::vector<double> hz;
};

CycleTrack cycleTrack(const std::vector<float>& x, double rate, size_t from) {
    CycleTrack track;
    double last = -1.0;
    for (size_t i = std::max<size_t>(from, 1); i < x.size(); ++i) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            const double t = static_cast<double>(i - 1) + x[i - 1] / static_cast<double>(x[i - 1] - x[i]);
            if (last >= 0.0) {
                track.times.push_back(t / rate);
                track.hz.push_back(rate / (t - last));
            }
            last = t;
        }
    }
    return track;
}

// The vibrato's rate: the mean spacing of the track's upward crossings of `level` Hz.
double vibratoRate(const CycleTrack& track, double level) {
    std::vector<double> crossings;
    for (size_t i = 1; i < track.hz.size(); ++i)
        if (track.hz[i - 1] < level && track.hz[i] >= level)
            crossings.push_back(track.times[i]);
    if (crossings.size() < 3)
        return 0.0;
    return static_cast<double>(crossings.size() - 1) / (crossings.back() - crossings.front());
}

struct VibratoLayer {
    F a;
    DvkLFOExt* lfo = nullptr;
    Dvk::DvkOsc* osc = nullptr;
    Dvk::DvkLayer* layer = nullptr;

    // A sine layer whose oscillator "Pitch" follows a sine LFO through a bipolar link of
    // `amount` (the oscillator's pitch spans -12 .. 12 semitones over 0 .. 1).
    explicit VibratoLayer(float amount) {
        layer = a.addSineLayer("L");
        layer->getOscs().forEachChild([this](Dvk::DvkOsc* child) { osc = child; });
        lfo = new DvkLFOExt(&a.instrument(), "L.lfo");
        layer->getMods().addPlugin(lfo, false);
        lfo->setLayer(layer);
        lfo->setProcessingLevelRaw(0);
        layer->resortModules();
        lfo->start();
        lfo->rebuildVoices(true, true);
        lfo->setParameter(DvkLFOExt::kShape, 0.5f);  // Sine
        lfo->addModulationLink(osc, Dvk::DvkOsc::kPitch, 0);
        EXPECT_EQ(lfo->getNumLinks(), 1);
        lfo->setLinkMode(0, Halvern::ModulationLinkModel::Bipolar);
        lfo->setLinkAmount(0, amount);
        a.instrument().makePrimary(true);
    }
};

TEST(LfoExtSound, SineOnPitchGivesAFiveHertzVibratoOfTheLinkedDepth) {
    // Two semitones each way: Pitch 0.5 +- 2/24.
    VibratoLayer v(2.0f / 24.0f);
    ASSERT_NE(v.osc, nullptr);
    const float speed = std::pow(4.9f / 19.9f, 0.25f);  // 0.1 + 19.9 s^4 = 5 Hz
    v.lfo->setParameter(DvkLFOExt::kSpeed, speed);
    EXPECT_EQ(v.lfo->getParameterDisplay(DvkLFOExt::kSpeed, speed), "5.00 Hz");
    const double rate = v.a.f.instance.getSampleRate();
    v.a.render(static_cast<int32_t>(rate * 2.2), {F::midi(0x90, 69, 100)});

    const CycleTrack track = cycleTrack(v.a.left, rate, static_cast<size_t>(rate * 0.2));
    ASSERT_GT(track.hz.size(), 500u);
    const double high = *std::max_element(track.hz.begin(), track.hz.end());
    const double low = *std::min_element(track.hz.begin(), track.hz.end());
    // The pitch steps by whole semitones: the extremes are A4 -+ 2 semitones.
    EXPECT_NEAR(1200.0 * std::log2(high / 440.0), 200.0, 15.0);
    EXPECT_NEAR(1200.0 * std::log2(low / 440.0), -200.0, 15.0);
    EXPECT_NEAR(vibratoRate(track, 440.0 * std::pow(2.0, 0.5 / 12.0)), 5.0, 0.05);

    // Half the link amount halves the depth.
    VibratoLayer h(1.0f / 24.0f);
    h.lfo->setParameter(DvkLFOExt::kSpeed, speed);
    h.a.render(static_cast<int32_t>(rate * 1.2), {F::midi(0x90, 69, 100)});
    const CycleTrack half = cycleTrack(h.a.left, rate, static_cast<size_t>(rate * 0.2));
    EXPECT_NEAR(1200.0 * std::log2(*std::max_element(half.hz.begin(), half.hz.end()) / 440.0), 100.0, 15.0);
}

TEST(LfoExtSound, SyncedRateFollowsTheHostTempo) {
    VibratoLayer v(2.0f / 24.0f);
    v.lfo->setParameter(1, 1.0f);  // Tempo sync
    const float speed = 0.5f;
    const double hzAt120 = v.lfo->tempoSyncValue(speed);
    ASSERT_GT(hzAt120, 0.5);
    ASSERT_LT(hzAt120, 12.0);
    v.lfo->setParameter(DvkLFOExt::kSpeed, speed);
    const double rate = v.a.f.instance.getSampleRate();
    const double level = 440.0 * std::pow(2.0, 0.5 / 12.0);
    v.a.render(static_cast<int32_t>(rate * 2.5), {F::midi(0x90, 69, 100)});
    EXPECT_NEAR(vibratoRate(cycleTrack(v.a.left, rate, static_cast<size_t>(rate * 0.2)), level), hzAt120,
                hzAt120 * 0.02);

    // The host slows to 90 bpm: the sounding note's vibrato slows with it.
    v.a.f.instance.tempo = 90.0f;
    v.a.f.instance.changed = true;
    v.a.left.clear();
    v.a.right.clear();
    v.a.render(256);
    v.a.f.instance.changed = false;
    v.a.render(static_cast<int32_t>(rate * 2.5));
    EXPECT_NEAR(vibratoRate(cycleTrack(v.a.left, rate, static_cast<size_t>(rate * 0.2)), level), hzAt120 * 0.75,
                hzAt120 * 0.02);
}

// A true-legato layer hands its key moves to the LFO voice: "Note On" retriggers on a move to
// a new key but not on the return to a key still held; "Note On/Restore" on both.
TEST(LfoExtSound, LegatoMovesOfALayerRetriggerByMode) {
    struct Case { float mode; bool onReturn; };
    for (const Case& c : {Case{0.5f, false}, Case{1.0f, true}}) {
        VibratoLayer v(2.0f / 24.0f);
        Dvk::DvkLayer* layer = v.layer;
        layer->getLayerSettings().polyphony = 1;
        layer->getLayerSettings().trueLegato = true;
        layer->applySettings();
        v.lfo->setParameter(DvkLFOExt::kSpeed, std::pow(4.9f / 19.9f, 0.25f));  // 5 Hz
        v.lfo->setParameter(DvkLFOExt::kTrueLegatoRetrig, c.mode);
        auto phase = [&] {
            Halvern::ScopedVoiceReader reader(*v.lfo);
            auto* voice = static_cast<DvkLFOExt::Voice*>(reader.manager()->getActiveVoice(0));
            return voice != nullptr ? voice->getKernel().phase : 99.0f;
        };
        const int32_t tenth = static_cast<int32_t>(v.a.f.instance.getSampleRate() / 10);
        v.a.render(tenth, {F::midi(0x90, 60, 100)});
        EXPECT_NEAR(phase(), 0.5f, 0.05f);  // half a cycle from the sine's start at -0.5
        v.a.render(64, {F::midi(0x90, 64, 100)});
        EXPECT_NEAR(phase(), -0.5f, 0.05f) << c.mode;  // retriggered by the move
        v.a.render(tenth);
        v.a.render(64, {F::midi(0x80, 64, 0)});
        EXPECT_EQ(std::fabs(phase() + 0.5f) < 0.05f, c.onReturn) << c.mode;
    }
}

} // namespace

} // namespace ZORV_TEST_FILE
