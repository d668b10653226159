// Every factory preset's level over a held phrase, as a playing host at 120 BPM hears it: echoes
// that build up and sweeps that open over seconds count too. The host says that it sends its time
// info, as the plug-in's hosts do (the engine follows the host's tempo either way; at another
// tempo a held A4's echoes would not add up in phase as they do at 120 BPM: Soft Lead measured
// 6 dB under what the plug-in played at 119 BPM). One A4 at velocity 100 held for 4 s
// peaks in the level window (-18 .. -10 dBFS) and a C major triad held as long stays below
// -3 dBFS (at 44.1 kHz in blocks of 512; the presets that grow also at 48 kHz in blocks of 64).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/core/Alerts.h"
#include "tests/engine/content/FactoryRig.h"
#include "tests/support/ExecutablePath.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/engine/FactorySpread.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

constexpr double kSingleLowDb = -18.0, kSingleHighDb = -10.0, kTriadCeilingDb = -3.0;
constexpr double kTempo = 120.0, kHeldSeconds = 4.0, kReleaseSeconds = 1.0;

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

// The factory rig with a host whose transport plays from the first block on at kTempo.
class PhraseRig : public FactoryRig {
public:
    PhraseRig(double rate, VstInt32 block) : FactoryRig(options(rate, block)), rate(rate), block(block) {
        host.timeInfo.tempo = kTempo;
        host.timeInfo.flags |= kVstTransportPlaying;
    }

    // Plays `keys` at velocity 100 for kHeldSeconds, then lets them go for kReleaseSeconds; the
    // phrase's peak (dBFS).
    double playPeak(const std::vector<uint8_t>& keys) {
        sendKeys(0x90, keys, 100);
        double peak = 0.0;
        const auto held = static_cast<int64_t>(kHeldSeconds * rate);
        const auto total = held + static_cast<int64_t>(kReleaseSeconds * rate);
        for (int64_t done = 0; done < total; done += block) {
            if (done >= held && done < held + block)
                sendKeys(0x80, keys, 0);
            advanceTransport(done);
            renderBlock(block);
            for (size_t i = 0; i < left.size(); ++i)
                peak = std::max({peak, double(std::fabs(left[i])), double(std::fabs(right[i]))});
        }
        return dbfs(peak);
    }

private:
    static FactoryRigOptions options(double rate, VstInt32 block) {
        FactoryRigOptions o = FactoryRigOptions::at(rate, block);
        o.keepWavetableSets = true;
        o.hostSendsTimeInfo = true;
        return o;
    }
    void advanceTransport(int64_t frame) {
        host.timeInfo.samplePos = static_cast<double>(frame);
        host.timeInfo.ppqPos = static_cast<double>(frame) / rate * kTempo / 60.0;
    }

    const double rate;
    const VstInt32 block;
};

struct Setting {
    double rate;
    VstInt32 block;
};

void expectPhraseLevels(const Setting& s, const std::string& preset) {
    SCOPED_TRACE(preset + " at " + std::to_string(static_cast<int>(s.rate)) + " Hz in blocks of " +
                 std::to_string(s.block));
    Halvern::ScopedAlertCapture alerts;
    PhraseRig rig(s.rate, s.block);
    rig.loadPreset(preset);
    const double single = rig.playPeak({69});
    EXPECT_GE(single, kSingleLowDb) << "A4 peaks " << single << " dBFS";
    EXPECT_LE(single, kSingleHighDb) << "A4 peaks " << single << " dBFS";
    rig.loadPreset(preset); // afresh: no tail of the single note
    const double triad = rig.playPeak({60, 64, 67});
    EXPECT_LT(triad, kTriadCeilingDb) << "the triad peaks " << triad << " dBFS";
    EXPECT_EQ(alerts.count(), 0u);
}

class FactoryPhraseLevels : public ::testing::TestWithParam<std::string> {};

TEST_P(FactoryPhraseLevels, AHeldNoteSitsInTheWindowAndAHeldTriadBelowTheCeiling) {
    expectPhraseLevels({44100.0, 512}, GetParam());
}

// The presets whose level grows while they are held (sweeps opening a resonant filter, echoes
// building up), at another rate and block size.
TEST(FactoryPhraseLevelsAtRates, GrowingPresetsStayInTheirWindowsAt48kHz) {
    for (const char* preset : {"Echo Lead.dvkp", "Soft Lead.dvkp", "Sweep Lead.dvkp", "Rising Sweep.dvkp"})
        expectPhraseLevels({48000.0, 64}, preset);
}

INSTANTIATE_TEST_SUITE_P(Presets, FactoryPhraseLevels, ::testing::ValuesIn(factoryPresetsToPlay(factoryPresets(), 4)),
                         presetTestName);

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
