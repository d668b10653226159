// Factory presets under host automation, as a host's audio thread sends it (the values first,
// then the block) while its main thread runs the engine's timers whenever it gets to them: two
// instances fed the same notes and the same automation render the same samples, in real-time and
// offline process modes, whatever the main thread's timing; and a sampled preset played with
// dense automation on every channel for a long while sounds like a fresh instance afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/modules/sampler/SamplerEngine.h"
#include "tests/engine/content/FactoryRig.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

// A song of dense notes on all 16 channels with every automatable parameter moving, drawn from
// a fixed seed: each block gets three note events at frames inside it and new values for about
// half the parameters.
class Song {
public:
    explicit Song(uint32_t seed) : rng(seed) {}

    struct Block {
        std::vector<RigMidi> midi;
        std::vector<std::pair<VstInt32, float>> values;
    };

    Block next(const FactoryRig& rig, VstInt32 frames, bool automate) {
        Block block;
        for (int k = 0; k < 3; ++k) {
            const auto status = static_cast<uint8_t>((rng() % 3 != 0 ? 0x90 : 0x80) | (rng() % 16));
            const auto key = static_cast<uint8_t>(36 + rng() % 48);
            const auto velocity = static_cast<uint8_t>(1 + rng() % 127);
            block.midi.push_back({status, key, velocity, static_cast<int32_t>(rng() % static_cast<uint32_t>(frames))});
        }
        if (automate)
            for (VstInt32 i = 0; i < rig.engine->getNumParams(); ++i)
                if (rig.parameters.canBeAutomated(i) && rng() % 2 == 0)
                    block.values.emplace_back(i, static_cast<float>(rng() % 1001) / 1000.0f);
        return block;
    }

private:
    std::mt19937 rng;
};

// A host's audio thread: one thread for all of the test's blocks, which runs each block's work
// while the calling (main) thread waits for it, as a host's main thread and audio callback take
// turns here. One thread for the whole song rather than one started for each block: under
// AddressSanitizer each new thread maps and touches a fresh stack of its own (the sanitizer's
// stack for locals that outlive their frame), which took most of this suite's time.
//
// Threading: run() is called from one thread at a time; the work runs on the worker thread and
// run() returns once it has ended (what it wrote is then visible to the caller).
class HostAudioThread {
public:
    HostAudioThread() : worker([this] { serve(); }) {}
    ~HostAudioThread() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        worker.join();
    }
    HostAudioThread(const HostAudioThread&) = delete;
    HostAudioThread& operator=(const HostAudioThread&) = delete;

    void run(const std::function<void()>& work) {
        std::unique_lock<std::mutex> lock(mutex);
        job = &work;
        changed.notify_all();
        changed.wait(lock, [this] { return job == nullptr; });
    }

private:
    void serve() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return stopping || job != nullptr; });
            if (job == nullptr)
                return;
            const std::function<void()>* work = job;
            lock.unlock();
            (*work)();
            lock.lock();
            job = nullptr;
            changed.notify_all();
        }
    }

    std::mutex mutex;
    std::condition_variable changed;
    const std::function<void()>* job = nullptr;
    bool stopping = false;
    std::thread worker; // last: starts once the members it uses exist
};

// Plays one block of the song as a host does: the MIDI, then the values and the block on the
// audio thread. `timerRng` decides when this instance's main thread runs its timers, and how far
// its clock has moved by then.
void playBlock(FactoryRig& rig, HostAudioThread& audio, const Song::Block& block, VstInt32 frames,
               std::mt19937& timerRng, std::vector<float>& take) {
    rig.send({block.midi[0], block.midi[1], block.midi[2]});
    audio.run([&] {
        for (const auto& [index, value] : block.values)
            rig.engine->setParameter(index, value);
        rig.renderBlock(frames);
    });
    take.insert(take.end(), rig.left.begin(), rig.left.end());
    take.insert(take.end(), rig.right.begin(), rig.right.end());
    if (timerRng() % 3 == 0) {
        rig.now += std::chrono::milliseconds(timerRng() % 60);
        rig.engine->getMainTimer()->fire();
    }
}

size_t firstDifference(const std::vector<float>& a, const std::vector<float>& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0)
            return i;
    return a.size() == b.size() ? a.size() : n;
}

struct RenderCase {
    const char* preset;
    double rate;
    VstInt32 block;
    bool offline;
};

TEST(FactoryAutomation, TwoInstancesRenderTheSameAutomatedSongBitForBit) {
    for (const RenderCase& c : {RenderCase{"Glass Keys.dvkp", 44100.0, 256, false},
                                RenderCase{"Nylon Pluck.dvkp", 48000.0, 100, false},
                                RenderCase{"Evolving Pad.dvkp", 44100.0, 128, true}}) {
        SCOPED_TRACE(std::string(c.preset) + " at " + std::to_string(c.rate) + " Hz, blocks of " +
                     std::to_string(c.block) + (c.offline ? ", offline" : ", real time"));
        FactoryRig first(FactoryRigOptions::at(c.rate, c.block)), second(FactoryRigOptions::at(c.rate, c.block));
        for (FactoryRig* rig : {&first, &second}) {
            if (c.offline)
                rig->host.fixedAnswers[audioMasterGetCurrentProcessLevel] = kVstProcessLevelOffline;
            rig->loadPreset(c.preset);
        }
        // The same song, the instances taking turns on this thread; their main threads run at
        // different times.
        Song firstSong(11), secondSong(11);
        std::mt19937 firstTimers(1), secondTimers(2);
        std::vector<float> a, b;
        HostAudioThread audio;
        const int blocks = static_cast<int>(1.0 * c.rate) / c.block;
        for (int i = 0; i < blocks; ++i) {
            playBlock(first, audio, firstSong.next(first, c.block, true), c.block, firstTimers, a);
            playBlock(second, audio, secondSong.next(second, c.block, true), c.block, secondTimers, b);
        }
        const size_t at = firstDifference(a, b);
        EXPECT_EQ(at, a.size()) << "the takes differ from block " << at / (2 * static_cast<size_t>(c.block));
    }
}

double rmsDb(const std::vector<float>& take) {
    double sum = 0.0;
    for (float x : take)
        sum += static_cast<double>(x) * x;
    return 10.0 * std::log10(sum / static_cast<double>(std::max<size_t>(1, take.size())) + 1e-30);
}

// A compressed long session: a few thousand blocks of dense notes on all channels with every
// parameter moving stand for an hour of playing. Then the instance and a fresh one are fed the
// same last stretch of the song (notes and automation), after the session's notes have ended:
// they play it at the same level with the same number of sampler region voices at work (within
// 0.2 dB and 1 %). Afterwards, every note released, the instance holds no region
// voice.
TEST(FactoryAutomation, ASampledPresetSoundsFreshAfterALongAutomatedSession) {
    constexpr VstInt32 kBlock = 128;
    FactoryRig soaked(FactoryRigOptions::at(44100.0, kBlock)), fresh(FactoryRigOptions::at(44100.0, kBlock));
    soaked.loadPreset("Nylon Pluck.dvkp");
    fresh.loadPreset("Nylon Pluck.dvkp");
    std::mt19937 timers(3), freshTimers(3);
    std::vector<float> ignored;
    HostAudioThread audio;
    Song session(5);
    for (int i = 0; i < 4000; ++i) {
        playBlock(soaked, audio, session.next(soaked, kBlock, true), kBlock, timers, ignored);
        ignored.clear();
    }

    // The session's notes end (the song leaves some held) and their tails die away.
    const auto releaseEverything = [](FactoryRig& rig) {
        std::vector<uint8_t> keys;
        for (int key = 0; key < 128; ++key)
            keys.push_back(static_cast<uint8_t>(key));
        for (int channel = 0; channel < 16; ++channel) {
            rig.sendKeys(static_cast<uint8_t>(0x80 | channel), keys, 0);
            rig.renderBlock(kBlock);
        }
        // Long enough for the longest release the automation could set to end.
        for (int i = 0; i < static_cast<int>(10.0 * 44100.0) / kBlock; ++i)
            rig.renderBlock(kBlock);
    };
    releaseEverything(soaked);

    auto* sampler = dynamic_cast<Dvk::Sampler::Engine*>(soaked.engine->findPluginByName("smp1"));
    auto* freshSampler = dynamic_cast<Dvk::Sampler::Engine*>(fresh.engine->findPluginByName("smp1"));
    ASSERT_NE(sampler, nullptr);
    ASSERT_NE(freshSampler, nullptr);
    Song soakedEnd(17), freshEnd(17);
    std::vector<float> soakedTake, freshTake;
    int64_t soakedWork = 0, freshWork = 0;
    for (int i = 0; i < 1200; ++i) {
        playBlock(soaked, audio, soakedEnd.next(soaked, kBlock, true), kBlock, timers, soakedTake);
        playBlock(fresh, audio, freshEnd.next(fresh, kBlock, true), kBlock, freshTimers, freshTake);
        // The first blocks bring every parameter of the fresh instance to the song's values.
        if (i == 200) {
            soakedTake.clear();
            freshTake.clear();
        }
        if (i > 200) {
            soakedWork += sampler->getRegionVoicePool()->getInUse();
            freshWork += freshSampler->getRegionVoicePool()->getInUse();
        }
    }
    // Well within the 0.5 dB a listener would notice: the session's pitch offsets left in the
    // voices showed as about 0.4 dB after this short a session, and grow with its length.
    EXPECT_NEAR(rmsDb(soakedTake), rmsDb(freshTake), 0.2);
    EXPECT_NEAR(static_cast<double>(soakedWork), static_cast<double>(freshWork), 0.01 * static_cast<double>(freshWork))
        << "region voices at work";

    releaseEverything(soaked);
    EXPECT_EQ(sampler->getRegionVoicePool()->getInUse(), 0) << "region voices stay taken after the session";
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
