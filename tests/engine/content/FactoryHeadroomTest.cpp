// Every factory preset keeps a musician's meter out of the red at full velocity: a single note at
// velocity 127 anywhere on the keyboard peaks below -1 dBFS, and a chord of eight notes at 127
// below +3 dBFS (the output is float, but a meter past full scale reads as clipping). The chords
// start on one frame, as a sequencer sends them, so that voices whose oscillators start in phase
// add up as they do in a host: two-hand voicings around middle C and an octave lower, a cluster,
// and the drum-kit keys that a drum track strikes together (kick, snare, hi-hats, crash) sent to
// the synth.
//
// The host's transport plays at 120 BPM (tempo-synced echoes as in a song); every take is held
// for the preset's amp attack and 0.4 s more (past a filter envelope's overshoot: the factory
// notes peak within 0.4 s of their attack's end), then released for 0.2 s, and starts from a
// stopped and restarted plug-in. The keys step
// by three semitones from A0 to C8 at 44.1 kHz; the other rates step by three from one and two
// keys higher, so that every key is played at one of the rates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/modules/modulators/AdsrEnvelope.h"
#include "engine/script/EngineVst.h"
#include "framework/core/Alerts.h"
#include "tests/engine/content/FactoryRig.h"
#include "tests/support/ExecutablePath.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/engine/FactorySpread.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

constexpr double kSingleCeilingDb = -1.0, kChordCeilingDb = 3.0;
constexpr double kTempo = 120.0, kPastAttackSeconds = 0.4, kReleaseSeconds = 0.2;
constexpr uint8_t kLowestKey = 21, kHighestKey = 108, kKeyStep = 3;
constexpr uint8_t kFull = 127;

const std::vector<std::vector<uint8_t>> kChords{
    {48, 55, 60, 64, 67, 72, 76, 79}, // C major, two hands around middle C
    {36, 43, 48, 52, 55, 60, 64, 67}, // the same an octave lower
    {60, 61, 62, 63, 64, 65, 66, 67}, // a cluster
    {29, 35, 36, 38, 42, 46, 49, 50}, // drum-kit keys: kicks, snare, hi-hats, crash, tom
};

std::vector<std::string> factoryPresets() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(ZORV_CONTENT_SOURCE) + "/presets"))
        if (entry.path().extension() == ".dvkp")
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

double dbfs(double amplitude) {
    return 20.0 * std::log10(std::max(amplitude, 1e-12));
}

class HeadroomRig : public FactoryRig {
public:
    HeadroomRig(double rate, VstInt32 block) : FactoryRig(options(rate, block)), rate(rate), block(block) {
        host.timeInfo.tempo = kTempo;
        host.timeInfo.flags |= kVstTransportPlaying;
    }

    // The sample peak (dBFS) of `keys` struck together at velocity 127, held, then released.
    double peakOf(const std::vector<uint8_t>& keys) {
        dispatch(effMainsChanged, 0, 0);
        dispatch(effMainsChanged, 0, 1);
        sendKeys(0x90, keys, kFull);
        double peak = 0.0;
        const auto held = static_cast<int64_t>((attackSeconds() + kPastAttackSeconds) * rate);
        const auto total = held + static_cast<int64_t>(kReleaseSeconds * rate);
        for (int64_t done = 0; done < total; done += block) {
            if (done >= held && done < held + block)
                sendKeys(0x80, keys, 0);
            host.timeInfo.samplePos = static_cast<double>(done);
            host.timeInfo.ppqPos = static_cast<double>(done) / rate * kTempo / 60.0;
            renderBlock(block);
            for (size_t i = 0; i < left.size(); ++i)
                peak = std::max({peak, double(std::fabs(left[i])), double(std::fabs(right[i]))});
        }
        return dbfs(peak);
    }

    const double rate;
    const VstInt32 block;

private:
    // The attack of the loaded preset's amp envelope.
    double attackSeconds() {
        auto* env = dynamic_cast<Dvk::Mod::DvkADSR*>(engine->findPluginByName("env1"));
        return env != nullptr ? env->timeMs(Dvk::Mod::DvkADSR::kAttack, env->getParameter(Dvk::Mod::DvkADSR::kAttack)) * 1e-3
                              : 1.0;
    }
    static FactoryRigOptions options(double rate, VstInt32 block) {
        FactoryRigOptions o = FactoryRigOptions::at(rate, block);
        o.keepWavetableSets = true;
        o.hostSendsTimeInfo = true;
        return o;
    }
};

// Every third key from `first` up to C8, each alone at velocity 127.
void expectSingleNotesBelowTheCeiling(HeadroomRig& rig, const std::string& preset, uint8_t first) {
    rig.loadPreset(preset);
    for (int key = first; key <= kHighestKey; key += kKeyStep) {
        const double peak = rig.peakOf({static_cast<uint8_t>(key)});
        EXPECT_LT(peak, kSingleCeilingDb) << preset << ": key " << key << " at velocity 127 peaks " << peak << " dBFS";
    }
}

void expectChordsBelowTheCeiling(HeadroomRig& rig, const std::string& preset) {
    rig.loadPreset(preset);
    for (const std::vector<uint8_t>& chord : kChords) {
        const double peak = rig.peakOf(chord);
        EXPECT_LT(peak, kChordCeilingDb) << preset << ": the chord from key " << int(chord.front()) << " to "
                                         << int(chord.back()) << " at velocity 127 peaks " << peak << " dBFS";
    }
}

// One engine at 44.1 kHz in blocks of 512 for the suite.
class FactoryHeadroom : public ::testing::TestWithParam<std::string> {
protected:
    static void SetUpTestSuite() { shared = new HeadroomRig(44100.0, 512); }
    static void TearDownTestSuite() {
        delete shared;
        shared = nullptr;
    }
    static HeadroomRig* shared;
    Halvern::ScopedAlertCapture alerts;
};
HeadroomRig* FactoryHeadroom::shared = nullptr;

TEST_P(FactoryHeadroom, SingleNotesAndChordsAtFullVelocityStayOutOfTheRed) {
    ASSERT_NE(shared, nullptr);
    expectSingleNotesBelowTheCeiling(*shared, GetParam(), kLowestKey);
    expectChordsBelowTheCeiling(*shared, GetParam());
    EXPECT_EQ(alerts.count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Presets, FactoryHeadroom, ::testing::ValuesIn(factoryPresetsToPlay(factoryPresets(), 5)),
                         presetTestName);

// At other rates and block sizes, the presets that come closest: the resonant sweeps' low keys
// (a fixed low-pass over a saw) and the chords of the presets whose voices start in phase.
TEST(FactoryHeadroomAtRates, TheClosestPresetsStayOutOfTheRedAtOtherRates) {
    struct Setting {
        double rate;
        VstInt32 block;
        uint8_t firstKey;
    };
    for (const Setting s : {Setting{48000.0, 256, kLowestKey + 1}, Setting{96000.0, 64, kLowestKey + 2}}) {
        SCOPED_TRACE(std::to_string(static_cast<int>(s.rate)) + " Hz in blocks of " + std::to_string(s.block));
        HeadroomRig rig(s.rate, s.block);
        for (const char* preset : {"Sweep Lead.dvkp", "Rising Sweep.dvkp", "Echo Lead.dvkp"})
            expectSingleNotesBelowTheCeiling(rig, preset, s.firstKey);
        for (const char* preset : {"Mellow Keys.dvkp", "Additive Organ.dvkp", "Init.dvkp", "Short Pluck.dvkp"})
            expectChordsBelowTheCeiling(rig, preset);
    }
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
