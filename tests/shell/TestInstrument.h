#pragma once
// A small VST 2.4 test instrument for the in-process host: a sine synth (one voice, the last
// note played), two outputs, parameters named from a "parameters.json" text, programs (two by
// default), a chunk, and optionally a minimal editor that opens a plain X11 child window in the
// window the host gives it. It records what the host asks of it (dispatcher requests, events, threads) so tests can
// check the host's side of the conversation.
//
// Create it through `testInstrumentMain` (the VST 2.4 entry function). Its behaviour is set by
// `TestInstrument::config()` before creation; its records live in `TestInstrument::log()`, which
// outlives the instrument (effClose deletes it).
//
// Threading: like any effect; the log is guarded by a mutex.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/core/vst/AudioEffectX.h"
#include "shell/engineface/EngineParameters.h"

namespace zorv::test {

class TestInstrument final : public AudioEffectX {
public:
    struct Config {
        // The host-facing parameter list ("parameters.json" text; both forms are accepted).
        std::string parametersJson = R"({"p":[{"n":"Gain"},{"n":"Detune","cba":false},{"n":"Mode","fl":1}]})";
        bool supportsBypass = false;
        bool alertOnConstruction = false;  // raises a "Dravik Engine" message box while constructed
        bool echoNotesToHost = false;      // sends every note-on back through audioMasterProcessEvents
        int32_t vendorVersion = 66051;
        int32_t numInputs = 0;
        int32_t numOutputs = 2;
        bool outputPinsUseSpeaker = false; // output pins name a stereo speaker arrangement
        bool replacing = true;             // false: only the accumulating process
        const char* displayText = nullptr; // overrides every parameter's display text when set
        int32_t numPrograms = 2;           // named "Init", "Bright", then "Program 3", ...
        bool answersIndexedNames = true;   // false: effGetProgramNameIndexed answers 0
        bool programsChangeDetune = false; // selecting program p sets parameter 1 to p / 10
        bool hasEditor = false;
        bool editorHasRect = true;         // false: effEditGetRect gives no rectangle
        int editorWidth = 400, editorHeight = 300;
        bool editorWantsKeys = false;
        std::function<void()> onEditorIdle; // called inside every effEditIdle
    };

    struct Request {
        VstInt32 opcode;
        VstInt32 index;
        VstIntPtr value;
        float opt;
    };

    struct Log {
        std::mutex mutex;
        std::vector<Request> requests;
        std::vector<VstInt32> deltaFrames;       // of every event received
        std::vector<VstInt32> eventTypes;
        std::vector<int> bypassCalls;            // setBypass arguments
        int opens = 0;
        int instrumentsCreated = 0;              // the first open creates "the instrument"
        int setParameterCalls = 0;
        int closes = 0;
        std::thread::id constructedOn, openedOn, closedOn;
        std::vector<VstInt32> renderFrames;      // of every processing call
        std::vector<double> renderSamplePositions; // the time information's, at every call
        VstTimeInfo lastTimeInfo{};
        bool hadTimeInfo = false;
        std::vector<std::string> programNamesReceived;  // effSetProgramName texts, as received
        std::vector<uintptr_t> editorParents;           // windows given to effEditOpen
        std::vector<bool> editorParentsWereWindows;     // each named an existing X window
        int editorIdles = 0;
        void clear();
        std::vector<VstInt32> opcodes();
    };

    static Config& config();
    static Log& log();
    // The instrument behind an effect the host created.
    static TestInstrument* fromEffect(AEffect* effect);

    explicit TestInstrument(audioMasterCallback host);
    ~TestInstrument() override;

    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override;
    void open() override;
    void close() override;
    void processReplacing(float** inputs, float** outputs, VstInt32 frames) override;
    void processDoubleReplacing(double** inputs, double** outputs, VstInt32 frames) override;
    void processAccumulating(float** inputs, float** outputs, VstInt32 frames) override;
    VstInt32 processEvents(VstEvents* events) override;
    void setParameter(VstInt32 index, float value) override;
    float getParameter(VstInt32 index) override;
    void getParameterName(VstInt32 index, char* text) override;
    void getParameterDisplay(VstInt32 index, char* text) override;
    void getParameterLabel(VstInt32 index, char* text) override;
    bool canParameterBeAutomated(VstInt32 index) override;
    void setProgram(VstInt32 program) override;
    void getProgramName(char* name) override;
    bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text) override;
    VstInt32 getChunk(void** data, bool isPreset) override;
    VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset) override;
    bool getOutputProperties(VstInt32 index, VstPinProperties* properties) override;
    bool setBypass(bool onOff) override;
    VstInt32 canDo(const char* text) override;
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    VstInt32 getVendorVersion() override { return config().vendorVersion; }
    void setProgramName(const char* name) override;
    bool keysRequired() override { return config().editorWantsKeys; }

    // The editor's new size, then audioMasterSizeWindow; the host's answer.
    bool resizeEditor(int width, int height);
    int getEditorWidth() const { return editorWidth; }
    int getEditorHeight() const { return editorHeight; }

private:
    template <typename Sample>
    void render(Sample** outputs, VstInt32 frames, bool accumulate);

    class Editor;

    Halvern::DravikParametersDescription parameters;
    std::vector<std::string> programNames;
    int editorWidth = 0, editorHeight = 0;
    std::vector<float> values;
    std::vector<char> chunk;
    double phase = 0.0;
    int note = -1;
    int noteStart = 0;  // delta frames of the note-on in the current block
};

// The instrument's VST 2.4 entry function.
AEffect* testInstrumentMain(audioMasterCallback host);

} // namespace zorv::test
