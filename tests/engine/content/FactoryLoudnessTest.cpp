// How loud the factory presets sound against each other, as a player stepping through them hears
// them: with the host's transport playing at 120 BPM, three quarter notes (A3, C4, E4) and then
// A4 held for a bar, at velocity 100, and a second of release; the take's integrated loudness
// (LUFS, gated as broadcast meters gate it). Every preset sits within 4 LU of the library's
// median, so that stepping through the presets never needs the volume knob: struck and plucked
// sounds are measured with their decay, sustained ones with their body.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/core/Alerts.h"
#include "tests/engine/content/FactoryRig.h"
#include "tests/support/ExecutablePath.h"
#include "tests/support/LoudnessMeter.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/engine/FactorySpread.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

constexpr double kTempo = 120.0;
// The library's median as measured (content/README.md states it); a build that plays only a
// share of the presets checks them against it.
constexpr double kLibraryMedianLufs = -23.2;
constexpr double kMaxFromMedianLu = 4.0;
// How far the measured median may drift from the stated one before the statement is stale.
constexpr double kMedianToleranceLu = 1.0;

struct Note {
    uint8_t key;
    double start, length;
};
// Quarter notes at 120 BPM, then a held bar.
const std::vector<Note> kPhrase{{57, 0.0, 0.45}, {60, 0.5, 0.45}, {64, 1.0, 0.45}, {69, 1.5, 2.0}};
constexpr double kTakeSeconds = 4.5;

std::vector<std::string> factoryPresets() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(ZORV_CONTENT_SOURCE) + "/presets"))
        if (entry.path().extension() == ".dvkp")
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The factory rig with a host whose transport plays at kTempo from the first block on.
class LoudnessRig : public FactoryRig {
public:
    LoudnessRig(double rate, VstInt32 block) : FactoryRig(options(rate, block)), rate(rate), block(block) {
        host.timeInfo.tempo = kTempo;
        host.timeInfo.flags |= kVstTransportPlaying;
    }

    // The phrase's integrated loudness on `preset`, loaded afresh.
    double phraseLufs(const std::string& preset) {
        loadPreset(preset);
        std::vector<float> l, r;
        const auto total = static_cast<int64_t>(kTakeSeconds * rate);
        for (int64_t done = 0; done < total; done += block) {
            std::vector<RigMidi> events;
            for (const Note& n : kPhrase) {
                const auto on = static_cast<int64_t>(n.start * rate), off = static_cast<int64_t>((n.start + n.length) * rate);
                if (on >= done && on < done + block)
                    events.push_back({0x90, n.key, 100, static_cast<int32_t>(on - done)});
                if (off >= done && off < done + block)
                    events.push_back({0x80, n.key, 0, static_cast<int32_t>(off - done)});
            }
            // Notes are half a second apart: one on and one off in a block at most.
            if (events.size() == 1)
                send({events[0]});
            else if (events.size() == 2)
                send({events[0], events[1]});
            host.timeInfo.samplePos = static_cast<double>(done);
            host.timeInfo.ppqPos = static_cast<double>(done) / rate * kTempo / 60.0;
            renderBlock(block);
            l.insert(l.end(), left.begin(), left.end());
            r.insert(r.end(), right.begin(), right.end());
        }
        return LoudnessMeter::integratedLufs(l, r, rate);
    }

private:
    static FactoryRigOptions options(double rate, VstInt32 block) {
        FactoryRigOptions o = FactoryRigOptions::at(rate, block);
        o.keepWavetableSets = true;
        o.hostSendsTimeInfo = true;
        return o;
    }
    const double rate;
    const VstInt32 block;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

TEST(FactoryLoudness, EveryPresetIsWithinFourLoudnessUnitsOfTheLibrarysMedian) {
    Halvern::ScopedAlertCapture alerts;
    LoudnessRig rig(44100.0, 512);
    const std::vector<std::string> presets = factoryPresetsToPlay(factoryPresets(), 3);
    std::vector<double> measured;
    for (const std::string& preset : presets)
        measured.push_back(rig.phraseLufs(preset));
    ASSERT_FALSE(measured.empty());
    const bool all = factoryChecksPlayEveryPreset();
    const double centre = all ? median(measured) : kLibraryMedianLufs;
    if (all) {
        EXPECT_NEAR(centre, kLibraryMedianLufs, kMedianToleranceLu) << "state the library's median again";
    }
    for (size_t i = 0; i < presets.size(); ++i) {
        EXPECT_NEAR(measured[i], centre, kMaxFromMedianLu)
            << presets[i] << " measures " << measured[i] << " LUFS against the median " << centre;
    }
    EXPECT_EQ(alerts.count(), 0u);
}

// The same phrase at other rates and block sizes on a pluck whose body decays and a lead whose
// echoes build up.
TEST(FactoryLoudness, ThePhraseMeasuresTheSameAtOtherRatesAndBlockSizes) {
    struct Case {
        double rate;
        VstInt32 block;
    };
    for (const char* preset : {"Short Pluck.dvkp", "Soft Lead.dvkp"}) {
        double reference = 0.0;
        for (const Case& c : {Case{44100.0, 512}, Case{48000.0, 64}, Case{96000.0, 256}}) {
            SCOPED_TRACE(std::string(preset) + " at " + std::to_string(c.rate) + " Hz in blocks of " +
                         std::to_string(c.block));
            LoudnessRig rig(c.rate, c.block);
            const double lufs = rig.phraseLufs(preset);
            if (reference == 0.0)
                reference = lufs;
            EXPECT_NEAR(lufs, reference, 0.5);
            EXPECT_NEAR(lufs, kLibraryMedianLufs, kMaxFromMedianLu);
        }
    }
}

// The meter itself: a full-scale 1 kHz sine in one channel reads -3 LUFS at any rate (the
// K-weighting leaves 1 kHz within a tenth of a dB), silence around a tone hardly lowers it (the
// gates drop the silent blocks; only the few blocks across the tone's edges count), and silence
// reads as silence.
TEST(LoudnessMeterCheck, AFullScaleSineReadsMinusThreeLufsAndSilenceIsGatedOut) {
    constexpr double kPi = 3.14159265358979323846;
    const auto sine = [](size_t frames, double rate) {
        std::vector<float> tone(frames);
        for (size_t i = 0; i < frames; ++i)
            tone[i] = static_cast<float>(std::sin(2.0 * kPi * 1000.0 * double(i) / rate));
        return tone;
    };
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        SCOPED_TRACE(rate);
        const std::vector<float> tone = sine(static_cast<size_t>(2.0 * rate), rate), silent(tone.size(), 0.0f);
        EXPECT_NEAR(LoudnessMeter::integratedLufs(tone, silent, rate), -3.01, 0.1);
        EXPECT_EQ(LoudnessMeter::integratedLufs(silent, silent, rate), LoudnessMeter::kSilentLufs);
    }
    const double rate = 48000.0;
    const std::vector<float> tone = sine(static_cast<size_t>(10.0 * rate), rate);
    std::vector<float> gapped(static_cast<size_t>(4.0 * rate), 0.0f);
    gapped.insert(gapped.begin() + static_cast<std::ptrdiff_t>(2.0 * rate), tone.begin(), tone.end());
    EXPECT_NEAR(LoudnessMeter::integratedLufs(gapped, std::vector<float>(gapped.size(), 0.0f), rate), -3.01, 0.2);
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
