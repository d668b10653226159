// Rendering while the editor's displays are live: level meters hold the input, output and layer
// providers and read and mark their channels between blocks (the 33 ms refresh), the MIDI lamp
// hears the editor idle's activity reports and a pad drives parameters between blocks. The
// RealtimeSanitizer build checks that no block allocates or locks meanwhile (processReplacing
// and processEvents are real-time entry points); every build checks that the displays see the
// notes.
#include <gtest/gtest.h>

#include <vector>

#include "engine/instrument/DvkLayer.h"
#include "framework/core/VuMeter.h"
#include "tests/engine/script/fixtures/EngineTestProduct.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using zorv::test::EngineTestRig;

// One note-on or note-off for `processEvents`; the host keeps it until the block has run.
struct OneEvent {
    OneEvent() {
        midi.type = kVstMidiType;
        midi.byteSize = sizeof(VstMidiEvent);
        events.numEvents = 1;
        events.events[0] = reinterpret_cast<VstEvent*>(&midi);
    }
    OneEvent(const OneEvent&) = delete;
    OneEvent& operator=(const OneEvent&) = delete;
    VstEvents* set(uint8_t status, uint8_t note, uint8_t velocity) {
        midi.midiData[0] = static_cast<char>(status);
        midi.midiData[1] = static_cast<char>(note);
        midi.midiData[2] = static_cast<char>(velocity);
        return &events;
    }
    VstMidiEvent midi{};
    VstEvents events{};
};

TEST(EngineVstLiveDisplays, BlocksRenderWhileMetersLampsAndPadsAreLive) {
    EngineTestRig rig;
    rig.openAndResume();
    rig.engine->installEditor(new zorv::test::EditorStandIn);
    int window = 0;
    ASSERT_EQ(rig.dispatch(effEditOpen, 0, 0, &window), 1);
    auto* layer = dynamic_cast<Dvk::DvkLayer*>(rig.engine->findPluginByName("layer1"));
    ASSERT_NE(layer, nullptr);
    Halvern::VuMeterProvider* providers[] = {rig.engine->getInputMeterProvider(), rig.engine->getOutputMeterProvider(),
                                             &layer->getOutputMeter()};
    for (Halvern::VuMeterProvider* provider : providers)
        provider->addClient();
    std::vector<bool> activity;
    auto lamp = rig.engine->getEvents()->midiActivity.subscribe([&](bool on) { activity.push_back(on); });

    std::vector<float> left(256), right(256);
    float* outputs[] = {left.data(), right.data()};
    float outputPeak = 0.0f;
    float layerPeak = 0.0f;
    OneEvent event;
    for (int block = 0; block < 48; ++block) {
        const auto note = static_cast<uint8_t>(60 + block / 8);
        if (block % 8 == 0)
            rig.engine->processEvents(event.set(0x90, note, 100));
        else if (block % 8 == 6)
            rig.engine->processEvents(event.set(0x80, note, 0));
        rig.engine->processReplacing(nullptr, outputs, 256);
        // The main thread between blocks: a pad step, the meters' refresh, the editor idle.
        rig.engine->setParameterAutomated(0, static_cast<float>(block % 10) / 10.0f);
        for (int32_t channel = 0; channel < 2; ++channel) {
            float raw = 0.0f;
            providers[1]->getPeak(channel, &raw);
            outputPeak = std::max(outputPeak, raw);
            providers[2]->getPeak(channel, &raw);
            layerPeak = std::max(layerPeak, raw);
            for (Halvern::VuMeterProvider* provider : providers)
                provider->markChannelRead(channel);
        }
        if (block % 2 == 1)
            rig.advance(Halvern::VstPlugin::kUiIdleIntervalMs);
    }
    for (Halvern::VuMeterProvider* provider : providers)
        provider->removeClient();
    rig.dispatch(effEditClose);

    EXPECT_GT(outputPeak, 0.01f);
    EXPECT_GT(layerPeak, 0.01f);
    ASSERT_FALSE(activity.empty());
    EXPECT_TRUE(activity.front());
}

} // namespace

} // namespace ZORV_TEST_FILE
