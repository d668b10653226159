/*
 * Gives the test oscillator its plugin info, one static object built on the first call.
 */
#include "tests/engine/modules/filters/FilterLayerFixture.h"

namespace zorv::test {

const Dvk::DvkPluginInfo& signalOscInfo() {
    static const Dvk::DvkPluginInfo info{"@TestSignal", "Test Signal", "Tests", Dvk::DvkPluginFlags::kVoiceLevel, 0,
                                         0.1f};
    return info;
}

} // namespace zorv::test
