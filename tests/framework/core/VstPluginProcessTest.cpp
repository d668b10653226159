// Block processing of the plug-in object: silence paths, the audio-thread ring, tempo and
// transport, MIDI in and out, gains and meters, the floating-point mode, in-place buffers and
// the allocation-free audio path.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>

#include "framework/core/LogLines.h"
#include "framework/core/MidiEventRecords.h"
#include "framework/core/OutputGuard.h"
#include "tests/support/AllocationCounter.h"
#include "tests/framework/core/VstPluginTestSupport.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Halvern::VstPlugin;

class VstPluginProcess : public VstPluginFixture {
protected:
    RecordingEngine engine;
    std::unique_ptr<ProbePlugin> plugin;

    void SetUp() override {
        VstPluginFixture::SetUp();
        plugin = make(&engine);
        plugin->setBlockSize(64);
        plugin->resume();
    }
    void TearDown() override { plugin.reset(); }

    void run(Block& in, Block& out, int32_t frames = 64) {
        plugin->processReplacing(in.data(), out.data(), frames);
    }
};

TEST_F(VstPluginProcess, RatesBelow44100AndShutdownRenderSilenceWithoutTheEngine) {
    engine.signal = RecordingEngine::Signal::Constant;
    Block in(2, 64), out(2, 64, 0.7f);

    plugin->setSampleRate(22050.0f);
    run(in, out);
    EXPECT_EQ(engine.processCalls, 0);
    EXPECT_EQ(out.channels[1], std::vector<float>(64, 0.0f));

    plugin->setSampleRate(44100.0f);
    run(in, out);
    EXPECT_EQ(engine.processCalls, 1);
    EXPECT_FLOAT_EQ(out.channels[1][63], 1.0f);

    plugin->shutdown();
    run(in, out);
    EXPECT_EQ(engine.processCalls, 1);
    EXPECT_EQ(out.channels[0], std::vector<float>(64, 0.0f));
}

// A block enters each reader hand-over once, however often it reads through it, and leaves it
// when the block ends.
TEST_F(VstPluginProcess, ABlockStaysInsideTheHandOversItReadsUntilItEnds) {
    Halvern::ReaderHandOver handOver;
    engine.readThrough = &handOver;
    Block in(2, 64), out(2, 64);
    run(in, out);
    EXPECT_EQ(engine.readersBetweenScopes, 1u);
    EXPECT_EQ(handOver.total(), 0u);
    handOver.beginDrain();
    EXPECT_TRUE(handOver.tryDrain());
    engine.readThrough = nullptr;
}

TEST_F(VstPluginProcess, SilencePathDropsTheHostEventsOfTheBlock) {
    const VstMidiEvent note = Halvern::makeVstMidiEvent(0x90, 60, 100, 0, 0);
    VstEvents list{};
    list.numEvents = 1;
    list.events[0] = reinterpret_cast<VstEvent*>(const_cast<VstMidiEvent*>(&note));
    Block in(2, 64), out(2, 64);

    plugin->setSampleRate(22050.0f);
    plugin->processEvents(&list);
    run(in, out);
    plugin->setSampleRate(48000.0f);
    run(in, out);
    EXPECT_TRUE(engine.midiBytes.empty());

    plugin->processEvents(&list);
    run(in, out);
    ASSERT_EQ(engine.midiBytes.size(), 1u);
    EXPECT_EQ(engine.midiBytes[0][1], 60);
    run(in, out);  // consumed: not delivered twice
    EXPECT_EQ(engine.midiBytes.size(), 1u);
}

TEST_F(VstPluginProcess, AudioThreadRingIsDrainedBeforeTheBlock) {
    static RecordingEngine* target = nullptr;
    target = &engine;
    plugin->getToAudioThreadQueue()->post([](void*, void*) { target->order.push_back('Q'); });
    plugin->getToAudioThreadQueue()->post([](void*, void*) { throw 1; });  // swallowed
    plugin->getToAudioThreadQueue()->post([](void*, void*) { target->order.push_back('Q'); });
    Block in(2, 64), out(2, 64);
    run(in, out);
    EXPECT_EQ(std::string(engine.order.begin(), engine.order.end()), "QQP");
}

TEST_F(VstPluginProcess, HostTempoRaisesTheTempoEventOncePerChange) {
    std::vector<float> raised;
    auto subscription = plugin->getEvents()->tempoChanged.subscribe([&](float bpm) { raised.push_back(bpm); });
    Block in(2, 64), out(2, 64);
    host.timeInfo.tempo = 120.0;
    run(in, out);
    EXPECT_TRUE(plugin->tempoChanged());
    run(in, out);
    EXPECT_EQ(raised, std::vector<float>{120.0f});
    EXPECT_FLOAT_EQ(plugin->getTempo(), 120.0f);
    // The change was the first block's; the second saw none.
    EXPECT_FALSE(plugin->tempoChanged());

    // From an audio thread the event waits for the main thread's queue drain.
    host.timeInfo.tempo = 96.0;
    std::thread([&] { run(in, out); }).join();
    EXPECT_EQ(raised.size(), 1u);
    clock.advance(std::chrono::milliseconds(100));
    plugin->getMainTimer()->fire();
    EXPECT_EQ(raised, (std::vector<float>{120.0f, 96.0f}));
}

TEST_F(VstPluginProcess, ATempoChangeIsSeenDuringOneBlock) {
    // Modules re-time their voices when the tempo changed: a mark that never cleared made them do
    // it at every control tick of every block.
    RecordingEngine probe(plugin->getEvents()); // asks the plug-in through the hub
    plugin->setEngine(&probe);
    Block in(2, 64), out(2, 64);
    const auto changedInNextBlock = [&] {
        run(in, out);
        return probe.tempoChangedInBlock;
    };
    host.timeInfo.tempo = 120.0;
    EXPECT_TRUE(changedInNextBlock()); // the first block takes the host's tempo
    EXPECT_FALSE(changedInNextBlock());
    host.timeInfo.tempo = 96.0;
    EXPECT_TRUE(changedInNextBlock());
    EXPECT_FALSE(changedInNextBlock());
    EXPECT_FALSE(plugin->tempoChanged());
    // A change from another thread between blocks is seen by the next block.
    plugin->setTempo(100.0f);
    host.timeInfo.tempo = 100.0;
    EXPECT_TRUE(plugin->tempoChanged());
    EXPECT_TRUE(changedInNextBlock());
    EXPECT_FALSE(changedInNextBlock());
    plugin->setEngine(&engine);
}

TEST_F(VstPluginProcess, WithoutHostTimeInfoTheTempoStaysUntilSetTempo) {
    host.canDoAnswers.clear();
    host.hasTimeInfo = false;
    RecordingEngine other;
    auto quiet = make(&other);
    quiet->setBlockSize(64);
    Block in(2, 64), out(2, 64);
    quiet->processReplacing(in.data(), out.data(), 64);
    EXPECT_FLOAT_EQ(quiet->getTempo(), 120.0f);
    quiet->setTempo(133.0f);
    EXPECT_FLOAT_EQ(quiet->getTempo(), 133.0f);
    EXPECT_FLOAT_EQ(quiet->getInverseTempo(), 1.0f / 133.0f);
}

TEST_F(VstPluginProcess, OnlyAHostThatAnnouncedTimeInfoIsAskedForIt) {
    // A host answering "don't know" to "sendVstTimeInfo" is never asked for time info: its
    // tempos and transport changes do not reach the engine, which stays at 120 BPM.
    host.canDoAnswers.clear();
    host.timeInfo.tempo = 90.0;
    host.timeInfo.flags = kVstTempoValid | kVstTransportChanged | kVstTransportPlaying;
    RecordingEngine other;
    auto unannounced = make(&other);
    unannounced->setBlockSize(64);
    Block in(2, 64), out(2, 64);
    EXPECT_FLOAT_EQ(unannounced->getTempo(), 120.0f);
    unannounced->processReplacing(in.data(), out.data(), 64);
    EXPECT_FLOAT_EQ(unannounced->getTempo(), 120.0f);
    EXPECT_EQ(other.starts, 0);
    EXPECT_FALSE(unannounced->doesHostSendTimeInfo());
}

TEST_F(VstPluginProcess, ABlockTakesEveryPositiveHostTempo) {
    // Outside construction the host's tempo is taken as it comes, also beyond 20 up to 1000
    // BPM; only a tempo that is not a positive number is passed over.
    Block in(2, 64), out(2, 64);
    const struct {
        double host;
        float taken;
    } steps[] = {{133.0, 133.0f}, {0.0, 133.0f}, {5000.0, 5000.0f}, {-20.0, 5000.0f}, {12.5, 12.5f}, {75.5, 75.5f}};
    for (const auto& step : steps) {
        host.timeInfo.tempo = step.host;
        run(in, out);
        EXPECT_FLOAT_EQ(plugin->getTempo(), step.taken) << step.host;
        EXPECT_FLOAT_EQ(plugin->getInverseTempo(), 1.0f / step.taken) << step.host;
    }
}

TEST_F(VstPluginProcess, TransportChangesReachTheEngine) {
    Block in(2, 64), out(2, 64);
    host.timeInfo.flags = kVstTempoValid | kVstTransportChanged | kVstTransportPlaying;
    run(in, out);
    run(in, out);
    host.timeInfo.flags = kVstTempoValid | kVstTransportPlaying;
    run(in, out);
    host.timeInfo.flags = kVstTempoValid | kVstTransportChanged;
    run(in, out);
    EXPECT_EQ(engine.starts, 2);
    EXPECT_EQ(engine.stops, 1);
    // Transport is told before the engine renders the block.
    EXPECT_EQ(std::string(engine.order.begin(), engine.order.end()), "SPSPPTP");
}

TEST_F(VstPluginProcess, SongPositionHoldsWhileTheHostPlaysAndReportsIt) {
    Block in(2, 64), out(2, 64);
    const uint64_t before = plugin->getHostSongPosition().block;
    host.timeInfo.ppqPos = 12.5;
    host.timeInfo.flags = kVstTempoValid | kVstTransportPlaying | kVstPpqPosValid;
    run(in, out);
    Halvern::HostSongPosition position = plugin->getHostSongPosition();
    EXPECT_TRUE(position.valid);
    EXPECT_DOUBLE_EQ(position.quarterNotes, 12.5);
    EXPECT_EQ(position.block, before + 1);
    // Playing without a position, or a position while stopped: none.
    host.timeInfo.flags = kVstTempoValid | kVstTransportPlaying;
    run(in, out);
    EXPECT_FALSE(plugin->getHostSongPosition().valid);
    host.timeInfo.flags = kVstTempoValid | kVstPpqPosValid;
    run(in, out);
    position = plugin->getHostSongPosition();
    EXPECT_FALSE(position.valid);
    EXPECT_EQ(position.block, before + 3);
}

TEST_F(VstPluginProcess, MidiOutputReachesTheEngineOneBlockLateAndTheHostWhenAsked) {
    Block in(2, 64), out(2, 64);
    plugin->getEvents()->uiNoteOn.raise(60, 100, 0, false);
    plugin->getEvents()->uiNoteOn.raise(62, 100, 0, true);
    host.clear();
    run(in, out);  // the block that switches the generators delivers them
    ASSERT_EQ(engine.midiBytes.size(), 2u);
    std::vector<uint8_t> notes{engine.midiBytes[0][1], engine.midiBytes[1][1]};
    std::sort(notes.begin(), notes.end());
    EXPECT_EQ(notes, (std::vector<uint8_t>{60, 62}));
    const auto sent = host.receivedEvents();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bytes[1], 62);

    // An event posted during block n reaches the engine at block n + 1, once.
    engine.midiBytes.clear();
    run(in, out);
    EXPECT_TRUE(engine.midiBytes.empty());
    EXPECT_TRUE(plugin->sendMidiEvent(0xB0, 7, 100, 0, false));
    run(in, out);
    ASSERT_EQ(engine.midiBytes.size(), 1u);
    EXPECT_EQ(engine.midiBytes[0][0], 0xB0);
}

// Without MIDI output (the factory pack's description) the editor's notes, controllers and bends
// still reach the engine; only their echo to the host is gone.
TEST_F(VstPluginProcess, EditorMidiReachesTheEngineWithoutMidiOutput) {
    description.set("hasMidiOut", picojson::value(false));
    RecordingEngine quiet;
    auto noOut = make(&quiet);
    noOut->setBlockSize(64);
    noOut->resume();
    ASSERT_EQ(noOut->getHostMidiOut(), nullptr);
    noOut->getEvents()->uiNoteOn.raise(60, 100, 255, true);
    noOut->getEvents()->uiController.raise(1, 63, 255, true);
    noOut->getEvents()->uiPitchBend.raise(1.0f, 255, false);
    host.clear();
    Block in(2, 64), out(2, 64);
    noOut->processReplacing(in.data(), out.data(), 64);
    ASSERT_EQ(quiet.midiBytes.size(), 3u);
    EXPECT_EQ(quiet.midiBytes[0][0], 0x90);
    EXPECT_EQ(quiet.midiBytes[0][1], 60);
    EXPECT_EQ(quiet.midiBytes[1][0], 0xB0);
    EXPECT_EQ(quiet.midiBytes[1][2], 63);
    EXPECT_EQ(quiet.midiBytes[2][0], 0xE0);
    EXPECT_EQ(quiet.midiBytes[2][1], 0x7F);
    EXPECT_EQ(quiet.midiBytes[2][2], 0x7F);
    EXPECT_TRUE(host.receivedEvents().empty());
}

TEST(MidiEventsGenerator, HandedOutListStaysIntactUntilTheSwitchAfterNext) {
    Halvern::MidiEventsGenerator generator(4);
    for (uint8_t n = 0; n < 4; ++n)
        EXPECT_TRUE(generator.addEvent(0x90, n, 1, 0, n));
    EXPECT_FALSE(generator.addEvent(0x90, 9, 1, 0, 0));  // full until the next switch
    VstEvents* first = generator.switchLists();
    ASSERT_EQ(first->numEvents, 4);
    EXPECT_TRUE(generator.addEvent(0x80, 50, 0, 0, 7));
    VstEvents* second = generator.switchLists();
    EXPECT_NE(first, second);
    const auto* kept = reinterpret_cast<const VstMidiEvent*>(vstEventSlots(first)[3]);
    EXPECT_EQ(kept->midiData[1], 3);
    EXPECT_EQ(kept->deltaFrames, 3);
    ASSERT_EQ(second->numEvents, 1);
    EXPECT_EQ(reinterpret_cast<const VstMidiEvent*>(vstEventSlots(second)[0])->deltaFrames, 7);
    EXPECT_EQ(generator.switchLists()->numEvents, 0);
}

TEST_F(VstPluginProcess, EveryBlockAsksTheHostWhetherItRendersOffline) {
    Block in(2, 64), out(2, 64);
    run(in, out);
    EXPECT_FALSE(plugin->isOfflineRender());
    // A bounce: the host switches to offline between two blocks, and back.
    host.fixedAnswers[audioMasterGetCurrentProcessLevel] = kVstProcessLevelOffline;
    run(in, out);
    EXPECT_TRUE(plugin->isOfflineRender());
    host.fixedAnswers[audioMasterGetCurrentProcessLevel] = kVstProcessLevelRealtime;
    run(in, out);
    EXPECT_FALSE(plugin->isOfflineRender());
}

TEST_F(VstPluginProcess, GainsScaleInputsAndOutputsAndMetersSeeThem) {
    engine.signal = RecordingEngine::Signal::PassThrough;
    plugin->getInputMeterProvider()->addClient();
    plugin->getOutputMeterProvider()->addClient();
    plugin->setInputGain(0.5f);
    plugin->setOutputGain(0.25f);
    Block in(2, 64, 0.8f), out(2, 64);
    run(in, out);
    EXPECT_FLOAT_EQ(engine.firstInputSample, 0.4f);
    EXPECT_NE(engine.lastInputs, in.data());  // copied for the gain
    EXPECT_FLOAT_EQ(in.channels[0][0], 0.8f);  // the host's buffer is left alone
    EXPECT_FLOAT_EQ(out.channels[1][10], 0.1f);
    EXPECT_FLOAT_EQ(plugin->getInputMeterProvider()->getRawPeak(0), 0.8f);
    EXPECT_FLOAT_EQ(plugin->getOutputMeterProvider()->getRawPeak(1), 0.1f);

    // With unit gains the engine gets the host's own arrays.
    plugin->setInputGain(1.0f);
    run(in, out);
    EXPECT_EQ(engine.lastInputs, in.data());
    EXPECT_EQ(engine.lastOutputs, out.data());
}

TEST_F(VstPluginProcess, InPlaceBuffersAreCopiedBeforeTheOutputsAreCleared) {
    engine.signal = RecordingEngine::Signal::PassThrough;
    Block io(2, 64, 0.3f);
    plugin->processReplacing(io.data(), io.data(), 64);
    EXPECT_FLOAT_EQ(io.channels[0][5], 0.3f);
    EXPECT_FLOAT_EQ(io.channels[1][63], 0.3f);

    // Separate arrays that share the first buffer count as in place too.
    Block out(2, 64);
    std::vector<float*> outputs{io.pointers[0], out.pointers[1]};
    plugin->processReplacing(io.data(), outputs.data(), 64);
    EXPECT_FLOAT_EQ(io.channels[0][5], 0.3f);
    EXPECT_FLOAT_EQ(out.channels[1][5], 0.3f);
}

TEST_F(VstPluginProcess, NullOutputBuffersAreSkipped) {
    engine.signal = RecordingEngine::Signal::None;
    Block in(2, 64), out(2, 64, 0.2f);
    std::vector<float*> outputs{nullptr, out.pointers[1]};
    plugin->setOutputGain(2.0f);
    plugin->processReplacing(in.data(), outputs.data(), 64);
    EXPECT_FLOAT_EQ(out.channels[1][0], 0.0f);
    plugin->shutdown();
    plugin->processReplacing(in.data(), outputs.data(), 64);
}

#if defined(__x86_64__)
TEST_F(VstPluginProcess, FlushToZeroAndDenormalsAreZeroHoldForTheBlockOnly) {
    const unsigned before = _mm_getcsr();
    _mm_setcsr(before & ~(0x8000u | 0x0040u));
    Block in(2, 64), out(2, 64);
    run(in, out);
    EXPECT_EQ(engine.mxcsrInBlock & 0x8000u, 0x8000u);
    EXPECT_EQ(engine.mxcsrInBlock & 0x0040u, 0x0040u);
    EXPECT_EQ(engine.mxcsrInBlock & 0x0900u, 0x0900u);
    EXPECT_EQ(_mm_getcsr() & 0x8040u, 0u);

    // Already on before the block: left on.
    _mm_setcsr(_mm_getcsr() | 0x8000u);
    run(in, out);
    EXPECT_EQ(_mm_getcsr() & 0x8040u, 0x8000u);
    _mm_setcsr(before);
}
#endif

TEST_F(VstPluginProcess, BlocksLongerThanTheScratchBuffersAreSilentInsteadOfOverrunning) {
    engine.signal = RecordingEngine::Signal::Constant;
    plugin->setOversampling(2);
    // 64 x 16 frames of room per channel: 1024 frames at factor 4 need 4096.
    Block in(2, 1024), out(2, 1024, 0.5f);
    run(in, out, 1024);
    EXPECT_EQ(engine.processCalls, 0);
    EXPECT_EQ(out.channels[0], std::vector<float>(1024, 0.0f));
    run(in, out, 64);
    EXPECT_EQ(engine.processCalls, 1);

    // Never sized: oversampling needs scratch buffers, so the block is silent.
    RecordingEngine other;
    description.set("numDecimators", picojson::value(int64_t(1)));
    auto unsized = make(&other);
    Block small(2, 32, 0.5f);
    unsized->processReplacing(in.data(), small.data(), 32);
    EXPECT_EQ(other.processCalls, 0);
    EXPECT_EQ(small.channels[1], std::vector<float>(32, 0.0f));
}

// Whatever the engine renders, the host gets finite samples within +24 dBFS: not finite plays
// as 0 (and the engine hears of it), beyond the ceiling is held there, at the host rate and
// oversampled; one log line from the main thread per run of repaired blocks.
TEST_F(VstPluginProcess, OutputsLeaveFiniteAndWithinTheCeiling) {
    const float ceiling = Halvern::OutputGuard::kCeiling;
    EXPECT_NEAR(20.0f * std::log10(ceiling), 24.0f, 1e-4f);
    engine.signal = RecordingEngine::Signal::Constant;
    struct Case {
        float rendered;
        float expected;
        bool nonFinite;
    };
    const Case cases[] = {
        {0.5f, 0.5f, false},
        {15.0f, 15.0f, false},
        {-1e30f, -ceiling, false},
        {3.4e38f, ceiling, false},
        {INFINITY, 0.0f, true},
        {-INFINITY, 0.0f, true},
        {NAN, 0.0f, true},
    };
    for (int exponent : {0, 1}) {
        plugin->setOversampling(exponent);
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << "rendered " << c.rendered << ", oversampling " << exponent);
            engine.constant = c.rendered;
            const int before = engine.nonFiniteOutputs;
            Block in(2, 64), out(2, 64);
            run(in, out);
            run(in, out);  // past the decimators' delay
            for (const std::vector<float>& channel : out.channels)
                for (float x : channel)
                    ASSERT_TRUE(std::isfinite(x) && std::fabs(x) <= ceiling) << x;
            if (exponent == 0) {  // oversampled, the decimators' sums of 3.4e38 overflow too
                EXPECT_EQ(out.channels[1][63], c.expected);
                EXPECT_EQ(engine.nonFiniteOutputs - before, c.nonFinite ? 2 : 0);
            }
            // Clean again: the decimators' memory holds nothing of the repaired blocks.
            engine.constant = 0.0f;
            run(in, out);
            run(in, out);
            EXPECT_EQ(out.channels[0][63], 0.0f);
        }
    }

    // The log: one line for a run of repaired blocks, told on the main thread.
    plugin->setOversampling(0);
    clock.advance(std::chrono::milliseconds(100));
    plugin->getMainTimer()->fire();  // the reports of the cases above
    Halvern::ScopedLogCapture log;
    Block in(2, 64), out(2, 64);
    engine.constant = NAN;
    std::thread([&] {
        run(in, out);
        run(in, out);
    }).join();
    EXPECT_TRUE(log.lines().empty()) << "nothing is written on the audio thread";
    clock.advance(std::chrono::milliseconds(100));
    plugin->getMainTimer()->fire();
    ASSERT_EQ(log.lines().size(), 1u) << log.text();
    EXPECT_TRUE(log.hasLineWith({"128 sample(s) that were not finite", "0 beyond +24 dBFS"})) << log.text();
    engine.constant = 0.0f;
    run(in, out);
    engine.constant = 100.0f;
    run(in, out);
    clock.advance(std::chrono::milliseconds(100));
    plugin->getMainTimer()->fire();
    EXPECT_EQ(log.lines().size(), 2u) << log.text();
    EXPECT_TRUE(log.hasLineWith({"0 sample(s) that were not finite", "128 beyond +24 dBFS"})) << log.text();
}

// The fake host records every request (allocating); this host answers the same requests and
// records nothing.
VstTimeInfo quietTimeInfo{};
VstIntPtr quietHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void* ptr, float) {
    switch (opcode) {
    case audioMasterGetTime:
        return reinterpret_cast<VstIntPtr>(&quietTimeInfo);
    case audioMasterCanDo:
        return std::strcmp(static_cast<const char*>(ptr), "sendVstTimeInfo") == 0 ? 1 : 0;
    case audioMasterProcessEvents:
        return 1;
    default:
        return 0;
    }
}

TEST_F(VstPluginFixture, AudioPathAllocatesNothing) {
    quietTimeInfo.tempo = 120.0;
    quietTimeInfo.flags = kVstTempoValid | kVstTransportChanged | kVstTransportPlaying;
    RecordingEngine engine;
    engine.signal = RecordingEngine::Signal::PassThrough;
    auto plugin = std::make_unique<ProbePlugin>(&quietHost, nullptr, &description, parameters.get(), &engine,
                                                clock.function());
    plugin->setBlockSize(256);
    plugin->resume();
    plugin->getInputMeterProvider()->addClient();
    plugin->getOutputMeterProvider()->addClient();
    plugin->setInputGain(0.9f);
    plugin->setOutputGain(0.7f);

    const VstMidiEvent note = Halvern::makeVstMidiEvent(0x90, 60, 100, 0, 3);
    VstEvents list{};
    list.numEvents = 1;
    list.events[0] = reinterpret_cast<VstEvent*>(const_cast<VstMidiEvent*>(&note));
    Block in(2, 256, 0.25f), out(2, 256);
    size_t allocations = 0;
    auto renderOn = [&](int exponent) {
        plugin->setOversampling(exponent);
        // Run on another thread, as the host's audio thread would.
        std::thread audio([&] {
            ScopedAllocationCounter counter;
            for (int block = 0; block < 8; ++block) {
                quietTimeInfo.tempo = 120.0 + block;  // a tempo change every block
                plugin->getToAudioThreadQueue()->post([](void*, void*) {});
                plugin->sendMidiEvent(0xB0, 1, static_cast<uint8_t>(block), 0, true);
                plugin->sendMidiEvent(0x90, 64, 100, 0, false);
                plugin->processEvents(&list);
                plugin->processReplacing(in.data(), out.data(), 256);
            }
            allocations += counter.count();
        });
        audio.join();
    };
    renderOn(0);
    renderOn(3);
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(engine.processCalls, 16);
    EXPECT_EQ(engine.lastFrames, 256 * 8);
    EXPECT_GT(engine.midiBytes.size(), 16u);
}

} // namespace
} // namespace zorv::test
