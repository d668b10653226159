#pragma once
// Test doubles for the module root object: a plug-in instance with a hand-driven main-thread
// timer, and a small engine object that records what the root object asks of it.
//
// The recording object keeps its records in vectors reserved up front, so recording on the
// audio path does not allocate (the allocation tests rely on that).

#include <bitset>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "framework/core/EventHub.h"
#include "framework/core/InternalPlugin.h"
#include "framework/core/MainThread.h"
#include "framework/core/MainTimer.h"
#include "framework/core/MidiEventRecords.h"
#include "framework/core/MidiEventsSource.h"
#include "framework/core/PluginInstance.h"
#include "framework/core/UiThreadRunner.h"
#include "tests/support/ScopedMainThread.h"

namespace zorv::test {

// A clock the test moves by hand; each step fires the timer once, as its platform timer would.
struct ManualClock {
    Halvern::MainTimer::TimePoint time{std::chrono::seconds(1000)};
    Halvern::MainTimer::ClockFunction function() {
        return [this] { return time; };
    }
    void advanceAndFire(Halvern::MainTimer& timer, std::chrono::milliseconds step = std::chrono::milliseconds(100)) {
        time += step;
        timer.fire();
    }
};

// The plug-in instance as engine objects see it, with a 100 ms timer on a manual clock. Its name
// differs from the engine test doubles' FakeInstance (another class): the concurrency test
// program links both, and two classes of one name there share one copy of their inline code.
class ManualClockInstance : public Halvern::IPluginInstance {
public:
    ManualClock clock;
    Halvern::MainTimer timer{100, clock.function()};
    Halvern::UiThreadRunner runner{&timer};
    MainQueue toMain;
    AudioQueue toAudio;
    float sampleRate = 96000.0f;
    float tempo = 90.0f;
    bool changed = true;

    Halvern::MainTimer* getMainTimer() override { return &timer; }
    Halvern::UiThreadRunner* getUiThreadRunner() override { return &runner; }
    MainQueue* getToMainThreadQueue() override { return &toMain; }
    AudioQueue* getToAudioThreadQueue() override { return &toAudio; }
    float getSampleRate() const override { return sampleRate; }
    float getSamplePeriod() const override { return 1.0f / sampleRate; }
    float getTempo() const override { return tempo; }
    float getInverseTempo() const override { return 1.0f / tempo; }
    bool tempoChanged() const override { return changed; }
    Halvern::Configuration* getConfiguration() override { return nullptr; }

    void fire(std::chrono::milliseconds step = std::chrono::milliseconds(100)) {
        clock.advanceAndFire(timer, step);
    }
};

// One thing the root object asked of the recording object.
struct Step {
    char kind;     // 'R' processVoices, 'A' processVoicesAccumulating, 'T' tick, 'E' note-on
    int32_t a;     // offset / block position of the tick / note
    int32_t b;     // count / - / velocity
};

inline std::string describe(const std::vector<Step>& steps) {
    std::string text;
    for (const Step& step : steps) {
        if (!text.empty())
            text += ' ';
        switch (step.kind) {
        case 'R': text += "R" + std::to_string(step.a) + "+" + std::to_string(step.b); break;
        case 'A': text += "A" + std::to_string(step.a) + "+" + std::to_string(step.b); break;
        case 'T': text += "T@" + std::to_string(step.a); break;
        case 'E': text += "E" + std::to_string(step.a); break;
        default: text += '?'; break;
        }
    }
    return text;
}

class RecordingPlugin : public Halvern::InternalPlugin {
public:
    RecordingPlugin(Halvern::LocalEvents* events, Halvern::UidRegistry* registry,
                    const std::string& uid, int32_t numParameters = 8)
        : InternalPlugin(events, registry, uid), numParameters(numParameters) {
        steps.reserve(4096);
        changes.reserve(4096);
        setNumParameters(numParameters);
    }

    // Configuration.
    int32_t numParameters;
    int32_t controlBlock = 0;
    std::bitset<Halvern::InternalPlugin::kMaxParameters> bipolar;
    std::pair<float, float> range{0.0f, 100.0f};
    bool clampToUnit = false;  // filterParameterValue limits values to 0..1
    bool throwOnDisplayRefresh = false;

    // Records.
    std::vector<Step> steps;
    std::vector<std::pair<int32_t, float>> changes;
    std::vector<Halvern::ParameterBits> displayRefreshes;
    std::vector<std::string> parseErrors;
    // stop, detach and destruction are journalled here (another vector may be given so that
    // the journal outlives the object).
    std::vector<std::string> ownLifecycle;
    std::vector<std::string>* lifecycle = &ownLifecycle;
    int32_t lastEnd = 0;

    ~RecordingPlugin() override { lifecycle->push_back("destroyed"); }

    std::string getTypeId() const override { return "@Recorder"; }
    int32_t getNumInputs() const override { return 0; }
    int32_t getNumOutputs() const override { return 2; }
    std::string getDisplayName() const override { return "Recorder"; }
    int32_t getNumParameters() const override { return numParameters; }
    std::string getParameterName(int32_t index) const override { return "P" + std::to_string(index); }
    bool isParameterBipolar(int32_t index) const override {
        return Halvern::ParameterBits::inRange(index) && bipolar.test(static_cast<size_t>(index));
    }
    std::pair<float, float> getParameterRange(int32_t) const override { return range; }
    int32_t getControlBlockSize() const override { return controlBlock; }

    void filterParameterValue(int32_t, float& value) noexcept override {
        if (clampToUnit)
            value = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
    }
    void onParameterChanged(int32_t index, float value) noexcept override {
        changes.emplace_back(index, value);
    }
    void onDisplayRefresh(const Halvern::ParameterBits& changed) override {
        displayRefreshes.push_back(changed);
        if (throwOnDisplayRefresh)
            throw std::runtime_error("display refresh failed");
    }
    void jonParseError(const std::string& message) override { parseErrors.push_back(message); }

    bool processVoices(float**, float**, int32_t offset, int32_t count) noexcept override {
        steps.push_back({'R', offset, count});
        lastEnd = offset + count;
        return true;
    }
    bool processVoicesAccumulating(float**, float**, int32_t offset, int32_t count) noexcept override {
        steps.push_back({'A', offset, count});
        lastEnd = offset + count;
        return true;
    }
    void refresh() noexcept override { steps.push_back({'T', lastEnd, 0}); }
    void noteOn(int32_t, int32_t note, int32_t velocity) noexcept override {
        steps.push_back({'E', note, velocity});
    }

    void stop() override {
        lifecycle->push_back("stop");
        InternalPlugin::stop();
    }
    void detach() override { lifecycle->push_back("detach"); }
};

// An editor view that records being removed from its parent.
struct FakeEditorView : Halvern::IEditorView {
    int removals = 0;
    std::vector<std::string>* journal = nullptr;
    void removeFromParentView() override {
        ++removals;
        if (journal)
            journal->push_back("view removed");
    }
};

// One block's events: note-ons (note, offset), kept alive with the pointer list.
class EventList {
public:
    EventList& note(int32_t note, int32_t offset) {
        records.push_back(Halvern::makeVstMidiEvent(0x90, static_cast<uint8_t>(note), 100, 0, offset));
        return *this;
    }
    EventList& record(const ::VstMidiEvent& event) {
        records.push_back(event);
        return *this;
    }
    // Pointers to the records; valid until the next change of the list.
    std::vector<VstEvent*>& eventPointers() {
        pointers.clear();
        for (auto& record : records)
            pointers.push_back(reinterpret_cast<VstEvent*>(&record));
        return pointers;
    }
    // A cursor over the records; valid until the next change of the list.
    Halvern::MidiEventsSource& source() {
        eventPointers();
        cursor.setEvents(pointers.data(), static_cast<int64_t>(pointers.size()));
        return cursor;
    }
    // Points a source (of an aggregator) at the records.
    void attach(Halvern::MidiEventsSource& target) {
        eventPointers();
        target.setEvents(pointers.data(), static_cast<int64_t>(pointers.size()));
    }

private:
    std::vector<::VstMidiEvent> records;
    std::vector<VstEvent*> pointers;
    Halvern::MidiEventsSource cursor;
};

} // namespace zorv::test
