// The synced time row of the library's delays read on the main thread while the audio thread
// switches Sync: each instance answers its own row (two instances, different Sync) and no
// table is written while it is read (ThreadSanitizer runs this suite).
#include "engine/modules/libraryeffects/Q6DelayModules.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/engine/modules/effects/EffectVoiceRig.h"
#include "tests/support/Latch.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

template <class T>
void switchSyncWhileTextsAreRead(int32_t syncParameter, int32_t timeParameter, const std::string& syncedText) {
    zorv::test::EffectVoiceRig<Dvk::DvkQ6Effect<T>> switching("A"), steady("B");
    auto* voice = switching.startVoice();
    ASSERT_NE(nullptr, voice);
    zorv::test::Latch started;
    std::thread audio([&] {
        std::vector<float> left(64), right(64);
        float* io[2] = {left.data(), right.data()};
        started.open();
        for (int i = 0; i < 400; ++i) {
            voice->handleParameterChange(syncParameter, (i & 1) != 0 ? 1.0f : 0.0f);
            voice->render(io, io, 0, 64);
        }
    });
    started.wait();
    int mismatches = 0;
    for (int i = 0; i < 400; ++i) {
        if (steady.module->getParameterDisplay(timeParameter, 0.44f) != syncedText)
            ++mismatches;
        (void)switching.module->getParameterDisplay(timeParameter, 0.44f);
    }
    audio.join();
    EXPECT_EQ(0, mismatches);
}

} // namespace

TEST(Q6DelayConcurrency, EachInstanceShowsItsOwnTimeRowWhileAnotherSwitchesSync) {
    using namespace Vantor::Q6Z;
    switchSyncWhileTextsAreRead<Delay>(5 + Delay::kSync, 5 + Delay::kTime, "2T ");
    switchSyncWhileTextsAreRead<DynamicDelay>(5 + DynamicDelay::kSync, 5 + DynamicDelay::kTime, "2T ");
    switchSyncWhileTextsAreRead<FinalDelay>(5 + FinalDelay::kSync, 5 + FinalDelay::kTime, "1/8D ");
    switchSyncWhileTextsAreRead<PlenoxDelay>(5 + PlenoxDelay::kSync, 5 + PlenoxDelay::kTime, "8D ");
    switchSyncWhileTextsAreRead<FilterTapDelay>(5 + FilterTapDelay::kSync, 5 + FilterTapDelay::kTime, "2T ");
    switchSyncWhileTextsAreRead<FilterTapDelay>(5 + FilterTapDelay::kSync, 5 + FilterTapDelay::kFeedbackDelay, "2T ");
}

} // namespace ZORV_TEST_FILE
