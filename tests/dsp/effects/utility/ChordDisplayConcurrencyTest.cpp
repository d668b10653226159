// The chord display's lines travel from the audio thread to idle on another thread through a
// lock-free ring: idle prints while the audio thread analyses, and the ThreadSanitizer build
// reports nothing.
#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "dsp/core/base/DebugPrint.h"
#include "dsp/effects/utility/ChordDisplay.h"
#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::LibraryEffectRig;
using zorv::test::StereoSignal;

// Written by the idle thread only while it runs; read after it has joined.
std::vector<std::string>& idleLines() {
    static std::vector<std::string> lines;
    return lines;
}
void captureIdleLine(const char* text) {
    idleLines().push_back(text);
}

TEST(ConcurrencyChordDisplay, LinesReachIdleWhileTheAudioThreadAnalyses) {
    idleLines().clear();
    const DebugPrintHook previous = setDebugPrintHook(&captureIdleLine);
    LibraryEffectRig<ChordDisplay> rig(44100.0f, 512);
    const StereoSignal tone = StereoSignal::sine(512, 220.0, 0.5f, 44100.0);
    std::atomic<bool> done{false};
    std::thread idler([&] {
        while (!done.load(std::memory_order_acquire))
            rig.effect.idle();
        rig.effect.idle();
    });
    for (int b = 0; b < 400; ++b)
        rig.run(tone, 512);
    done.store(true, std::memory_order_release);
    idler.join();
    setDebugPrintHook(previous);
    // A full ring drops new lines, so idle may have printed fewer than were made.
    ASSERT_FALSE(idleLines().empty());
    EXPECT_LE(idleLines().size(), static_cast<size_t>(rig.effect.getAnalysisCount()));
    for (const std::string& line : idleLines())
        EXPECT_EQ(std::string::npos, line.substr(0, 12).find_first_not_of("0123456789")) << line;
}

} // namespace ZORV_TEST_FILE
