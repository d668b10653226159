// The channel strip's rows that follow a mode, read by the main thread (getParameterInfo and the
// row's texts) while the audio thread flips the modes. Run under ThreadSanitizer with the other
// concurrency tests: a row's type must never be written while a reader holds its entry.
#include "dsp/effects/multi/SynthMulti.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>

#include "dsp/core/base/Q6StreamInfo.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

TEST(ConcurrencySynthMulti, ModeFollowingRowsAreReadWhileTheModesChange) {
    xrStreamInfo stream;
    stream.setSampleRate(44100.0f);
    stream.blockSize = 64;
    SynthMulti strip(nullptr, &stream);
    strip.prepare(&stream);
    const int sync = strip.findParameter("Sync", 0);
    const int time = strip.findParameter("Time", 0);
    ASSERT_GE(sync, 0);
    ASSERT_GE(time, 0);
    const xrParameterType* freeType = strip.getParameterInfo(time)->type;
    strip.setParameter(sync, 1.0f);
    const xrParameterType* syncedType = strip.getParameterInfo(time)->type;
    ASSERT_NE(freeType, syncedType);
    std::atomic<bool> done{false};
    std::thread audio([&] {
        for (int flip = 0; flip < 4000; ++flip)
            strip.setParameter(sync, static_cast<float>(flip & 1));
        done = true;
    });
    while (!done.load()) {
        const xrParameterEntry* row = strip.getParameterInfo(time);
        ASSERT_NE(nullptr, row);
        ASSERT_TRUE(row->type == freeType || row->type == syncedType);
        char text[64] = {};
        row->type->valueWithUnit(text, sizeof text, 0.5f);
        ASSERT_NE('\0', text[0]);
    }
    audio.join();
    // The last flip (odd) left it synced: the row answers the division type.
    EXPECT_EQ(syncedType, strip.getParameterInfo(time)->type);
}

} // namespace ZORV_TEST_FILE
