// What one voice of each factory preset sounds like at its start and while it is held, through
// the engine's VST 2.4 face on the built pack: a note-on rises from silence (no first sample
// near the note's peak, no step wherever the note falls in the host's block), a voice carries
// no DC offset, and the unison preset's voice is mono and in tune. The thresholds sit well
// clear of the faults they guard against (a first sample 12-18 dB below the peak, offsets of
// 0.01-0.02, a unison 2.4 cents sharp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/project/DvkProject.h"
#include "engine/script/EngineVst.h"
#include "tests/engine/content/FactoryRig.h"
#include "tests/support/engine/FactorySpread.h"
#include "tests/support/PitchMeter.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

constexpr VstInt32 kBlock = 256;
constexpr double kRate = 44100.0;

struct StereoNote {
    std::vector<float> left, right; // from the note-on frame
};

class VoiceRig : public FactoryRig {
public:
    VoiceRig() : FactoryRig(options()) {}

    std::vector<std::string> presets() const { return pack().getPresets(); }

    // The voice alone: the layer's chorus, echoes and reverb at mix 0. The reverb of the previous
    // note still rings when the next one starts and the chorus sways the level of a held note
    // on purpose, so what follows the voice's own start and level measures it without them
    // (FactorySoundTest hears the presets with their effects).
    void voicesOnly() {
        Dvk::ParametersDefinition& list = engine->getProject()->getParametersDefinition();
        for (const char* id : {"chorusMix", "delayMix", "reverbMix"}) {
            const int32_t index = list.getParameterIndex(id);
            ASSERT_GE(index, 0) << id;
            engine->setParameter(index, 0.0f);
        }
    }

    // One key at velocity 100, struck at `frame` of a block and held for `heldBlocks` blocks,
    // then released and played out. Answers the held part from the note-on frame.
    StereoNote hold(uint8_t key, int32_t frame, int heldBlocks) {
        StereoNote note;
        send({RigMidi{0x90, key, 100, frame}});
        for (int b = 0; b < heldBlocks; ++b) {
            renderBlock(kBlock);
            const auto from = static_cast<std::ptrdiff_t>(b == 0 ? frame : 0);
            note.left.insert(note.left.end(), left.begin() + from, left.end());
            note.right.insert(note.right.end(), right.begin() + from, right.end());
        }
        send(0x80, key, 0);
        for (int b = 0; b < 400; ++b)
            renderBlock(kBlock);
        return note;
    }

private:
    static FactoryRigOptions options() {
        FactoryRigOptions o = FactoryRigOptions::at(kRate, kBlock);
        o.keepWavetableSets = true;
        return o;
    }
};

float voiceStartPeak(const std::vector<float>& x, size_t from, size_t to) {
    float p = 0.0f;
    for (size_t i = from; i < std::min(to, x.size()); ++i)
        p = std::max(p, std::fabs(x[i]));
    return p;
}

double voiceStartMean(const std::vector<float>& x, size_t from, size_t to) {
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += x[i];
    return sum / static_cast<double>(to - from);
}

// The power-weighted mean frequency of the partial near `hz`, in cents from `hz`: the signal
// mixed down by `hz`, averaged to 100 Hz, and its power spectrum (Hann window) over +-3 Hz
// weighted by frequency. Unlike a period meter, which follows whichever lane the beating
// favours in its window, this hears a unison's lanes together: with a window much longer than
// their slowest beat it reads their mean frequency.
double unisonCentreCents(const std::vector<double>& x, double hz) {
    constexpr double pi = 3.14159265358979323846;
    const auto block = static_cast<size_t>(kRate / 100.0);
    std::vector<std::complex<double>> base;
    std::complex<double> sum = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        sum += x[i] * std::polar(1.0, -2.0 * pi * hz * static_cast<double>(i) / kRate);
        if ((i + 1) % block == 0) {
            base.push_back(sum / static_cast<double>(block));
            sum = 0.0;
        }
    }
    const auto n = static_cast<double>(base.size());
    double weighted = 0.0, power = 0.0;
    for (int step = -300; step <= 300; ++step) {
        const double offset = 0.01 * step; // Hz
        std::complex<double> bin = 0.0;
        for (size_t k = 0; k < base.size(); ++k) {
            const double w = 0.5 - 0.5 * std::cos(2.0 * pi * (static_cast<double>(k) + 0.5) / n);
            bin += base[k] * w * std::polar(1.0, -2.0 * pi * offset * static_cast<double>(k) / 100.0);
        }
        weighted += std::norm(bin) * offset;
        power += std::norm(bin);
    }
    return 1200.0 * std::log2((hz + weighted / power) / hz);
}

double voiceStartRms(const std::vector<double>& x) {
    double sum = 0.0;
    for (double v : x)
        sum += v * v;
    return std::sqrt(sum / static_cast<double>(x.size()));
}

// Every preset, A4 struck at the start of a block and in its middle: the first sample stays
// 30 dB below the note's peak, and the first five samples below half of it (the shortest
// factory attack, 1 ms with the attack curve at its middle, reaches about 40 % there).
TEST(FactoryVoiceStart, EveryNoteOnRisesFromSilence) {
    VoiceRig rig;
    for (const std::string& preset : factoryPresetsToPlay(rig.presets(), 3)) {
        rig.loadPreset(preset);
        rig.voicesOnly();
        for (int32_t frame : {0, 131}) {
            SCOPED_TRACE(preset + " at frame " + std::to_string(frame));
            const StereoNote note = rig.hold(69, frame, 40);
            const float peak = std::max(voiceStartPeak(note.left, 0, note.left.size()),
                                        voiceStartPeak(note.right, 0, note.right.size()));
            ASSERT_GT(peak, 1e-3f);
            const float first = std::max(std::fabs(note.left[0]), std::fabs(note.right[0]));
            EXPECT_LT(first, peak * 0.0316f) << "first sample " << first << ", peak " << peak;
            const float onset = std::max(voiceStartPeak(note.left, 0, 5), voiceStartPeak(note.right, 0, 5));
            EXPECT_LT(onset, peak * 0.5f) << "first 5 samples " << onset << ", peak " << peak;
        }
    }
}

// Every preset, one voice at A2 and A4: the mean of each channel over the held second is
// below 1e-3. Sweep Lead is left out: its offset (about 2e-3) comes from the asymmetric curve
// of its shaper stage, a choice of the preset's effect chain rather than of an oscillator.
TEST(FactoryVoiceStart, NoVoiceCarriesADcOffset) {
    VoiceRig rig;
    for (const std::string& preset : factoryPresetsToPlay(rig.presets(), 1)) {
        if (preset == "Sweep Lead.dvkp")
            continue;
        rig.loadPreset(preset);
        for (uint8_t key : {uint8_t{45}, uint8_t{69}}) {
            SCOPED_TRACE(preset + " key " + std::to_string(key));
            const StereoNote note = rig.hold(key, 0, 172);
            const size_t n = note.left.size();
            EXPECT_LT(std::fabs(voiceStartMean(note.left, 0, n)), 1e-3);
            EXPECT_LT(std::fabs(voiceStartMean(note.right, 0, n)), 1e-3);
        }
    }
}

// The unison saw: the voice itself is mono (its lanes mix into both sides alike; the preset's
// width comes from its chorus, left out here) and in tune (its lanes start in step and beat as
// they drift apart). The lanes are detuned symmetrically in cents (about +-1.4 and +-0.7
// cents), so their mean is the key: over 16 s (several of their slowest beats) it reads within
// 0.1 cent. A period meter reads whichever
// lane its window favours, anywhere within the largest detune (a 1 s window read +1.2 cents, a
// later one -1.2), hence the looser bound on its reading.
TEST(FactoryVoiceStart, UnisonSawIsMonoAndInTune) {
    VoiceRig rig;
    rig.loadPreset("Unison Saw.dvkp");
    rig.voicesOnly();
    const StereoNote note = rig.hold(69, 0, 260);
    const size_t from = 22050; // after the attack, decay and filter sweep
    std::vector<double> mid, side;
    for (size_t i = from; i < note.left.size(); ++i) {
        mid.push_back(0.5 * (double(note.left[i]) + double(note.right[i])));
        side.push_back(0.5 * (double(note.left[i]) - double(note.right[i])));
    }
    const double midRms = voiceStartRms(mid);
    ASSERT_GT(midRms, 1e-4);
    EXPECT_LT(voiceStartRms(side), midRms * 1e-5) << "the voice is mono";

    const PitchMeter meter(kRate);
    const PitchMeter::Result pitch = meter.measure(mid);
    ASSERT_TRUE(pitch.valid);
    EXPECT_NEAR(PitchMeter::cents(pitch.hz, 440.0), 0.0, 1.5) << pitch.hz << " Hz";

    // The lanes' mean over 16 s, from 1 s after the note-on.
    const StereoNote held = rig.hold(69, 0, 2930);
    std::vector<double> long16;
    for (size_t i = static_cast<size_t>(kRate); i < static_cast<size_t>(17 * kRate); ++i)
        long16.push_back(0.5 * (double(held.left[i]) + double(held.right[i])));
    EXPECT_NEAR(unisonCentreCents(long16, 440.0), 0.0, 0.1);
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
namespace zorv::test::ZORV_TEST_FILE {
namespace {

// The host's "Resonance" spans the filter's musical range: its top is the filter's 0.8, where
// the factory presets still ring rather than scream, so no preset clips a four-note chord
// with the knob fully open (at the filter's 1 they reached +9.5 dBFS).
TEST(FactoryVoiceStart, ResonanceKnobStopsBeforeTheFilterScreams) {
    VoiceRig rig;
    const int32_t resonance = rig.engine->getProject()->getParametersDefinition().getParameterIndex("resonance");
    ASSERT_GE(resonance, 0);
    for (const std::string& preset : factoryPresetsToPlay(rig.presets(), 2)) {
        SCOPED_TRACE(preset);
        rig.loadPreset(preset);
        rig.engine->setParameter(resonance, 1.0f);
        rig.sendKeys(0x90, {60, 64, 67, 72}, 100);
        float peak = 0.0f;
        for (int b = 0; b < 120; ++b) {
            rig.renderBlock(kBlock);
            peak = std::max({peak, voiceStartPeak(rig.left, 0, kBlock), voiceStartPeak(rig.right, 0, kBlock)});
        }
        rig.sendKeys(0x80, {60, 64, 67, 72}, 0);
        for (int b = 0; b < 400; ++b)
            rig.renderBlock(kBlock);
        EXPECT_LT(peak, 1.0f) << "chord peak " << 20.0f * std::log10(peak) << " dBFS";
    }
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
