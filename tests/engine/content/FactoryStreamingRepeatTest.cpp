// An offline render of a streaming sampled preset repeats to the bit: Nylon Pluck set to stream
// its samples, rendered offline by several engines at once (they share the one streaming thread,
// so each waits on reads the others queued too), overlapping chords that keep the region voices
// busy, every engine's render equal to every other's and to an engine rendering alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <picojson.h>

#include "engine/model/DvkPlugin.h"
#include "engine/script/EngineVst.h"
#include "tests/engine/content/FactoryRig.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

constexpr double kRate = 44100.0;
constexpr VstInt32 kBlock = 256;
constexpr int kInstances = 4;
constexpr int kChords = 24; // one every 32 blocks (0.19 s), each held 3 chords long
constexpr int kBlocksPerChord = 32;

FactoryRigOptions offline() {
    FactoryRigOptions o = FactoryRigOptions::at(kRate, kBlock);
    return o;
}

// The preset's state with its sampler streaming.
std::string streamingNylonPluck() {
    FactoryRig rig(offline());
    rig.loadPreset("Nylon Pluck.dvkp");
    auto* sampler = dynamic_cast<Dvk::DvkPlugin*>(rig.engine->findPluginByName("smp1"));
    if (sampler == nullptr)
        return {};
    picojson::object settings;
    settings["streaming"] = picojson::value(true);
    sampler->applyCheckedSettings(picojson::value(settings));
    return rig.chunk();
}

// Chords of four keys, a new one every kBlocksPerChord blocks, each released three chords later.
std::vector<float> render(FactoryRig& rig) {
    std::vector<float> out;
    out.reserve(static_cast<size_t>((kChords + 4) * kBlocksPerChord * kBlock * 2));
    for (int chord = 0; chord < kChords + 4; ++chord) {
        std::vector<RigMidi> midi;
        if (chord < kChords)
            for (int k = 0; k < 4; ++k)
                midi.push_back({0x90, static_cast<uint8_t>(48 + (chord * 5 + k * 7) % 36), 100, 0});
        if (chord >= 3 && chord - 3 < kChords)
            for (int k = 0; k < 4; ++k)
                midi.push_back({0x80, static_cast<uint8_t>(48 + ((chord - 3) * 5 + k * 7) % 36), 64, 0});
        rig.send(midi);
        for (int b = 0; b < kBlocksPerChord; ++b) {
            rig.renderBlock(kBlock);
            out.insert(out.end(), rig.left.begin(), rig.left.end());
            out.insert(out.end(), rig.right.begin(), rig.right.end());
        }
    }
    return out;
}

std::unique_ptr<FactoryRig> offlineRig(const std::string& state) {
    auto rig = std::make_unique<FactoryRig>(offline());
    rig->host.fixedAnswers[audioMasterGetCurrentProcessLevel] = kVstProcessLevelOffline;
    rig->setChunk(state);
    return rig;
}

// The first frame at which two renders differ (-1 when none).
int64_t firstDifference(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size())
        return 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0)
            return static_cast<int64_t>(i / (2 * kBlock)) * kBlock + static_cast<int64_t>(i % kBlock);
    return -1;
}

TEST(FactoryStreamingRepeat, OfflineRendersOfAStreamingPresetRepeatAcrossInstancesAtOnce) {
    const std::string state = streamingNylonPluck();
    ASSERT_FALSE(state.empty());
    const std::vector<float> alone = render(*offlineRig(state));
    float peak = 0.0f;
    for (float v : alone)
        peak = std::max(peak, std::fabs(v));
    ASSERT_GT(peak, 0.01f);

    std::vector<std::unique_ptr<FactoryRig>> rigs;
    for (int i = 0; i < kInstances; ++i)
        rigs.push_back(offlineRig(state));
    std::vector<std::vector<float>> renders(kInstances);
    std::vector<std::thread> threads;
    for (int i = 0; i < kInstances; ++i)
        threads.emplace_back([&, i] { renders[static_cast<size_t>(i)] = render(*rigs[static_cast<size_t>(i)]); });
    for (std::thread& t : threads)
        t.join();
    for (int i = 0; i < kInstances; ++i)
        EXPECT_EQ(firstDifference(alone, renders[static_cast<size_t>(i)]), -1)
            << "instance " << i << " differs from the lone render (frame shown)";
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
