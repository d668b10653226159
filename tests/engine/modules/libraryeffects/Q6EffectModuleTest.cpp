/*
 * Checks how the engine's wrapper DvkQ6Effect drives a library effect, using small effects that
 * record what reaches them. The rig holds an instrument and one module. Calls made on the module
 * or its voice pass through the wrapper and end up in the effect's Calls, which the tests read
 * back. The engine's own parameters take indices 0 to 4, so library value n is module parameter n
 * + 5. A voice has to be started before rendering, and both prepares and parameter sets happen on
 * the way there, so tests that count them take a baseline first.
 */
#include "engine/modules/libraryeffects/Q6EffectModule.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "framework/core/EventHub.h"
#include "framework/core/HostSongPosition.h"
#include "tests/engine/modules/effects/EffectVoiceRig.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

namespace {

// Normalised values 0 to 1 map linearly onto -40 to 0 dB: 0.5 reads as -20.0 dB, and -10 dB parses
// back to (-10 + 40) / 40 = 0.75.
const xrParameterTypeFloat kLevel("%.1f", "dB", 0, 0, true, -40.0f, 0.0f);
const xrParameterTypeOnOff kSwitch("%d", nullptr, 0, 1, true, 1);
// Three options spread over 0 to 1 lie at 0, 0.5 and 1, which is why the tests expect two steps
// and find RMS at 0.5.
const xrParameterTypeString kMode("Peak|RMS|Opto", -1);

// 9 listed rows, 12 values; row 11 answers no row.
const xrParameterEntry kRows[12] = {
    {"Mode", "Mode", &kMode, nullptr, 0, 0, 0.0f, 2},       {"Thresh", "Threshold", &kLevel, nullptr, 1, 0, 0.5f, 0},
    {"Link", "Link", &kSwitch, nullptr, 2, 0, 1.0f, 0},     {"R3", "R3", &kLevel, nullptr, 3, 0, 0.5f, 0},
    {"R4", "R4", &kLevel, nullptr, 4, 0, 0.5f, 0},          {"R5", "R5", &kLevel, nullptr, 5, 0, 0.5f, 0},
    {"R6", "R6", &kLevel, nullptr, 6, 0, 0.5f, 0},          {"R7", "R7", &kLevel, nullptr, 7, 0, 0.5f, 0},
    {"R8", "R8", &kLevel, nullptr, 8, 0, 0.5f, 0},          {"Punch", "Punch", &kLevel, nullptr, 9, 0, 0.25f, 0},
    {"Adapt", "Adapt", &kLevel, nullptr, 10, 0, 0.5f, 0},   {"AdaptRate", "Adapt Rate", &kLevel, nullptr, 11, 0, 0.5f, 0},
};

// What the effect has been told so far. The prepared fields hold copies of the last stream seen by
// prepare, so later changes to the stream do not alter them. lastValue starts at -1, outside the
// clamped range 0 to 1, so a value that was never set cannot be mistaken for one that was.
struct Calls {
    int prepares = 0;
    float preparedRate = 0.0f;
    int32_t preparedBlock = 0, preparedInputs = 0, preparedOutputs = 0;
    double preparedTempo = 0.0;
    int updates = 0;
    int lastUpdateFlags = 0;
    int idles = 0;
    int sets = 0;
    float lastValue = -1.0f;
    struct Process {
        int frames, offset;
        double position;
    };
    // One entry per slice handed to process, in call order. Tests clear it before the renders they
    // examine; clearing keeps the reserved capacity.
    std::vector<Process> processes;
};

// A library effect that records its calls (the process list is reserved, so recording
// allocates nothing).
template <int Member>
class RecordingEffect : public Q6Effect {
public:
    Calls calls;
    RecordingEffect(xrDSP_Parent* parent, xrStreamInfo* stream) : Q6Effect(parent, stream) {
        // Passes 9 listed rows but 12 values. The wrapper exposes the values, not the listed rows,
        // which gives 5 + 12 = 17 module parameters.
        setParameterTable(kRows, 9, 12);
        calls.processes.reserve(4096);
    }
    // Runs the base first, then counts the call even when info is null; in that case the copied
    // stream fields keep their earlier values.
    bool prepare(xrStreamInfo* info) override {
        Q6Effect::prepare(info);
        ++calls.prepares;
        if (info != nullptr) {
            calls.preparedRate = info->sampleRate;
            calls.preparedBlock = info->blockSize;
            calls.preparedInputs = info->numInputs;
            calls.preparedOutputs = info->numOutputs;
            calls.preparedTempo = info->tempo;
        }
        return true;
    }
    void update(int flags, double) override {
        ++calls.updates;
        calls.lastUpdateFlags = flags;
    }
    void idle() override { ++calls.idles; }
    // Records the value exactly as the wrapper sent it, so the clamping test sees the wrapper's
    // clamping and not something done by the base class.
    void setParameter(int64_t index, float value) noexcept override {
        Q6Effect::setParameter(index, value);
        ++calls.sets;
        calls.lastValue = value;
    }
    // Makes value 11 a value without a description, so the wrapper's fallbacks for name, default
    // and range can be tested at module parameter 16.
    const xrParameterEntry* getParameterInfo(int64_t index) const noexcept override {
        return index == 11 ? nullptr : Q6Effect::getParameterInfo(index);
    }
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override {
        // Entries beyond the reserved capacity are dropped instead of growing the vector, because
        // process is noexcept and also runs inside allocation counters.
        if (calls.processes.size() < calls.processes.capacity())
            calls.processes.push_back({frames, offset, getStream()->songPosition});
        // The buffers are indexed from their start, so a slice with offset 10 writes frames 10
        // onwards and leaves the earlier ones alone.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i)
                outputs[c][offset + i] = inputs[c][offset + i] * 0.5f;
    }
};

using Plain = RecordingEffect<0>;
using Idling = RecordingEffect<1>;

} // namespace
} // namespace ZORV_TEST_FILE

// The module records of the test effects (a specialisation belongs to the template's namespace).
template <>
struct Dvk::Q6ModuleId<ZORV_TEST_FILE::Plain> {
    // The type id ties the test effect to an existing module record, from which the module takes
    // its display name and flags. The Member argument of the template exists so that two otherwise
    // equal effects are distinct types and can have different ids.
    static constexpr const char* kTypeId = "@Q6Compressor";
};
template <>
struct Dvk::Q6ModuleId<ZORV_TEST_FILE::Idling> {
    static constexpr const char* kTypeId = "@Q6AnimatedReverb";
};

namespace ZORV_TEST_FILE {
namespace {

using PlainModule = Dvk::DvkQ6Effect<Plain>;
using Rig = zorv::test::EffectVoiceRig<PlainModule>;

// The reference points into the effect held by the module, so it must be fetched again after the
// module is rebuilt.
Calls& callsOf(PlainModule& module) { return module.getLibraryEffect().calls; }

} // namespace

// Walks the mapping from module index to library row: 5 is row 0 (Mode), 14 is row 9 (Punch,
// default 0.25) and 16 is the value without a row. That last one still counts as a parameter, but
// gets a placeholder name, default 0 and the range 0 to 100.
TEST(Q6EffectModuleTest, ParametersFollowTheLibraryTable) {
    Rig rig;
    PlainModule& module = *rig.module;
    ASSERT_EQ(17, module.getNumParameters());
    EXPECT_EQ("Dry/Wet", module.getParameterName(3));
    EXPECT_EQ("Mode", module.getParameterName(5));
    EXPECT_EQ("Adapt", module.getParameterName(15));
    EXPECT_EQ("???", module.getParameterName(16)); // no row
    EXPECT_EQ("???", module.getParameterName(17)); // beyond the values
    EXPECT_EQ(0.0f, module.getParameterDefault(16));
    EXPECT_FLOAT_EQ(0.25f, module.getParameterDefault(14));
    EXPECT_EQ(1, module.getParameterType(5));  // three options: stepped
    EXPECT_EQ(2, module.getParameterType(7));  // on/off: switch
    EXPECT_EQ(0, module.getParameterType(6));  // continuous
    EXPECT_EQ(2, module.getParameterNumSteps(5));
    EXPECT_EQ(std::make_pair(0.0f, 100.0f), module.getParameterRange(3));
    EXPECT_EQ(std::make_pair(0.0f, 100.0f), module.getParameterRange(16));
    EXPECT_EQ(std::make_pair(-40.0f, 0.0f), module.getParameterRange(6));
    EXPECT_FALSE(module.isParameterBipolar(6));
    // The texts of types without a unit end in a space, here and in the on/off case below.
    EXPECT_EQ("RMS ", module.getParameterDisplay(5, 0.5f));
    EXPECT_EQ("-20.0 dB", module.getParameterDisplay(6, 0.5f));
    EXPECT_EQ("On ", module.getParameterDisplay(7, 1.0f));
    // Option text is matched without regard to case and by its beginning: "rm" finds RMS, the
    // middle of three options, at 0.5.
    EXPECT_FLOAT_EQ(0.5f, module.parseParameterText(5, "rm"));
    EXPECT_FLOAT_EQ(0.75f, module.parseParameterText(6, "-10"));
    // "%f" of −20 reads back through the type.
    EXPECT_FLOAT_EQ(0.5f, module.normalizeDisplayValue(6, -20.0f));
}

// The effect is prepared once when the module is created, again when a voice starts and again when
// the sample rate changes, which makes the counts 1, 2 and 3.
TEST(Q6EffectModuleTest, PreparedAtCreationAndAtVoiceStart) {
    Rig rig;
    PlainModule& module = *rig.module;
    Calls& calls = callsOf(module);
    EXPECT_EQ(1, calls.prepares);
    EXPECT_FLOAT_EQ(48000.0f, calls.preparedRate);
    EXPECT_EQ(rig.instrument.project.getControlBlockSize(), calls.preparedBlock);
    EXPECT_EQ(2, calls.preparedInputs);
    EXPECT_EQ(2, calls.preparedOutputs);
    EXPECT_EQ(120.0, calls.preparedTempo);
    auto* voice = rig.startVoice();
    ASSERT_NE(nullptr, voice);
    Rig::render(*voice, std::vector<float>(32, 1.0f), std::vector<float>(32, 1.0f));
    EXPECT_EQ(2, calls.prepares);
    // Every library value reached T at voice start; "Dry/Wet" did not.
    const int sets = calls.sets;
    // Parameter 3 belongs to the engine, so the change must not show up in the effect's count of
    // sets.
    voice->handleParameterChange(3, 0.2f);
    EXPECT_EQ(sets, calls.sets);
    module.setSampleRate(96000.0f);
    EXPECT_EQ(3, calls.prepares);
    EXPECT_FLOAT_EQ(96000.0f, calls.preparedRate);
}

// Values are limited to 0 to 1 before they reach the effect. NaN becomes 0; a plain minimum and
// maximum may let it through, depending on the order of their arguments.
TEST(Q6EffectModuleTest, ValuesReachingTheEffectAreClamped) {
    Rig rig;
    auto* voice = rig.startVoice();
    Calls& calls = callsOf(*rig.module);
    struct Case {
        float in, out;
    };
    for (const Case c : {Case{1.5f, 1.0f}, Case{-0.5f, 0.0f}, Case{std::numeric_limits<float>::quiet_NaN(), 0.0f},
                         Case{0.3f, 0.3f}}) {
        voice->handleParameterChange(6, c.in);
        EXPECT_EQ(c.out, calls.lastValue) << c.in;
    }
    const int sets = calls.sets;
    voice->handleParameterChange(17, 0.5f); // beyond the values: nowhere
    EXPECT_EQ(sets, calls.sets);
}

// The wrapper compares the instance's tempo with the one it last passed on and calls update when
// they differ. The first refresh therefore sends nothing, as prepare already delivered 120.
TEST(Q6EffectModuleTest, OneUpdatePerTempoChange) {
    Rig rig;
    PlainModule& module = *rig.module;
    Calls& calls = callsOf(module);
    module.refresh();
    EXPECT_EQ(0, calls.updates);
    rig.instrument.instance->tempo = 90.0f;
    rig.instrument.instance->changed = true;
    {
        // The counter covers the refresh that does send an update, so passing on a new tempo has
        // to work without allocating.
        zorv::test::ScopedAllocationCounter allocations;
        module.refresh();
        EXPECT_EQ(0u, allocations.count());
    }
    EXPECT_EQ(1, calls.updates);
    EXPECT_EQ(0x20, calls.lastUpdateFlags);
    EXPECT_EQ(90.0, module.getStream().tempo);
    // The instance's mark may stay set at later ticks: the same tempo is not sent again (the
    // delay would restart its crossfade at every tick), a new one is.
    module.refresh();
    module.refresh();
    EXPECT_EQ(1, calls.updates);
    rig.instrument.instance->tempo = 100.0f;
    module.refresh();
    EXPECT_EQ(2, calls.updates);
    EXPECT_EQ(100.0, module.getStream().tempo);
    // A change whose marked block this module did not tick in (its layer was idle) reaches it at
    // its next tick all the same.
    rig.instrument.instance->changed = false;
    rig.instrument.instance->tempo = 60.0f;
    module.refresh();
    EXPECT_EQ(3, calls.updates);
    EXPECT_EQ(60.0, module.getStream().tempo);
}

// With both settings off, starting and stopping the transport leaves the effect as it is. With
// clearOnTransportStart on, a start followed by a render prepares the effect once more, while a
// stop still does nothing.
TEST(Q6EffectModuleTest, TransportClearFollowsTheSettings) {
    Rig rig;
    PlainModule& module = *rig.module;
    auto* voice = rig.startVoice();
    Calls& calls = callsOf(module);
    Rig::render(*voice, std::vector<float>(8, 0.0f), std::vector<float>(8, 0.0f));
    const int prepared = calls.prepares;
    module.onTransportStart();
    module.onTransportStop();
    Rig::render(*voice, std::vector<float>(8, 0.0f), std::vector<float>(8, 0.0f));
    EXPECT_EQ(prepared, calls.prepares);
    module.getQ6Settings().clearOnTransportStart = true;
    // The buffers are made before the counter starts and are rendered directly, because the
    // vectors passed to Rig::render would themselves be counted as allocations.
    std::vector<float> left(64, 0.0f), right(64, 0.0f);
    float* io[2] = {left.data(), right.data()};
    {
        zorv::test::ScopedAllocationCounter allocations;
        module.onTransportStop();
        voice->render(io, io, 0, 64);
        EXPECT_EQ(prepared, calls.prepares);
        module.onTransportStart();
        voice->render(io, io, 0, 64);
        EXPECT_EQ(0u, allocations.count());
    }
    EXPECT_EQ(prepared + 1, calls.prepares);
}

// Reading a state sets both flags, not just the ones present: a missing key turns a flag off, so
// settings from an earlier patch cannot linger. The getState and setState pair must keep true and
// false apart.
TEST(Q6EffectModuleTest, SettingsRoundTrip) {
    Dvk::DvkQ6Settings settings;
    picojson::value empty(picojson::object{});
    settings.clearOnTransportStop = true;
    settings.setState(empty);
    EXPECT_FALSE(settings.clearOnTransportStop);
    EXPECT_FALSE(settings.clearOnTransportStart);
    settings.clearOnTransportStart = true;
    picojson::value written;
    settings.getState(written);
    Dvk::DvkQ6Settings read;
    read.setState(written);
    EXPECT_TRUE(read.clearOnTransportStart);
    EXPECT_FALSE(read.clearOnTransportStop);
    picojson::value odd;
    // clearOnTransportStart is still true from the read above, so this shows that a value of the
    // wrong type resets the flag just as a missing key does.
    picojson::parse(odd, std::string(R"({"clearOnTransportStart": 1, "clearOnTransportStop": "yes"})"));
    read.setState(odd);
    EXPECT_FALSE(read.clearOnTransportStart); // non-booleans are ignored
    EXPECT_FALSE(read.clearOnTransportStop);
}

// A render longer than the prepared block is split, and the song position must run on without a
// gap. The renders of 10 and 2 * block + 5 frames arrive as slices of 10, block, block and 5.
TEST(Q6EffectModuleTest, SongPositionAdvancesAcrossSlices) {
    Rig rig;
    PlainModule& module = *rig.module;
    auto* voice = rig.startVoice();
    Calls& calls = callsOf(module);
    const int32_t block = module.getStream().blockSize;
    const double perFrame = module.getStream().beatsPerSample;
    ASSERT_GT(perFrame, 0.0);
    std::vector<float> left(3 * block, 0.1f), right(3 * block, 0.1f);
    float* io[2] = {left.data(), right.data()};
    calls.processes.clear();
    voice->render(io, io, 0, 10);
    voice->render(io, io, 10, 2 * block + 5); // longer than a block: split
    ASSERT_EQ(4u, calls.processes.size());
    EXPECT_EQ(10, calls.processes[0].frames);
    EXPECT_EQ(block, calls.processes[1].frames);
    EXPECT_EQ(10, calls.processes[1].offset);
    EXPECT_EQ(block, calls.processes[2].frames);
    EXPECT_EQ(10 + block, calls.processes[2].offset);
    EXPECT_EQ(5, calls.processes[3].frames);
    // Each call sees the position of its buffer index 0: offset frames before its first frame.
    int64_t rendered = 0;
    // The first slice has offset 0, so its position is also that of its first frame and can serve
    // as the origin for the rest. The second slice has offset 10 after 10 rendered frames, so it
    // reports the same position again.
    const double start = calls.processes[0].position;
    for (const auto& p : calls.processes) {
        EXPECT_NEAR(start + static_cast<double>(rendered) * perFrame,
                    p.position + static_cast<double>(p.offset) * perFrame, 1e-9);
        rendered += p.frames;
    }
}

// An instance whose host reports a song position, set by hand per "host block".
struct PositionInstance : zorv::test::FakeInstance, Halvern::IHostSongPositionSource {
    // Braced as beat, host block number, and whether the host gives a position. A new number marks
    // a new host block.
    Halvern::HostSongPosition hostPosition;
    Halvern::HostSongPosition getHostSongPosition() const noexcept override { return hostPosition; }
};

// The host's position is taken up once per host block and applies to buffer index 0. Between such
// blocks, or when the host gives none, the module counts on by itself.
TEST(Q6EffectModuleTest, HostBlocksStartAtTheHostPosition) {
    Rig rig;
    // The module is rebuilt on an instance that reports a host position.
    rig.module->stop();
    // The old module goes before the instance and the events it was built on are replaced, so it
    // cannot be left pointing at them.
    rig.module.reset();
    // The instrument's instance pointer takes ownership; this raw pointer is kept so the test can
    // change the position between renders.
    auto* positions = new PositionInstance;
    rig.instrument.instance.reset(positions);
    rig.instrument.events = std::make_unique<Halvern::LocalEvents>(positions);
    rig.module = std::make_unique<PlainModule>(&rig.instrument, "Fx");
    rig.module->start();
    PlainModule& module = *rig.module;
    auto* voice = rig.startVoice();
    Calls& calls = callsOf(module);
    auto& host = positions->hostPosition;
    const int32_t block = module.getStream().blockSize;
    const double perFrame = module.getStream().beatsPerSample;
    std::vector<float> left(4 * block, 0.1f), right(4 * block, 0.1f);
    float* io[2] = {left.data(), right.data()};
    const auto positionOfFirstFrame = [&](const Calls::Process& p) {
        return p.position + static_cast<double>(p.offset) * perFrame;
    };

    // Host block 1 plays from beat 8: its buffer index 0 is beat 8, even when the module's first
    // render of the block starts at offset 6 and is split into slices.
    host = {8.0, 1, true};
    calls.processes.clear();
    voice->render(io, io, 6, 2 * block);
    voice->render(io, io, 6 + 2 * block, 3);
    // 2 * block frames make two slices and the 3 remaining frames a third. All report beat 8,
    // since offsets grow by exactly the frames already rendered.
    ASSERT_EQ(3u, calls.processes.size());
    for (const auto& p : calls.processes)
        EXPECT_NEAR(8.0, p.position, 1e-9);
    EXPECT_NEAR(8.0 + 6.0 * perFrame, positionOfFirstFrame(calls.processes[0]), 1e-9);

    // Host block 2 jumps (a loop) to beat 2.5; within the block the position only advances.
    host = {2.5, 2, true};
    calls.processes.clear();
    voice->render(io, io, 0, 5);
    voice->render(io, io, 5, 7);
    ASSERT_EQ(2u, calls.processes.size());
    EXPECT_NEAR(2.5, calls.processes[0].position, 1e-9);
    EXPECT_NEAR(2.5, calls.processes[1].position, 1e-9);

    // Host block 3 without a position (stopped): the position runs on from where it was.
    host = {100.0, 3, false};
    calls.processes.clear();
    voice->render(io, io, 0, 4);
    ASSERT_EQ(1u, calls.processes.size());
    // Block 2 rendered 5 + 7 = 12 frames from beat 2.5, so the position continues there and the
    // 100.0 marked as absent is ignored.
    EXPECT_NEAR(2.5 + 12.0 * perFrame, calls.processes[0].position, 1e-9);
}

// Level 0 is refused by the query and also when written raw: the level reads 1 afterwards.
TEST(Q6EffectModuleTest, ProcessingLevelZeroIsRefused) {
    Rig rig;
    PlainModule& module = *rig.module;
    EXPECT_FALSE(module.canSetProcessingLevel(0));
    EXPECT_TRUE(module.canSetProcessingLevel(1));
    EXPECT_TRUE(module.canSetProcessingLevel(2));
    module.setProcessingLevelRaw(0);
    EXPECT_EQ(1, module.getProcessingLevel());
}

// Both rigs get the same reload request, but idle reaches just the effect whose type id belongs to
// a record that asks for it. The ids given to Idling and Plain decide the outcome, as their code
// is the same.
TEST(Q6EffectModuleTest, IdleRunsOnlyForRecordsThatReloadData) {
    zorv::test::EffectVoiceRig<Dvk::DvkQ6Effect<Idling>> idling;
    Rig plain;
    idling.instrument.moduleEvents.reloadDataRequested();
    plain.instrument.moduleEvents.reloadDataRequested();
    EXPECT_EQ(1, idling.module->getLibraryEffect().calls.idles);
    EXPECT_EQ(0, callsOf(*plain.module).idles);
    EXPECT_EQ("@Q6AnimatedReverb", idling.module->getTypeId());
    EXPECT_EQ("Compressor", plain.module->getDisplayName());
}

// The Q6 settings travel inside the module's state, and the panelVersion key is left out
// altogether instead of being written as 0.
TEST(Q6EffectModuleTest, StateHoldsSettingsAndNoPanelVersion) {
    Rig rig;
    rig.module->getQ6Settings().clearOnTransportStop = true;
    picojson::value state;
    rig.module->getState(state);
    ASSERT_TRUE(state.is<picojson::object>());
    EXPECT_EQ(0u, state.get<picojson::object>().count("panelVersion"));
    Rig other;
    other.module->setState(state);
    EXPECT_TRUE(other.module->getQ6Settings().clearOnTransportStop);
    EXPECT_FALSE(other.module->getQ6Settings().clearOnTransportStart);
}

namespace {

// A library effect with a constructor of three arguments beside the one of two.
class FlaggedEffect : public Q6Effect {
public:
    // Stays 2 unless the constructor with the flag runs, so it shows which of the two was used.
    int arguments = 2;
    bool flag = false;
    FlaggedEffect(xrDSP_Parent* parent, xrStreamInfo* stream) : Q6Effect(parent, stream) {
        setParameterTable(kRows, 9, 12);
    }
    FlaggedEffect(xrDSP_Parent* parent, xrStreamInfo* stream, bool flag_)
        : Q6Effect(parent, stream), arguments(3), flag(flag_) {
        setParameterTable(kRows, 9, 12);
    }
};

} // namespace
} // namespace ZORV_TEST_FILE

template <>
struct Dvk::Q6ModuleId<ZORV_TEST_FILE::FlaggedEffect> {
    static constexpr const char* kTypeId = "@Q6Gate";
};
// Both constructors would accept the wrapper's arguments, so this trait makes the choice. It has
// to be specialised before the wrapper is first instantiated for the class.
template <>
struct Dvk::Q6TakesConstructorFlag<ZORV_TEST_FILE::FlaggedEffect> : std::true_type {};

namespace ZORV_TEST_FILE {

// With the trait set, the wrapper passes true as third argument; the parameter count stays 5 + 12.
// Classes without the specialisation keep the constructor of two arguments.
TEST(Q6EffectModuleTest, ClassesThatTakeAFlagAreConstructedWithTrue) {
    zorv::test::EffectVoiceRig<Dvk::DvkQ6Effect<FlaggedEffect>> flagged;
    EXPECT_EQ(3, flagged.module->getLibraryEffect().arguments);
    EXPECT_TRUE(flagged.module->getLibraryEffect().flag);
    EXPECT_EQ(17, flagged.module->getNumParameters());
    EXPECT_FALSE(Dvk::Q6TakesConstructorFlag<Plain>::value);
}

} // namespace ZORV_TEST_FILE
