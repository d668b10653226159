// Every factory preset answers the whole velocity range as a player expects: an A4 at velocity
// 1 still sounds (quietly: up to 50 dB under velocity 127 is a soft note, silence is not), and
// the note's loudness rises smoothly with velocity: never falling (no harder note more than
// 0.25 dB under a softer one) and without a jump (neighbouring velocities at most 1.5 dB apart,
// about the step a listener hears between two notes meant to be alike; the factory curves rise
// by under 1 dB a step).
//
// Each velocity is its own take of 0.1 s from the note-on, measured as a loudness meter reads
// a short note (K-weighted mean square, no gate), from the same state: the host stops and
// starts the plug-in between takes, which clears the voices and the effects' tails and
// restarts their modulation, so that a chorus's sweep does not read as a change of velocity.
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
#include "tests/support/LoudnessMeter.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/engine/FactorySpread.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

constexpr uint8_t kKey = 69;
constexpr double kNoteSeconds = 0.1;
constexpr double kMaxUnderFullDb = 50.0;
// Quieter than this is no note at all (the engine's dither alone reads about -150 LUFS).
constexpr double kSoundingLufs = -100.0;
constexpr double kMaxStepDb = 1.5;
constexpr double kMaxFallDb = 0.25;

std::vector<std::string> factoryPresets() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(ZORV_CONTENT_SOURCE) + "/presets"))
        if (entry.path().extension() == ".dvkp")
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class CurveRig : public FactoryRig {
public:
    CurveRig(double rate, VstInt32 block) : FactoryRig(options(rate, block)), rate(rate), block(block) {}

    // The loudness of an A4 at each velocity 1..127 (index v - 1), each from a stopped and
    // restarted plug-in.
    std::vector<double> curve(const std::string& preset) {
        loadPreset(preset);
        std::vector<double> lufs;
        for (int velocity = 1; velocity <= 127; ++velocity)
            lufs.push_back(noteLufs(static_cast<uint8_t>(velocity)));
        return lufs;
    }

private:
    double noteLufs(uint8_t velocity) {
        dispatch(effMainsChanged, 0, 0);
        dispatch(effMainsChanged, 0, 1);
        std::vector<float> l, r;
        send(0x90, kKey, velocity);
        for (int64_t done = 0; done < static_cast<int64_t>(kNoteSeconds * rate); done += block) {
            renderBlock(block);
            l.insert(l.end(), left.begin(), left.end());
            r.insert(r.end(), right.begin(), right.end());
        }
        send(0x80, kKey, 0);
        renderBlock(block);
        return LoudnessMeter::noteLufs(l, r, rate);
    }
    static FactoryRigOptions options(double rate, VstInt32 block) {
        FactoryRigOptions o = FactoryRigOptions::at(rate, block);
        o.keepWavetableSets = true;
        return o;
    }
    const double rate;
    const VstInt32 block;
};

void expectASmoothCurve(const std::vector<double>& lufs) {
    ASSERT_EQ(lufs.size(), 127u);
    const double full = lufs.back();
    ASSERT_GT(full, kSoundingLufs) << "velocity 127 is silent";
    EXPECT_GT(lufs.front(), kSoundingLufs) << "velocity 1 is silent";
    EXPECT_GT(lufs.front(), full - kMaxUnderFullDb) << "velocity 1 sits " << full - lufs.front() << " dB under 127";
    double loudest = lufs.front();
    for (size_t i = 1; i < lufs.size(); ++i) {
        const int velocity = static_cast<int>(i) + 1;
        EXPECT_LE(lufs[i] - lufs[i - 1], kMaxStepDb)
            << "a jump of " << lufs[i] - lufs[i - 1] << " dB from velocity " << velocity - 1 << " to " << velocity;
        EXPECT_GE(lufs[i], loudest - kMaxFallDb)
            << "velocity " << velocity << " is " << loudest - lufs[i] << " dB under a softer note";
        loudest = std::max(loudest, lufs[i]);
    }
}

// One engine at 44.1 kHz in blocks of 512 for the suite.
class FactoryVelocityCurve : public ::testing::TestWithParam<std::string> {
protected:
    static void SetUpTestSuite() { shared = new CurveRig(44100.0, 512); }
    static void TearDownTestSuite() {
        delete shared;
        shared = nullptr;
    }
    static CurveRig* shared;
    Halvern::ScopedAlertCapture alerts;
};
CurveRig* FactoryVelocityCurve::shared = nullptr;

TEST_P(FactoryVelocityCurve, EveryVelocitySoundsAndTheLevelRisesSmoothly) {
    ASSERT_NE(shared, nullptr);
    expectASmoothCurve(shared->curve(GetParam()));
    EXPECT_EQ(alerts.count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Presets, FactoryVelocityCurve, ::testing::ValuesIn(factoryPresetsToPlay(factoryPresets(), 3)),
                         presetTestName);

// The same curves at other rates and block sizes, on the initial preset, a sampled one, and the
// two whose drive squeezes the top of the range.
TEST(FactoryVelocityCurveAtRates, TheCurveHoldsAtOtherRatesAndBlockSizes) {
    struct Setting {
        double rate;
        VstInt32 block;
    };
    for (const Setting s : {Setting{48000.0, 256}, Setting{96000.0, 64}}) {
        CurveRig rig(s.rate, s.block);
        for (const char* preset : {"Init.dvkp", "Soft Mallet.dvkp", "Rubber Bass.dvkp", "Velvet Pluck.dvkp"}) {
            SCOPED_TRACE(std::string(preset) + " at " + std::to_string(static_cast<int>(s.rate)) + " Hz in blocks of " +
                         std::to_string(s.block));
            expectASmoothCurve(rig.curve(preset));
        }
    }
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
