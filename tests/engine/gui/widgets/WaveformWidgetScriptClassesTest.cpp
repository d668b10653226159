// The script surface of "Waveform" on a real display in an engine's context: for every member
// an accepted value, a rejected type with its message and position, the read-only error and the
// declared argument counts; the constructor's checks, the prototype chain, and what scripts see
// without a source.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/gui/widgets/CustomWaveformDisplayer.h"
#include "tests/engine/gui/widgets/MeterFixture.h"
#include "tests/engine/script/ScriptCaseTable.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using ScriptTest::ScriptCase;

// Runs script snippets against one waveform display, created and added to the window for each
// test, and compares the resulting text or error message. The cases come in tables whose rows
// share that display, so a value or source set by one row is still in force for the rows below it.
// Reordering rows can therefore change the expected results. Style values fixed in the setup, such
// as the 120 by 60 size, supply the numbers that the read-only checks expect.
class WaveformScript : public zorv::test::MeterFixture {
protected:
    void SetUp() override {
        MeterFixture::SetUp();
        useStyle("Wave.size=120x60\nWave.position=[4, 6]\nWave.numWaveforms=1\n");
        js("var w = new Waveform('Wave'); window.addView(w);");
    }
};

// Expected for assignments to members that have no setter; shared by the property loop and the
// read-only test.
constexpr char kReadOnly[] = "TypeError: Property does not have getter or setter.";

TEST_F(WaveformScript, ConstructorAndPrototype) {
    ScriptTest::expectScriptCases(ctx, {
        {"Waveform('x')", "TypeError: Constructor must be called with new T()."},
        {"new Waveform(3)", "TypeError: Argument 0: expected string, got number"},
        {"new Waveform()", "TypeError: Argument 0: expected string, got undefined"},
        {"Waveform.length", "1"},
        {"[w instanceof Waveform, typeof w.addTimer, typeof w.x, w.className].join()", "true,function,number,Wave"},
    });
}

TEST_F(WaveformScript, PropertiesTakeTheirTypeAndRejectOthers) {
    struct Property {
        const char* name;
        const char* accepted;   // assigned, then read back
        const char* readBack;
        const char* rejected;   // a value of another type
        const char* message;
    };
    // Row order matters: the source row names an unknown module, and that is why the deformer
    // index further down accepts 2 but reads back 0. The area start of 4000000000 lies above
    // 2147483647, the largest signed 32-bit value, so it survives only if the property is really
    // unsigned. The fractions 0.25 and 0.5 are exact in binary, so they read back without rounding
    // digits.
    const Property properties[] = {
        {"scroll", "0.25", "0.25", "'x'", "expected float, got string"},
        {"zoom", "0.5", "0.5", "true", "expected float, got boolean"},
        {"scalingFactor", "2", "2", "null", "expected float, got null"},
        {"sampleSource", "'nothing'", "nothing", "7", "expected string, got number"},
        {"currentWaveform", "3", "3", "'1'", "expected int32_t, got string"},
        {"activeAreaStart", "4000000000", "4000000000", "'0'", "expected uint32_t, got string"},
        {"activeAreaEnd", "12", "12", "{}", "expected uint32_t, got object"},
        {"currentDeformer", "2", "0", "undefined", "expected int32_t, got undefined"},
        {"playHead", "-5", "-5", "[]", "expected int32_t, got object"},
    };
    for (const Property& p : properties) {
        const std::string member = std::string("w.") + p.name;
        // An assignment in JavaScript yields its right-hand side, not what the property stored, so
        // the first case reads the member again after a comma to go through the getter. The third
        // case reads it once more to show that the rejected assignment left the old value in
        // place.
        ScriptTest::expectScriptCases(ctx, {
            {"(" + member + " = " + p.accepted + ", " + member + ")", p.readBack},
            {"(" + member + " = " + p.rejected + ")", std::string("TypeError: Argument 0: ") + p.message},
            {member, p.readBack},
        });
    }
    // The last case set the source to a name no module has: the deformer index reads 0.
    for (const char* name :
         {"numWaveforms", "numSamples", "canvasWidth", "canvasHeight", "canvasX", "canvasY", "numDeformers"})
        EXPECT_EQ(ScriptTest::scriptResult(ctx, std::string("w.") + name + " = 1"), kReadOnly) << name;
}

// The canvas origin is 0,0 although the style places the view at [4, 6], because the rectangle is
// relative to the view. With a width of 120 the display reports 120 samples. The width is read
// again after the refused assignment to show that it did not change.
TEST_F(WaveformScript, ReadOnlyMembersAnswerTheView) {
    // The curve rectangle is the view's own (no "canvasSize"), view-local.
    ScriptTest::expectScriptCases(ctx, {
        {"[w.canvasWidth, w.canvasHeight, w.canvasX, w.canvasY].join()", "120,60,0,0"},
        {"[w.numWaveforms, w.numSamples, w.numDeformers].join()", "1,120,0"},
        {"w.canvasWidth = 5", kReadOnly},
        {"w.canvasWidth", "120"},
    });
}

TEST_F(WaveformScript, MethodsCheckTheirArgumentsInOrder) {
    struct Method {
        const char* name;
        int count;
        const char* goodCall;
        const char* result;
        const char* badCall;
        const char* message;
    };
    // The rows build on each other: 0.5 is written at index 1, read back there, and then moved to
    // index 0 by the single shift, where the end of the test looks for it. The vertical mapping
    // runs downwards, so value 1 is at y 0 and y 0 maps back to 1. A missing argument counts as
    // undefined and is rejected, even for a bool, instead of being taken as false.
    const Method methods[] = {
        {"getWaveformName", 1, "w.getWaveformName(0)", "", "w.getWaveformName('0')", "Argument 0: expected int32_t, got string"},
        {"setSample", 3, "w.setSample(0, 1, 0.5)", "undefined", "w.setSample(0, 1, '0.5')", "Argument 2: expected float, got string"},
        {"getSample", 2, "w.getSample(0, 1)", "0.5", "w.getSample(0)", "Argument 1: expected int32_t, got undefined"},
        {"shiftSamples", 0, "w.shiftSamples()", "0", "w.shiftSamples(1)", nullptr},
        {"toY", 1, "w.toY(1)", "0", "w.toY(false)", "Argument 0: expected float, got boolean"},
        {"fromY", 2, "w.fromY(0, true)", "1", "w.fromY(30)", "Argument 1: expected bool, got undefined"},
        {"getDeformerName", 1, "w.getDeformerName(0)", "", "w.getDeformerName(null)", "Argument 0: expected int32_t, got null"},
        {"deformStart", 2, "w.deformStart(0.5, 0)", "undefined", "w.deformStart('a', 0)", "Argument 0: expected float, got string"},
        {"deformMove", 2, "w.deformMove(0.5, 0)", "undefined", "w.deformMove(0.5)", "Argument 1: expected float, got undefined"},
        {"deformEnd", 2, "w.deformEnd(0.5, 0)", "undefined", "w.deformEnd(0.5, {})", "Argument 1: expected float, got object"},
    };
    for (const Method& m : methods) {
        // The length of a script function is its declared argument count, so this checks the
        // registration and not the call.
        EXPECT_EQ(ScriptTest::scriptResult(ctx, std::string("w.") + m.name + ".length"), std::to_string(m.count)) << m.name;
        EXPECT_EQ(ScriptTest::scriptResult(ctx, m.goodCall), m.result) << m.goodCall;
        // A method without parameters has no argument to reject. Its null message skips the bad
        // call, which also keeps the ring from being shifted twice, and a null pointer must not be
        // appended to the string below.
        if (m.message != nullptr) {
            EXPECT_EQ(ScriptTest::scriptResult(ctx, m.badCall), std::string("TypeError: ") + m.message) << m.badCall;
        }
    }
    // A rejected call changes nothing: the value written above is still there (at index 0 now,
    // as the ring moved on by one).
    EXPECT_EQ(ScriptTest::scriptResult(ctx, "w.setSample(0, 1, 'x')"), "TypeError: Argument 2: expected float, got string");
    EXPECT_EQ(ScriptTest::scriptResult(ctx, "w.getSample(0, 0)"), "0.5");
}

TEST_F(WaveformScript, WithoutASourceEverythingReadsEmpty) {
    // The first case yields the assigned text itself, as any assignment does; the effect of the
    // unknown source shows only in the two cases after it. The last case asks for waveform 1 while
    // only waveform 0 exists, and gets 0 instead of an error.
    ScriptTest::expectScriptCases(ctx, {
        {"w.sampleSource = 'no module'", "no module"},
        {"[w.numWaveforms, w.numDeformers, w.getWaveformName(0), w.getDeformerName(0)].join()", "0,0,,"},
        {"[w.getSample(0, 0), w.numSamples, w.shiftSamples(), w.currentDeformer].join()", "0,0,0,0"},
        // The instrument offers no waveforms.
        {"(w.sampleSource = 'Instrument', [w.numWaveforms, w.numSamples].join())", "0,0"},
        {"w.sampleSource = ''", ""},
        {"[w.numWaveforms, w.numSamples].join()", "1,120"},
        {"w.getSample(1, 0)", "0"},
    });
}

} // namespace

} // namespace ZORV_TEST_FILE
