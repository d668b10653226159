// The in-process host's plug-in format: a ".vst" folder that holds no loadable module, and the
// static helpers over adapters. Bundles that load: BundleModuleTest.cpp.
#include <gtest/gtest.h>

#include "shell/HostCallback.h"
#include "tests/shell/InProcessHostTestSupport.h"

namespace {

using zorv::juce_host::DVKVSTPluginFormat;
using zorv::test::InstrumentScope;
using zorv::test::TestInstrument;

// Exercises DVKVSTPluginFormat with a folder that has no module inside, with a null processor, and
// with a live in-process adapter. The folder is accepted as a possible plug-in, yet yields no
// description and no instance. The live adapter is followed both ways: parameter values go out to
// a chunk or bank and come back, and the effect's requests travel through hostCallback to the
// adapter's extra functions.
TEST(PluginFormat, AFolderWithoutAModuleDescribesAndCreatesNothing) {
    DVKVSTPluginFormat format;
    EXPECT_EQ(format.getName(), "VST");
    EXPECT_TRUE(format.canScanForPlugins());
    const auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("Some.vst");
    ASSERT_TRUE(folder.createDirectory());
    EXPECT_TRUE(format.fileMightContainThisPluginType(folder.getFullPathName()));
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile(found, folder.getFullPathName());
    EXPECT_TRUE(found.isEmpty());
    EXPECT_EQ(format.getNameOfPluginFromIdentifier("id"), "id");

    juce::PluginDescription description;
    description.fileOrIdentifier = folder.getFullPathName();
    description.pluginFormatName = "VST";
    juce::String error;
    EXPECT_EQ(format.createInstanceFromDescription(description, 44100.0, 512, error), nullptr);
    EXPECT_EQ(error, "Unable to load VST-2 plug-in file");
    // The checks after the folder is created are EXPECTs, which carry on after a failure, so this
    // cleanup is still reached.
    folder.deleteRecursively();
}

// Passes a null processor to each helper and expects false, null or 0 back. setExtraFunctions
// returns nothing, so for it the test only requires that the call comes back.
TEST(PluginFormat, HelpersAnswerNothingForOtherProcessors) {
    juce::MemoryBlock block;
    EXPECT_FALSE(DVKVSTPluginFormat::getChunkData(nullptr, block, false));
    EXPECT_FALSE(DVKVSTPluginFormat::setChunkData(nullptr, "x", 1, false));
    EXPECT_FALSE(DVKVSTPluginFormat::saveToFXBFile(nullptr, block, true));
    EXPECT_FALSE(DVKVSTPluginFormat::loadFromFXBFile(nullptr, "CcnK", 4));
    EXPECT_EQ(DVKVSTPluginFormat::getVSTXML(nullptr), nullptr);
    EXPECT_EQ(DVKVSTPluginFormat::dispatcher(nullptr, effGetProgram, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(DVKVSTPluginFormat::getPluginInstanceFromVstEffectInterface(nullptr), nullptr);
    DVKVSTPluginFormat::setExtraFunctions(nullptr, nullptr);
}

TEST(PluginFormat, HelpersReachTheAdaptersEffect) {
    // Declared before the host so that it is destroyed after it, as locals go in reverse order.
    InstrumentScope scope;
    auto host = zorv::test::createTestHost();
    ASSERT_NE(host, nullptr);
    // The lookup runs backwards here, from the raw effect pointer to the adapter that owns the
    // host side.
    EXPECT_EQ(DVKVSTPluginFormat::getPluginInstanceFromVstEffectInterface(host->getEffect()), host.get());
    EXPECT_EQ(DVKVSTPluginFormat::dispatcher(host.get(), effGetPlugCategory, 0, 0, nullptr, 0.0f), kPlugCategSynth);
    EXPECT_EQ(DVKVSTPluginFormat::getVSTXML(host.get()), nullptr);  // an in-process module has none

    // Chunks: the instrument's chunk is its three parameter values.
    host->getVstParameter(2)->setValue(0.5f);
    juce::MemoryBlock chunk;
    ASSERT_TRUE(DVKVSTPluginFormat::getChunkData(host.get(), chunk, false));
    EXPECT_EQ(chunk.getSize(), 3 * sizeof(float));
    // Overwriting the value first means that the 0.5 read below can only have come from the chunk.
    host->getVstParameter(2)->setValue(0.0f);
    EXPECT_TRUE(DVKVSTPluginFormat::setChunkData(host.get(), chunk.getData(), int(chunk.getSize()), false));
    EXPECT_FLOAT_EQ(host->getVstParameter(2)->getValue(), 0.5f);

    // The same save, overwrite and restore order, this time through a bank image held in memory.
    juce::MemoryBlock bank;
    ASSERT_TRUE(DVKVSTPluginFormat::saveToFXBFile(host.get(), bank, true));
    host->getVstParameter(2)->setValue(0.0f);
    EXPECT_TRUE(DVKVSTPluginFormat::loadFromFXBFile(host.get(), bank.getData(), bank.getSize()));
    EXPECT_FLOAT_EQ(host->getVstParameter(2)->getValue(), 0.5f);

    // The extra functions answer the effect's tempo and automation-state requests.
    struct Functions final : DVKVSTPluginFormat::ExtraFunctions {
        // The two answers differ, 97 and 3, so a request routed to the wrong function would show.
        double getTempoAt(int64_t) override { return 97.0; }
        int getAutomationState() override { return 3; }
    };
    AEffect* effect = host->getEffect();
    // Before any functions are set the tempo request answers 0, which proves that the later 97
    // comes from them.
    EXPECT_EQ(zorv::juce_host::hostCallback(effect, audioMasterTempoAt, 0, 0, nullptr, 0.0f), 0);
    // Ownership moves into the call; the test keeps no pointer to the object.
    DVKVSTPluginFormat::setExtraFunctions(host.get(), std::make_unique<Functions>());
    // hostCallback receives only the effect, so the adapter's functions have to be found from that
    // pointer. The double 97.0 comes back as an integer.
    EXPECT_EQ(zorv::juce_host::hostCallback(effect, audioMasterTempoAt, 0, 0, nullptr, 0.0f), 97);
    EXPECT_EQ(zorv::juce_host::hostCallback(effect, audioMasterGetAutomationState, 0, 0, nullptr, 0.0f), 3);
}

} // namespace
