// Where the main thread and the audio thread meet in the engine's modules: a layer rebuilding
// its voice manager while notes sound, and a module's custom feedback module replaced while the
// module is refreshed. ThreadSanitizer checks these in the test command's concurrency build;
// the counts checked at the end hold in any build.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/engine/instrument/LayerAudioFixture.h"
#include "tests/support/engine/ModuleTestDoubles.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using F = LayerAudioFixture;

// An oscillator ready to play, not yet in a rack.
TestSineOsc* preparedOsc(F& a, Dvk::DvkLayer* layer, const std::string& uid) {
    auto* osc = new TestSineOsc(&a.instrument(), uid);
    osc->setLayer(layer);
    osc->setProcessingLevelRaw(0);
    osc->start();
    osc->rebuildVoices(false, false);
    return osc;
}

// An audio thread rendering the instrument in 64-frame blocks, each starting one note and ending
// another, from construction until `stop` (at least 4 blocks rendered before construction ends).
class AudioThread {
public:
    explicit AudioThread(F& a) : thread([this, &a] { run(a); }) { waitBlocks(4); }
    ~AudioThread() { stop(); }
    // Waits until the thread has rendered `count` more blocks.
    void waitBlocks(int count) {
        const int seen = blocks.load();
        while (blocks.load() < seen + count)
            std::this_thread::yield();
    }
    void stop() {
        stopping = true;
        if (thread.joinable())
            thread.join();
    }

private:
    void run(F& a) {
        std::vector<float> l(64), r(64);
        float* outputs[2] = {l.data(), r.data()};
        for (int i = 0; !stopping.load(); ++i) {
            VstMidiEvent events[2] = {F::midi(0x90, static_cast<uint8_t>(48 + i % 12), 100, 1),
                                      F::midi(0x80, static_cast<uint8_t>(48 + (i + 9) % 12), 0, 30)};
            VstEvent* pointers[2] = {reinterpret_cast<VstEvent*>(&events[0]), reinterpret_cast<VstEvent*>(&events[1])};
            Halvern::MidiEventsSource source(pointers, 2);
            a.instrument().process(&source, nullptr, outputs, 64);
            blocks.fetch_add(1);
        }
    }

    std::atomic<bool> stopping{false};
    std::atomic<int> blocks{0};
    std::thread thread;
};

int32_t activeVoices(Dvk::DvkPlugin& module) {
    Halvern::ScopedVoiceReader reader(module);
    return reader.manager() != nullptr ? reader.manager()->getNumActiveVoices() : 0;
}

// Adding a 17th oscillator outgrows the layer voices' child lists and rebuilds the layer's voice
// manager while an audio thread plays notes: the old layer voices hand their oscillator voices
// back into the oscillators' pools while no block renders.
TEST(ConcurrencyEngine, LayerRebuildsItsVoicesWhileTheAudioThreadPlays) {
    F a;
    Dvk::DvkLayer* layer = a.addSineLayer("L");
    AudioThread audio(a);
    std::vector<Dvk::DvkOsc*> oscs;
    for (int i = 0; i < 20; ++i) {
        oscs.push_back(preparedOsc(a, layer, "osc" + std::to_string(i)));
        layer->getOscs().addPlugin(oscs.back(), false);
        layer->resortModules();  // reserves the voices' child lists: rebuilds past 16 sources
        audio.waitBlocks(2);
    }
    audio.stop();

    EXPECT_GE(F::manager(*layer).getChildCapacity(Dvk::MacroVoiceBase::kSources), 21);
    // Every oscillator voice still active belongs to a sounding layer voice: once the layer
    // stops its voices, none is left behind.
    layer->stopAllVoicesNow();
    for (Dvk::DvkOsc* osc : oscs)
        EXPECT_EQ(activeVoices(*osc), 0) << osc->getUid();
}

// A lone module state (as a script's setProgramState gives it) rewrites an oscillator's settings
// while its voices render and read them: the settings change with no block rendering.
TEST(ConcurrencyEngine, LoneModuleStateChangesOscillatorSettingsWhileVoicesRender) {
    F a;
    Dvk::DvkLayer* layer = a.addSineLayer("L");
    Dvk::DvkOsc* osc = preparedOsc(a, layer, "boosted");
    layer->getOscs().addPlugin(osc, false);
    layer->resortModules();
    AudioThread audio(a);
    for (int i = 0; i < 40; ++i) {
        // Alternately a boost and no settings at all (which resets them).
        ASSERT_TRUE(osc->setProgramStateText(i % 2 == 1 ? R"({"pluginSettings":{"gainBoost":6}})" : "{}"));
        audio.waitBlocks(2);
    }
    audio.stop();
    EXPECT_NEAR(1.995f, osc->getOscSettings().gainBoostFactor, 1e-3f);
}

// A mono layer keeps a faded voice whose key is still held aside (parked) with its oscillator
// voices. A rebuild frees parked voices too, so their oscillator voices go back to the pool
// instead of staying active with a container that no longer exists.
TEST(ConcurrencyEngine, RebuildReleasesTheChildVoicesOfParkedVoices) {
    F a;
    Dvk::DvkLayer* layer = a.addSineLayer("L");
    layer->getLayerSettings().polyphony = 1;
    layer->getLayerSettings().monoBehavior = true;
    layer->applySettings();
    a.render(256, {F::midi(0x90, 60, 100), F::midi(0x90, 64, 100, 64)});
    ASSERT_EQ(F::manager(*layer).getNumParkedVoices(), 1);
    Dvk::DvkOsc* osc = layer->getOscs().findChild("L.sine");
    ASSERT_NE(osc, nullptr);
    EXPECT_EQ(activeVoices(*osc), 2);

    layer->rebuildVoices(false, false);
    EXPECT_EQ(activeVoices(*osc), 0);
    a.render(256, {F::midi(0x90, 67, 100)});
    EXPECT_EQ(activeVoices(*osc), 1);
}

// The module's control tick reaches its custom feedback module on the audio thread while the
// main thread replaces that module (disposing of the previous one) again and again.
TEST(ConcurrencyEngine, FeedbackModuleIsReplacedWhileTheModuleIsRefreshed) {
    FakeInstrument instrument;
    instrument.effectCreator = [&](const std::string& typeId, const std::string& uid) -> Dvk::DvkPlugin* {
        return new TestModule(&instrument, uid.empty() ? "fx" : uid, testInfo(typeId));
    };
    auto* module = new TestModule(&instrument, "Mod");
    module->start();
    module->setProcessingLevelRaw(0);
    module->rebuildVoices(false, false);
    std::atomic<bool> stop{false};
    std::atomic<int> ticks{0};
    std::thread audio([&] {
        while (!stop.load()) {
            module->refresh();
            ticks.fetch_add(1);
        }
    });
    for (int i = 0; i < 50; ++i) {
        ASSERT_NE(module->createCustomFeedbackPlugin("@TestFx"), nullptr);
        const int seen = ticks.load();
        while (ticks.load() < seen + 2)
            std::this_thread::yield();
    }
    stop = true;
    audio.join();
    EXPECT_NE(module->getCustomFeedbackPlugin(), nullptr);
    module->dispose();
    EXPECT_TRUE(instrument.registered.empty());
}

} // namespace
} // namespace zorv::test
