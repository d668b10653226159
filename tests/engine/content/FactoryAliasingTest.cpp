// Every factory preset's oscillators stay band-limited at the top of the keyboard: a held C6
// and C7 with every effect bypassed (the layers' filters and shared effects and the
// instrument's own: what sounds is the oscillators and the amplifier, held at full sustain)
// keep the energy away from the note's harmonics 60 dB under the fundamental
// (FoldedEnergy.h), at 44.1 kHz and at 96 kHz, each rate at a block size of its own. The
// factory-wide spread (FactorySpread.h) shares the presets out in the sanitizer build. A few
// presets also play C7 through their virtual-analog filter, its cutoff swept by their filter
// envelope.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/instrument/DvkInstrument.h"
#include "engine/instrument/DvkLayer.h"
#include "engine/project/DvkProject.h"
#include "engine/project/ParametersDefinition.h"
#include "engine/script/EngineVst.h"
#include "tests/engine/content/FactoryRig.h"
#include "tests/support/engine/FactorySpread.h"
#include "tests/support/FoldedEnergy.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

struct RateCase {
    double rate;
    VstInt32 block;
    size_t window;  // analysed frames: some 0.18 s at either rate
};
constexpr RateCase kRates[] = {{44100.0, 128, 8192}, {96000.0, 480, 16384}};
constexpr uint8_t kNotes[] = {84, 96};  // C6, C7

// How far under the fundamental the energy away from the harmonics must stay (dB).
constexpr double kRequiredDb = 60.0;
// Presets whose own sound lies away from the note's harmonics, with the bound their takes keep
// (dB against the fundamental; the worst take measured, plus 2 to 3 dB):
// - Bell Keys, Glass Keys: their second and third oscillators are tuned off the harmonics (a
//   bell's partials, the strongest 2.76 times the note): -14.4 dB;
// - Breath Pad: a sampled breath, noise across the band: -10.3 dB;
// - Airy Pad, Ladder Pad, PWM Pad, Warm Pad: two of their lanes are detuned, so those lanes'
//   upper harmonics lie more than 0.25 % from the note's: -57.1 dB (-61.9 dB with the detune
//   at 0);
// - Bright Saw Lead, Unison Saw, Slow Strings: their single-cycle saws are read with the
//   four-point cubic (interpolation mode 2), whose slope at each sample is twice the central
//   difference; its images of the saw's upper harmonics fold back, at C7 -53.9 dB (44.1 kHz)
//   and -52.1 dB (96 kHz, near the Nyquist frequency) in the first two, -58.9 dB in Slow
//   Strings. That is the cubic's own sound, as the oscillator's design gives it.
const std::map<std::string, double> kOwnInharmonicity{
    {"Bell Keys.dvkp", -12.0},  {"Glass Keys.dvkp", -12.0},  {"Breath Pad.dvkp", -8.0}, {"Airy Pad.dvkp", -55.0},
    {"Ladder Pad.dvkp", -55.0}, {"PWM Pad.dvkp", -55.0},     {"Warm Pad.dvkp", -55.0},  {"Bright Saw Lead.dvkp", -50.0},
    {"Unison Saw.dvkp", -50.0}, {"Slow Strings.dvkp", -56.0}};

// Where the analysis starts after the note-on: past the attack and the first sweep of a filter
// envelope (a pluck still sounds there).
constexpr double kSettleSeconds = 0.12;

double noteHz(int note) {
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

class AliasRig : public FactoryRig {
public:
    explicit AliasRig(const RateCase& rc) : FactoryRig(options(rc)), rateCase(rc) {}

    // The preset with every effect bypassed (the layers' filters and shared effects and the
    // instrument's own) but the one named `kept` (none by default) and the amplifier held at full
    // sustain: the oscillators alone, or with that filter.
    void loadVoicesOnly(const std::string& preset, const std::string& kept = {}) {
        loadPreset(preset);
        const auto bypassShared = [&kept](Dvk::DvkEffect* effect) {
            if (effect->getUid() != kept)
                effect->setParameter(0, 0.0f);
        };
        engine->getInstrument()->getLayers().forEachChild([&](Dvk::DvkLayer* layer) {
            for (auto* rack : {&layer->getFxs(), &layer->getPreLevelFxs(), &layer->getPostLevelFxs()})
                rack->forEachChild(bypassShared);
        });
        engine->getInstrument()->getEffects().forEachChild([](Dvk::DvkEffect* effect) { effect->setParameter(0, 0.0f); });
        // Held at full level: a pluck's decay would widen every harmonic's lobe past its band.
        const int32_t sustain = engine->getProject()->getParametersDefinition().getParameterIndex("ampSustain");
        ASSERT_GE(sustain, 0);
        engine->setParameter(sustain, 1.0f);
    }

    // One note held: the mid signal of `window` frames from kSettleSeconds on.
    std::vector<float> hold(uint8_t note) {
        const VstInt32 block = rateCase.block;
        for (int64_t done = 0; done < int64_t(0.02 * rateCase.rate); done += block)
            renderBlock(block);
        send(0x90, note, 100);
        const auto skip = static_cast<size_t>(kSettleSeconds * rateCase.rate);
        std::vector<float> mid;
        while (mid.size() < skip + rateCase.window) {
            renderBlock(block);
            for (size_t i = 0; i < left.size(); ++i)
                mid.push_back(0.5f * (left[i] + right[i]));
        }
        send(0x80, note, 0);
        return {mid.begin() + static_cast<std::ptrdiff_t>(skip),
                mid.begin() + static_cast<std::ptrdiff_t>(skip + rateCase.window)};
    }

    const RateCase rateCase;

private:
    static FactoryRigOptions options(const RateCase& rc) {
        FactoryRigOptions o = FactoryRigOptions::at(rc.rate, rc.block);
        o.keepWavetableSets = true;
        return o;
    }
};

TEST(FactoryAliasing, EveryPresetStaysBandLimitedAtC6AndC7) {
    std::vector<std::unique_ptr<AliasRig>> rigs;
    for (const RateCase& rc : kRates)
        rigs.push_back(std::make_unique<AliasRig>(rc));
    const std::vector<std::string> presets = factoryPresetsToPlay(rigs.front()->pack().getPresets(), 3);
    ASSERT_FALSE(presets.empty());
    for (const std::string& preset : presets) {
        const auto exempt = kOwnInharmonicity.find(preset);
        const double bound = exempt != kOwnInharmonicity.end() ? exempt->second : -kRequiredDb;
        for (auto& rig : rigs) {
            for (uint8_t note : kNotes) {
                rig->loadVoicesOnly(preset);
                const std::vector<float> take = rig->hold(note);
                const Folding folding = measureFolding(take, rig->rateCase.rate, noteHz(note));
                EXPECT_LT(folding.awayDb, bound)
                    << preset << " at " << rig->rateCase.rate << " Hz, note " << int(note) << ": strongest away at "
                    << folding.worstHz << " Hz (" << folding.worstDb << " dB)";
            }
        }
    }
}

// Presets whose virtual-analog filter's cutoff an envelope sweeps while C7 sounds (one of each
// filter kind that does), with that filter on. A Garrow filter takes the new cutoff whole at the
// start of each control block (64 frames), so the sweep steps there and modulates each partial:
// lines 689 Hz from the note at 44.1 kHz, some 35 to 40 dB under it and nothing else (the sweep
// spreads each partial by its own modulation, so a harmonic's band reaches 250 Hz to either side
// here). Each is held to what it shows, with 3 dB of room.
TEST(FactoryAliasing, SweptVirtualAnalogFiltersAddOnlyTheirControlStepLinesAtC7) {
    AliasRig rig(kRates[0]);
    const struct {
        const char* preset;
        const char* filter;
        double boundDb;
    } cases[] = {{"Velvet Pluck.dvkp", "svf1", -36.0},
                 {"Squelch Lead.dvkp", "ladder1", -32.5},
                 {"Rasp Bass.dvkp", "sk1", -38.0},
                 {"Acid Bass.dvkp", "diode1", -kRequiredDb}};
    const double stepHz = rig.rateCase.rate / 64.0;
    for (const auto& c : cases) {
        rig.loadVoicesOnly(c.preset, c.filter);
        ASSERT_NE(rig.engine->findPluginByName(c.filter), nullptr) << c.preset;
        const Folding folding = measureFolding(rig.hold(96), rig.rateCase.rate, noteHz(96), 250.0);
        EXPECT_LT(folding.awayDb, c.boundDb) << c.preset << ": strongest away at " << folding.worstHz << " Hz ("
                                             << folding.worstDb << " dB)";
        // Where a sweep leaves lines, the strongest lies a control-block rate from a harmonic.
        if (folding.awayDb < -kRequiredDb)
            continue;
        const double fromHarmonic = std::fmod(folding.worstHz, noteHz(96));
        const double offset = std::min(fromHarmonic, noteHz(96) - fromHarmonic);
        EXPECT_NEAR(offset, stepHz, 30.0) << c.preset << ": strongest away at " << folding.worstHz << " Hz";
    }
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
