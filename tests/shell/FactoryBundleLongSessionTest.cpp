// A long, dense, automated session through the plug-in's VST3 face, compressed into seconds: the
// real bundle in the test host playing the sampled preset, notes on all 16 channels, and every
// parameter the plug-in reports jumping (the engine's, the bypass, and the wrapper's emulated MIDI
// controllers of all 16 channels: every controller number with all-sound-off, reset-all-controllers
// and all-notes-off among them, channel pressure and pitch bend). Afterwards the instance plays the
// song's last stretch like a fresh instance fed the same stretch and, its channels reset, its
// parameters back where the preset put them and the session's tails rung out, a probe chord at the
// fresh instance's level. Everything runs on the test's thread, which is also the host's message
// thread: every value reaches the plug-in in the order the host sent it.
#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/project/DvkProject.h"
#include "engine/script/EngineVst.h"
#include "shell/product/ProcessorFactory.h"
#include "tests/shell/ProductTestPack.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/support/TestFileNamespace.h"
#include "tools/testhost/HostSession.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using zorv::test::ProductTestPack;
using zorv::testhost::HostSession;
using zorv::testhost::RenderSettings;

// The plug-in's own state with a factory preset loaded (made by the engine in process).
juce::MemoryBlock presetState(const std::string& preset) {
    juce::MemoryBlock state;
    auto adapter =
        zorv::juce_host::createEngineProcessor(zorv::juce_host::kFactoryBlockSize, zorv::juce_host::kFactorySampleRate);
    if (adapter == nullptr)
        return state;
    auto* engine = dynamic_cast<Dvk::EngineVst*>(static_cast<AudioEffect*>(adapter->getEffect()->object));
    engine->loadPresetQueued(preset, engine->getProject()->getExpansion(0), false);
    adapter->getStateInformation(state);
    return state;
}

// One instance of the bundle, prepared, played block by block with the MIDI and the parameter
// values a host sends before each block; it sums the energy of the blocks it is asked to measure.
class Instance {
public:
    Instance(const juce::MemoryBlock& preset, double rate, int blockSize) : block(blockSize), buffer(2, blockSize) {
        session.load(synthBundle);
        session.restoreState(withComponentState(session.saveState(), preset));
        RenderSettings settings;
        settings.sampleRate = rate;
        settings.blockSize = block;
        session.prepare(settings);
        for (auto* p : session.plugin()->getParameters()) {
            parameters.push_back(p);
            if (p != session.plugin()->getBypassParameter() && !p->getName(64).startsWith("MIDI CC"))
                loaded.emplace_back(p, p->getValue());
        }
    }
    ~Instance() { session.release(); }

    void play(bool measure) {
        buffer.clear();
        session.plugin()->processBlock(buffer, midi);
        midi.clear();
        if (!measure)
            return;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                energy += static_cast<double>(buffer.getSample(c, i)) * buffer.getSample(c, i);
        samples += 2 * block;
    }
    void playFor(double seconds) {
        for (int i = 0; i < blocksIn(seconds); ++i)
            play(false);
    }
    int blocksIn(double seconds) const { return static_cast<int>(seconds * session.plugin()->getSampleRate()) / block; }
    double db() const { return 10.0 * std::log10(energy / static_cast<double>(std::max<int64_t>(samples, 1)) + 1e-30); }
    void startMeasuring() {
        energy = 0.0;
        samples = 0;
    }

    // What a listener does before judging the instance: every channel's sound off, its controllers
    // reset, the pedal up and the wheels centred, the parameters back at the preset's values and
    // the bypass off; the tails of the session ring out.
    void resetAndRest() {
        for (int channel = 1; channel <= 16; ++channel) {
            midi.addEvent(juce::MidiMessage::allSoundOff(channel), 0);
            midi.addEvent(juce::MidiMessage::controllerEvent(channel, 121, 0), 0);
            midi.addEvent(juce::MidiMessage::controllerEvent(channel, 64, 0), 0);
            midi.addEvent(juce::MidiMessage::controllerEvent(channel, 1, 0), 0);
            midi.addEvent(juce::MidiMessage::pitchWheel(channel, 8192), 0);
            midi.addEvent(juce::MidiMessage::channelPressureChange(channel, 0), 0);
        }
        for (const auto& [parameter, value] : loaded)
            parameter->setValueNotifyingHost(value);
        if (auto* bypass = session.plugin()->getBypassParameter())
            bypass->setValueNotifyingHost(0.0f);
        playFor(2.0);
    }
    // A chord on four channels held for half a second, measured.
    void probe() {
        midi.addEvent(juce::MidiMessage::noteOn(1, 48, static_cast<juce::uint8>(100)), 0);
        midi.addEvent(juce::MidiMessage::noteOn(2, 55, static_cast<juce::uint8>(100)), 0);
        midi.addEvent(juce::MidiMessage::noteOn(3, 64, static_cast<juce::uint8>(90)), 0);
        midi.addEvent(juce::MidiMessage::noteOn(4, 72, static_cast<juce::uint8>(80)), 0);
        startMeasuring();
        for (int i = 0; i < blocksIn(0.5); ++i)
            play(true);
    }

    HostSession session;
    std::vector<juce::AudioProcessorParameter*> parameters;
    juce::MidiBuffer midi;

private:
    int block;
    juce::AudioBuffer<float> buffer;
    std::vector<std::pair<juce::AudioProcessorParameter*, float>> loaded;
    double energy = 0.0;
    int64_t samples = 0;
};

// The song: each block brings three or four note events on random channels and new values for
// about half of the engine's parameters, a sixteenth of the controller parameters and, while it
// automates the bypass, now and then the bypass (a quarter of the values at 0, a quarter at 1).
// It reads nothing of the instance it plays, so two instances get the very same events.
class HarshSong {
public:
    HarshSong(uint32_t seed, bool automateBypass) : rng(seed), automateBypass(automateBypass) {}

    // With `everyParameter`, every parameter gets a value in this block (the bypass: off, when
    // the song does not automate it).
    void next(Instance& instance, int block, bool everyParameter = false) {
        for (int k = 0, notes = 3 + static_cast<int>(rng() % 2); k < notes; ++k) {
            const int channel = 1 + static_cast<int>(rng() % 16);
            const int key = 24 + static_cast<int>(rng() % 80);
            const int at = static_cast<int>(rng() % static_cast<uint32_t>(block));
            if (rng() % 3 != 0)
                instance.midi.addEvent(
                    juce::MidiMessage::noteOn(channel, key, static_cast<juce::uint8>(1 + rng() % 127)), at);
            else
                instance.midi.addEvent(juce::MidiMessage::noteOff(channel, key), at);
        }
        auto* bypass = instance.session.plugin()->getBypassParameter();
        for (auto* p : instance.parameters) {
            if (p == bypass && !automateBypass) {
                if (everyParameter)
                    p->setValueNotifyingHost(0.0f);
                continue;
            }
            const uint32_t oneIn = p == bypass ? 64u : p->getName(64).startsWith("MIDI CC") ? 16u : 2u;
            if (rng() % oneIn != 0 && !everyParameter)
                continue;
            const uint32_t kind = rng() % 4;
            p->setValueNotifyingHost(kind == 0 ? 0.0f : kind == 1 ? 1.0f : static_cast<float>(rng() % 1001) / 1000.0f);
        }
    }

private:
    std::mt19937 rng;
    bool automateBypass;
};

struct SessionCase {
    uint32_t seed;
    double rate;
    int block;
    double sessionSeconds;
};

TEST(FactoryBundleLongSession, TheSampledPresetPlaysLikeAFreshInstanceAfterEveryParameterWasAutomated) {
    FactoryPackHome home;
    const juce::MemoryBlock nylonPluck = presetState("Nylon Pluck.dvkp");
    ASSERT_GT(nylonPluck.getSize(), 0u);
    for (const SessionCase& c : {SessionCase{5, 44100.0, 128, 3.0}, SessionCase{23, 48000.0, 512, 1.5}}) {
        SCOPED_TRACE("seed " + std::to_string(c.seed) + " at " + std::to_string(c.rate) + " Hz, blocks of " +
                     std::to_string(c.block));
        Instance soaked(nylonPluck, c.rate, c.block), fresh(nylonPluck, c.rate, c.block);
        ASSERT_GT(soaked.parameters.size(), 2000u) << "the engine's, the bypass and 16 x 130 controllers";

        HarshSong session(c.seed, true);
        for (int i = 0; i < soaked.blocksIn(c.sessionSeconds); ++i) {
            session.next(soaked, c.block);
            soaked.play(false);
        }

        // The last stretch, fed to both: its first block sets every parameter (the engine's, every
        // controller of every channel, the bypass off) and its first 1.5 s let what the session
        // left sounding in the soaked instance end (releases and echoes at the session's last
        // values: after 0.4 s one seed's stretch was 6 dB apart, after 1.5 s within a decibel).
        HarshSong soakedEnd(c.seed + 1, false), freshEnd(c.seed + 1, false);
        const int settle = soaked.blocksIn(1.5);
        for (int i = 0; i < settle + soaked.blocksIn(0.8); ++i) {
            if (i == settle) {
                soaked.startMeasuring();
                fresh.startMeasuring();
            }
            soakedEnd.next(soaked, c.block, i == 0);
            freshEnd.next(fresh, c.block, i == 0);
            soaked.play(i >= settle);
            fresh.play(i >= settle);
        }
        EXPECT_GT(fresh.db(), -60.0) << "the stretch is heard";
        // Two instances a few notes apart differ by a decibel or so over a stretch this short; a
        // session that faded would be far quieter.
        EXPECT_NEAR(soaked.db(), fresh.db(), 2.0) << "level of the last stretch (dB)";

        soaked.resetAndRest();
        fresh.resetAndRest();
        soaked.probe();
        fresh.probe();
        EXPECT_GT(fresh.db(), -40.0) << "the probe chord sounds";
        // Well within the 0.5 dB a listener would notice (measured: under 0.01 dB).
        EXPECT_NEAR(soaked.db(), fresh.db(), 0.2) << "level of the probe chord (dB)";
    }
}

// The engine's value of a host parameter, read from the plug-in's saved state by the engine in
// process.
float engineValueInState(HostSession& session, int index) {
    const juce::MemoryBlock hostState = session.saveState();
    const auto xml = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), static_cast<int>(hostState.getSize()));
    const auto* part = xml != nullptr ? xml->getChildByName("IComponent") : nullptr;
    if (part == nullptr)
        return -1.0f;
    juce::MemoryBlock component;
    component.fromBase64Encoding(part->getAllSubText());
    auto adapter =
        zorv::juce_host::createEngineProcessor(zorv::juce_host::kFactoryBlockSize, zorv::juce_host::kFactorySampleRate);
    if (adapter == nullptr)
        return -1.0f;
    adapter->setStateInformation(component.getData(), static_cast<int>(component.getSize()));
    return adapter->getEffect()->getParameter(adapter->getEffect(), index);
}

// A host that automates from its audio thread without reporting a playing transport (a small
// JUCE host) and also sets a parameter from its message thread: JUCE 7.0.5's hosting keeps the
// audio thread's value for the edit controller (its dispatcher, flushed by a timer) but hands the
// message thread's newer value over at once, leaving the older one to follow at the next flush.
// The plug-in's processor, receiving blocks, takes values only from them
// (cmake/ZorvJuceVst3Wrapper.cmake), so the older value never replaces the newer one in the engine.
// Before, the engine held values of Glide, Pan, Attack, Decay, Release and the LFO that the host
// no longer had after a long session driven this way (a probe chord 27 dB under a fresh
// instance's).
TEST(FactoryBundleLongSession, AValueTheHostReplacedNeverReachesTheEngineLater) {
    ProductTestPack pack;
    HostSession session;
    session.load(synthBundle);
    RenderSettings settings;
    settings.blockSize = 128;
    session.prepare(settings);
    juce::AudioProcessorParameter* level = session.findParameter("Level");
    ASSERT_NE(level, nullptr);
    juce::AudioBuffer<float> buffer(2, settings.blockSize);
    juce::MidiBuffer midi;
    const auto playOnAudioThread = [&](int blocks, float automated) {
        std::thread audio([&] {
            if (automated >= 0.0f)
                level->setValueNotifyingHost(automated);
            for (int i = 0; i < blocks; ++i) {
                buffer.clear();
                session.plugin()->processBlock(buffer, midi);
            }
        });
        audio.join();
    };
    playOnAudioThread(1, 0.9f);         // automation from the host's audio thread
    level->setValueNotifyingHost(0.2f); // then a value from its message thread
    playOnAudioThread(2, -1.0f);
    HostSession::pumpMessages(100); // the host's timers run
    playOnAudioThread(2, -1.0f);
    session.release();
    // Only the engine's value is checked: the host's own copy may itself flip back to the older
    // value when its timer passes it on (JUCE 7.0.5's hosting), which is the host's affair.
    EXPECT_NEAR(engineValueInState(session, level->getParameterIndex()), 0.2f, 1e-6f)
        << "the engine's value (the host shows " << level->getValue() << ")";
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
