// Every factory preset as a musician first hears it, through the engine on the built pack: a
// single A4 at velocity 100 peaks in the level window, starts without a click (so does a C4), carries no DC,
// spreads into stereo where the preset says it is wide, frees its voice after the release and
// lets its effects' tails end within the length the table below states; a C major triad stays
// below -3 dBFS.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/instrument/DvkInstrument.h"
#include "engine/instrument/DvkLayer.h"
#include "engine/modules/modulators/AdsrEnvelope.h"
#include "engine/script/EngineVst.h"
#include "framework/core/Alerts.h"
#include "framework/core/VoiceManager.h"
#include "tests/engine/content/FactoryRig.h"
#include "tests/support/engine/FactorySpread.h"
#include "tests/support/ExecutablePath.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

constexpr double kRate = 44100.0;
constexpr VstInt32 kBlock = 512;
// Where in the first block the notes fall: away from a control tick, so that a note start that
// waits for one shows.
constexpr int32_t kNoteFrame = 37;

// The level window of one A4 at velocity 100 and the ceiling of a C major triad (dBFS).
constexpr double kSingleLowDb = -18.0, kSingleHighDb = -10.0, kTriadCeilingDb = -3.0;
// Largest mean (DC) of a held note, side/mid of a wide preset, and what counts as silence.
constexpr double kMaxDc = 1e-3, kWideSideDb = -20.0, kSilence = 3e-5; // -90 dBFS

// What each preset says of itself: whether it is wide (side/mid above -20 dB) and how long its
// sound may last after the key is up (release, echoes and reverb together, the echoes at the
// host's 120 BPM), as content/README.md tells preset authors; a preset missing here fails.
struct PresetSound {
    bool wide = false;
    double tailSeconds = 0.0;
};
const std::map<std::string, PresetSound> kStated{
    {"Additive Organ", {true, 1.5}}, {"Analog Pluck", {false, 2.0}}, {"Bell Keys", {true, 3.5}},
    {"Brass Swell", {true, 2.0}},    {"Breath Pad", {true, 5.5}},    {"Bright Saw Lead", {true, 2.5}},
    {"Chapel Organ", {true, 6.5}},   {"Choir Hall", {true, 5.5}},    {"Dark Drone", {true, 7.5}},
    {"Echo Lead", {true, 3.5}},      {"Echo Pluck", {false, 4.0}},   {"Electric Keys", {true, 1.0}},
    {"Evolving Pad", {true, 5.5}},   {"Glass Keys", {true, 3.0}},    {"Glass Pad", {true, 7.5}},
    {"Harp Pluck", {false, 1.5}},    {"Init", {false, 2.0}},         {"Mallet Echoes", {true, 1.5}},
    {"Nylon Pluck", {true, 0.5}},    {"PWM Pad", {true, 4.0}},       {"Pluck Bass", {false, 0.5}},
    {"Rising Sweep", {true, 4.0}},   {"Rock Organ", {true, 1.0}},    {"Round Bass", {false, 0.5}},
    {"Rubber Bass", {false, 0.5}},   {"Shape Lanes", {false, 2.5}},  {"Shape Morph", {true, 2.5}},
    {"Short Pluck", {false, 1.5}},   {"Slow Strings", {true, 4.0}},  {"Soft Keys", {true, 2.0}},
    {"Soft Lead", {true, 3.0}},      {"Soft Mallet", {true, 0.5}},   {"Soft Organ", {true, 1.5}},
    {"Space Drone", {true, 11.5}},   {"Square Bass", {true, 1.0}},   {"Sub Bass", {false, 0.5}},
    {"Sweep Lead", {true, 3.0}},     {"Unison Saw", {true, 2.0}},    {"Vowel Choir", {true, 5.0}},
    {"Warm Pad", {true, 5.0}},       {"Ladder Bass", {false, 0.5}},  {"Squelch Lead", {false, 1.0}},
    {"Ladder Pad", {true, 4.0}},     {"Acid Bass", {false, 0.5}},    {"Diode Lead", {false, 1.0}},
    {"Vocal Sweep", {true, 3.5}},    {"Velvet Pluck", {true, 2.0}},  {"Edge Lead", {false, 1.5}},
    {"Mellow Keys", {true, 2.0}},    {"Rasp Bass", {false, 0.5}},    {"Airy Pad", {true, 4.0}},
};

double dbfs(double amplitude) {
    return 20.0 * std::log10(std::max(amplitude, 1e-12));
}

int64_t framesOf(double seconds) {
    return static_cast<int64_t>(seconds * kRate);
}

std::vector<std::string> factorySoundPresets() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(ZORV_CONTENT_SOURCE) + "/presets"))
        if (entry.path().extension() == ".dvkp")
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The factory rig at 44.1 kHz, rendering stereo takes of notes that start inside a block. Its
// host sends its time info, as the plug-in's hosts do, so tempo-synced echoes run at 120 BPM.
class SoundRig : public FactoryRig {
public:
    SoundRig() : FactoryRig(options()) {}

    struct Take {
        std::vector<float> left, right;
        float peak = 0.0f;
        bool finite = true;
    };

    // Starts `keys` at velocity 100 at kNoteFrame of the first block and renders `frames`.
    void start(const std::vector<uint8_t>& keys, Take& take, int64_t frames) {
        std::vector<RigMidi> on;
        for (uint8_t key : keys)
            on.push_back({0x90, key, 100, kNoteFrame});
        sendMany(on);
        render(take, frames);
    }
    void release(const std::vector<uint8_t>& keys) {
        std::vector<RigMidi> off;
        for (uint8_t key : keys)
            off.push_back({0x80, key, 0, 0});
        sendMany(off);
    }
    void render(Take& take, int64_t frames) {
        for (int64_t done = 0; done < frames; done += kBlock) {
            renderBlock(kBlock);
            append(take);
        }
    }
    // Renders until a whole block stays below kSilence, at most `limit` frames; the frames rendered.
    int64_t renderToSilence(Take& take, int64_t limit) {
        int64_t done = 0;
        while (done < limit) {
            renderBlock(kBlock);
            append(take);
            done += kBlock;
            float blockPeak = 0.0f;
            for (size_t i = 0; i < left.size(); ++i)
                blockPeak = std::max({blockPeak, std::fabs(left[i]), std::fabs(right[i])});
            if (blockPeak < kSilence)
                return done;
        }
        return -1;
    }
    int32_t activeVoices() {
        Dvk::DvkLayer* layer = engine->getInstrument()->getLayers().findChild("layer1");
        Halvern::IVoiceManager* manager = layer != nullptr ? layer->getCurrentVoiceManager() : nullptr;
        return manager != nullptr ? manager->getNumActiveVoices() : -1;
    }
    double releaseSeconds() {
        auto* env = dynamic_cast<Dvk::Mod::DvkADSR*>(engine->findPluginByName("env1"));
        return env != nullptr ? env->timeMs(Dvk::Mod::DvkADSR::kRelease, env->getParameter(Dvk::Mod::DvkADSR::kRelease)) * 1e-3
                              : 0.0;
    }
    double attackFrames() {
        auto* env = dynamic_cast<Dvk::Mod::DvkADSR*>(engine->findPluginByName("env1"));
        return env != nullptr
                   ? env->timeMs(Dvk::Mod::DvkADSR::kAttack, env->getParameter(Dvk::Mod::DvkADSR::kAttack)) * 1e-3 * kRate
                   : 1.0;
    }

private:
    static FactoryRigOptions options() {
        FactoryRigOptions o = FactoryRigOptions::at(kRate, kBlock);
        o.keepWavetableSets = true;
        o.hostSendsTimeInfo = true;
        return o;
    }
    void sendMany(const std::vector<RigMidi>& messages) {
        // The rig takes a list; three keys at most here.
        if (messages.size() == 1)
            send({messages[0]});
        else if (messages.size() == 3)
            send({messages[0], messages[1], messages[2]});
    }
    void append(Take& take) {
        for (size_t i = 0; i < left.size(); ++i) {
            take.finite = take.finite && std::isfinite(left[i]) && std::isfinite(right[i]);
            take.peak = std::max({take.peak, std::fabs(left[i]), std::fabs(right[i])});
        }
        take.left.insert(take.left.end(), left.begin(), left.end());
        take.right.insert(take.right.end(), right.begin(), right.end());
    }
};

// One engine for the suite; each case loads its preset and lets the previous one's tail end.
class FactorySound : public ::testing::TestWithParam<std::string> {
protected:
    static void SetUpTestSuite() { shared = new SoundRig; }
    static void TearDownTestSuite() {
        delete shared;
        shared = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(shared, nullptr);
        ASSERT_NE(shared->engine->getInstrument(), nullptr);
        shared->loadPreset(GetParam());
        SoundRig::Take flush;
        ASSERT_GE(shared->renderToSilence(flush, framesOf(20.0)), 0) << "the previous preset never went quiet";
        stated = kStated.find(std::filesystem::path(GetParam()).stem().string());
        ASSERT_NE(stated, kStated.end()) << "state the preset's width and tail in kStated and content/README.md";
    }
    static SoundRig* shared;
    std::map<std::string, PresetSound>::const_iterator stated;
    Halvern::ScopedAlertCapture alerts;
};
SoundRig* FactorySound::shared = nullptr;

// The largest sample-to-sample step of the mid signal in [from, to).
double largestStep(const SoundRig::Take& take, size_t from, size_t to) {
    double step = 0.0;
    for (size_t i = std::max<size_t>(from, 1); i < to && i < take.left.size(); ++i) {
        const double now = 0.5 * (double(take.left[i]) + double(take.right[i]));
        const double before = 0.5 * (double(take.left[i - 1]) + double(take.right[i - 1]));
        step = std::max(step, std::fabs(now - before));
    }
    return step;
}

// Note start: within its first 2 ms no step beyond the note's own slew just after plus what the
// attack allows for one sample of the take's peak; the step over what that allows (above 1 is a click).
double onsetClick(const SoundRig::Take& take, double attackFrames) {
    const size_t onset = static_cast<size_t>(kNoteFrame);
    const size_t twoMs = static_cast<size_t>(framesOf(0.002));
    const double slew = largestStep(take, onset + twoMs, onset + static_cast<size_t>(framesOf(0.05)));
    const double allowed = 1.5 * slew + take.peak / std::max(1.0, attackFrames);
    return largestStep(take, onset, onset + twoMs) / std::max(allowed, 1e-12);
}

TEST_P(FactorySound, OneNoteSitsInTheWindowStartsCleanlyAndEnds) {
    SoundRig& rig = *shared;
    SoundRig::Take take;
    // A4 held for 1.5 s, then released.
    const int64_t held = framesOf(1.5);
    rig.start({69}, take, held);
    ASSERT_TRUE(take.finite);
    EXPECT_GE(dbfs(take.peak), kSingleLowDb) << "peak " << dbfs(take.peak) << " dBFS";
    EXPECT_LE(dbfs(take.peak), kSingleHighDb) << "peak " << dbfs(take.peak) << " dBFS";
    const double click = onsetClick(take, rig.attackFrames());
    EXPECT_LE(click, 1.0) << "a click at the A4's start: " << click << " times the allowed step";

    // DC and width over one second of the held note (440 whole periods), past the attack.
    const size_t from = static_cast<size_t>(framesOf(0.4));
    const size_t count = static_cast<size_t>(kRate);
    double sum = 0.0, mid = 0.0, side = 0.0;
    for (size_t i = from; i < from + count; ++i) {
        const double m = 0.5 * (double(take.left[i]) + double(take.right[i]));
        const double s = 0.5 * (double(take.left[i]) - double(take.right[i]));
        sum += m;
        mid += m * m;
        side += s * s;
    }
    EXPECT_LT(std::fabs(sum / double(count)), kMaxDc) << "DC";
    const double sideToMid = 10.0 * std::log10(std::max(side, 1e-30) / std::max(mid, 1e-30));
    if (stated->second.wide) {
        EXPECT_GT(sideToMid, kWideSideDb) << "side/mid " << sideToMid << " dB in a wide preset";
    }

    // Released: the voice goes after its release, the effects' tails within the stated length.
    rig.release({69});
    const double release = rig.releaseSeconds();
    rig.render(take, framesOf(release + 0.05));
    EXPECT_EQ(rig.activeVoices(), 0) << "the voice outlives its " << release << " s release";
    const int64_t rest = rig.renderToSilence(take, framesOf(stated->second.tailSeconds));
    EXPECT_GE(rest, 0) << "still sounding " << stated->second.tailSeconds << " s after the key was released";
    EXPECT_EQ(alerts.count(), 0u);
}

// The same rule at C4, where the start of a low partial weighs more than at A4 (half a second is
// past every preset's peak but the slowest pads', whose attack leaves no step to catch).
TEST_P(FactorySound, AC4StartsWithoutAClick) {
    SoundRig& rig = *shared;
    SoundRig::Take take;
    rig.start({60}, take, framesOf(0.5));
    rig.release({60});
    ASSERT_TRUE(take.finite);
    const double click = onsetClick(take, rig.attackFrames());
    EXPECT_LE(click, 1.0) << "a click at the C4's start: " << click << " times the allowed step";
    EXPECT_EQ(alerts.count(), 0u);
}

TEST_P(FactorySound, ACMajorTriadStaysBelowTheCeiling) {
    SoundRig& rig = *shared;
    SoundRig::Take take;
    rig.start({60, 64, 67}, take, framesOf(1.5));
    rig.release({60, 64, 67});
    rig.render(take, framesOf(1.0));
    ASSERT_TRUE(take.finite);
    EXPECT_LT(dbfs(take.peak), kTriadCeilingDb) << "peak " << dbfs(take.peak) << " dBFS";
    EXPECT_EQ(alerts.count(), 0u);
}

// A sampled preset whose amp envelope sustains holds its note for as long as the key is down:
// its last second of 8.5 s (twice the longest generated sample) sounds within 4 dB of its
// second one, and no 0.1 s window on the way falls 12 dB below the held level (a gap where the
// sample's loop starts again; the detuned voices' slow beating stays well within that).
TEST_P(FactorySound, ASampledNoteSustainsWhileHeld) {
    SoundRig& rig = *shared;
    auto* env = dynamic_cast<Dvk::Mod::DvkADSR*>(rig.engine->findPluginByName("env1"));
    const Dvk::DvkPlugin* sampler = rig.engine->findPluginByName("smp1");
    if (sampler == nullptr || sampler->getTypeId() != "@Sampler" || env == nullptr ||
        env->getParameter(Dvk::Mod::DvkADSR::kSustain) <= 0.0f)
        return;
    SoundRig::Take take;
    rig.start({69}, take, framesOf(8.5));
    rig.release({69});
    rig.render(take, framesOf(rig.releaseSeconds() + 0.05));
    ASSERT_TRUE(take.finite);
    const auto windowRms = [&take](size_t from, size_t frames) {
        double energy = 0.0;
        for (size_t i = from; i < from + frames; ++i) {
            const double m = 0.5 * (double(take.left[i]) + double(take.right[i]));
            energy += m * m;
        }
        return std::sqrt(energy / double(frames));
    };
    const size_t window = static_cast<size_t>(framesOf(0.1));
    const size_t settled = static_cast<size_t>(framesOf(1.5)), end = static_cast<size_t>(framesOf(8.5));
    const double held = windowRms(settled, end - settled);
    ASSERT_GT(held, 1e-4) << "silent";
    const size_t second = static_cast<size_t>(framesOf(1.0));
    EXPECT_NEAR(dbfs(windowRms(end - second, second)), dbfs(windowRms(second, second)), 4.0) << "the held note fades";
    for (size_t from = settled; from + window <= end; from += window) {
        EXPECT_GT(dbfs(windowRms(from, window)), dbfs(held) - 12.0) << "a gap at " << double(from) / kRate << " s";
    }
    EXPECT_EQ(alerts.count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Presets, FactorySound, ::testing::ValuesIn(factoryPresetsToPlay(factorySoundPresets(), 0)),
                         presetTestName);

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
