// The factory presets played hard through the engine's VST 2.4 face, as a host may drive it:
// every sample rate a host commonly runs at, fixed and varying block sizes, chords, overlapping
// and repeated notes, note-offs (also as velocity 0), the sustain pedal, pitch-bend sweeps and
// seeded automation of every host parameter. The output must stay finite, free of denormals
// and below a fixed peak, and rendering a block must not allocate. Each preset plays at every
// rate with one block mode; ZORV_ROBUSTNESS_FULL=1 plays the whole preset × case matrix.
//
// The engine is a real Dvk::EngineVst opened on the built "data.dvkz" installed in a temporary
// data folder; everything runs on the test thread (the engine's processing and its parameter
// path are the same calls a host makes from its threads).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/instrument/DvkInstrument.h"
#include "engine/model/PluginEvents.h"
#include "engine/project/DravikPluginDescription.h"
#include "engine/project/DvkExpansion.h"
#include "engine/project/DvkProject.h"
#include "engine/project/FileSystem.h"
#include "engine/script/EngineVst.h"
#include "framework/core/Alerts.h"
#include "framework/core/MidiEventRecords.h"
#include "framework/core/ParametersDescription.h"
#include "framework/core/Platform.h"
#include "tests/support/engine/FactorySpread.h"
#include "tests/support/AllocationCounter.h"
#include "tests/engine/content/FactoryRig.h"
#include "tests/support/FakeVstHost.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

// The factory rig at the given host sample rate and largest block size.
class RobustRig : public FactoryRig {
public:
    RobustRig(double sampleRate, VstInt32 maxBlock) : FactoryRig(options(sampleRate, maxBlock)) {}

private:
    // Each preset's wavetable sets are built once for the whole matrix (kept for the process).
    static FactoryRigOptions options(double sampleRate, VstInt32 maxBlock) {
        FactoryRigOptions o = FactoryRigOptions::at(sampleRate, maxBlock);
        o.keepWavetableSets = true;
        return o;
    }
};

// A MIDI message at a frame of the take.
struct TimedMessage {
    int64_t frame = 0;
    uint8_t status = 0, data1 = 0, data2 = 0;
};

// The notes of one take, `seconds` long: a sustained chord, a key struck again while it sounds,
// overlapping notes, note-offs as 0x80 and as velocity 0, pitch-bend sweeps to both ends, then
// seeded notes anywhere in the take; everything released before the end.
std::vector<TimedMessage> playScore(double rate, double seconds, std::mt19937& random) {
    std::vector<TimedMessage> score;
    auto at = [&](double time, uint8_t status, uint8_t data1, uint8_t data2) {
        score.push_back({static_cast<int64_t>(time * seconds * rate), status, data1, data2});
    };
    // Times below are fractions of the take.
    for (uint8_t key : {60, 64, 67, 71})
        at(0.0, 0x90, key, static_cast<uint8_t>(70 + key % 40));
    at(0.05, 0xB0, 64, 127);  // sustain on
    for (uint8_t key : {60, 64, 67})
        at(0.10, 0x80, key, 64);  // released under the pedal
    at(0.12, 0x90, 72, 110);
    at(0.15, 0x90, 72, 90);  // the same key again while it sounds
    at(0.18, 0x90, 48, 127);
    for (int step = 0; step <= 20; ++step) {  // centre, top, bottom, centre
        const double phase = step / 20.0;
        const double bend = phase < 0.25 ? phase * 4.0 : phase < 0.75 ? 1.0 - (phase - 0.25) * 4.0 : (phase - 1.0) * 4.0;
        const int value = std::clamp(static_cast<int>(8192.0 + bend * 8191.0), 0, 16383);
        at(0.20 + 0.01 * step, 0xE0, static_cast<uint8_t>(value & 0x7F), static_cast<uint8_t>(value >> 7));
    }
    at(0.30, 0xB0, 64, 0);  // sustain off: the chord ends
    at(0.32, 0x90, 72, 0);  // velocity 0 releases
    at(0.33, 0x80, 72, 0);  // and a second release of the same key
    at(0.35, 0x90, 36, 100);
    at(0.45, 0x80, 48, 0);
    at(0.50, 0x80, 71, 0);
    std::uniform_int_distribution<int> key(24, 108), velocity(1, 127);
    std::uniform_real_distribution<double> start(0.0, 0.8), length(0.01, 0.2);
    for (int n = 0; n < 12; ++n) {
        const double from = start(random);
        const auto k = static_cast<uint8_t>(key(random));
        at(from, 0x90, k, static_cast<uint8_t>(velocity(random)));
        at(from + length(random), 0x80, k, 0);
    }
    at(0.85, 0x80, 36, 0);
    at(0.85, 0xE0, 0, 64);
    at(0.9, 0xB0, 123, 0);  // all notes off
    std::stable_sort(score.begin(), score.end(),
                     [](const TimedMessage& a, const TimedMessage& b) { return a.frame < b.frame; });
    return score;
}

struct Take {
    size_t notFinite = 0, denormal = 0, allocations = 0;
    float peak = 0.0f;
};

struct RobustCase {
    const char* name;
    double sampleRate;
    VstInt32 block;  // 0: a seeded size from 1 to kMaxVaryingBlock for every block
    int blockIndex;  // 0..5 in the order of the block sizes
    int rateIndex;   // 0..2 in the order of the rates
};

// The presets a case plays. The full matrix (every preset in all 18 cases) takes minutes under
// the sanitizers and grows with the library, so by default the presets are spread over the
// cases: preset i plays in the case whose block index is i mod 6, at each of the three rates,
// so every preset meets every rate and every block size meets every sixth preset. Setting
// ZORV_ROBUSTNESS_FULL=1 plays every preset in every case.
// Under AddressSanitizer (FactorySpread.h) a preset plays at one of the three rates as well:
// preset i at rate (i / 6) mod 3, so each rate still meets every block size.
bool playsIn(const RobustCase& c, size_t presetIndex) {
    const char* full = std::getenv("ZORV_ROBUSTNESS_FULL");
    if (full != nullptr && full[0] == '1')
        return true;
    if (static_cast<int>(presetIndex % 6) != c.blockIndex)
        return false;
    return factoryChecksPlayEveryPreset() || static_cast<int>((presetIndex / 6) % 3) == c.rateIndex;
}

constexpr VstInt32 kMaxVaryingBlock = 1024;
// The factory presets sound each held note at or below unity; the score holds at most a dozen
// notes at once, and a host parameter may raise a level to its top. Anything louder than this is
// a runaway (feedback, a filter or phase blowing up), not a loud chord.
constexpr float kPeakBound = 16.0f;
// Audio per preset and case: long enough for every part of the score, short enough for the
// sanitizer build.
constexpr double kTakeSeconds = 0.6;

class FactoryRobustness : public ::testing::TestWithParam<RobustCase> {};

TEST_P(FactoryRobustness, NotesAndAutomationGiveCleanBoundedOutput) {
    const RobustCase& c = GetParam();
    const VstInt32 maxBlock = c.block > 0 ? c.block : kMaxVaryingBlock;
    RobustRig rig(c.sampleRate, maxBlock);
    ASSERT_NE(rig.engine->getInstrument(), nullptr);
    const std::vector<std::string> presets = rig.pack().getPresets();
    ASSERT_FALSE(presets.empty());
    const int32_t numParameters = rig.engine->getNumEngineParameters();
    ASSERT_GT(numParameters, 0);

    // The seed depends on the case only, so a failure repeats.
    std::mt19937 random(static_cast<uint32_t>(c.sampleRate) * 131u + static_cast<uint32_t>(c.block));
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // Hosts automate only the parameters the engine calls automatable (the wavetable choice loads
    // files and is not one); every parameter is still set once per preset.
    std::vector<int32_t> automatable;
    for (int32_t index = 0; index < numParameters; ++index)
        if (rig.engine->canParameterBeAutomated(index))
            automatable.push_back(index);
    ASSERT_FALSE(automatable.empty());
    std::uniform_int_distribution<size_t> anyAutomatable(0, automatable.size() - 1);
    std::uniform_int_distribution<VstInt32> anyBlock(1, kMaxVaryingBlock);

    std::vector<float> left(static_cast<size_t>(maxBlock)), right(static_cast<size_t>(maxBlock));
    float* outputs[] = {left.data(), right.data()};
    VstEvents* events = Halvern::allocateVstEvents(256);
    ASSERT_NE(events, nullptr);
    std::vector<VstMidiEvent> midi(256);

    for (size_t presetIndex = 0; presetIndex < presets.size(); ++presetIndex) {
        if (!playsIn(c, presetIndex))
            continue;
        const std::string& preset = presets[presetIndex];
        SCOPED_TRACE(preset);
        rig.loadPreset(preset);
        ASSERT_EQ(rig.engine->getInstrument()->getPresetName(), std::filesystem::path(preset).stem().string());
        // Every host parameter moved once before the notes, then an automatable one at random in
        // every block.
        for (int32_t index = 0; index < numParameters; ++index)
            rig.engine->setParameter(index, unit(random));

        const std::vector<TimedMessage> score = playScore(c.sampleRate, kTakeSeconds, random);
        const auto frames = static_cast<int64_t>(kTakeSeconds * c.sampleRate);
        Take take;
        size_t next = 0;
        for (int64_t done = 0; done < frames;) {
            const VstInt32 block = c.block > 0 ? c.block : anyBlock(random);
            int32_t count = 0;
            for (; next < score.size() && score[next].frame < done + block && count < 256; ++next, ++count) {
                const TimedMessage& m = score[next];
                midi[static_cast<size_t>(count)] = Halvern::makeVstMidiEvent(
                    m.status, m.data1, m.data2, 0, static_cast<int32_t>(std::max<int64_t>(0, m.frame - done)));
                vstEventSlots(events)[count] = reinterpret_cast<VstEvent*>(&midi[static_cast<size_t>(count)]);
            }
            if (count > 0) {
                events->numEvents = count;
                rig.engine->processEvents(events);
            }
            rig.engine->setParameter(automatable[anyAutomatable(random)], unit(random));
            {
                zorv::test::ScopedAllocationCounter counter;
                rig.engine->processReplacing(nullptr, outputs, block);
                take.allocations += counter.count();
            }
            for (const std::vector<float>* channel : {&left, &right})
                for (VstInt32 i = 0; i < block; ++i) {
                    const float sample = (*channel)[static_cast<size_t>(i)];
                    take.notFinite += std::isfinite(sample) ? 0 : 1;
                    take.denormal += std::fpclassify(sample) == FP_SUBNORMAL ? 1 : 0;
                    if (std::isfinite(sample))
                        take.peak = std::max(take.peak, std::fabs(sample));
                }
            done += block;
        }
        EXPECT_EQ(take.allocations, 0u) << "allocations while rendering";
        EXPECT_EQ(take.notFinite, 0u);
        EXPECT_EQ(take.denormal, 0u);
        EXPECT_LE(take.peak, kPeakBound);
    }
    Halvern::freeVstEvents(events);
}

std::vector<RobustCase> robustCases() {
    static const char* const names[3][6] = {
        {"Rate44k1Block32", "Rate44k1Block64", "Rate44k1Block256", "Rate44k1Block512", "Rate44k1Block1024",
         "Rate44k1Varying"},
        {"Rate48kBlock32", "Rate48kBlock64", "Rate48kBlock256", "Rate48kBlock512", "Rate48kBlock1024",
         "Rate48kVarying"},
        {"Rate96kBlock32", "Rate96kBlock64", "Rate96kBlock256", "Rate96kBlock512", "Rate96kBlock1024",
         "Rate96kVarying"},
    };
    const double rates[] = {44100.0, 48000.0, 96000.0};
    const VstInt32 blocks[] = {32, 64, 256, 512, 1024, 0};
    std::vector<RobustCase> cases;
    for (int r = 0; r < 3; ++r)
        for (int b = 0; b < 6; ++b)
            cases.push_back({names[r][b], rates[r], blocks[b], b, r});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(RatesAndBlocks, FactoryRobustness, ::testing::ValuesIn(robustCases()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace zorv::test
