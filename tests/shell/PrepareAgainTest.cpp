// Preparing again and blocks of other sizes than prepared: a block longer than the effect was
// prepared for reaches it in pieces of the prepared size (each with its MIDI and time
// information); preparing many times at other rates and block sizes, with notes held, leaves
// no thread, memory or open file behind, with a convolver preset and a plain one; and notes
// played after a prepare, or in blocks longer than prepared, are in tune at the new rate.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/project/DvkProject.h"
#include "engine/script/EngineVst.h"
#include "framework/core/FreedMemory.h"
#include "shell/product/ProcessorFactory.h"
#include "tests/shell/InProcessHostTestSupport.h"
#include "tests/shell/ProductTestPack.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/support/PitchMeter.h"

namespace {

using namespace zorv::juce_host;
using zorv::test::FactoryPackHome;
using zorv::test::InstrumentScope;
using zorv::test::PitchMeter;
using zorv::test::TestInstrument;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentSizeIsMeaningful = false; // freed memory waits in the sanitizer's quarantine
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kResidentSizeIsMeaningful = false;
#else
constexpr bool kResidentSizeIsMeaningful = true;
#endif
#else
constexpr bool kResidentSizeIsMeaningful = true;
#endif

// ---- pieces, with the test instrument --------------------------------------------------------

struct PieceCase {
    int prepared;     // the block size given to prepareToPlay
    int effectBlock;  // what the effect is told (at least 16)
    int block;        // the block the host then sends
    int noteAt;
};

TEST(PrepareAgain, ALongerBlockReachesTheEffectInPiecesOfThePreparedSize) {
    for (const PieceCase c : {PieceCase{64, 64, 1000, 700}, PieceCase{10, 16, 100, 37}, PieceCase{64, 64, 64, 10}}) {
        SCOPED_TRACE(c.block);
        InstrumentScope scope;
        TestInstrument::config().echoNotesToHost = true;
        auto host = zorv::test::createTestHost();
        ASSERT_NE(host, nullptr);
        host->prepareToPlay(44100.0, c.prepared);
        TestInstrument::log().clear();

        juce::AudioBuffer<float> buffer(2, c.block);
        buffer.clear();
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOn(1, 69, 0.8f), c.noteAt);
        host->processBlock(buffer, midi);

        std::vector<VstInt32> frames;
        std::vector<double> positions;
        std::vector<VstInt32> deltas;
        {
            std::lock_guard<std::mutex> lock(TestInstrument::log().mutex);
            frames = TestInstrument::log().renderFrames;
            positions = TestInstrument::log().renderSamplePositions;
            deltas = TestInstrument::log().deltaFrames;
        }
        ASSERT_EQ(frames.size(), static_cast<size_t>((c.block + c.effectBlock - 1) / c.effectBlock));
        int start = 0;
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i], std::min(c.effectBlock, c.block - start)) << i;
            ASSERT_LT(i, positions.size());
            EXPECT_EQ(positions[i], static_cast<double>(start)) << i;
            start += frames[i];
        }
        EXPECT_EQ(start, c.block);
        // The note reached the piece holding its frame, at its place there.
        ASSERT_EQ(deltas.size(), 1u);
        EXPECT_EQ(deltas[0], c.noteAt % c.effectBlock);
        // The sine starts at phase 0: its first sample is 0.
        EXPECT_EQ(zorv::test::firstSoundingSample(buffer, 0), c.noteAt + 1);
        // The note the instrument sent back from that piece is at the note's frame of the block.
        ASSERT_EQ(midi.getNumEvents(), 1);
        EXPECT_EQ((*midi.begin()).samplePosition, c.noteAt);
        host->releaseResources();
    }
}

// ---- the product, with the factory pack ------------------------------------------------------

Dvk::EngineVst* preparedEngineOf(DVKVSTPluginInstance& adapter) {
    return dynamic_cast<Dvk::EngineVst*>(static_cast<AudioEffect*>(adapter.getEffect()->object));
}

std::unique_ptr<DVKVSTPluginInstance> productWithPreset(const std::string& preset) {
    auto adapter = createEngineProcessor(kFactoryBlockSize, kFactorySampleRate);
    if (adapter == nullptr)
        return nullptr;
    Dvk::EngineVst* engine = preparedEngineOf(*adapter);
    if (engine == nullptr || engine->getProject() == nullptr)
        return nullptr;
    engine->loadPresetQueued(preset, engine->getProject()->getExpansion(0), false);
    return adapter;
}

// Renders `seconds` in blocks of `block` frames with `note` held from the first frame.
juce::AudioBuffer<float> renderHeld(DVKVSTPluginInstance& adapter, int note, double rate, int block, double seconds) {
    const int total = static_cast<int>(seconds * rate);
    juce::AudioBuffer<float> out(2, total);
    juce::AudioBuffer<float> buffer(2, block);
    for (int start = 0; start < total; start += block) {
        const int n = std::min(block, total - start);
        buffer.setSize(2, n, false, false, true);
        buffer.clear();
        juce::MidiBuffer midi;
        if (start == 0)
            midi.addEvent(juce::MidiMessage::noteOn(1, note, 0.8f), 0);
        adapter.processBlock(buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom(ch, start, buffer, ch, 0, n);
    }
    juce::AudioBuffer<float> noteOff(2, 1);
    noteOff.clear();
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOff(1, note), 0);
    adapter.processBlock(noteOff, midi);
    return out;
}

double centsOff(const juce::AudioBuffer<float>& audio, int note, double rate, double from, double to) {
    const auto steady = zorv::test::window(audio, 0, rate, from, to);
    const auto result = PitchMeter(rate).measure(steady);
    if (!result.valid)
        return 1.0e9;
    return PitchMeter::cents(result.hz, PitchMeter::keyToHz(note));
}

struct ProcessFigures {
    int threads = 0;
    long residentKiB = 0;
    int openFiles = 0;
};

long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

// The allocator is trimmed first: the resident size then counts what the process holds, not
// what the allocator keeps for its next allocations.
ProcessFigures processFigures() {
    Halvern::returnFreedMemory();
    ProcessFigures figures;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        (void)task;
        ++figures.threads;
    }
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        (void)fd;
        ++figures.openFiles;
    }
    figures.residentKiB = residentKiB();
    return figures;
}

struct RateAndBlock {
    double rate;
    int block;
};
constexpr RateAndBlock kSetups[] = {{48000.0, 32}, {96000.0, 4096}, {44100.0, 512}, {96000.0, 32}, {44100.0, 4096}, {48000.0, 512}};

TEST(PrepareAgain, ManyPreparesWithNotesHeldLeaveNoThreadMemoryOrFileBehind) {
    FactoryPackHome home;
    for (const char* preset : {"Glass Keys.dvkp", "Init.dvkp"}) {
        SCOPED_TRACE(preset);
        auto adapter = productWithPreset(preset);
        ASSERT_NE(adapter, nullptr);
        const auto prepareAndPlay = [&adapter](const RateAndBlock& setup) {
            adapter->prepareToPlay(setup.rate, setup.block);
            juce::AudioBuffer<float> buffer(2, setup.block);
            buffer.clear();
            juce::MidiBuffer midi;
            for (const int note : {60, 64, 67})
                midi.addEvent(juce::MidiMessage::noteOn(1, note, 0.8f), 0);
            adapter->processBlock(buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < setup.block; ++i)
                    ASSERT_TRUE(std::isfinite(buffer.getSample(ch, i)));
        };
        // One round first: what is made once (caches, the shared workers) exists before counting.
        for (const RateAndBlock& setup : kSetups)
            prepareAndPlay(setup);
        const ProcessFigures before = processFigures();
        for (int round = 0; round < 2; ++round)
            for (const RateAndBlock& setup : kSetups)
                prepareAndPlay(setup);
        const ProcessFigures after = processFigures();
        EXPECT_EQ(after.threads, before.threads);
        EXPECT_EQ(after.openFiles, before.openFiles);
        if (kResidentSizeIsMeaningful) {
            EXPECT_LT(after.residentKiB - before.residentKiB, 16 * 1024) << before.residentKiB << " KiB before";
        }
        adapter->releaseResources();
    }
}

TEST(PrepareAgain, TheMemoryOfInstancesGoesBackWhenTheyGo) {
    if (!kResidentSizeIsMeaningful)
        GTEST_SKIP() << "the sanitizer keeps freed memory";
    FactoryPackHome home;
    // One instance made and dropped first: what the process keeps once (the pack's shared
    // caches, the allocator's own) is there before counting.
    productWithPreset("Glass Keys.dvkp").reset();
    // Measured as it is (no trimming here): closing an instance must return its memory itself.
    const long before = residentKiB();
    std::vector<std::unique_ptr<DVKVSTPluginInstance>> instances;
    // Four instances: each holds about 5 MB (its voices, its room after them and its effects).
    for (int i = 0; i < 4; ++i) {
        instances.push_back(productWithPreset("Glass Keys.dvkp"));
        ASSERT_NE(instances.back(), nullptr);
        instances.back()->prepareToPlay(48000.0, 512);
    }
    const long held = residentKiB() - before;
    instances.clear();
    const long kept = residentKiB() - before;
    EXPECT_GT(held, 12 * 1024) << "four instances hold their engines";
    EXPECT_LT(kept, held / 4) << held << " KiB held";
}

TEST(PrepareAgain, NotesAfterAPrepareAreInTuneAtTheNewRate) {
    FactoryPackHome home;
    auto adapter = productWithPreset("Init.dvkp");
    ASSERT_NE(adapter, nullptr);
    adapter->prepareToPlay(44100.0, 512);
    for (const RateAndBlock& setup : {RateAndBlock{48000.0, 4096}, RateAndBlock{96000.0, 32}, RateAndBlock{44100.0, 512}}) {
        SCOPED_TRACE(setup.rate);
        adapter->prepareToPlay(setup.rate, setup.block);
        const auto audio = renderHeld(*adapter, 69, setup.rate, setup.block, 0.6);
        EXPECT_NEAR(centsOff(audio, 69, setup.rate, 0.2, 0.6), 0.0, 1.0);
    }
    adapter->releaseResources();
}

TEST(PrepareAgain, BlocksLongerThanPreparedPlayInTune) {
    FactoryPackHome home;
    for (const char* preset : {"Glass Keys.dvkp", "Init.dvkp"}) {
        SCOPED_TRACE(preset);
        auto adapter = productWithPreset(preset);
        ASSERT_NE(adapter, nullptr);
        adapter->prepareToPlay(48000.0, 32);
        const auto audio = renderHeld(*adapter, 69, 48000.0, 4096, 0.7);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                ASSERT_TRUE(std::isfinite(audio.getSample(ch, i)));
        if (std::string(preset) == "Init.dvkp") {
            EXPECT_NEAR(centsOff(audio, 69, 48000.0, 0.2, 0.7), 0.0, 1.0);
        } else {
            EXPECT_GT(zorv::test::peakBetween(audio, 0, 0, audio.getNumSamples()), 0.01);
        }
        adapter->releaseResources();
    }
}

} // namespace
