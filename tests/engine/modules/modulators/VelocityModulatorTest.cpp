// MIDI value modulators: velocity, release velocity, poly pressure and the modulation wheel; the input window, the
// shape curve, the output range, the settings and the mapping display.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "engine/modules/modulators/ModWheelModulator.h"
#include "engine/modules/modulators/PolyPressureModulator.h"
#include "engine/modules/modulators/VelocityModulator.h"
#include "framework/core/JsonHelpers.h"
#include "framework/core/ModulationEpoch.h"
#include "tests/support/engine/ModuleTestDoubles.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

// Like the shared fixture, but notes enter through the module's MIDI calls and set() runs a full
// refresh. The voices are built once the module has started and its level is set, and the
// destructor stops the module.
template <typename Module>
struct MidiModulatorFixture {
    zorv::test::FakeInstrument instrument;
    Module module{&instrument, "Vel"};

    MidiModulatorFixture() {
        module.start();
        module.setProcessingLevelRaw(0);
        module.rebuildVoices(false, false);
    }
    ~MidiModulatorFixture() { module.stop(); }

    // The refresh hands the value on, so sounding voices are already remapped when the call
    // returns.
    void set(int32_t index, float value) {
        module.setParameter(index, value);
        module.refresh();
    }
    // The state holds just these two keys, so the other settings go back to their defaults with
    // each call.
    void window(int64_t min, int64_t max) {
        picojson::object o;
        o["min"] = picojson::value(min);
        o["max"] = picojson::value(max);
        module.getMidiSettings().setState(picojson::value(o));
    }
    // The voice manager is used without a check, so this needs the voices built by the
    // constructor. Tests assert that the voice is not null before they read it.
    Dvk::Mod::DvkMidiModulator::Voice* voice(int32_t index = 0) {
        return static_cast<Dvk::Mod::DvkMidiModulator::Voice*>(module.getCurrentVoiceManager()->getActiveVoice(index));
    }
    // The newest voice has the highest index. Call it with at least one active voice, since an
    // empty list would ask for index -1.
    Dvk::Mod::DvkMidiModulator::Voice* last() {
        return voice(module.getCurrentVoiceManager()->getNumActiveVoices() - 1);
    }
};

// Pins the ids and names, and the parameter indexes 7, 8 and 9 that the tests below use as plain
// numbers.
TEST(VelocityModulatorTest, RecordsAndParameters) {
    MidiModulatorFixture<Dvk::Mod::DvkNoteVelocity> on;
    MidiModulatorFixture<Dvk::Mod::DvkNoteOffVelocity> off;
    MidiModulatorFixture<Dvk::Mod::DvkPolyPressure> pressure;
    EXPECT_EQ(on.module.getTypeId(), "nVel");
    EXPECT_EQ(on.module.getDisplayName(), "Velocity");
    EXPECT_EQ(off.module.getTypeId(), "nOffVel");
    EXPECT_EQ(off.module.getDisplayName(), "Release Velocity");
    EXPECT_EQ(pressure.module.getTypeId(), "nPAft");
    EXPECT_EQ(pressure.module.getDisplayName(), "Poly Pressure");
    EXPECT_EQ(on.module.getNumParameters(), 10);
    EXPECT_EQ(on.module.getParameterName(7), "Min");
    EXPECT_EQ(on.module.getParameterName(8), "Max");
    EXPECT_EQ(on.module.getParameterName(9), "Shape");
    EXPECT_FALSE(on.module.isEnvelope());
    EXPECT_EQ(on.module.getWaveformName(0), "Velocity");
}

// The curve bends values between 0 and 1 but must leave both ends in place, or Min and Max would
// no longer be reached.
TEST(VelocityModulatorTest, ShapeCurveFigures) {
    MidiModulatorFixture<Dvk::Mod::DvkNoteVelocity> f;
    // P3 (x) is 1 - (1 - x)^3: 0.5 gives 0.875, and 0.875 gives 1 - 0.125^3 = 0.998046875. Shape
    // -1 is the mirror image.
    EXPECT_NEAR(f.module.shapeCurve(0.5f, 1.0f), 0.998046875f, 1e-6f);  // P3 (P3 (0.5))
    EXPECT_NEAR(f.module.shapeCurve(0.5f, -1.0f), 1.0f - 0.998046875f, 1e-6f);
    EXPECT_FLOAT_EQ(f.module.shapeCurve(0.3f, 0.0f), 0.3f);
    for (float s : {-1.0f, -0.4f, 0.0f, 0.6f, 1.0f}) {
        EXPECT_FLOAT_EQ(f.module.shapeCurve(0.0f, s), 0.0f) << s;
        EXPECT_FLOAT_EQ(f.module.shapeCurve(1.0f, s), 1.0f) << s;
    }
}

// The velocity is scaled to 0..1, cut to the window, bent by the curve and then spread from Min to
// Max.
TEST(VelocityModulatorTest, NoteOnVelocityMapsThroughWindowRangeAndCurve) {
    MidiModulatorFixture<Dvk::Mod::DvkNoteVelocity> f;
    struct Case {
        int64_t windowMin, windowMax;
        float min, max, shape;
        int velocity;
        float expected;
    };
    // Shape 0.5 is the middle of the parameter and means a straight line. The window 100..100 has
    // no width and acts as a step: 100 gives 0, 101 gives 1. In 64..127, velocities at or below 64
    // give 0.
    const Case cases[] = {
        {0, 127, 0.0f, 1.0f, 0.5f, 64, 64.0f / 127.0f}, // ≈ 0.504
        {0, 127, 0.0f, 1.0f, 0.5f, 127, 1.0f},
        {0, 127, 0.2f, 0.6f, 0.5f, 0, 0.2f},
        {0, 127, 1.0f, 0.0f, 0.5f, 127, 0.0f}, // inverted
        {0, 127, 1.0f, 0.0f, 0.5f, 0, 1.0f},
        {64, 127, 0.0f, 1.0f, 0.5f, 40, 0.0f},
        {64, 127, 0.0f, 1.0f, 0.5f, 64, 0.0f},
        {64, 127, 0.0f, 1.0f, 0.5f, 127, 1.0f},
        {64, 127, 0.0f, 1.0f, 0.5f, 96, (96.0f / 127.0f - 64.0f / 127.0f) * 127.0f / 63.0f}, // ≈ 0.508
        {100, 100, 0.0f, 1.0f, 0.5f, 100, 0.0f},
        {100, 100, 0.0f, 1.0f, 0.5f, 101, 1.0f},
        {0, 127, 0.0f, 1.0f, 1.0f, 0, 0.0f},
    };
    for (const Case& c : cases) {
        // Window and range are set before the note, so its voice starts with the case's mapping.
        f.window(c.windowMin, c.windowMax);
        f.set(7, c.min);
        f.set(8, c.max);
        f.set(9, c.shape);
        f.module.noteOn(0, 60, c.velocity);
        ASSERT_NE(f.voice(), nullptr);
        // Reading the newest voice keeps the result independent of whether voices stopped in
        // earlier cases are still listed.
        EXPECT_NEAR(f.last()->getOutput(0), c.expected, 1e-5f)
            << c.windowMin << ".." << c.windowMax << " v " << c.velocity;
        f.module.stopAllVoices(false);
    }
    // Checks the rounded figure in the table's note: (96 - 64) / 63 = 0.508.
    EXPECT_NEAR(0.508f, (96.0f / 127.0f - 64.0f / 127.0f) * 127.0f / 63.0f, 1e-3f);
}

// The two notes have different velocities, so a remap that gave both voices the same value would
// be caught.
TEST(VelocityModulatorTest, ModuleParameterChangeRemapsEveryVoiceAndLegatoTakesTheNewVelocity) {
    MidiModulatorFixture<Dvk::Mod::DvkNoteVelocity> f;
    f.module.noteOn(0, 60, 127);
    f.module.noteOn(0, 62, 0 + 64);
    ASSERT_NE(f.voice(1), nullptr);
    EXPECT_FLOAT_EQ(f.voice(0)->getOutput(0), 1.0f);
    // A voice's own modulated "Max" does not enter the mapping: the module's values do.
    f.voice(0)->setModulationValue(8, 0.25f);
    EXPECT_FLOAT_EQ(f.voice(0)->getOutput(0), 1.0f);
    const int32_t version = f.module.waveformVersion;
    f.set(8, 0.5f);
    EXPECT_FLOAT_EQ(f.voice(0)->getOutput(0), 0.5f);
    // Velocity 64 keeps its own input: 64 / 127 * 0.5 is about 0.252.
    EXPECT_NEAR(f.voice(1)->getOutput(0), 0.5f * 64.0f / 127.0f, 1e-6f);
    // The version must move with the mapping, because a display uses it to tell that its samples
    // are stale.
    EXPECT_GT(f.module.waveformVersion, version);
    // A legato change keeps the voice but replaces its velocity, here with 0.
    f.voice(0)->setNote(61, 0);
    EXPECT_FLOAT_EQ(f.voice(0)->getOutput(0), 0.0f);
}

// Min is raised to 0.25 so that the mapped zero differs from a plain 0, and the note-on velocity
// of 127 shows that it is not used.
TEST(VelocityModulatorTest, ReleaseVelocityHoldsMapValueZeroUntilNoteOff) {
    MidiModulatorFixture<Dvk::Mod::DvkNoteOffVelocity> f;
    f.set(7, 0.25f);
    f.module.noteOn(0, 60, 127);
    ASSERT_NE(f.voice(), nullptr);
    auto* voice = f.voice();
    EXPECT_FLOAT_EQ(voice->getOutput(0), 0.25f); // mapValue (0)
    voice->noteOff(0, 60, 127);
    EXPECT_FLOAT_EQ(voice->getOutput(0), 1.0f);
    // The input value is the one before the mapping, so Min does not enter it.
    EXPECT_FLOAT_EQ(voice->getInputValue(), 1.0f);
}

// Poly pressure must match both key and channel. Channel pressure is ignored until "mMono" is on,
// then it reaches both held voices.
TEST(VelocityModulatorTest, PolyPressurePerKeyAndChannelPressureOnlyWithMono) {
    MidiModulatorFixture<Dvk::Mod::DvkPolyPressure> f;
    f.module.noteOn(0, 60, 100);
    f.module.noteOn(0, 64, 100);
    ASSERT_NE(f.voice(1), nullptr);
    EXPECT_FLOAT_EQ(f.voice(0)->getOutput(0), 0.0f); // no pressure yet
    f.module.polyPressure(0, 64, 127);
    // Pressure on key 64 must leave the voice on key 60 alone.
    EXPECT_FLOAT_EQ(f.voice(0)->getOutput(0), 0.0f);
    EXPECT_FLOAT_EQ(f.voice(1)->getOutput(0), 1.0f);
    // The key matches voice 0 but the channel does not.
    f.module.polyPressure(1, 60, 127); // another channel
    EXPECT_FLOAT_EQ(f.voice(0)->getOutput(0), 0.0f);

    f.module.channelPressure(0, 64);
    EXPECT_FLOAT_EQ(f.voice(0)->getOutput(0), 0.0f);
    picojson::object o;
    o["mMono"] = picojson::value(true);
    f.module.getMidiSettings().setState(picojson::value(o));
    EXPECT_TRUE(f.module.getPolyPressureSettings().mono);
    f.module.channelPressure(0, 127);
    EXPECT_FLOAT_EQ(f.voice(0)->getOutput(0), 1.0f);
    EXPECT_FLOAT_EQ(f.voice(1)->getOutput(0), 1.0f);
}

// The wheel reaches the sounding voices of its channel at once, a later note starts where the
// wheel stands, and "reset all controllers" takes it back to 0; the mapping is the base's.
TEST(VelocityModulatorTest, ModWheelFollowsItsChannelIntoHeldAndNewNotes) {
    MidiModulatorFixture<Dvk::Mod::DvkModWheel> f;
    EXPECT_EQ(f.module.getTypeId(), "nMWheel");
    EXPECT_EQ(f.module.getDisplayName(), "Mod Wheel");
    // Builds a raw three-byte MIDI message; status 0xB0 is a control change on channel 0 and 0xB1
    // the same on channel 1.
    const auto cc = [&f](uint8_t status, uint8_t controller, uint8_t value) {
        const uint8_t bytes[3] = {status, controller, value};
        f.module.processMidiEvent(bytes);
    };
    f.module.noteOn(0, 60, 100);
    ASSERT_NE(f.voice(0), nullptr);
    EXPECT_FLOAT_EQ(f.voice(0)->getOutput(0), 0.0f);
    cc(0xB0, 1, 127);
    EXPECT_FLOAT_EQ(f.voice(0)->getOutput(0), 1.0f);
    cc(0xB1, 1, 0); // another channel's wheel
    EXPECT_FLOAT_EQ(f.voice(0)->getOutput(0), 1.0f);
    cc(0xB0, 7, 0); // another controller
    EXPECT_FLOAT_EQ(f.voice(0)->getOutput(0), 1.0f);

    f.set(Dvk::Mod::DvkMidiModulator::kMax, 0.5f);
    // The wheel is at the top again, so with Max 0.5 a new note on channel 0 must start at 1 *
    // 0.5.
    cc(0xB0, 1, 127);
    f.module.noteOn(0, 64, 100); // starts with the wheel up
    EXPECT_FLOAT_EQ(f.last()->getOutput(0), 0.5f);
    f.module.noteOn(1, 67, 100); // its channel's wheel is down
    // The wheel value is kept per channel, so this note starts at 0 while channel 0 still stands
    // at 127.
    EXPECT_FLOAT_EQ(f.last()->getOutput(0), 0.0f);

    // Controller 121 is "reset all controllers".
    cc(0xB0, 121, 0);
    EXPECT_FLOAT_EQ(f.voice(0)->getOutput(0), 0.0f);
    EXPECT_FLOAT_EQ(f.module.wheelValue(0), 0.0f);
    // Channels run from 0 to 15; 16 lies outside and reads as 0.
    EXPECT_FLOAT_EQ(f.module.wheelValue(16), 0.0f);
}

// The voices are steady sources: the targets they drive fold their links and read them again
// only when the modulation epoch advances, so every change of a voice's output or depth must
// advance it (a missed one would leave held notes at the old value).
TEST(VelocityModulatorTest, VoicesAreSteadyAndEveryChangeOfOutputOrDepthAdvancesTheEpoch) {
    MidiModulatorFixture<Dvk::Mod::DvkModWheel> f;
    f.module.noteOn(0, 60, 100);
    ASSERT_NE(f.voice(0), nullptr);
    EXPECT_TRUE(f.voice(0)->isSteady());
    const auto cc = [&f](uint8_t value) {
        const uint8_t bytes[3] = {0xB0, 1, value};
        f.module.processMidiEvent(bytes);
    };
    // The order matters: the wheel goes up before Max changes, because at wheel 0 the output would
    // be 0 for either Max and nothing would change. The last three entries change the depth, not
    // the mapped value.
    const std::vector<std::pair<const char*, std::function<void()>>> changes{
        {"note on", [&f] { f.module.noteOn(0, 62, 90); }},
        {"wheel", [&cc] { cc(100); }},
        {"Max", [&f] { f.set(Dvk::Mod::DvkMidiModulator::kMax, 0.5f); }},
        {"Mod amount", [&f] { f.set(Dvk::DvkModulator::kModAmount, 0.25f); }},
        {"bypass", [&f] { f.module.setBypassed(true); }},
        {"depth mode", [&f] { f.module.setDepthMode(1); }},
    };
    for (const auto& [name, change] : changes) {
        // The epoch is a shared running count, so it is read afresh before each change and must
        // only have grown, by however much.
        const uint64_t before = Halvern::ModulationEpoch::current();
        change();
        EXPECT_GT(Halvern::ModulationEpoch::current(), before) << name;
    }
}

// Covers the base window settings and the "mMono" extension in one state, first saved and then
// reset by an empty object.
TEST(VelocityModulatorTest, SettingsRoundTripWithIntegersAndTheExtension) {
    MidiModulatorFixture<Dvk::Mod::DvkPolyPressure> f;
    picojson::object o;
    o["min"] = picojson::value(int64_t{10});
    o["max"] = picojson::value(100.0); // a number is taken as its integer
    o["mMono"] = picojson::value(true);
    f.module.getMidiSettings().setState(picojson::value(o));
    picojson::value out;
    f.module.getMidiSettings().getState(out);
    // "max" went in as the double 100.0 and must come out as an integer.
    ASSERT_TRUE(out.get("min").is<int64_t>());
    ASSERT_TRUE(out.get("max").is<int64_t>());
    EXPECT_EQ(out.get("min").get<int64_t>(), 10);
    EXPECT_EQ(out.get("max").get<int64_t>(), 100);
    EXPECT_TRUE(out.get("mMono").get<bool>());
    // A missing key is its default; the extension resets too.
    f.module.getMidiSettings().setState(picojson::value(picojson::object()));
    EXPECT_EQ(f.module.getMidiSettings().minValue, 0);
    EXPECT_EQ(f.module.getMidiSettings().maxValue, 127);
    EXPECT_FALSE(f.module.getPolyPressureSettings().mono);
    // The scale stretches the window to the full range. It was set for 10..100 and must return to
    // 1 along with the limits, or the mapping would stay stretched.
    EXPECT_FLOAT_EQ(f.module.getMidiSettings().windowScale, 1.0f);
}

// The provider keeps its own samples and computes them again when it is given a new version, so a
// parameter change alone does not alter what it shows.
TEST(VelocityModulatorTest, MappingDisplayFollowsTheModuleByVersion) {
    MidiModulatorFixture<Dvk::Mod::DvkNoteVelocity> f;
    f.set(8, 0.5f);
    auto provider = f.module.getWaveformProvider(0, 11, 1);
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(provider->getLength(), 11u);
    EXPECT_EQ(provider->getPolarity(), 0);
    // Sample i stands for the input i / length, not i / (length - 1): 5 / 11 * 0.5 is about 0.227.
    EXPECT_NEAR(provider->getSample(5), 0.5f * 5.0f / 11.0f, 1e-6f);
    f.set(8, 1.0f);
    EXPECT_NEAR(provider->getSample(5), 0.5f * 5.0f / 11.0f, 1e-6f); // not before the version moves
    // Handing over the version it already has returns false and changes nothing.
    EXPECT_FALSE(provider->setVersion(provider->getVersion()));
    // The module's version moved when Max was set, so this call returns true and the samples
    // follow the new Max.
    EXPECT_TRUE(provider->setVersion(f.module.waveformVersion));
    EXPECT_NEAR(provider->getSample(5), 5.0f / 11.0f, 1e-6f);
}

} // namespace

} // namespace ZORV_TEST_FILE
