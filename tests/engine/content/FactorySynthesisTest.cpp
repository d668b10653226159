// The factory presets as a playable synthesizer, judged from the audio the engine renders on the
// built pack (44.1 kHz, 512-frame host blocks, notes as VST 2.4 MIDI events):
// - every preset's amp envelope: the measured attack and release agree with the preset's
//   "Attack" and "Release" times (within 10 %, or 3 ms for the shortest times: the envelope runs
//   in whole control ticks and the layer ramps its gain across a render), and once the release
//   has run out the layer holds no voice;
// - the host parameters of the initial preset move what they name: "Cutoff" lowers the spectral
//   centroid of a saw, "Attack" lengthens the rise, "LFO Depth" widens the pitch spread,
//   "Velocity" sets how far the level follows the key velocity, "Sustain" sets the held level.
//
// The envelope is measured as a ratio of two renders of the same note that differ only in the
// amp envelope: everything before the layer's gain (oscillators,
// filter, LFO, filter envelope) renders the same samples in both, so the windowed RMS ratio is
// the envelope itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/instrument/DvkInstrument.h"
#include "engine/instrument/DvkLayer.h"
#include "engine/model/PluginEvents.h"
#include "engine/modules/modulators/AdsrEnvelope.h"
#include "engine/modules/modulators/VelocityModulatorBase.h"
#include "engine/project/DravikPluginDescription.h"
#include "engine/project/DvkExpansion.h"
#include "engine/project/DvkProject.h"
#include "engine/project/FileSystem.h"
#include "engine/project/ParametersDefinition.h"
#include "engine/script/EngineVst.h"
#include "framework/core/Alerts.h"
#include "framework/core/MidiEventRecords.h"
#include "framework/core/ModulationLinksModel.h"
#include "framework/core/ModulationTarget.h"
#include "framework/core/ParametersDescription.h"
#include "framework/core/Platform.h"
#include "framework/core/VoiceManager.h"
#include "tests/engine/content/FactoryRig.h"
#include "tests/support/engine/FactorySpread.h"
#include "tests/support/FakeVstHost.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/ExecutablePath.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

constexpr double kRate = 44100.0;
constexpr VstInt32 kBlock = 512;
// Envelope windows: short, since the ratio of two renders needs no whole period.
constexpr size_t kWindow = 32;

int64_t frames(double ms) {
    return static_cast<int64_t>(ms * 0.001 * kRate);
}

// The factory rig at 44.1 kHz in host blocks, with host parameters, module look-up and the
// mid signal of what it renders.
class SynthRig : public FactoryRig {
public:
    SynthRig() : FactoryRig(FactoryRigOptions::at(kRate, kBlock)) {}

    // Sets a host parameter by its id (as the host would, 0..1).
    void set(const std::string& id, float value) {
        const int32_t index = engine->getProject()->getParametersDefinition().getParameterIndex(id);
        ASSERT_GE(index, 0) << id;
        engine->setParameter(index, value);
    }

    // The voice alone: the layer's chorus, echoes and reverb at mix 0 (what follows measures the
    // voice's own envelope, pitch and level; FactorySoundTest hears the presets with them).
    void withoutEffects() {
        for (const char* id : {"chorusMix", "delayMix", "reverbMix"})
            set(id, 0.0f);
    }

    template <typename Module>
    Module& module(const std::string& uid) {
        auto* found = dynamic_cast<Module*>(engine->findPluginByName(uid));
        EXPECT_NE(found, nullptr) << uid;
        return *found;
    }

    int32_t activeVoices() {
        Dvk::DvkLayer* layer = engine->getInstrument()->getLayers().findChild("layer1");
        Halvern::IVoiceManager* manager = layer != nullptr ? layer->getCurrentVoiceManager() : nullptr;
        return manager != nullptr ? manager->getNumActiveVoices() : -1;
    }

    // Renders whole blocks covering `count` frames and appends the mid signal to `into`.
    void render(int64_t count, std::vector<float>& into) {
        for (int64_t done = 0; done < count; done += kBlock) {
            renderBlock(kBlock);
            for (VstInt32 i = 0; i < kBlock; ++i)
                into.push_back(0.5f * (left[static_cast<size_t>(i)] + right[static_cast<size_t>(i)]));
        }
    }
};

double rms(const std::vector<float>& x, size_t from, size_t count) {
    double sum = 0.0;
    for (size_t i = from; i < from + count && i < x.size(); ++i)
        sum += double(x[i]) * double(x[i]);
    return std::sqrt(sum / double(count));
}

// The fraction x of a segment at which the envelope's curve has covered `part` of its way.
double curvePhaseAt(double part, float curve) {
    double low = 0.0, high = 1.0;
    for (int i = 0; i < 60; ++i) {
        const double mid = 0.5 * (low + high);
        (Dvk::Mod::DvkADSR::variableShaper(static_cast<float>(mid), curve) < part ? low : high) = mid;
    }
    return high;
}

std::vector<std::string> sourcePresets() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(ZORV_CONTENT_SOURCE) + "/presets"))
        if (entry.path().extension() == ".dvkp")
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// One engine for the whole suite (opening one is the slow part); each case loads its preset.
class FactoryAmpEnvelope : public ::testing::TestWithParam<std::string> {
protected:
    static void SetUpTestSuite() { shared = new SynthRig; }
    static void TearDownTestSuite() {
        delete shared;
        shared = nullptr;
    }
    static SynthRig* shared;
};
SynthRig* FactoryAmpEnvelope::shared = nullptr;

// A4 at full velocity with "Sustain" at 100 %, held past the attack, then released: the ratio to
// a render with an instant attack and no release is the envelope. Its rise reaches 99 % and its
// release falls to 1 % when the preset's times and curves say; then the voice is gone.
TEST_P(FactoryAmpEnvelope, AttackAndReleaseFollowThePresetAndTheVoiceIsFreed) {
    Halvern::ScopedAlertCapture alerts;
    ASSERT_NE(shared, nullptr);
    SynthRig& rig = *shared;
    rig.loadPreset(GetParam());
    rig.withoutEffects();
    rig.set("ampSustain", 1.0f);
    // The layer's own effects (a reverb on the voices' sum) smear the envelope over their
    // response: they pass the voices dry here, so the ratio below is the envelope alone.
    if (Dvk::DvkLayer* layer = rig.engine->getInstrument()->getLayers().findChild("layer1"))
        for (auto* rack : {&layer->getFxs(), &layer->getPreLevelFxs(), &layer->getPostLevelFxs()})
            rack->forEachChild([](Dvk::DvkEffect* effect) {
                if (effect->getProcessingLevel() != 0)
                    effect->setParameter(3, 0.0f); // "Dry/Wet"
            });
    auto& env = rig.module<Dvk::Mod::DvkADSR>("env1");
    EXPECT_EQ(env.getParameter(Dvk::Mod::DvkADSR::kHold), 0.0f) << "the template's envelopes have no hold";
    const double attackMs = env.timeMs(Dvk::Mod::DvkADSR::kAttack, env.getParameter(Dvk::Mod::DvkADSR::kAttack));
    const double releaseMs = env.timeMs(Dvk::Mod::DvkADSR::kRelease, env.getParameter(Dvk::Mod::DvkADSR::kRelease));
    const float attackCurve = env.getParameter(Dvk::Mod::DvkADSR::kCurve1);
    const float releaseCurve = env.getParameter(Dvk::Mod::DvkADSR::kCurve2);
    const int64_t hold = (frames(attackMs + 100.0) / kBlock + 1) * kBlock;
    const int64_t tail = frames(releaseMs) + 2 * kBlock;

    std::vector<float> played;
    rig.send(0x90, 69, 127);
    rig.render(hold, played);
    rig.send(0x80, 69, 0);
    rig.render(frames(releaseMs * 0.5), played);
    if (releaseMs > 30.0) {
        EXPECT_EQ(rig.activeVoices(), 1) << "freed halfway through the release";
    }
    rig.render(tail - static_cast<int64_t>(played.size()) + hold, played);
    EXPECT_EQ(rig.activeVoices(), 0) << "the release has run out, the voice must be freed";

    // The same note with an instant attack, held throughout.
    rig.set("ampAttack", 0.0f);
    std::vector<float> reference;
    rig.send(0x90, 69, 127);
    rig.render(static_cast<int64_t>(played.size()), reference);
    rig.send(0x80, 69, 0);
    ASSERT_EQ(reference.size(), played.size());

    // Where the reference is quiet (the filter's first samples, a zero crossing) the ratio says
    // nothing: such windows are left out of both searches.
    const double held = rms(reference, static_cast<size_t>(hold) - 4096, 4096);
    ASSERT_GT(held, 0.01) << "silent";
    std::vector<double> envelope;
    for (size_t at = 0; at + kWindow <= played.size(); at += kWindow) {
        const double r = rms(reference, at, kWindow);
        envelope.push_back(r > 0.05 * held ? rms(played, at, kWindow) / r : std::nan(""));
    }
    const auto windowMs = [](size_t w) { return (double(w) + 0.5) * double(kWindow) * 1000.0 / kRate; };

    size_t rise = 0;
    while (rise < envelope.size() && !(envelope[rise] >= 0.99))
        ++rise;
    const double expectedRise = attackMs * curvePhaseAt(0.99, attackCurve);
    EXPECT_NEAR(windowMs(rise), expectedRise, std::max(0.1 * expectedRise, 3.0)) << "attack " << attackMs << " ms";

    const size_t releaseWindow = static_cast<size_t>(hold) / kWindow;
    size_t fall = releaseWindow;
    while (fall < envelope.size() && !(envelope[fall] <= 0.01))
        ++fall;
    const double expectedFall = releaseMs * curvePhaseAt(0.99, releaseCurve);
    EXPECT_NEAR(windowMs(fall) - windowMs(releaseWindow) + 0.5 * kWindow * 1000.0 / kRate, expectedFall,
                std::max(0.1 * expectedFall, 3.0))
        << "release " << releaseMs << " ms";
    EXPECT_EQ(alerts.count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Presets, FactoryAmpEnvelope, ::testing::ValuesIn(factoryPresetsToPlay(sourcePresets(), 5)),
                         presetTestName);

// ---- host parameters of the initial preset -------------------------------------------------------

// A held A4 of the initial preset: `settle` frames rendered and dropped, then `count` kept.
std::vector<float> holdA4(SynthRig& rig, int velocity, int64_t settle, int64_t count) {
    std::vector<float> out;
    rig.send(0x90, 69, static_cast<uint8_t>(velocity));
    rig.render(settle + count, out);
    rig.send(0x80, 69, 0);
    std::vector<float> released;
    rig.render(frames(500.0), released);  // past the initial preset's release
    out.erase(out.begin(), out.begin() + settle);
    return out;
}

// Amplitude-weighted mean harmonic number of a steady A4 (harmonics 1 .. 40 by Goertzel).
double harmonicCentroid(const std::vector<float>& x) {
    double weighted = 0.0, total = 0.0;
    for (int k = 1; k <= 40; ++k) {
        const double w = 2.0 * M_PI * 440.0 * k / kRate;
        double re = 0.0, im = 0.0;
        for (size_t i = 0; i < x.size(); ++i) {
            const double hann = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(x.size()));
            re += hann * x[i] * std::cos(w * double(i));
            im -= hann * x[i] * std::sin(w * double(i));
        }
        const double magnitude = std::hypot(re, im);
        weighted += k * magnitude;
        total += magnitude;
    }
    return weighted / total;
}

// The smallest and largest pitch (cents from A4) of a held note, period by period: the time
// between rising zero crossings (interpolated), averaged over four periods.
std::pair<double, double> pitchSpread(const std::vector<float>& x) {
    std::vector<double> crossings;
    for (size_t i = 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
            crossings.push_back(double(i - 1) + double(x[i - 1]) / double(x[i - 1] - x[i]));
    double low = 1e9, high = -1e9;
    for (size_t i = 4; i < crossings.size(); ++i) {
        const double hz = 4.0 * kRate / (crossings[i] - crossings[i - 4]);
        const double cents = 1200.0 * std::log2(hz / 440.0);
        low = std::min(low, cents);
        high = std::max(high, cents);
    }
    return {low, high};
}

// One engine for the suite; each case starts from a fresh load of the initial preset.
class FactoryHostParameters : public ::testing::Test {
protected:
    static void SetUpTestSuite() { shared = new SynthRig; }
    static void TearDownTestSuite() {
        delete shared;
        shared = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(shared, nullptr);
        ASSERT_NE(rig.engine->getInstrument(), nullptr);
        rig.loadPreset(rig.description.getInitialPreset());
        rig.withoutEffects();
        rig.set("ampAttack", 0.0f);
        rig.set("filterEnvAmount", 0.0f);
    }
    static SynthRig* shared;
    Halvern::ScopedAlertCapture alerts;
    SynthRig& rig = *shared;
};
SynthRig* FactoryHostParameters::shared = nullptr;

TEST_F(FactoryHostParameters, CutoffLowersTheSpectralCentroidOfASaw) {
    rig.set("wavePosition", 0.669291f);  // the saw row
    rig.set("additiveLevel", 0.0f);
    rig.set("resonance", 0.0f);
    double centroid[2] = {};
    const float cutoffs[2] = {1.0f, 0.5f};
    for (int i = 0; i < 2; ++i) {
        rig.set("cutoff", cutoffs[i]);
        centroid[i] = harmonicCentroid(holdA4(rig, 127, frames(100.0), 8192));
    }
    EXPECT_GT(centroid[0], 3.0) << "the open filter passes the saw's harmonics";
    EXPECT_LT(centroid[1], 0.6 * centroid[0]);
    EXPECT_EQ(alerts.count(), 0u);
}

TEST_F(FactoryHostParameters, AttackLengthensTheRise) {
    rig.set("ampSustain", 1.0f);
    // Frames until the level first reaches 90 % of the held level.
    const auto riseFrames = [&](float attack) {
        rig.set("ampAttack", attack);
        const std::vector<float> x = holdA4(rig, 127, 0, frames(1500.0));
        const double held = rms(x, x.size() - 8192, 8192);
        size_t at = 0;
        while (at + kWindow <= x.size() && rms(x, at, kWindow) < 0.9 * held)
            at += kWindow;
        return static_cast<double>(at);
    };
    const double quick = riseFrames(0.1f);  // 15 ms
    const double slow = riseFrames(0.35f);  // 643 ms
    EXPECT_LT(quick, frames(30.0));
    EXPECT_GT(slow, frames(300.0));
    EXPECT_LT(slow, frames(700.0));
}

TEST_F(FactoryHostParameters, LfoDepthWidensThePitchSpread) {
    rig.set("additiveLevel", 0.0f);
    rig.set("lfoDepth", 0.0f);
    const auto [low0, high0] = pitchSpread(holdA4(rig, 127, frames(100.0), frames(800.0)));
    EXPECT_LT(high0 - low0, 1.0);
    EXPECT_NEAR(0.5 * (high0 + low0), 0.0, 1.0);
    rig.set("lfoDepth", 1.0f);
    const auto [low1, high1] = pitchSpread(holdA4(rig, 127, frames(100.0), frames(800.0)));
    EXPECT_GT(high1 - low1, 20.0) << low1 << " .. " << high1 << " cents";
    EXPECT_NEAR(0.5 * (high1 + low1), 0.0, 5.0);
}

// The velocity modulator scales the oscillators' level by 1 - amount x (1 - r), r the mapped
// velocity through its level link's range and shape (the link's "m", "M", "ls" and "lsa").
TEST_F(FactoryHostParameters, VelocitySetsHowFarTheLevelFollowsTheKey) {
    auto& velocity = rig.module<Dvk::Mod::DvkMidiModulator>("vel1");
    Halvern::ModulationLinksModel::LinkModelPtr link;
    for (size_t i = 0; i < velocity.getLinks().size(); ++i)
        if (auto model = velocity.getLinks().getLinkModel(static_cast<int64_t>(i)); model != nullptr && model->uid == "osc1")
            link = model;
    ASSERT_NE(link, nullptr) << "vel1 has no link to osc1";
    const auto linked = [&](int velocity127) {
        const float x = velocity.mapValue(static_cast<float>(velocity127) / 127.0f);
        const float shaped = x + (Halvern::ModulationTarget::shapeValue(link->shape, x) - x) * link->shapeAmount;
        return link->min + shaped * (link->max - link->min);
    };
    for (const float amount : {0.0f, 0.5f, 1.0f}) {
        SCOPED_TRACE(amount);
        rig.set("velocity", amount);
        const double soft = rms(holdA4(rig, 30, frames(200.0), 8192), 0, 8192);
        const double hard = rms(holdA4(rig, 120, frames(200.0), 8192), 0, 8192);
        const double expected = (1.0 - amount * (1.0 - linked(30))) / (1.0 - amount * (1.0 - linked(120)));
        EXPECT_NEAR(20.0 * std::log10(soft / hard), 20.0 * std::log10(expected), 0.3);
    }
}

TEST_F(FactoryHostParameters, SustainSetsTheHeldLevel) {
    double held[2] = {};
    const float sustains[2] = {1.0f, 0.25f};
    for (int i = 0; i < 2; ++i) {
        rig.set("ampSustain", sustains[i]);
        held[i] = rms(holdA4(rig, 127, frames(1500.0), 8192), 0, 8192);
    }
    EXPECT_NEAR(held[1] / held[0], 0.25, 0.01);
}

} // namespace
} // namespace zorv::test
