// The product's VST3 bundle under JUCE's own hosting, unloaded right after a state load, as a
// validator's state test or a session closed while loading does: a hundred times, with the
// host's message loop running between cycles. The plug-in tells the host of a restore only on
// the host's UI thread and never after the host terminated it, so the host never handles a
// notice for an instance it has freed (such a late notice crashed JUCE hosts while unloading).
#include <gtest/gtest.h>

#include "tests/shell/ProductTestPack.h"
#include "tests/support/TestFileNamespace.h"
#include "tools/testhost/HostSession.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using zorv::testhost::HostSession;

juce::AudioProcessorParameter* findParameter(juce::AudioPluginInstance& instance, const juce::String& name) {
    for (auto* parameter : instance.getParameters())
        if (parameter->getName(1024) == name)
            return parameter;
    return nullptr;
}

TEST(SynthBundleUnload, UnloadingRightAfterAStateLoadCrashesNothing) {
    ProductTestPack pack;
    juce::MemoryBlock saved;
    {
        HostSession first;
        first.load(synthBundle);
        first.setParameter("Level", 0.3f);
        saved = first.saveState();
    }
    // JUCE's hosting, as a host that found the plug-in once creates each instance.
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile(found, juce::File(synthBundle).getFullPathName());
    ASSERT_FALSE(found.isEmpty());
    for (int cycle = 0; cycle < 100; ++cycle) {
        juce::String error;
        auto instance = format.createInstanceFromDescription(*found.getFirst(), 44100.0, 512, error);
        ASSERT_NE(instance, nullptr) << error;
        instance->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
        if (cycle % 4 == 0) {
            auto* level = findParameter(*instance, "Level");
            ASSERT_NE(level, nullptr);
            EXPECT_NEAR(level->getValue(), 0.3f, 1e-5f) << "cycle " << cycle;
        }
        instance.reset();
        // The host's loop runs on: whatever the plug-in left for it must not reach a freed
        // instance.
        HostSession::pumpMessages(cycle % 2);
    }
    HostSession::pumpMessages(20);
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
