// The modulation and pitch wheels: controller and bend values sent, the pitch wheel's return to
// the centre, the engine's values shown without an echo, and the "Knob" members.
#include <gtest/gtest.h>

#include <string>

#include "engine/gui/widgets/CustomWheels.h"
#include "tests/engine/gui/widgets/KeyboardFixture.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using namespace zorv::gui;
using Dvk::CustomModWheel;
using Dvk::CustomPitchWheel;

// Puts a modulation or pitch wheel into the test window and compares what it reports on two sides:
// the recorder inherited from KeyboardFixture collects hub messages in sent, and the script's
// whenChanged collects values in changes. User movements enter through valueChanged, endEdit or
// the mouse handlers, while engine values enter through hub events. A wheel must be in the window
// before it exchanges anything with the hub. Because sent accumulates over a test, it is cleared
// before a step whose messages are checked alone.
class WheelWidget : public KeyboardFixture {
protected:
    // kind serves as the script class and, with W appended, as the item's name. The null check is
    // an EXPECT because the ASSERT macros cannot be used in a function that returns a value.
    template <typename T>
    T* addWheel(const char* kind) {
        js(std::string("var w = new ") + kind + "('" + kind + "W'); var changes = [];"
           "w.whenChanged = function (v) { changes.push(v.toFixed(2)); }; window.addView(w);");
        auto* wheel = native<T>("w");
        EXPECT_NE(wheel, nullptr);
        return wheel;
    }
};

TEST_F(WheelWidget, ModulationWheelSendsController1ScaledTo127) {
    auto* wheel = addWheel<CustomModWheel>("Modwheel");
    EXPECT_EQ(wheel->getValue(), 0.0f);
    // The scaled value is cut, not rounded: 0.5 x 127 = 63.5 goes out as 63. The 255 is the
    // message's channel field.
    const std::pair<float, const char*> cases[] = {{0.5f, "cc 1 63 255 host"}, {1.0f, "cc 1 127 255 host"},
                                                   {0.0f, "cc 1 0 255 host"}};
    for (const auto& [value, message] : cases) {
        sent.clear();
        wheel->valueChanged(value);
        EXPECT_EQ(sent, (std::vector<std::string>{message})) << value;
    }
    sent.clear();
    wheel->valueChanged(0.0f);
    EXPECT_TRUE(sent.empty()) << "an unchanged value sends nothing";
    EXPECT_EQ(js("changes.join()"), "0.50,1.00,0.00");
    // The controller reaches the engine (the description has no MIDI output).
    wheel->valueChanged(1.0f);
    renderBlocks(1);
    EXPECT_FLOAT_EQ(engine->getModWheelValue(), 1.0f);
}

TEST_F(WheelWidget, PitchWheelSendsBendsAndSpringsBackToTheCentreOnce) {
    auto* wheel = addWheel<CustomPitchWheel>("Pitchwheel");
    EXPECT_EQ(wheel->getValue(), 0.5f);
    wheel->valueChanged(1.0f);
    // The recorder prints the value times 16384 cut to an integer, so the top reads 16384 and the
    // centre, 0.5, reads 8192.
    EXPECT_EQ(sent, (std::vector<std::string>{"bend 16384 0 host"}));  // sent as 16383
    renderBlocks(1);
    EXPECT_FLOAT_EQ(engine->getPitchBendValue(), 1.0f);
    sent.clear();
    wheel->endEdit();
    EXPECT_EQ(sent, (std::vector<std::string>{"bend 8192 0 host"}));
    EXPECT_EQ(wheel->getValue(), 0.5f);
    sent.clear();
    wheel->endEdit();
    EXPECT_TRUE(sent.empty()) << "released at the centre: nothing";
    renderBlocks(1);
    EXPECT_FLOAT_EQ(engine->getPitchBendValue(), 0.5f);
}

// Through the knob's own mouse handling: the drag bends, the release returns to the centre.
TEST_F(WheelWidget, DraggingThePitchWheelBendsAndReleasingItCentresIt) {
    auto* wheel = addWheel<CustomPitchWheel>("Pitchwheel");
    CPoint from = wheel->getViewSize().getCenter();
    CPoint to(from.x, from.y - 20);  // 20 of 200 steps up
    wheel->onMouseDown(from, kLButton);
    wheel->onMouseMoved(to, kLButton);
    EXPECT_NEAR(wheel->getValue(), 0.6f, 1e-5f);
    wheel->onMouseUp(to, kLButton);
    ASSERT_EQ(sent.size(), 2u);
    // Comparing only the prefix leaves room for float rounding in the dragged value.
    EXPECT_EQ(sent[0].rfind("bend 98", 0), 0u) << sent[0];  // 0.6 x 16384 = 9830
    EXPECT_EQ(sent[1], "bend 8192 0 host");
    EXPECT_EQ(wheel->getValue(), 0.5f);
}

TEST_F(WheelWidget, EngineValuesMoveTheWheelsWithoutAnEcho) {
    auto* mod = addWheel<CustomModWheel>("Modwheel");
    // Controller 1 from the host, then the editor idle's report of it.
    VstMidiEvent cc{};
    cc.type = kVstMidiType;
    cc.byteSize = sizeof(VstMidiEvent);
    // 0xB0 is a control change on the first MIDI channel; controller 1 at 64 must show as 64 /
    // 127, about 0.504.
    cc.midiData[0] = static_cast<char>(0xB0);
    cc.midiData[1] = 1;
    cc.midiData[2] = 64;
    VstEvents events{};
    events.numEvents = 1;
    events.events[0] = reinterpret_cast<VstEvent*>(&cc);
    // The first call of renderBlocks also switches the engine on, so the event below meets a
    // running engine.
    renderBlocks(1);
    engine->processEvents(&events);
    renderBlocks(1);
    hub->modWheelChanged.raise(engine->getModWheelValue());
    EXPECT_FLOAT_EQ(mod->getValue(), 64.0f / 127.0f);
    hub->pitchBendChanged.raise(0.25f);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(js("changes.join()"), "") << "no script hears of it";
    EXPECT_EQ(listener.changes, 0);
}

TEST_F(WheelWidget, PitchWheelShowsTheEnginesBendOnceConnected) {
    engine->getKeyboardState()->pitchBend = 0.75f;
    // This wheel never enters the window, so the test has to release it itself with forget at the
    // end.
    auto* fresh = new CustomPitchWheel("Loose");
    EXPECT_EQ(fresh->getValue(), 0.5f);
    fresh->valueChanged(0.6f);
    EXPECT_TRUE(sent.empty()) << "not connected before init";
    js("var p = new Pitchwheel('P'); window.addView(p);");
    EXPECT_FLOAT_EQ(native<CustomPitchWheel>("p")->getValue(), 0.75f);
    EXPECT_EQ(js("typeof p.knobMode + typeof p.notifyOnEndEditOnly"), "numberboolean");
    fresh->forget();
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
