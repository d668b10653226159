// The library's EQ, tone and distortion effects through the engine's wrapper: what only the
// wrapped module shows (texts that follow another row, control-block slicing of host blocks,
// the advancing song position, tempo changes). Rows, bounds, tails and allocation:
// LibraryEffectsTest.cpp.
#include "engine/modules/libraryeffects/Q6EqToneModules.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "dsp/core/base/Q6TempoDivisions.h"
#include "tests/engine/modules/effects/EffectVoiceRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

namespace {

// A wrapped effect on a fake instrument at a chosen rate and control block size, its one voice
// started.
template <class T>
struct ModuleRig {
    zorv::test::FakeInstrument instrument;
    std::unique_ptr<Dvk::DvkQ6Effect<T>> module;
    Dvk::DvkPlugin::DvkVoice* voice = nullptr;

    ModuleRig(float rate, int32_t controlBlock) {
        instrument.instance->sampleRate = rate;
        instrument.project.controlBlockSize = controlBlock;
        module = std::make_unique<Dvk::DvkQ6Effect<T>>(&instrument, "Fx");
        module->start();
        module->setProcessingLevelRaw(1);
        module->rebuildVoices(false, false);
        module->noteOn(0, 60, 100);
        voice = static_cast<Dvk::DvkPlugin::DvkVoice*>(module->getCurrentVoiceManager()->getActiveVoice(0));
    }
    ~ModuleRig() { module->stop(); }
    T& effect() { return module->getLibraryEffect(); }
};

template <class T>
std::string defaultText(int32_t index) {
    ModuleRig<T> rig(44100.0f, 32);
    return rig.module->getParameterDisplay(index, rig.module->getParameterDefault(index));
}

} // namespace

TEST(Q6ToneDriveModules, DefaultTexts) {
    struct Case {
        std::string (*text)(int32_t);
        int32_t index;
        const char* expected;
    };
    for (const Case& c : {Case{defaultText<DiodeClip>, 5, "500 Hz"}, Case{defaultText<DiodeClip>, 7, "2000 Hz"},
                          Case{defaultText<DiodeClip>, 12, "0.0 dB"}, Case{defaultText<Transient>, 10, "1.00 ms"},
                          Case{defaultText<Transient>, 9, "On "}, Case{defaultText<TubeDrive>, 6, "-15.0 dB"},
                          Case{defaultText<VintageFilter>, 6, "632 Hz"}, Case{defaultText<VintageFilter>, 13, "1.00 Hz"},
                          Case{defaultText<Enhancer>, 6, "160 Hz"}, Case{defaultText<Enhancer>, 8, "3.16 kHz"}}) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(c.expected, c.text(c.index));
    }
}

TEST(Q6ToneDriveModules, VintageFilterRateShowsTheDivisionsOfThisInstanceOnly) {
    ModuleRig<VintageFilter> synced(44100.0f, 32), free(44100.0f, 32);
    synced.voice->handleParameterChange(5 + VintageFilter::kLfoSync, 1.0f);
    EXPECT_EQ(0u, synced.module->getParameterDisplay(13, 0.5f).rfind("2T", 0));
    EXPECT_EQ(16, synced.module->getParameterNumSteps(13) + 1);
    EXPECT_EQ("1.00 Hz", free.module->getParameterDisplay(13, 0.5f));
}

TEST(Q6ToneDriveModules, DiodeClipRendersHostBlocksLongerThanItsControlBlock) {
    // 512-frame host blocks on a 64-frame control block: the wrapper's slices run at offsets up to
    // 448 over scratch buffers sized for 65 frames (AddressSanitizer guards them).
    for (const int32_t controlBlock : {64, 32}) {
        SCOPED_TRACE(controlBlock);
        ModuleRig<DiodeClip> rig(44100.0f, controlBlock);
        ASSERT_NE(nullptr, rig.voice);
        EXPECT_EQ(controlBlock + 1, rig.effect().getScratchFrames());
        std::vector<float> left(512), right(512);
        float* io[2] = {left.data(), right.data()};
        double phase = 0.0;
        float peak = 0.0f;
        for (int block = 0; block < 40; ++block) {
            for (size_t i = 0; i < left.size(); ++i) {
                left[i] = right[i] = 0.5f * static_cast<float>(std::sin(phase));
                phase += 2.0 * M_PI * 300.0 / 44100.0;
            }
            rig.voice->render(io, io, 0, 512);
            for (const float v : left) {
                ASSERT_TRUE(std::isfinite(v));
                peak = std::max(peak, std::fabs(v));
            }
        }
        EXPECT_GT(peak, 0.1f);
    }
}

TEST(Q6ToneDriveModules, VintageFilterSyncedLfoRepeatsEveryBeat) {
    for (const int block : {64, 512}) {
        SCOPED_TRACE(block);
        ModuleRig<VintageFilter> rig(44100.0f, 32);
        rig.voice->handleParameterChange(5 + VintageFilter::kLfoSync, 1.0f);
        rig.voice->handleParameterChange(5 + VintageFilter::kLfoRate, sharedTempoDivisionType().indexToNormalised(9));
        rig.voice->handleParameterChange(5 + VintageFilter::kLfoDepth, 1.0f);
        std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
        float* io[2] = {left.data(), right.data()};
        // "4" at 120 BPM: one cycle (2 phase units) per 22050 samples. Each wrap's sample time is
        // estimated from the phase reached at the end of the block.
        constexpr double kSamplesPerUnit = 22050.0 / 2.0;
        std::vector<double> wraps;
        float previous = rig.effect().getLfoPhase();
        for (int done = 0; done < 44100 * 5; done += block) {
            std::fill(left.begin(), left.end(), 0.1f);
            std::fill(right.begin(), right.end(), 0.1f);
            rig.voice->render(io, io, 0, block);
            const float p = rig.effect().getLfoPhase();
            if (p < previous - 1.0f)
                wraps.push_back(static_cast<double>(done + block) - (p + 1.0) * kSamplesPerUnit);
            previous = p;
        }
        ASSERT_GE(wraps.size(), 4u);
        for (size_t k = 2; k < wraps.size(); ++k)
            EXPECT_NEAR(22050.0, wraps[k] - wraps[k - 1], 30.0);
    }
}

TEST(Q6ToneDriveModules, TempoChangesReachTheVintageFilterIncrement) {
    ModuleRig<VintageFilter> rig(44100.0f, 32);
    rig.voice->handleParameterChange(5 + VintageFilter::kLfoSync, 1.0f);
    const float at120 = rig.effect().getLfoIncrement();
    EXPECT_GT(at120, 0.0f);
    rig.instrument.instance->tempo = 60.0f;
    rig.instrument.instance->changed = true;
    rig.module->refresh();
    EXPECT_FLOAT_EQ(0.5f * at120, rig.effect().getLfoIncrement());
}

} // namespace ZORV_TEST_FILE
