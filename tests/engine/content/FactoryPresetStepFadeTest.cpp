// A preset step while a chord is held fades the old sound out instead of cutting it mid-cycle: a
// host's audio thread renders block after block while the main thread loads the next preset, as
// a musician browsing presets makes it happen. Before the output falls silent its level has
// fallen (the last 64 frames far under the held chord's, the last sounding frame a few
// thousandths of the peak, no step from it to the silence), at several rates and block sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "engine/script/EngineVst.h"
#include "engine/script/PresetSwitchFade.h"
#include "tests/engine/content/FactoryRig.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

struct StepCase {
    double rate;
    VstInt32 block;
};

double rms(const std::vector<float>& x, size_t from, size_t to) {
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += double(x[i]) * double(x[i]);
    return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
}

// Renders on a thread of its own, block after block, until told to stop; the main thread's
// preset load lands between (or during) its blocks as it would in a host.
class AudioThread {
public:
    AudioThread(FactoryRig& rig, VstInt32 block) : rig(rig), block(block) {
        recorded.reserve(kKept);
        worker = std::thread([this] {
            // Faster than real time: while the main thread loads, the blocks past what is kept
            // (silence by then) are rendered and dropped.
            while (!stopping.load(std::memory_order_acquire)) {
                this->rig.renderBlock(this->block);
                if (recorded.size() + this->rig.left.size() <= kKept)
                    recorded.insert(recorded.end(), this->rig.left.begin(), this->rig.left.end());
                blocks.fetch_add(1, std::memory_order_acq_rel);
            }
        });
    }
    // Waits (yielding) until `count` more blocks were rendered.
    void waitForBlocks(int count) {
        const int target = blocks.load(std::memory_order_acquire) + count;
        while (blocks.load(std::memory_order_acquire) < target)
            std::this_thread::yield();
    }
    std::vector<float> stop() {
        stopping.store(true, std::memory_order_release);
        worker.join();
        return recorded;
    }

private:
    static constexpr size_t kKept = size_t(1) << 22;

    FactoryRig& rig;
    const VstInt32 block;
    std::vector<float> recorded;
    std::atomic<bool> stopping{false};
    std::atomic<int> blocks{0};
    std::thread worker;
};

// The load waits for the fade as long as blocks keep coming; this test's audio thread shares a
// busy machine with other test programs and may be left unscheduled for longer than a host's
// blocks are ever apart, which the load would take for a host that stopped processing.
class PatientLoads {
public:
    PatientLoads() : before(Dvk::PresetSwitchFade::getLeastPatience()) { Dvk::PresetSwitchFade::setLeastPatience(5.0); }
    ~PatientLoads() { Dvk::PresetSwitchFade::setLeastPatience(before); }
    PatientLoads(const PatientLoads&) = delete;
    PatientLoads& operator=(const PatientLoads&) = delete;

private:
    const double before;
};

TEST(FactoryPresetStepFade, AHeldChordFadesOutBeforeTheNextPresetReplacesIt) {
    const PatientLoads patient;
    for (const StepCase c : {StepCase{44100.0, 64}, StepCase{48000.0, 512}, StepCase{96000.0, 128}}) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, blocks of " + std::to_string(c.block));
        FactoryRig rig(FactoryRigOptions::at(c.rate, c.block));
        rig.loadPreset("Soft Organ.dvkp");
        rig.sendKeys(0x90, {57, 60, 64, 69}, 100);
        for (int64_t done = 0; done < int64_t(0.3 * c.rate); done += c.block)
            rig.renderBlock(c.block); // the chord settles
        AudioThread audio(rig, c.block);
        audio.waitForBlocks(std::max(8, int(0.05 * c.rate) / c.block));
        rig.loadPreset("Init.dvkp");
        audio.waitForBlocks(std::max(8, int(0.05 * c.rate) / c.block));
        const std::vector<float> x = audio.stop();

        const size_t steady = std::min(x.size(), size_t(0.02 * c.rate));
        float peak = 0.0f;
        for (size_t i = 0; i < steady; ++i)
            peak = std::max(peak, std::fabs(x[i]));
        ASSERT_GT(peak, 0.01f);
        // The last frame that sounds before the silence that lasts to the end of the take.
        size_t last = x.size();
        while (last > 0 && std::fabs(x[last - 1]) < 1e-4f * peak)
            --last;
        ASSERT_LT(last + size_t(0.01 * c.rate), x.size()) << "the old sound never stopped";
        ASSERT_GT(last, steady + 64);
        const double steadyLevel = rms(x, 0, steady);
        EXPECT_LT(rms(x, last - 64, last), 0.35 * steadyLevel) << "the last 64 frames before the silence";
        EXPECT_LT(std::fabs(x[last - 1]), 0.01f * peak) << "the last sounding frame";
    }
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
