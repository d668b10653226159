// The Tolv-K oscillator: names, texts and version bumps, the default triangle in tune, pulse
// width, Saw and Phase offsets, the first sample's phase, the increment cap, the display and an
// output without DC.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/modules/oscillators/TolvKOsc.h"
#include "engine/modules/oscillators/TolvKVoice.h"
#include "tests/support/PitchMeter.h"
#include "tests/support/engine/ModuleTestDoubles.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::Osc::TolvKOsc;
using TkVoice = TolvKOsc::Voice;

struct TolvK : ::testing::Test {
    FakeInstrument instrument;
    FakeLayer layer{&instrument};
    TolvKOsc osc{&instrument, "TK"};

    void SetUp() override {
        osc.start();
        osc.setLayer(&layer);
        osc.setProcessingLevelRaw(0);
        osc.rebuildVoices(false, false);
    }
    TkVoice* play(int note) {
        osc.noteOn(0, note, 100);
        Halvern::IVoiceManager* manager = osc.getCurrentVoiceManager();
        if (manager == nullptr || manager->getNumActiveVoices() == 0)
            return nullptr;
        return static_cast<TkVoice*>(manager->getActiveVoice(manager->getNumActiveVoices() - 1));
    }
    std::vector<float> render(int frames, int block = 64) {
        std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
        for (int at = 0; at < frames; at += block) {
            osc.forEachActiveVoice([](Dvk::DvkPlugin::DvkVoice& v) {
                auto& voice = static_cast<TkVoice&>(v);
                if (voice.pitchDirty) {
                    voice.pitchDirty = false;
                    voice.setTrackedNote(voice.computeKeytrack(static_cast<float>(voice.note)));
                }
            });
            float* outputs[2] = {left.data(), right.data()};
            osc.processVoices(nullptr, outputs, at, std::min(block, frames - at));
        }
        return left;
    }
};

TEST_F(TolvK, NamesTextsAndVersion) {
    EXPECT_EQ(osc.getTypeId(), "@TolvKOsc");
    EXPECT_EQ(osc.getNumParameters(), 35);
    EXPECT_EQ(osc.getParameterName(13), "Shap3");
    EXPECT_EQ(osc.getNumWaveforms(), 4);
    for (int i = 19; i <= 26; ++i) EXPECT_TRUE(osc.isParameterBipolar(i)) << i;
    struct Case {
        int index;
        float value;
        const char* text;
    };
    for (const Case& c : {Case{11, 0.4f, "Half Tri/Saw"}, Case{11, 0.5f, "Ramp"}, Case{11, 1.0f, "Pulse"},
                          Case{11, 3.0f, "Pulse"}, Case{11, -2.0f, "Triangle"}, Case{19, 0.5f, "0"},
                          Case{19, 0.01f, "-24"}, Case{23, 1.0f, "100"}})
        EXPECT_EQ(osc.getParameterDisplay(c.index, c.value), c.text) << c.index << " " << c.value;
    for (int i = 11; i < 35; ++i) {
        const int32_t before = osc.waveformVersion;
        osc.setParameter(i, 0.3f);
        const bool bumps = (i >= 11 && i <= 14) || i >= 27;
        EXPECT_EQ(osc.waveformVersion, before + (bumps ? 1 : 0)) << i;
    }
}

TEST_F(TolvK, DefaultIsATriangleInTune) {
    ASSERT_NE(play(69), nullptr);
    const std::vector<float> out = render(19200);
    PitchMeter meter(48000.0, PitchMeter::Options{20.0, 5000.0, 0.2});
    const PitchMeter::Result r = meter.measure(out.data() + 4800, out.size() - 4800);
    ASSERT_TRUE(r.valid);
    EXPECT_NEAR(PitchMeter::cents(r.hz, 440.0), 0.0, 1.0);
}

TEST_F(TolvK, PulseWidthSawAndPhaseOffsets) {
    osc.setParameter(TolvKOsc::kPw1, 0.0f);
    TkVoice* voice = play(60);
    ASSERT_NE(voice, nullptr);
    EXPECT_FLOAT_EQ(voice->storedPulseWidths[0], 0.05f);

    // First sample at the Phase parameter (0.5), a Saw lane a quarter cycle further.
    render(1);
    EXPECT_NEAR(voice->bank.phase[0], 0.5f + voice->increments[0], 1e-6f);
    osc.allNotesOff(0);
    osc.rebuildVoices(false, false);
    osc.setParameter(TolvKOsc::kShape1, 0.8f); // Saw
    voice = play(60);
    render(1);
    EXPECT_NEAR(voice->bank.phase[0], 0.75f + voice->increments[0], 1e-6f);

    // Switching away from Saw moves the phase back by a quarter cycle; Phase1 +0.25 forward.
    const float before = voice->bank.phase[0];
    voice->handleParameterChange(TolvKOsc::kShape1, 0.0f);
    EXPECT_NEAR(voice->bank.phase[0], before - 0.25f, 1e-6f);
    osc.setParameter(TolvKOsc::kPhase1, 0.75f);
    osc.refresh();
    const float standing = voice->bank.phase[0];
    render(1);
    EXPECT_NEAR(voice->bank.phase[0], standing + 0.25f + voice->increments[0], 1e-5f);

    // Pulse at PW 0.5 is a square: half the period high.
    osc.allNotesOff(0);
    osc.rebuildVoices(false, false);
    osc.setParameter(TolvKOsc::kShape1, 1.0f);
    osc.setParameter(TolvKOsc::kPw1, 0.5f);
    ASSERT_NE(play(57), nullptr); // 220 Hz: 48000 / 220 samples per period
    const std::vector<float> out = render(48000);
    int positive = 0;
    for (float v : out) positive += v > 0.0f ? 1 : 0;
    EXPECT_NEAR(positive / 48000.0, 0.5, 0.01);
}

// A narrow pulse, the fat triangle and the half tri/saw carry a mean of their own (0.28 of the
// output here, without the subtraction): the lanes' means taken off the sum keep the voice on
// zero over a held note (from 0.1 s on, 1 s under 4-term Blackman-Harris weights, which leave
// nothing of the partials; 2e-5 at most, the high note's band-limiting residuals), plain and
// oversampled (a high note), at 44.1 and 96 kHz.
TEST_F(TolvK, AHeldNoteCarriesNoDc) {
    osc.setParameter(TolvKOsc::kShape1, 1.0f); // Pulse
    osc.setParameter(TolvKOsc::kPw1, 0.1f);
    osc.setParameter(TolvKOsc::kShape1 + 1, 0.2f); // Fat Triangle
    osc.setParameter(TolvKOsc::kShape1 + 2, 0.4f); // Half Tri/Saw
    osc.setParameter(TolvKOsc::kPw1 + 2, 0.8f);
    for (int k = 0; k < 3; ++k) osc.setParameter(TolvKOsc::kLevel1 + k, 1.0f);
    for (float rate : {44100.0f, 96000.0f}) {
        instrument.instance->sampleRate = rate;
        for (int note : {45, 72, 100}) {
            osc.allNotesOff(0);
            osc.rebuildVoices(false, false);
            ASSERT_NE(play(note), nullptr);
            const int skip = static_cast<int>(0.1f * rate);
            const std::vector<float> out = render(skip + static_cast<int>(rate));
            double sum = 0.0, total = 0.0;
            float peak = 0.0f;
            for (size_t i = static_cast<size_t>(skip); i < out.size(); ++i) {
                const double t = 2.0 * M_PI * (double(i - static_cast<size_t>(skip)) + 0.5) / rate;
                const double w =
                    0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
                sum += w * double(out[i]);
                total += w;
                peak = std::max(peak, std::fabs(out[i]));
            }
            EXPECT_GT(peak, 0.1f) << rate << " note " << note;
            EXPECT_LT(std::fabs(sum / total), 1e-4) << rate << " note " << note;
        }
    }
}

TEST_F(TolvK, IncrementCapAndDisplay) {
    osc.setParameter(Dvk::DvkOsc::kPitch, 1.0f);
    TkVoice* voice = play(127);
    ASSERT_NE(voice, nullptr);
    render(64);
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(std::isfinite(voice->bank.phase[k]));
    EXPECT_GT(voice->increments[0], 0.5f);
    const float before = voice->bank.phase[0];
    render(1);
    EXPECT_NEAR(std::fmod(voice->bank.phase[0] - before + 1.0f, 1.0f), 0.5f, 1e-5f);

    osc.setParameter(TolvKOsc::kShape1 + 2, 0.6f); // lane 2: Ramp
    const auto provider = osc.getWaveformProvider(2, 64, 1);
    ASSERT_EQ(provider->getLength(), 64u);
    // Two periods of a ramp (dt = 2 / 64) starting at phase 0.5: the second half repeats the first.
    for (uint64_t i = 0; i < 32; ++i) EXPECT_NEAR(provider->getSample(i), provider->getSample(i + 32), 1e-5f) << i;
    EXPECT_NEAR(provider->getSample(0), 0.0f, 1e-6f);
    for (uint64_t i = 0; i < 64; ++i) EXPECT_EQ(osc.getWaveformProvider(7, 64, 1)->getSample(i), 0.0f);
}

// The level follows the module's gain boost and the project's pan compensation, which change
// outside the parameters: from the block after the change on, a held note plays exactly what a
// note that had the new values from its start plays (a twin module, off centre).
TEST_F(TolvK, AGainBoostOrPanCompensationChangeReachesAHeldNote) {
    struct Case {
        const char* name;
        float boostDb;
        float compensation;
    };
    for (const Case& c : {Case{"gain boost", 6.0f, 1.0f}, Case{"pan compensation", 0.0f, 1.25f},
                          Case{"both", -9.0f, 1.4142f}}) {
        SCOPED_TRACE(c.name);
        const auto boost = [&c](TolvKOsc& module) {
            module.getOscSettings().gainBoost = c.boostDb;
            module.getOscSettings().gainBoostFactor = std::exp(c.boostDb * 0.115129255f);
        };
        // `blocks` blocks of 64 frames of a module's voices, both channels after each other.
        const auto run = [](TolvKOsc& module, int blocks, std::vector<float>& out) {
            std::vector<float> left(64), right(64);
            for (int block = 0; block < blocks; ++block) {
                std::fill(left.begin(), left.end(), 0.0f);
                std::fill(right.begin(), right.end(), 0.0f);
                module.forEachActiveVoice([](Dvk::DvkPlugin::DvkVoice& v) {
                    auto& voice = static_cast<TkVoice&>(v);
                    if (voice.pitchDirty) {
                        voice.pitchDirty = false;
                        voice.setTrackedNote(voice.computeKeytrack(static_cast<float>(voice.note)));
                    }
                });
                float* outputs[2] = {left.data(), right.data()};
                module.processVoices(nullptr, outputs, 0, 64);
                out.insert(out.end(), left.begin(), left.end());
                out.insert(out.end(), right.begin(), right.end());
            }
        };
        TolvKOsc held{&instrument, "TK1"};
        TolvKOsc fresh{&instrument, "TK2"};
        for (TolvKOsc* module : {&held, &fresh}) {
            module->start();
            module->setLayer(&layer);
            module->setProcessingLevelRaw(0);
            module->rebuildVoices(false, false);
            module->setParameter(Dvk::DvkOsc::kPan, 0.3f);
        }
        std::vector<float> heldOut, freshOut;
        held.noteOn(0, 69, 100);
        run(held, 8, heldOut);
        const std::vector<float> before(heldOut);
        boost(held);
        instrument.project.panCompensation = c.compensation;
        run(held, 8, heldOut);

        boost(fresh);
        fresh.noteOn(0, 69, 100);
        run(fresh, 16, freshOut);
        ASSERT_EQ(heldOut.size(), freshOut.size());
        for (size_t i = before.size(); i < heldOut.size(); ++i)
            ASSERT_EQ(heldOut[i], freshOut[i]) << "sample " << i;
        double power[2] = {0.0, 0.0};  // before and after the change, some five cycles each
        for (size_t i = 0; i < heldOut.size(); ++i)
            power[i < before.size() ? 0 : 1] += static_cast<double>(heldOut[i]) * heldOut[i];
        EXPECT_GT(std::abs(std::sqrt(power[1] / power[0]) - 1.0), 0.1);  // a change a listener hears
        instrument.project.panCompensation = 1.0f;
    }
}

} // namespace
} // namespace zorv::test
