// Every test of this program starts with the library's random generator of the main thread in
// one known state, so a test that measures noise, random steps or jitter sees the same draws on
// every run and in every order, instead of a state the kernel seeded (which made statistical
// checks fail now and then). Tests that need a particular stream still set their own seed; threads
// a test starts keep their own, freshly seeded generators.
#include <gtest/gtest.h>

#include <cstdint>

#include "dsp/core/base/Q6Random.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {
namespace {

class SeedRandomOnTestStart : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override { Vantor::Q6Z::fastRandomSetState(kSeed); }

private:
    static constexpr std::uint32_t kSeed = 0x2545F491u;
};

// Registered while the program starts, before the test main runs the tests; GoogleTest owns it.
const bool registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new SeedRandomOnTestStart);
    return true;
}();

} // namespace
} // namespace ZORV_TEST_FILE
