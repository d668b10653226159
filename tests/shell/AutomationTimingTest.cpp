// Host automation acts at the block the host sends it with, whatever another thread of the host
// does with the effect at that moment: two instances fed the same notes and the same automation
// render the same samples, also when a request of the message thread (an idle, a display text,
// a save) holds one of them while its automation arrives. No timing: the busy effect is held by
// a thread that waits for the test's signal.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "shell/product/ProcessorFactory.h"
#include "tests/shell/EffectBusy.h"
#include "tests/shell/ProductTestPack.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using namespace zorv::juce_host;

constexpr int kBlock = 256;
constexpr int kBlocks = 24;

// Renders kBlocks blocks of a held note while "Level" moves every block, as a host's audio
// thread does: the value first, then the block. The blocks in `busy` run while another thread
// holds the effect.
std::vector<float> automatedTake(DVKVSTPluginInstance& adapter, const std::set<int>& busy) {
    auto* level = adapter.getVstParameter(0);
    EXPECT_NE(level, nullptr);
    std::vector<float> take;
    juce::AudioBuffer<float> block(2, kBlock);
    for (int i = 0; i < kBlocks; ++i) {
        std::unique_ptr<EffectBusy> holder;
        if (busy.count(i) != 0)
            holder = std::make_unique<EffectBusy>(adapter);
        level->setValue(i % 2 == 0 ? 0.2f + 0.03f * static_cast<float>(i) : 0.9f);
        block.clear();
        juce::MidiBuffer midi;
        if (i == 0)
            midi.addEvent(juce::MidiMessage::noteOn(1, 69, 0.8f), 7);
        adapter.processBlock(block, midi);
        take.insert(take.end(), block.getReadPointer(0), block.getReadPointer(0) + kBlock);
    }
    return take;
}

TEST(AutomationTiming, AnEffectBusyOnAnotherThreadDoesNotMoveAutomation) {
    ProductTestPack pack;
    auto free = createEngineProcessor(kFactoryBlockSize, kFactorySampleRate);
    auto held = createEngineProcessor(kFactoryBlockSize, kFactorySampleRate);
    ASSERT_NE(free, nullptr);
    ASSERT_NE(held, nullptr);
    free->prepareToPlay(44100.0, kBlock);
    held->prepareToPlay(44100.0, kBlock);

    const std::vector<float> reference = automatedTake(*free, {});
    const std::vector<float> busy = automatedTake(*held, {3, 4, 9, 15, 16, 17});
    ASSERT_EQ(reference.size(), busy.size());
    size_t firstDifference = reference.size();
    for (size_t i = 0; i < reference.size() && firstDifference == reference.size(); ++i)
        if (std::memcmp(&reference[i], &busy[i], sizeof(float)) != 0)
            firstDifference = i;
    EXPECT_EQ(firstDifference, reference.size())
        << "differs from block " << firstDifference / kBlock << " on (frame " << firstDifference % kBlock << ")";
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
