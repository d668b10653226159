// A host saves the engine's state at any moment: between blocks, with processing stopped or never
// started, right after a change and before any block follows it. The state it gets holds every
// value it set, and a new engine given that state reads back the same values.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "engine/script/EngineVst.h"
#include "tests/engine/script/fixtures/EngineTestProduct.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

constexpr VstInt32 kFrames = 256;

// A few blocks with a note held, as a playing host sends them (the event stays alive until the
// blocks that read it have run).
void playBlocks(EngineTestRig& rig, int blocks) {
    std::vector<float> left(kFrames), right(kFrames);
    std::array<float*, 2> outputs{left.data(), right.data()};
    VstMidiEvent note{};
    note.type = kVstMidiType;
    note.byteSize = sizeof(note);
    note.midiData[0] = static_cast<char>(0x90);
    note.midiData[1] = 60;
    note.midiData[2] = 100;
    VstEvents events{};
    events.numEvents = 1;
    events.events[0] = reinterpret_cast<VstEvent*>(&note);
    rig.dispatch(effProcessEvents, 0, 0, &events);
    for (int i = 0; i < blocks; ++i)
        rig.engine->processReplacing(nullptr, outputs.data(), kFrames);
}

enum class Moment { NeverStarted, BetweenBlocks, ProcessingStopped };

struct SaveCase {
    const char* name;
    Moment moment;
};

class EngineSaveBetweenBlocks : public ::testing::TestWithParam<SaveCase> {};

// Values set after the last block (or with no block at all) are in the state saved at once, and
// in a second save; the engine that reads the state holds them, module values included.
TEST_P(EngineSaveBetweenBlocks, EveryValueSetIsInTheStateSavedRightAfter) {
    const SaveCase& c = GetParam();
    EngineTestRig source;
    source.dispatch(effOpen);
    source.dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
    source.dispatch(effSetBlockSize, 0, kFrames);
    if (c.moment != Moment::NeverStarted) {
        source.dispatch(effMainsChanged, 0, 1);
        playBlocks(source, 8);
    }
    if (c.moment == Moment::ProcessingStopped)
        source.dispatch(effMainsChanged, 0, 0);

    // Several rounds, each value set between blocks and saved before the next block.
    for (const auto& [level, pan] :
         {std::pair{0.308f, 0.149f}, std::pair{0.012345678f, 0.987654f}, std::pair{0.5f, 0.25f}}) {
        source.engine->setParameter(0, level);
        source.engine->setParameter(1, pan);
        const std::string saved = chunkText(*source.engine);
        EXPECT_EQ(chunkText(*source.engine), saved) << "a second save gives the same state";

        EngineTestRig target;
        target.dispatch(effOpen);
        ASSERT_EQ(target.engine->setChunk(const_cast<char*>(saved.data()), static_cast<VstInt32>(saved.size())), 0);
        EXPECT_FLOAT_EQ(target.engine->getParameter(0), level);
        EXPECT_FLOAT_EQ(target.engine->getParameter(1), pan);
        EXPECT_FLOAT_EQ(layerParameter(target, 3), level) << "the module's value";
        EXPECT_FLOAT_EQ(layerParameter(target, 4), pan) << "the module's value";
        if (c.moment == Moment::BetweenBlocks)
            playBlocks(source, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Moments, EngineSaveBetweenBlocks,
                         ::testing::Values(SaveCase{"NeverStarted", Moment::NeverStarted},
                                           SaveCase{"BetweenBlocks", Moment::BetweenBlocks},
                                           SaveCase{"ProcessingStopped", Moment::ProcessingStopped}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
