// The module root object on the audio thread: splitting a block at MIDI events and control
// ticks, and marking and dispatching parameter changes.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "framework/core/InternalPlugin.h"
#include "framework/core/MidiEventRecords.h"
#include "framework/core/MidiEventsSource.h"

namespace {

// Stands in for a real plugin object: its callbacks only add to counters, so the timings are
// mostly the base class's own work. One benchmark builds a list of note-ons, starts the object and
// sends the same list through process on every iteration. The other skips audio and alternates a
// run of setParameter calls with one dispatchParameterChanges. Both pass a counter to
// DoNotOptimize at the end, so the result of the callbacks counts as used.
class SilentObject : public Halvern::InternalPlugin {
public:
    // The count of 128 also appears in getNumParameters and in the loop of BM_SetAndDispatch128,
    // so change all three together.
    SilentObject() : InternalPlugin(nullptr, nullptr, "bench") { setNumParameters(128); }
    std::string getTypeId() const override { return "@Bench"; }
    int32_t getNumInputs() const override { return 0; }
    int32_t getNumOutputs() const override { return 2; }
    std::string getDisplayName() const override { return "Bench"; }
    int32_t getNumParameters() const override { return 128; }
    std::string getParameterName(int32_t) const override { return "P"; }
    int32_t getControlBlockSize() const override { return 32; }
    void onParameterChanged(int32_t index, float value) noexcept override { sum += index * value; }
    // Neither render override touches its buffers, and BM_ProcessBlock passes null for both.
    bool processVoices(float**, float**, int32_t, int32_t count) noexcept override {
        frames += count;
        return true;
    }
    bool processVoicesAccumulating(float**, float**, int32_t, int32_t count) noexcept override {
        frames += count;
        return true;
    }
    void refresh() noexcept override { ++ticks; }
    void noteOn(int32_t, int32_t note, int32_t) noexcept override { notes += note; }

    // Needs 64 bits: at 512 frames a block, a 32-bit count would overflow after about 4.2 million
    // iterations.
    int64_t frames = 0;
    int64_t ticks = 0;
    int64_t notes = 0;
    float sum = 0.0f;
};

// One block of 512 frames with a control block of 32 and `range(0)` note-ons spread over it.
void BM_ProcessBlock(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::vector<VstMidiEvent> records;
    // The offset i * 512 / count stays below 512. With 16 notes they fall 32 frames apart, on
    // multiples of the control block size; with 128 they fall every 4 frames.
    for (int i = 0; i < count; ++i)
        records.push_back(Halvern::makeVstMidiEvent(0x90, static_cast<uint8_t>(i & 127), 100, 0,
                                                    (i * 512) / (count > 0 ? count : 1)));
    // Addresses are taken only once records is complete, since a growing vector may move its
    // elements.
    std::vector<VstEvent*> pointers;
    for (auto& record : records)
        pointers.push_back(reinterpret_cast<VstEvent*>(&record));
    Halvern::MidiEventsSource source(pointers.data(), static_cast<int64_t>(pointers.size()));
    SilentObject object;
    object.start();
    for (auto _ : state)
        object.process(&source, nullptr, nullptr, 512);
    benchmark::DoNotOptimize(object.frames);
    state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK(BM_ProcessBlock)->Arg(0)->Arg(16)->Arg(128);

// Setting every parameter once, then dispatching the changes.
void BM_SetAndDispatch128(benchmark::State& state) {
    SilentObject object;
    float value = 0.0f;
    for (auto _ : state) {
        // Climbs in steps of 0.01 until it passes 0.5, then restarts at 0, so each pass sets a
        // value that differs from the previous one.
        value = value > 0.5f ? 0.0f : value + 0.01f;
        for (int32_t index = 0; index < 128; ++index)
            object.setParameter(index, value);
        object.dispatchParameterChanges();
    }
    benchmark::DoNotOptimize(object.sum);
    state.SetItemsProcessed(state.iterations() * 128);
}
BENCHMARK(BM_SetAndDispatch128);

} // namespace
