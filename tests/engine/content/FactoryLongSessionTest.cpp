// A long, dense, automated session compressed into seconds: every parameter the host can automate
// jumps each block (often to its ends), notes come on all 16 channels with pitch bend, the mod
// wheel, the sustain pedal and all-notes-off between them. Afterwards the instance plays the
// song's last stretch with the same number of voices at work as a fresh instance fed the same
// stretch, and, its channels reset and its parameters back at the preset's values, a probe chord
// at the fresh instance's level. Rates, block sizes and seeds vary by case.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/modules/sampler/SamplerEngine.h"
#include "tests/engine/content/FactoryRig.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

// The song: each block brings three or four note events, now and then a pitch bend, a mod wheel
// move, a sustain pedal change or an all-notes-off, and new values for about half of the
// automatable parameters (a quarter of those at 0, a quarter at 1). It reads nothing of the
// loaded program, so both instances of a comparison get the very same events.
class HarshSong {
public:
    explicit HarshSong(uint32_t seed) : rng(seed) {}

    struct Block {
        std::vector<RigMidi> midi;
        std::vector<std::pair<VstInt32, float>> values;
    };

    Block next(const FactoryRig& rig, VstInt32 frames) {
        Block block;
        const auto at = [&] { return static_cast<int32_t>(rng() % static_cast<uint32_t>(frames)); };
        const auto channel = [&] { return static_cast<uint8_t>(rng() % 16); };
        const int notes = 3 + static_cast<int>(rng() % 2);
        for (int k = 0; k < notes; ++k) {
            const auto status = static_cast<uint8_t>((rng() % 3 != 0 ? 0x90 : 0x80) | channel());
            block.midi.push_back({status, static_cast<uint8_t>(24 + rng() % 80), static_cast<uint8_t>(1 + rng() % 127),
                                  at()});
        }
        switch (rng() % 8) {
        case 0: {
            const uint32_t bend = rng() % 4 == 0 ? (rng() % 2 == 0 ? 0u : 16383u) : rng() % 16384;
            block.midi.push_back({static_cast<uint8_t>(0xE0 | channel()), static_cast<uint8_t>(bend & 0x7F),
                                  static_cast<uint8_t>(bend >> 7), at()});
            break;
        }
        case 1:
            block.midi.push_back({static_cast<uint8_t>(0xB0 | channel()), 1, static_cast<uint8_t>(rng() % 128), at()});
            break;
        case 2:
            block.midi.push_back(
                {static_cast<uint8_t>(0xB0 | channel()), 64, static_cast<uint8_t>(rng() % 2 == 0 ? 0 : 127), at()});
            break;
        case 3:
            if (rng() % 16 == 0)
                block.midi.push_back({static_cast<uint8_t>(0xB0 | channel()), 123, 0, at()});
            break;
        default:
            break;
        }
        for (VstInt32 i = 0; i < rig.engine->getNumParams(); ++i) {
            if (!rig.parameters.canBeAutomated(i) || rng() % 2 != 0)
                continue;
            const uint32_t kind = rng() % 4;
            const float value = kind == 0 ? 0.0f : kind == 1 ? 1.0f : static_cast<float>(rng() % 1001) / 1000.0f;
            block.values.emplace_back(i, value);
        }
        return block;
    }

private:
    std::mt19937 rng;
};

// Plays one block as a host does (the events, the values, the block) and runs the main thread's
// timers every fourth block, its clock 30 ms further on.
void play(FactoryRig& rig, const HarshSong::Block& block, VstInt32 frames, int index) {
    rig.send(block.midi);
    for (const auto& [parameter, value] : block.values)
        rig.engine->setParameter(parameter, value);
    rig.renderBlock(frames);
    if (index % 4 == 3) {
        rig.now += std::chrono::milliseconds(30);
        rig.engine->getMainTimer()->fire();
    }
}

struct Stretch {
    double sum = 0.0;
    size_t samples = 0;
    int64_t regionVoices = 0;
    int64_t noteVoices = 0;

    double db() const { return 10.0 * std::log10(sum / static_cast<double>(std::max<size_t>(1, samples)) + 1e-30); }
};

void measure(FactoryRig& rig, Dvk::Sampler::Engine& sampler, Stretch& stretch) {
    for (size_t i = 0; i < rig.left.size(); ++i)
        stretch.sum += static_cast<double>(rig.left[i]) * rig.left[i] + static_cast<double>(rig.right[i]) * rig.right[i];
    stretch.samples += 2 * rig.left.size();
    stretch.regionVoices += sampler.getRegionVoicePool()->getInUse();
    if (const Halvern::IVoiceManager* voices = sampler.getCurrentVoiceManager())
        stretch.noteVoices += voices->getNumActiveVoices();
}

// What a listener checks after the session: every channel's sound and controllers reset, the
// automated parameters back at the values the preset loaded with, a moment of silence, then a
// chord on four channels held for half a second.
void resetAndProbe(FactoryRig& rig, const std::vector<std::pair<VstInt32, float>>& loaded, Stretch& probe,
                   Dvk::Sampler::Engine& sampler, VstInt32 frames) {
    std::vector<RigMidi> reset;
    for (uint8_t channel = 0; channel < 16; ++channel) {
        reset.push_back({static_cast<uint8_t>(0xB0 | channel), 120, 0, 0});
        reset.push_back({static_cast<uint8_t>(0xB0 | channel), 121, 0, 0});
        reset.push_back({static_cast<uint8_t>(0xB0 | channel), 64, 0, 0});
        reset.push_back({static_cast<uint8_t>(0xE0 | channel), 0, 64, 0});
    }
    rig.send(reset);
    for (const auto& [parameter, value] : loaded)
        rig.engine->setParameter(parameter, value);
    const auto blocksOf = [&](double seconds) { return static_cast<int>(seconds * rig.engine->getSampleRate()) / frames; };
    for (int i = 0; i < blocksOf(0.3); ++i)
        play(rig, {}, frames, i);
    rig.send({RigMidi{0x90, 48, 100, 0}, RigMidi{0x91, 55, 100, 0}, RigMidi{0x92, 64, 90, 0}, RigMidi{0x93, 72, 80, 0}});
    for (int i = 0; i < blocksOf(0.5); ++i) {
        rig.renderBlock(frames);
        measure(rig, sampler, probe);
    }
}

struct SessionCase {
    uint32_t seed;
    double rate;
    VstInt32 block;
    double sessionSeconds;
};

TEST(FactoryLongSession, TheSampledPresetPlaysTheLastStretchLikeAFreshInstance) {
    for (const SessionCase& c : {SessionCase{5, 44100.0, 128, 5.0}, SessionCase{23, 48000.0, 64, 3.0},
                                 SessionCase{101, 96000.0, 256, 2.0}}) {
        SCOPED_TRACE("seed " + std::to_string(c.seed) + " at " + std::to_string(c.rate) + " Hz, blocks of " +
                     std::to_string(c.block));
        FactoryRig soaked(FactoryRigOptions::at(c.rate, c.block)), fresh(FactoryRigOptions::at(c.rate, c.block));
        soaked.loadPreset("Nylon Pluck.dvkp");
        fresh.loadPreset("Nylon Pluck.dvkp");
        auto* sampler = dynamic_cast<Dvk::Sampler::Engine*>(soaked.engine->findPluginByName("smp1"));
        auto* freshSampler = dynamic_cast<Dvk::Sampler::Engine*>(fresh.engine->findPluginByName("smp1"));
        ASSERT_NE(sampler, nullptr);
        ASSERT_NE(freshSampler, nullptr);

        std::vector<std::pair<VstInt32, float>> loaded;
        for (VstInt32 i = 0; i < fresh.engine->getNumParams(); ++i)
            if (fresh.parameters.canBeAutomated(i))
                loaded.emplace_back(i, fresh.engine->getParameter(i));
        HarshSong session(c.seed);
        const auto blocksOf = [&](double seconds) { return static_cast<int>(seconds * c.rate) / c.block; };
        for (int i = 0; i < blocksOf(c.sessionSeconds); ++i)
            play(soaked, session.next(soaked, c.block), c.block, i);

        // The last stretch, fed to both; its first 0.4 s brings the fresh instance's parameters,
        // controllers and voices to where the song has them.
        HarshSong soakedEnd(c.seed + 1), freshEnd(c.seed + 1);
        Stretch a, b;
        const int settle = blocksOf(0.4);
        for (int i = 0; i < settle + blocksOf(0.8); ++i) {
            play(soaked, soakedEnd.next(soaked, c.block), c.block, i);
            play(fresh, freshEnd.next(fresh, c.block), c.block, i);
            if (i < settle)
                continue;
            measure(soaked, *sampler, a);
            measure(fresh, *freshSampler, b);
        }
        // The song's content is random enough that two instances a few notes apart differ by
        // about a decibel per half second of it; the level is compared on the probe below.
        EXPECT_NEAR(static_cast<double>(a.regionVoices), static_cast<double>(b.regionVoices),
                    0.02 * static_cast<double>(b.regionVoices))
            << "region voices at work";
        EXPECT_NEAR(static_cast<double>(a.noteVoices), static_cast<double>(b.noteVoices),
                    0.02 * static_cast<double>(b.noteVoices))
            << "note voices at work";

        Stretch soakedProbe, freshProbe;
        resetAndProbe(soaked, loaded, soakedProbe, *sampler, c.block);
        resetAndProbe(fresh, loaded, freshProbe, *freshSampler, c.block);
        // Well within the 0.5 dB a listener would notice (measured: under 0.01 dB).
        EXPECT_NEAR(soakedProbe.db(), freshProbe.db(), 0.2) << "level of the probe chord (dB)";
        EXPECT_EQ(soakedProbe.regionVoices, freshProbe.regionVoices) << "region voices of the probe chord";
    }
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
