/*
 * Gives a test control over what surrounds a plug-in: answers come from an editable map, time
 * moves only when the test moves it, and calls into the engine are written down as they arrive.
 * The description looks its keys up afresh on each query, so a changed key shows at the next
 * question. In a block the engine notes its arguments, then reads the hand-over, drains the events
 * and last adds its signal to the outputs. make() passes plain pointers to the fixture's own
 * members, so a plug-in should be gone before its fixture is.
 */
#pragma once
// Test doubles for the plug-in object: a plug-in description answered from a JSON object, an
// engine object that records what the plug-in asks of it and renders a chosen signal, and a
// fixture that builds a plug-in on the fake host.
//
// The recording engine reserves its records up front, so recording on the audio path does not
// allocate (the allocation test relies on that).

#include <picojson.h>

#include <array>
#include <atomic>
#include <functional>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/core/ReaderHandOver.h"
#include "framework/core/PluginDescription.h"
#include "framework/core/InternalPlugin.h"
#include "framework/core/MainTimer.h"
#include "framework/core/ParametersDescription.h"
#include "framework/core/Platform.h"
#include "framework/core/VstPlugin.h"
#include "tests/support/FakeVstHost.h"

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace zorv::test {

// The plug-in description as the plug-in object asks it, from one JSON object (the framework
// tests cannot link the engine's JSON description).
class TestPluginDescription : public Halvern::PluginDescription {
public:
    picojson::object json;

    // A key left out here falls back to the default in its getter: "numPrograms" is absent and
    // gives 1. The two can differ, as "tailSize" is 1 here while its getter's default is 0.
    TestPluginDescription() {
        json["name"] = picojson::value("Zorv Test");
        json["vendorName"] = picojson::value("Brannoway");
        json["productName"] = picojson::value("Zorv Test Product");
        json["vstid"] = picojson::value("Abcd");
        json["numInputs"] = picojson::value(int64_t(2));
        json["numOutputs"] = picojson::value(int64_t(2));
        json["hasMidiOut"] = picojson::value(true);
        json["tailSize"] = picojson::value(int64_t(1));
        picojson::array canDo{picojson::value("receiveVstEvents"), picojson::value("sendVstMidiEvent")};
        json["canDo"] = picojson::value(canDo);
    }
    // Adds or replaces a key. A value of the wrong type is stored as it is, and the typed getters
    // then answer their default.
    void set(const std::string& key, picojson::value value) { json[key] = std::move(value); }
    // A plain field and not a key in json, so set() does not reach it.
    bool faceOnly = false;
    bool isFaceOnly() const override { return faceOnly; }

    // A missing key or a value that is no array gives an empty list, and entries that are not
    // strings are skipped.
    std::vector<std::string> getCanDo() const override {
        std::vector<std::string> list;
        const picojson::value& v = getValue("canDo");
        if (v.is<picojson::array>())
            for (const auto& e : v.get<picojson::array>())
                if (e.is<std::string>())
                    list.push_back(e.get<std::string>());
        return list;
    }
    std::string getVstId() const override { return getString("vstid", ""); }
    bool isSynth() const override { return getBool("isSynth", true); }
    std::string getName() const override { return getString("name", ""); }
    std::string getProductName() const override { return getString("productName", ""); }
    std::string getVendorName() const override { return getString("vendorName", ""); }
    int32_t getVendorVersion() const override { return int32("vendorVersion", 1); }
    // Answers written as constants, like this one, do not look at json, so set() cannot change
    // them.
    int32_t getPatchFormatVersion() const override { return 1; }
    int32_t getNumInputs() const override { return int32("numInputs", 0); }
    int32_t getNumOutputs() const override { return int32("numOutputs", 2); }
    // The index is appended as it comes, counted from 0, so the first output is "Out0" unless
    // "outputName" is set.
    std::string getOutputName(int32_t index) const override { return getString("outputName", "Out") + std::to_string(index); }
    std::string getInputName(int32_t index) const override { return getString("inputName", "In") + std::to_string(index); }
    int32_t getNumPrograms() const override { return int32("numPrograms", 1); }
    bool hasMidiOut() const override { return getBool("hasMidiOut", true); }
    int32_t getPluginCategory() const override { return int32("pluginCategory", 2); }
    int32_t getTailSize() const override { return int32("tailSize", 0); }
    int32_t getInitialDelay() const override { return int32("initialDelay", 0); }
    bool hasInputVu() const override { return false; }
    bool hasOutputVu() const override { return false; }
    int32_t getControlRate() const override { return 32; }
    int32_t getNumDecimators() const override { return int32("numDecimators", 0); }
    int32_t getEditorWidth() const override { return int32("editorWidth", 100); }
    int32_t getEditorHeight() const override { return int32("editorHeight", 100); }
    // The minimum follows the current width unless it has its own key: setting only "editorWidth"
    // to 300 makes the minimum 300 as well.
    int32_t getEditorMinWidth() const override { return int32("editorMinWidth", getEditorWidth()); }
    int32_t getEditorMinHeight() const override { return int32("editorMinHeight", getEditorHeight()); }
    std::string getInitialPreset() const override { return ""; }
    bool hasJavascriptSupport() const override { return false; }
    bool useCompression() const override { return getBool("useCompression", false); }
    bool wantsPanelPresetNotifications() const override { return false; }
    int32_t getModulatorsRate() const override { return 32; }
    // The type must match exactly: a number 1 is not a bool and gives the default.
    bool getBool(const std::string& key, bool d) const override {
        const picojson::value& v = getValue(key);
        return v.is<bool>() ? v.get<bool>() : d;
    }
    std::string getString(const std::string& key, const std::string& d) const override {
        const picojson::value& v = getValue(key);
        return v.is<std::string>() ? v.get<std::string>() : d;
    }
    int64_t getInteger(const std::string& key, int64_t d) const override {
        const picojson::value& v = getValue(key);
        // The integer test comes first because picojson's is<double>() also holds for integers. A
        // true double is cut toward zero, so 2.9 gives 2.
        return v.is<int64_t>() ? v.get<int64_t>() : (v.is<double>() ? static_cast<int64_t>(v.get<double>()) : d);
    }
    // Returns a reference into json or to a shared null value. Null matches none of the types the
    // getters test for, which is how a missing key leads to their defaults.
    const picojson::value& getValue(const std::string& key) const override {
        // Static because a reference to it is returned; a local would be gone by then.
        static const picojson::value none;
        const auto found = json.find(key);
        return found == json.end() ? none : found->second;
    }
    float getFloat(const std::string& key, float d) const override {
        const picojson::value& v = getValue(key);
        return v.is<double>() ? static_cast<float>(v.get<double>()) : d;
    }
    int32_t getMidiNoteDisplayOffset() const override { return 0; }
    int32_t getPitchBendRangeUp() const override { return 12; }
    int32_t getPitchBendRangeDown() const override { return 12; }
    int32_t getMaxCrossInstancesNotesCount() const override { return 128; }

    // Built from vendor and plug-in name, not the product name, on each call. Changing either
    // after SetUp() therefore names a folder the fixture has not prepared.
    std::string dataFolder() const { return Halvern::productDataFolder(getVendorName(), getName()); }

private:
    int32_t int32(const std::string& key, int32_t d) const { return static_cast<int32_t>(getInteger(key, d)); }
};

// Three host parameters: 0 and 2 automatable, 1 not.
inline std::unique_ptr<Halvern::JsonParametersDescription> makeTestParameters() {
    auto parameters = std::make_unique<Halvern::JsonParametersDescription>();
    // The position in the array is the parameter index. The three entries match the count that
    // RecordingEngine reports, so change both together.
    parameters->setState(std::string(R"([{"n":"Cutoff frequency"},{"n":"Hidden","cba":false},{"n":"Level"}])"));
    return parameters;
}

// An engine object that records what the plug-in object asks and renders a chosen signal.
class RecordingEngine : public Halvern::InternalPlugin {
public:
    enum class Signal { None, Constant, PassThrough, Impulse };

    explicit RecordingEngine(Halvern::LocalEvents* events = nullptr)
        : InternalPlugin(events, nullptr, "engine") {
        // process() drops MIDI events once midiBytes is full, but order has no such check: a run
        // that must not allocate has to stay within its 4096 entries.
        midiBytes.reserve(4096);
        order.reserve(4096);
        setNumParameters(3);
    }

    // What to render.
    Signal signal = Signal::None;
    float constant = 1.0f;
    // -1 matches no frame, since the count starts at 0. With blocks of 64 frames, 100 lands in the
    // second block at i = 36.
    int64_t impulseAt = -1;  // rendered frame of the impulse, counted across blocks
    // Advanced once at the end of a block, so both channels see the same position while rendering.
    int64_t renderedSoFar = 0;
    // A non-empty text replaces the state text (to test tiny states).
    std::string fixedStateText;
    std::string stateValue = "initial";
    // True: writing the state throws as picojson does for a number that is not finite.
    bool unwritableState = false;
    // Runs after stateValue and appliedStates are updated, and only for a state that was accepted.
    std::function<void(const std::string&)> onSetState;
    // When set, each block reads through this hand-over in two scopes one after the other and
    // records how many readers it counts between them.
    const Halvern::ReaderHandOver* readThrough = nullptr;
    uint64_t readersBetweenScopes = 0;

    // Records.
    std::atomic<int> processCalls{0};
    // -1 means no block has arrived, which keeps that apart from a block of 0 frames.
    int32_t lastFrames = -1;
    // Kept for comparing addresses. The buffers belong to the caller, so do not read through these
    // after the block.
    float** lastInputs = nullptr;
    float** lastOutputs = nullptr;
    float firstInputSample = 0.0f;
    // Stays 0 on processors other than x86-64.
    unsigned mxcsrInBlock = 0;
    bool tempoChangedInBlock = false;                 // tempoChanged() during the last block
    std::vector<std::array<uint8_t, 3>> midiBytes;  // MIDI data of every event received
    std::vector<char> order;                      // 'P' process, 'S' start, 'T' stop, 'Q' audio queue
    std::vector<float> sampleRates;
    std::vector<int32_t> blockSizes;
    std::vector<std::string> midiFace;            // "vol", "pan", "bend", "off"
    int suspends = 0, resumes = 0, starts = 0, stops = 0, getStates = 0;
    std::vector<std::string> appliedStates;

    std::string getTypeId() const override { return "@Recorder"; }
    int32_t getNumInputs() const override { return 2; }
    int32_t getNumOutputs() const override { return 2; }
    std::string getDisplayName() const override { return "Recorder"; }
    int32_t getNumParameters() const override { return 3; }
    std::string getParameterName(int32_t index) const override { return "P" + std::to_string(index); }
    void onParameterChanged(int32_t, float) noexcept override {}
    // The voice hooks write nothing, because process() below does the rendering itself.
    bool processVoices(float**, float**, int32_t, int32_t) noexcept override { return true; }
    bool processVoicesAccumulating(float**, float**, int32_t, int32_t) noexcept override { return true; }

    void suspend() override { ++suspends; }
    void resume() override { ++resumes; }
    void setSampleRate(float rate) override { sampleRates.push_back(rate); }
    void setBlockSize(int32_t frames) override { blockSizes.push_back(frames); }
    void onTransportStart() noexcept override { ++starts; order.push_back('S'); }
    void onTransportStop() noexcept override { ++stops; order.push_back('T'); }
    void volume(int32_t, float) noexcept override { midiFace.emplace_back("vol"); }
    void pan(int32_t, float) noexcept override { midiFace.emplace_back("pan"); }
    void pitchBend(int32_t, float) noexcept override { midiFace.emplace_back("bend"); }
    void allNotesOff(int32_t) noexcept override { midiFace.emplace_back("off"); }
    void onNonFiniteOutput() noexcept override { ++nonFiniteOutputs; }
    int nonFiniteOutputs = 0;

    void process(Halvern::IMidiEventsSource* events, float** inputs, float** outputs,
                 int32_t frames) noexcept override {
        ++processCalls;
        order.push_back('P');
        lastFrames = frames;
        lastInputs = inputs;
        lastOutputs = outputs;
        // Copied before rendering, so it still shows the input when the outputs share the same
        // memory.
        firstInputSample = inputs != nullptr && inputs[0] != nullptr && frames > 0 ? inputs[0][0] : 0.0f;
        tempoChangedInBlock = tempoChanged();
#if defined(__x86_64__)
        // Reads the SSE control register during the block. It holds the flush-to-zero and
        // denormals-are-zero bits, so a test can see the mode the engine really ran under.
        mxcsrInBlock = _mm_getcsr();
#endif
        if (readThrough != nullptr) {
            { Halvern::ReaderHandOver::Scope first(*readThrough); }
            // The first scope sits in its own braces and has ended by now, so a reader it left
            // behind would show in this count. The second opens only afterwards.
            readersBetweenScopes = readThrough->total();
            Halvern::ReaderHandOver::Scope second(*readThrough);
        }
        if (events != nullptr) {
            // Runs until the source answers null, even when midiBytes is full, so that no event is
            // left unread.
            while (VstEvent* event = events->nextEvent()) {
                // Comparing size with capacity keeps push_back from ever growing the vector here.
                // The type is checked before the cast below, which holds only for MIDI events.
                if (event->type != kVstMidiType || midiBytes.size() == midiBytes.capacity())
                    continue;
                const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
                // midiData holds plain char, so a status byte such as 0x90 may be negative; the
                // cast restores 0 to 255.
                midiBytes.push_back({static_cast<uint8_t>(midi->midiData[0]),
                                     static_cast<uint8_t>(midi->midiData[1]),
                                     static_cast<uint8_t>(midi->midiData[2])});
            }
        }
        // Fixed at two channels, so a non-null outputs or inputs array must have two entries. A
        // null channel pointer is skipped.
        for (int32_t c = 0; c < 2; ++c) {
            float* out = outputs != nullptr ? outputs[c] : nullptr;
            if (out == nullptr)
                continue;
            for (int32_t i = 0; i < frames; ++i) {
                // Each signal is added to what the buffer holds: Constant 1.0 over 0.5 gives 1.5.
                // None leaves the buffer as it was.
                switch (signal) {
                case Signal::None: break;
                case Signal::Constant: out[i] += constant; break;
                case Signal::PassThrough: out[i] += inputs != nullptr && inputs[c] != nullptr ? inputs[c][i] : 0.0f; break;
                case Signal::Impulse: out[i] += (renderedSoFar + i == impulseAt) ? 1.0f : 0.0f; break;
                }
            }
        }
        renderedSoFar += frames;
    }

    std::string getStateText(bool compressed) override {
        // Counted before the fixed text is looked at, so requests answered with that text count
        // too.
        ++getStates;
        if (!fixedStateText.empty())
            return fixedStateText;
        return InternalPlugin::getStateText(compressed);
    }
    // With the default stateValue the result is {"v":"initial"}, the shape setState() accepts. The
    // throw comes before value is touched.
    void getState(picojson::value& value) override {
        if (unwritableState)
            throw std::overflow_error("");
        picojson::object object;
        object["v"] = picojson::value(stateValue);
        value = picojson::value(object);
    }
    using InternalPlugin::setState;
    // The using-declaration above keeps the other base overloads visible, which this override
    // would hide. Refused input changes nothing and is not recorded.
    bool setState(const picojson::value& value) override {
        // The object test must come first, because picojson's contains() and get() by key demand
        // an object.
        if (!value.is<picojson::object>() || !value.contains("v") || !value.get("v").is<std::string>())
            return false;
        stateValue = value.get("v").get<std::string>();
        appliedStates.push_back(stateValue);
        if (onSetState)
            onSetState(stateValue);
        return true;
    }
};

// A plug-in whose default-state hook and shutdown are counted.
class ProbePlugin : public Halvern::VstPlugin {
public:
    using VstPlugin::VstPlugin;
    int defaultStateLoads = 0;
    bool uiIdle = false;
    // Points to a flag outside the plug-in, so it can still be read once the plug-in is gone.
    bool* shutdownFlag = nullptr;

    // The base version is not called, so this hook counts the request and reports success without
    // loading anything.
    bool loadDefaultState() override {
        ++defaultStateLoads;
        return true;
    }
    bool wantsUiIdle() override { return uiIdle; }
    void shutdown() override {
        // Set before the base shutdown runs, so the flag tells that shutdown began, not that it
        // finished.
        if (shutdownFlag != nullptr)
            *shutdownFlag = true;
        VstPlugin::shutdown();
    }
    using VstPlugin::applyPendingChunk;
};

// A clock the test moves by hand.
struct TestClock {
    // Starts well past zero, so a default-constructed time point lies in the past.
    Halvern::MainTimer::TimePoint time{std::chrono::seconds(5000)};
    Halvern::VstPlugin::ClockFunction function() {
        // Captures the clock's address, so advance() shows through functions handed out earlier.
        // The clock must stay in place while one of them is in use.
        return [this] { return time; };
    }
    void advance(std::chrono::milliseconds step) { time += step; }
};

// Builds plug-ins on the fake host with the test description and parameter list; the data
// folder exists so the configuration can be saved.
class VstPluginFixture : public ::testing::Test {
protected:
    FakeVstHost host;
    TestPluginDescription description;
    std::unique_ptr<Halvern::JsonParametersDescription> parameters = makeTestParameters();
    TestClock clock;

    void SetUp() override {
        // Set before the test body calls make(), so the answer is there when the plug-in is built.
        host.canDoAnswers["sendVstTimeInfo"] = 1;
        // Each test starts without a configuration file of its own.
        std::filesystem::remove_all(description.dataFolder());
        // The order matters: the old folder goes first, then an empty one is created. remove_all
        // accepts a folder that does not exist.
        std::filesystem::create_directories(description.dataFolder());
    }

    // Plug-ins made in one test share the description, parameter list and clock. Change the
    // description before this call if the constructor has to see it.
    std::unique_ptr<ProbePlugin> make(Halvern::InternalPlugin* engine = nullptr) {
        return std::make_unique<ProbePlugin>(FakeVstHost::callback(), nullptr, &description,
                                             parameters.get(), engine, clock.function());
    }
};

// Channel buffers for one block.
struct Block {
    std::vector<std::vector<float>> channels;
    std::vector<float*> pointers;
    Block(int32_t numChannels, int32_t frames, float value = 0.0f)
        : channels(static_cast<size_t>(numChannels), std::vector<float>(static_cast<size_t>(frames), value)) {
        // Filled once the channels are complete, so the addresses stay put. A copied Block would
        // still point at the original's samples; pass it by reference.
        for (auto& channel : channels)
            pointers.push_back(channel.data());
    }
    float** data() { return pointers.data(); }
};

} // namespace zorv::test
