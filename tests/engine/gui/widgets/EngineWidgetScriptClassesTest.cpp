// The script surface of the engine widgets, class by class over every member: the accepted
// type, the rejected type with its message and position, read-only members, declared argument
// counts, constructors and base links; then the keyboard's pad look-up (the note cut to a
// byte), the meter's provider name attached and detached, identity of handed-out items, and a
// callback that throws.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/gui/widgets/CustomChannelVuMeter.h"
#include "engine/gui/widgets/CustomKeyboard.h"
#include "engine/gui/widgets/CustomPad.h"
#include "tests/engine/gui/widgets/KeyboardFixture.h"
#include "tests/engine/script/ScriptMemberTable.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using ScriptTest::expectMembers;
using ScriptTest::expectScriptCases;
using ScriptTest::Member;

// Checks the engine widgets as a script sees them, by evaluating expressions and comparing the
// result or the error text as strings. Most classes go through two helpers: expectMembers takes a
// table of members, and expectScriptCases takes expressions for constructors, argument counts and
// prototype links. Variables made by one js call stay visible to the later calls and tables of the
// same test, so the setup script has to run first. The remaining tests follow a value through the
// native side, using the hub's pad query, the meter's provider or a pad's mouse handlers.
const char* const kReadOnly = "TypeError: Property does not have getter or setter.";

class EngineWidgetScripts : public KeyboardFixture {};

// The filter keeps the order in which the global object lists its own properties, and string keys
// are listed in creation order. The joined text therefore fails for a missing class as well as for
// one published out of turn.
TEST_F(EngineWidgetScripts, TheTenPrototypesArePublishedInTheirOrder) {
    EXPECT_EQ(js("var names = ['VuLed', 'VuMeter', 'Keyboard', 'Pad', 'Modwheel', 'Pitchwheel', 'Waveform',"
                 " 'XYPad', 'MidiInputLed', 'MidiLearnButton'];"
                 "Object.getOwnPropertyNames(this).filter(function (n) { return names.indexOf(n) >= 0; }).join()"),
              "VuLed,VuMeter,Keyboard,Pad,Modwheel,Pitchwheel,Waveform,XYPad,MidiInputLed,MidiLearnButton");
}

TEST_F(EngineWidgetScripts, VuMeterMembers) {
    js("var m = new VuMeter('Meter');");  // not attached: names are only stored
    // A row holds the member's name, its access, an accepted expression, the text it reads back
    // as, a rejected expression and the error for it. Rows for methods give arguments and a result
    // instead, and end with the declared argument count. A read-only row has nothing to assign, so
    // its reading is the value of a fresh meter: a peak of 0 reads as -1000 in decibels.
    expectMembers(ctx, "m",
                  {
                      {"provider", Member::ReadWrite, "'plugin.output'", "plugin.output", "5",
                       "TypeError: Argument 0: expected string, got number"},
                      {"channel", Member::ReadWrite, "1", "1", "'1'", "TypeError: Argument 0: expected int32_t, got string"},
                      {"peak", Member::ReadOnly, "", "0", "0.5", kReadOnly},
                      {"peakDb", Member::ReadOnly, "", "-1000", "", kReadOnly},
                      {"peakHold", Member::ReadOnly, "", "0", "", kReadOnly},
                      {"peakHoldDb", Member::ReadOnly, "", "-1000", "", kReadOnly},
                      {"peakHoldTime", Member::ReadWrite, "250", "250", "true",
                       "TypeError: Argument 0: expected int32_t, got boolean"},
                  });
    // VuMeter and Knob are siblings: their prototypes share a parent, and neither is the base of
    // the other.
    expectScriptCases(ctx, {
                               {"VuMeter.length", "1"},
                               {"Object.getPrototypeOf(VuMeter.prototype) === Object.getPrototypeOf(Knob.prototype)", "true"},
                               {"new VuMeter(null)", "TypeError: Argument 0: expected string, got null"},
                           });
    // Adding the meter hands it to the window, which owns it from then on.
    js("window.addView(m);");
}

TEST_F(EngineWidgetScripts, AnUnknownProviderReadsEmptyOnlyOnceTheMeterIsAttached) {
    js("var m = new VuMeter('Meter'); m.provider = 'nobody';");
    EXPECT_EQ(js("m.provider"), "nobody") << "a meter not yet attached keeps the name";
    js("window.addView(m);");
    EXPECT_EQ(js("m.provider"), "") << "attached, the look-up found nothing";
    // Once attached, each assignment looks the name up at once, so a known name recovers from the
    // failed look-up and an unknown one drops the provider again.
    js("m.provider = 'plugin.input';");
    EXPECT_EQ(js("m.provider"), "plugin.input");
    js("m.provider = 'still nobody';");
    EXPECT_EQ(js("m.provider"), "");
    EXPECT_EQ(native<Dvk::CustomChannelVuMeter>("m")->getProvider(), nullptr);
}

TEST_F(EngineWidgetScripts, KeyboardMembersAndConstructor) {
    js("var kb = new Keyboard('Kb'); window.addView(kb);");
    expectMembers(ctx, "kb",
                  {
                      {"notifyNotes", Member::ReadWrite, "true", "true", "1",
                       "TypeError: Argument 0: expected bool, got number"},
                      {"findPadByNote", Member::Method, "36", "", "'36'",
                       "TypeError: Argument 0: expected int32_t, got string", 1},
                  });
    // The default of notifyNotes is read from a new keyboard, because the table above has already
    // assigned true to kb.
    expectScriptCases(ctx, {
                               {"(function () { var k = new Keyboard('Fresh'); window.addView(k); return k.notifyNotes; })()",
                                "false"},
                               {"Keyboard.length", "1"},
                               {"Keyboard('Kb')", "TypeError: Constructor must be called with new T()."},
                               {"new Keyboard(3)", "TypeError: Argument 0: expected string, got number"},
                               {"Object.getPrototypeOf(Keyboard.prototype) === Object.getPrototypeOf(Knob.prototype)",
                                "true"},
                           });
}

TEST_F(EngineWidgetScripts, FindPadByNoteAsksThePadPlayersWithTheNoteCutToAByte) {
    js("var kb = new Keyboard('Kb'); window.addView(kb); var loose = new Keyboard('Loose');");
    // The first callback notes each query here by reference, so the vector is declared before the
    // holder and outlives it.
    std::vector<int> asked;
    Halvern::ScopedCallbacksHolder pads;
    // The note arrives as a signed char, and the answer is written into a string shared by the
    // callbacks. For note 36 this one writes kick, which the second, called after it, replaces
    // with snare.
    pads.addCallback(hub->findPadByNote, [&](char note, std::string& name) {
        asked.push_back(note);
        if (note == 36)
            name = "kick";
    });
    pads.addCallback(hub->findPadByNote, [](char note, std::string& name) {
        if (note == 36 || note == -56)
            name = "snare";
    });
    const std::vector<ScriptTest::ScriptCase> cases = {
        {"kb.findPadByNote(36)", "snare"},       // the later answer wins
        {"kb.findPadByNote(40)", ""},            // nobody answers
        {"kb.findPadByNote(36 + 256)", "snare"}, // 292 is note 36 as a byte
        {"kb.findPadByNote(200)", "snare"},      // the byte 200 is the signed -56
        {"kb.findPadByNote(-220)", "snare"},     // -220 & 0xFF is 36
        {"loose.findPadByNote(36)", ""},         // in no UI yet: no hub to ask
    };
    expectScriptCases(ctx, cases);
    // Six expressions lead to five queries, since the loose keyboard asks nobody. The list also
    // shows the cut to a byte: 292 - 256 = 36, 200 - 256 = -56 and -220 + 256 = 36.
    EXPECT_EQ(asked, (std::vector<int>{36, 40, 36, -56, 36}));
    hub->findPadByNote.setEnabled(false);
    EXPECT_EQ(js("kb.findPadByNote(36)"), "") << "a disabled query asks nobody";
    // The count is still five, so the empty answer came from the query not being raised and not
    // from a callback that stayed silent.
    EXPECT_EQ(asked.size(), 5u);
    hub->findPadByNote.setEnabled(true);
    pads.clearCallbacks();
    EXPECT_EQ(js("kb.findPadByNote(36)"), "") << "no pad players";
    // The loose keyboard goes into the window last, so that it too gets an owner; earlier it had
    // to stay outside for the case without a hub.
    js("window.addView(loose);");
}

TEST_F(EngineWidgetScripts, PadMembers) {
    js("var pad = new Pad('PadClass'); window.addView(pad);");
    // Nothing is converted between types: '60' is refused for a number although it looks like one,
    // 'yes' is refused for a bool, and null does not pass as a string.
    expectMembers(ctx, "pad",
                  {
                      {"note", Member::ReadWrite, "60", "60", "'60'", "TypeError: Argument 0: expected int32_t, got string"},
                      {"internalPad", Member::ReadWrite, "'kick'", "kick", "1",
                       "TypeError: Argument 0: expected string, got number"},
                      {"activeBackground", Member::ReadWrite, "'lit'", "lit", "null",
                       "TypeError: Argument 0: expected string, got null"},
                      {"useAlphaVelocity", Member::ReadWrite, "false", "false", "'yes'",
                       "TypeError: Argument 0: expected bool, got string"},
                  });
    expectScriptCases(ctx, {
                               {"Pad.length", "1"},
                               {"Object.getPrototypeOf(Pad.prototype) === Panel.prototype", "true"},
                               {"new Pad(undefined)", "TypeError: Argument 0: expected string, got undefined"},
                           });
}

TEST_F(EngineWidgetScripts, WheelAndLampHaveOnlyTheirBasesMembers) {
    js("var w = new Modwheel('Wheel'); var led = new MidiInputLed('Led'); window.addView(w); window.addView(led);");
    // The own property count of 0 covers hidden properties too, so these prototypes do not even
    // carry a constructor entry. The knobMode and click members must therefore come through the
    // prototype chain.
    expectScriptCases(ctx, {
                               {"Modwheel.length + ',' + MidiInputLed.length", "1,1"},
                               {"Object.getPrototypeOf(Modwheel.prototype) === Knob.prototype", "true"},
                               {"Object.getPrototypeOf(MidiInputLed.prototype) === Button.prototype", "true"},
                               {"Object.getOwnPropertyNames(Modwheel.prototype).length", "0"},
                               {"Object.getOwnPropertyNames(MidiInputLed.prototype).length", "0"},
                               {"typeof w.knobMode + ',' + typeof led.click", "number,function"},
                               {"new Modwheel(1)", "TypeError: Argument 0: expected string, got number"},
                               {"MidiInputLed('Led')", "TypeError: Constructor must be called with new T()."},
                           });
}

TEST_F(EngineWidgetScripts, XYPadMembers) {
    useStyle("XY.size=[100, 100]\n");
    js("var pad = new XYPad('XY', 2, 3); window.addView(pad); var hot = new TestControl('Hot', -1);"
       "var corner = new TestControl('Corner', -1);");
    // Two different errors guard the object arguments: a plain {} is an object but carries no
    // native type, while 5 is not an object at all. For setBitmap the arguments are checked one by
    // one, so a valid first argument moves the reported position to 1.
    expectMembers(ctx, "pad",
                  {
                      {"hotspot", Member::ReadWrite, "hot", "[object Object]", "{}",
                       "TypeError: Argument 0: expected native object (missing type_info)"},
                      {"valueX", Member::ReadWrite, "0.25", "0.25", "'0.25'",
                       "TypeError: Argument 0: expected float, got string"},
                      {"valueY", Member::ReadWrite, "0.5", "0.5", "[]",
                       "TypeError: Argument 0: expected float, got object"},
                      {"addVertex", Member::Method, "corner", "undefined", "5",
                       "TypeError: Argument 0: expected native object, got number", 1},
                      {"removeVertex", Member::Method, "corner", "undefined", "'corner'",
                       "TypeError: Argument 0: expected native object, got string", 1},
                      {"setBitmap", Member::Method, "0, 'nothing'", "undefined", "0, 5",
                       "TypeError: Argument 1: expected std::string, got number", 2},
                  });
    // These cases rely on the table having assigned hot to pad.hotspot. Reading it back must give
    // the very same script object, not a new wrapper, or the === comparison would fail. A missing
    // constructor argument arrives as undefined and is refused at its own position, here 2.
    expectScriptCases(ctx, {
                               {"pad.hotspot === hot", "true"},
                               {"Object.getPrototypeOf(pad.hotspot) === TestControl.prototype", "true"},
                               {"(pad.hotspot = null, pad.hotspot === hot)", "true"},  // null changes nothing
                               {"pad.setBitmap('0', 'x')", "TypeError: Argument 0: expected int32_t, got string"},
                               {"XYPad.length", "3"},
                               {"new XYPad('XY', 2)", "TypeError: Argument 2: expected int32_t, got undefined"},
                               {"Object.getPrototypeOf(XYPad.prototype) === Panel.prototype", "true"},
                           });
}

TEST_F(EngineWidgetScripts, AThrowingCallbackDoesNotStopTheNextNotification) {
    useStyle("Hit.size=[40, 40]\n");
    // Only the first call throws. The counter goes up before the throw, so both calls are counted,
    // and a final 2 means the callback was still installed for the second press.
    js("var pad = new Pad('Hit'); window.addView(pad); var calls = 0;"
       "pad.whenSet = function () { calls++; if (calls == 1) throw new Error('first press fails'); };");
    auto* pad = native<Dvk::CustomPad>("pad");
    ASSERT_NE(pad, nullptr);
    for (int press = 0; press < 2; ++press) {
        zorv::gui::CPoint where(5, 5);
        // The press must count as handled in both rounds, so the script's error may not change
        // what the mouse handler returns.
        EXPECT_EQ(pad->onMouseDown(where, zorv::gui::kLButton), zorv::gui::kMouseEventHandled);
        pad->onMouseUp(where, zorv::gui::kLButton);
    }
    EXPECT_EQ(js("calls"), "2");
    EXPECT_FALSE(pad->isTriggered()) << "the second release went through as well";
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
