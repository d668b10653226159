// The factory presets as a player plays them: struck and plucked sounds (keys, plucks, basses
// and the sampled mallets and plucked string) answer the velocity, at least 10 dB between a
// soft note (30) and a full one (127), and the modulation wheel moves something in every preset
// (vibrato, brightness) while a note is held, at two rates and block sizes.
#include <gtest/gtest.h>

#include <picojson.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "framework/core/Alerts.h"
#include "tests/engine/content/FactoryRig.h"
#include "tests/support/ExecutablePath.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/engine/FactorySpread.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

constexpr uint8_t kKey = 69;
constexpr double kMinVelocitySpanDb = 10.0;
// The wheel counts as moving the sound when the held note with the wheel up differs from the
// same note with the wheel down by at least this much of its level.
constexpr double kMinWheelChangeDb = -20.0;
constexpr float kSilence = 3e-5f;

// The sampled presets played by striking or plucking (the others are bowed or breathed pads).
const std::set<std::string> kStruckSampled{"Soft Mallet", "Mallet Echoes", "Nylon Pluck"};

struct PresetInfo {
    std::string file, name, category;
};

// Read once per process: both suites' lists come from it, and gtest builds them at start-up in
// every run of the program, whichever tests it is asked to run.
std::vector<PresetInfo> readFactoryPresets() {
    std::vector<PresetInfo> presets;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(ZORV_CONTENT_SOURCE) + "/presets")) {
        if (entry.path().extension() != ".dvkp")
            continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        picojson::value doc;
        picojson::parse(doc, text.str());
        const picojson::value& category = doc.get("category");
        PresetInfo info;
        info.file = entry.path().filename().string();
        info.name = entry.path().stem().string();
        info.category = category.is<std::string>() ? category.get<std::string>() : std::string();
        presets.push_back(info);
    }
    std::sort(presets.begin(), presets.end(), [](const auto& a, const auto& b) { return a.file < b.file; });
    return presets;
}

const std::vector<PresetInfo>& factoryPresets() {
    static const std::vector<PresetInfo> presets = readFactoryPresets();
    return presets;
}

void PrintTo(const PresetInfo& p, std::ostream* out) {
    *out << p.file;
}

bool playedDynamically(const PresetInfo& p) {
    return p.category == "Keys" || p.category == "Pluck" || p.category == "Bass" || kStruckSampled.count(p.name) > 0;
}

std::vector<PresetInfo> spread(std::vector<PresetInfo> presets, size_t offset) {
    std::vector<PresetInfo> kept;
    for (size_t i = 0; i < presets.size(); ++i)
        if (factoryCheckPlays(i, offset))
            kept.push_back(presets[i]);
    return kept;
}

double db(double ratio) {
    return 20.0 * std::log10(std::max(ratio, 1e-12));
}

class ExpressionRig : public FactoryRig {
public:
    ExpressionRig(double rate, VstInt32 block) : FactoryRig(options(rate, block)), rate(rate), block(block) {}

    int64_t frames(double seconds) const { return static_cast<int64_t>(seconds * rate); }

    // Renders the mid signal for `count` frames, appended to `out`.
    void render(std::vector<float>& out, int64_t count) {
        for (int64_t done = 0; done < count; done += block) {
            renderBlock(block);
            for (size_t i = 0; i < left.size(); ++i)
                out.push_back(0.5f * (left[i] + right[i]));
        }
    }
    // Lets the previous take's tail end: everything off, then blocks until one is silent.
    bool quieten() {
        send({RigMidi{0xB0, 123, 0}, RigMidi{0xB0, 1, 0}});
        for (int64_t done = 0; done < frames(20.0); done += block) {
            renderBlock(block);
            float peak = 0.0f;
            for (size_t i = 0; i < left.size(); ++i)
                peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
            if (peak < kSilence)
                return true;
        }
        return false;
    }

    const double rate;
    const VstInt32 block;

private:
    static FactoryRigOptions options(double rate, VstInt32 block) {
        FactoryRigOptions o = FactoryRigOptions::at(rate, block);
        o.keepWavetableSets = true;
        return o;
    }
};

double rms(const std::vector<float>& x, size_t from, size_t to) {
    double energy = 0.0;
    to = std::min(to, x.size());
    for (size_t i = from; i < to; ++i)
        energy += double(x[i]) * double(x[i]);
    return to > from ? std::sqrt(energy / double(to - from)) : 0.0;
}

std::string testName(const std::string& name) {
    std::string out;
    for (char c : name)
        if (std::isalnum(static_cast<unsigned char>(c)))
            out += c;
    return out;
}

// One engine per suite, at 44.1 kHz in blocks of 512.
class FactoryExpression : public ::testing::TestWithParam<PresetInfo> {
protected:
    static void SetUpTestSuite() { shared = new ExpressionRig(44100.0, 512); }
    static void TearDownTestSuite() {
        delete shared;
        shared = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(shared, nullptr);
        shared->loadPreset(GetParam().file);
        ASSERT_TRUE(shared->quieten()) << "the previous preset never went quiet";
    }
    // A4 held for 0.5 s at this velocity: the level of its mid signal over the whole note.
    double noteLevel(ExpressionRig& rig, uint8_t velocity) {
        std::vector<float> take;
        rig.send(0x90, kKey, velocity);
        rig.render(take, rig.frames(0.5));
        rig.send(0x80, kKey, 0);
        EXPECT_TRUE(rig.quieten());
        return rms(take, 0, take.size());
    }
    static ExpressionRig* shared;
    Halvern::ScopedAlertCapture alerts;
};
ExpressionRig* FactoryExpression::shared = nullptr;

class FactoryVelocity : public FactoryExpression {};

TEST_P(FactoryVelocity, ASoftNoteIsAtLeastTenDecibelsBelowAFullOne) {
    const double full = noteLevel(*shared, 127);
    const double soft = noteLevel(*shared, 30);
    ASSERT_GT(full, 1e-4) << "silent";
    EXPECT_GE(db(full / soft), kMinVelocitySpanDb) << "velocity 30 against 127: " << db(full / soft) << " dB";
    EXPECT_EQ(alerts.count(), 0u);
}

std::vector<PresetInfo> dynamicPresets() {
    std::vector<PresetInfo> kept;
    for (const PresetInfo& p : factoryPresets())
        if (playedDynamically(p))
            kept.push_back(p);
    return spread(kept, 1);
}

INSTANTIATE_TEST_SUITE_P(Presets, FactoryVelocity, ::testing::ValuesIn(dynamicPresets()),
                         [](const ::testing::TestParamInfo<PresetInfo>& info) { return testName(info.param.name); });

// The held note sounds different once the wheel goes up; the wheel's part of the held note
// (the difference of the two takes over the 0.4 s after the move) is at least kMinWheelChangeDb
// of the note's own level, and the note with the wheel down is the note without any wheel.
void expectTheWheelMovesTheNote(ExpressionRig& rig, const std::string& preset) {
    std::vector<float> still, moved;
    const int64_t before = rig.frames(0.4), after = rig.frames(0.4);
    for (std::vector<float>* take : {&still, &moved}) {
        // Loaded afresh, so both takes start from the same state of the layer's effects.
        rig.loadPreset(preset);
        ASSERT_TRUE(rig.quieten());
        rig.send(0x90, kKey, 100);
        rig.render(*take, before);
        if (take == &moved)
            rig.send(0xB0, 1, 127);
        rig.render(*take, after);
        rig.send(0x80, kKey, 0);
    }
    ASSERT_EQ(still.size(), moved.size());
    const size_t from = static_cast<size_t>(before), to = still.size();
    std::vector<float> difference(still.size());
    for (size_t i = 0; i < still.size(); ++i)
        difference[i] = moved[i] - still[i];
    const double level = rms(still, from, to);
    ASSERT_GT(level, 1e-4) << "silent";
    EXPECT_LT(rms(difference, 0, from), 1e-6) << "the takes differ before the wheel moved";
    EXPECT_GE(db(rms(difference, from, to) / level), kMinWheelChangeDb) << "the wheel changes the note by "
                                                                       << db(rms(difference, from, to) / level) << " dB";
}

class FactoryWheel : public FactoryExpression {};

TEST_P(FactoryWheel, MovingTheWheelChangesAHeldNote) {
    expectTheWheelMovesTheNote(*shared, GetParam().file);
    EXPECT_EQ(alerts.count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Presets, FactoryWheel, ::testing::ValuesIn(spread(factoryPresets(), 2)),
                         [](const ::testing::TestParamInfo<PresetInfo>& info) { return testName(info.param.name); });

// The same at other rates and block sizes, on a preset whose wheel brings vibrato and one whose
// wheel brightens.
TEST(FactoryWheelAtRates, TheWheelMovesTheNoteAtEveryRateAndBlockSize) {
    struct Case {
        double rate;
        VstInt32 block;
        const char* preset;
    };
    for (const Case& c : {Case{48000.0, 64, "Init.dvkp"}, Case{96000.0, 256, "Init.dvkp"},
                          Case{48000.0, 64, "Pluck Bass.dvkp"}, Case{96000.0, 256, "Pluck Bass.dvkp"}}) {
        SCOPED_TRACE(std::string(c.preset) + " at " + std::to_string(c.rate) + " in " + std::to_string(c.block));
        ExpressionRig rig(c.rate, c.block);
        expectTheWheelMovesTheNote(rig, c.preset);
    }
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
