// The values a host sets through JUCE's VST3 hosting on the installed bundle come back bit for bit
// from the state it saves, in a new instance: every parameter, tiny and subnormal values, values
// just below 0.1, both ends, stepped parameters between their steps, and the parameters whose
// module the initial preset lacks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tests/shell/ProductTestPack.h"
#include "tests/support/HostValueTable.h"
#include "tests/support/TestFileNamespace.h"
#include "tools/testhost/HostSession.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

TEST(SynthBundleHostValues, EveryValueRoundTripsBitExact) {
    FactoryPackHome home;
    const std::vector<float>& values = hostValueTable();
    zorv::testhost::HostSession first;
    first.load(synthBundle);
    // Every parameter the host sees, "Wavetable" (not automatable) among them; not the MIDI
    // controller stand-ins or the bypass, which hold no sound value.
    std::vector<zorv::testhost::ParameterInfo> parameters;
    for (auto& parameter : first.parameters(true))
        if (parameter.name.rfind("MIDI CC", 0) != 0 && parameter.name != "Bypass")
            parameters.push_back(parameter);
    ASSERT_GT(parameters.size(), 20u);
    std::vector<float> set(parameters.size());
    for (size_t i = 0; i < parameters.size(); ++i) {
        set[i] = values[i % values.size()];
        first.setParameter(parameters[i].id, set[i]);
    }
    const juce::MemoryBlock state = first.saveState();

    zorv::testhost::HostSession second;
    second.load(synthBundle);
    second.restoreState(state);
    for (size_t i = 0; i < parameters.size(); ++i) {
        const float back = second.parameterValue(parameters[i].id);
        EXPECT_EQ(std::memcmp(&back, &set[i], sizeof back), 0)
            << parameters[i].name << ": set " << std::hexfloat << set[i] << ", restored " << back;
    }
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
