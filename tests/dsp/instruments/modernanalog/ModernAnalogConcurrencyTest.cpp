#include "dsp/instruments/modernanalog/ModernAnalogV2.h"

#include "tests/support/TestFileNamespace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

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

} // namespace ZORV_TEST_FILE
