#include "dsp/instruments/modernanalog/ModernAnalogV2.h"

#include "tests/support/TestFileNamespace.h"
#include "tests/support/dsp/InstrumentRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using namespace Vantor::Q6Z::ModernAnalog;

// Each instance owns its table: two instances asked on two threads at once each answer the row
// types of their own state.
TEST(ConcurrencyModernAnalog, InstancesAnswerTheirOwnRowTypes) {
    xrStreamInfo streamA, streamB;
    ModernAnalogV2 a(nullptr, &streamA);
    ModernAnalogV2 b(nullptr, &streamB);
    std::atomic<int> wrong{0};
    const auto run = [&wrong](ModernAnalogV2& synth, float mode, const char* expected) {
        synth.setParameter(81, mode);
        for (int i = 0; i < 2000; ++i) {
            char text[72];
            synth.getParameterInfo(90)->type->valueText(text, sizeof text, 0.0f);
            if (std::string(text) != expected)
                ++wrong;
        }
    };
    std::thread first([&] { run(a, 10.0f / 11.0f, "Soft"); });
    std::thread second([&] { run(b, 0.0f, "Overdrive"); });
    first.join();
    second.join();
    EXPECT_EQ(wrong.load(), 0);
}

// The editor's display thread asks for the scope traces (1102, 1103), the step positions (1104,
// 1105) and the display values (1106..1174) while the audio thread plays notes, moves the rows
// the display answers are relative to and renders. Every answer is whole: a trace of 400 points
// within -1..1, finite values; nothing the audio thread writes is read without a hand-over.
TEST(ConcurrencyModernAnalog, DisplayReadsTracesAndValuesWhileTheAudioThreadRenders) {
    zorv::test::InstrumentRig<ModernAnalogV2> rig(48000.0f);
    ModernAnalogV2& synth = *rig.instrument;
    std::atomic<bool> done{false};
    std::atomic<int> traces{0};
    std::atomic<int> wrong{0};
    std::thread display([&] {
        // Reads until the audio thread stops; at least one pass after it did.
        bool last = false;
        while (!last) {
            last = done.load(std::memory_order_acquire);
            for (uint64_t id = 1102; id <= 1174; ++id) {
                int64_t size = -1;
                const void* answer = synth.getProperty(id, size);
                if (id <= 1103) {
                    if (answer == nullptr)
                        continue;
                    const auto* points = static_cast<const float*>(answer);
                    if (size != 1600 ||
                        !std::all_of(points, points + 400, [](float p) { return std::fabs(p) <= 1.0f; }))
                        wrong.fetch_add(1);
                    traces.fetch_add(1, std::memory_order_relaxed);
                } else if (answer == nullptr || size != 4 ||
                           (id >= 1106 && !std::isfinite(*static_cast<const float*>(answer)))) {
                    wrong.fetch_add(1);
                }
            }
        }
    });
    std::vector<float> left(64), right(64);
    const auto block = [&] {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        float* out[2] = {left.data(), right.data()};
        uint64_t status = 0;
        synth.process(out, out, 64, &status, 0);
    };
    // Notes come and go (with silences between), so the display voice changes and the answers
    // switch between "no voice" and values; rows the answers subtract move between blocks.
    for (int b = 0; b < 3000 || (traces.load(std::memory_order_relaxed) < 40 && b < 200000); ++b) {
        const int phase = b % 300;
        if (phase == 0)
            rig.noteOn(48 + (b / 300) % 24);
        else if (phase == 120)
            rig.noteOn(67);
        else if (phase == 200) {
            rig.noteOff(48 + (b / 300) % 24);
            rig.noteOff(67);
        }
        synth.setParameter(ModernAnalogRows::kFilter1Cutoff, 0.3f + 0.4f * static_cast<float>(phase) / 300.0f);
        synth.setParameter(ModernAnalogRows::kTune1, (b & 1) != 0 ? 0.5f : 0.52f);
        block();
    }
    done.store(true, std::memory_order_release);
    display.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GE(traces.load(), 40);
}

} // namespace ZORV_TEST_FILE
