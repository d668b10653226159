/*
 * A sine synth plug-in that answers a host like a real VST 2.4 effect while writing down what the
 * host did. Requests enter through the dispatcher, which logs them and hands them to the base
 * class, and that calls the overrides here. Events set the voice's state (note, start frame,
 * phase), which the next processing call turns into samples. Configuration and log are
 * process-wide statics, so tests can set the one before creation and read the other after the
 * instrument is gone. The log's mutex is not recursive: code that holds it must not call anything
 * that locks it again.
 */
#include "tests/shell/TestInstrument.h"

#include <cmath>
#include <cstring>
#include <string>

#include "framework/core/Alerts.h"
#include "framework/core/MainThread.h"
#include "tests/shell/X11TestWindow.h"

namespace zorv::test {

namespace {
constexpr double twoPi = 6.283185307179586476925286766559;
} // namespace

// The minimal editor: a rectangle of the configured size, and a plain X11 child window of the
// host's window while open, each made on the editor's one connection (as an editor that draws
// through the host's connection: no window id comes twice).
class TestInstrument::Editor final : public AEffEditor {
public:
    explicit Editor(TestInstrument* instrument) : AEffEditor(instrument), instrument(instrument) {}
    // Covers an editor deleted while still open. The child goes first, because the connection it
    // was made on is a member and is destroyed after this body.
    ~Editor() override { windows.destroy(child); }

    bool getRect(ERect** rect) override {
        if (!config().editorHasRect) {
            *rect = nullptr;
            return false;
        }
        // The order is top, left, bottom, right, so height comes before width: 400 x 300 gives {0,
        // 0, 300, 400}. The rectangle is a member because the host keeps reading it through the
        // pointer after this call returns.
        area = ERect{0, 0, static_cast<VstInt16>(instrument->editorHeight), static_cast<VstInt16>(instrument->editorWidth)};
        *rect = &area;
        return true;
    }
    bool open(void* ptr) override {
        AEffEditor::open(ptr);
        const auto parent = reinterpret_cast<uintptr_t>(ptr);
        const bool parentIsWindow = x11::isWindow(parent);
        {
            std::lock_guard<std::mutex> lock(log().mutex);
            log().editorParents.push_back(parent);
            log().editorParentsWereWindows.push_back(parentIsWindow);
        }
        // A second open without a close between them replaces the child instead of leaving two.
        windows.destroy(child);
        // With a parent that is no X window there is no child, yet the open still succeeds; the
        // log shows the test which case it was.
        child = parentIsWindow ? windows.createChild(parent, instrument->editorWidth, instrument->editorHeight) : 0;
        return true;
    }
    void close() override {
        windows.destroy(child);
        // Forgets the id, so that neither the next open nor the destructor destroys the same
        // window twice.
        child = 0;
        AEffEditor::close();
    }
    void idle() override {
        {
            // The lock ends with this block, before the callback runs, so a test's callback may
            // read the log itself.
            std::lock_guard<std::mutex> lock(log().mutex);
            ++log().editorIdles;
        }
        if (config().onEditorIdle)
            config().onEditorIdle();
    }

private:
    TestInstrument* instrument;
    ERect area{};
    x11::WindowConnection windows;
    unsigned long child = 0;
};

// Resets field by field, since a mutex cannot be assigned and the log so cannot be replaced by a
// fresh one. Call it without holding the mutex; the same goes for opcodes().
void TestInstrument::Log::clear() {
    std::lock_guard<std::mutex> lock(mutex);
    requests.clear();
    deltaFrames.clear();
    eventTypes.clear();
    bypassCalls.clear();
    opens = instrumentsCreated = setParameterCalls = closes = 0;
    // A default id equals no running thread's, so it reads as "has not happened yet".
    constructedOn = openedOn = closedOn = std::thread::id();
    lastTimeInfo = VstTimeInfo{};
    hadTimeInfo = false;
    renderFrames.clear();
    renderSamplePositions.clear();
    programNamesReceived.clear();
    editorParents.clear();
    editorParentsWereWindows.clear();
    editorIdles = 0;
}

std::vector<VstInt32> TestInstrument::Log::opcodes() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<VstInt32> out;
    for (const auto& r : requests)
        out.push_back(r.opcode);
    return out;
}

TestInstrument::Config& TestInstrument::config() {
    static Config c;
    return c;
}

TestInstrument::Log& TestInstrument::log() {
    static Log l;
    return l;
}

// The void pointer is read as the base class first and cast down from there, so that the compiler
// makes any pointer adjustment between the two classes.
TestInstrument* TestInstrument::fromEffect(AEffect* effect) {
    return effect != nullptr ? static_cast<TestInstrument*>(static_cast<AudioEffect*>(effect->object)) : nullptr;
}

// The base class is told 0 parameters because the description is not parsed yet; setNumParams
// gives the real count below.
TestInstrument::TestInstrument(audioMasterCallback host) : AudioEffectX(host, config().numPrograms, 0) {
    // The thread that constructs the plug-in object is the engine's main thread.
    Halvern::setCurrentThreadAsMainThread();
    picojson::value root;
    picojson::parse(root, config().parametersJson);
    parameters.setFromJson(root);
    setNumParams(parameters.getNumParameters());
    // The size of this vector is the bound for every parameter index and for the chunk's length.
    // The first value is the gain used by render and starts at 0.5, the rest at 0.
    values.assign(static_cast<size_t>(parameters.getNumParameters()), 0.0f);
    if (!values.empty())
        values[0] = 0.5f;
    setNumInputs(config().numInputs);
    setNumOutputs(config().numOutputs);
    setUniqueID(VST_FOURCC('Z', 't', 's', 't'));
    isSynth();
    canProcessReplacing(config().replacing);
    canDoubleReplacing(config().replacing);
    programsAreChunks();
    // Four programs give "Init", "Bright", "Program 3" and "Program 4".
    for (int i = 0; i < config().numPrograms; ++i)
        programNames.push_back(i == 0 ? "Init" : i == 1 ? "Bright" : "Program " + std::to_string(i + 1));
    // Copied, so that resizeEditor changes this instrument's size and leaves the configuration
    // alone.
    editorWidth = config().editorWidth;
    editorHeight = config().editorHeight;
    if (config().hasEditor)
        setEditor(new Editor(this));
    {
        std::lock_guard<std::mutex> lock(log().mutex);
        log().constructedOn = std::this_thread::get_id();
    }
    if (config().alertOnConstruction)
        Halvern::messageBox("Dravik Engine", "File /nowhere/data.dvkz is missing");
}

TestInstrument::~TestInstrument() = default;

VstIntPtr TestInstrument::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    {
        // Logged before it is handled, as effClose deletes the instrument and no member may be
        // touched afterwards. The lock must end before the base class is called: open(), close(),
        // setBypass() and others lock the same mutex and would deadlock.
        std::lock_guard<std::mutex> lock(log().mutex);
        log().requests.push_back(Request{opcode, index, value, opt});
    }
    return AudioEffectX::dispatcher(opcode, index, value, ptr, opt);
}

void TestInstrument::open() {
    std::lock_guard<std::mutex> lock(log().mutex);
    ++log().opens;
    log().openedOn = std::this_thread::get_id();
    // The count of opens is shared by all instruments since the last clear: two opens leave opens
    // at 2 and instrumentsCreated at 1.
    if (log().opens == 1)
        ++log().instrumentsCreated;  // later opens find the instrument made and do nothing
}

void TestInstrument::close() {
    std::lock_guard<std::mutex> lock(log().mutex);
    ++log().closes;
    log().closedOn = std::this_thread::get_id();
}

VstInt32 TestInstrument::processEvents(VstEvents* events) {
    VstEvent** slots = vstEventSlots(events);
    std::lock_guard<std::mutex> lock(log().mutex);
    // Without a note-on in this list, a held note sounds from the block's first frame.
    noteStart = 0;
    for (int i = 0; i < events->numEvents; ++i) {
        const VstEvent* event = slots[i];
        log().deltaFrames.push_back(event->deltaFrames);
        log().eventTypes.push_back(event->type);
        if (event->type != kVstMidiType)
            continue;
        const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
        // Drops the channel: 0x90 and 0x93 both give 0x90.
        const int status = static_cast<unsigned char>(midi->midiData[0]) & 0xF0;
        if (status == 0x90 && midi->midiData[2] != 0) {
            // All events are applied before any sample is rendered, so the last one decides the
            // whole block: note-ons at frames 10 and 100 sound only the second, from frame 100.
            note = midi->midiData[1];
            noteStart = event->deltaFrames;
            phase = 0.0;
            if (config().echoNotesToHost) {
                VstMidiEvent echo{};
                echo.type = kVstMidiType;
                echo.byteSize = sizeof(VstMidiEvent);
                echo.deltaFrames = event->deltaFrames;
                std::memcpy(echo.midiData, midi->midiData, 3);
                VstEvents list{};
                list.numEvents = 1;
                list.events[0] = reinterpret_cast<VstEvent*>(&echo);
                sendVstEventsToHost(&list);
            }
        } else if (status == 0x80 || status == 0x90) {
            // Reached by a note-off or by a note-on of velocity 0. It silences the voice whatever
            // its key.
            note = -1;
        }
    }
    return 1;
}

// Shared by the three processing calls. Each frame computes one sample and writes it to every
// output, or adds it to what the buffer holds when accumulating.
template <typename Sample>
void TestInstrument::render(Sample** outputs, VstInt32 frames, bool accumulate) {
    {
        // Asked before the lock is taken, so the host's callback runs without the log's mutex
        // held. Without time information no sample position is logged, and the positions can then
        // be fewer than the frame counts.
        VstTimeInfo* info = getTimeInfo(0);
        std::lock_guard<std::mutex> lock(log().mutex);
        log().renderFrames.push_back(frames);
        if (info != nullptr) {
            log().lastTimeInfo = *info;
            log().hadTimeInfo = true;
            log().renderSamplePositions.push_back(info->samplePos);
        }
    }
    const double gain = values.empty() ? 0.5 : values[0];
    // Equal temperament around note 69: 69 gives 440 Hz, 81 gives 880 Hz. For note -1 the result
    // goes unused.
    const double hz = 440.0 * std::pow(2.0, (note - 69) / 12.0);
    const double step = twoPi * hz / static_cast<double>(getSampleRate());
    for (VstInt32 i = 0; i < frames; ++i) {
        double s = 0.0;
        // With a start of 64, frames 0 to 63 get 0 and frame 64 begins the sine at phase 0.
        if (note >= 0 && i >= noteStart) {
            s = gain * std::sin(phase);
            phase += step;
            // Subtracting a turn keeps the remainder, where a reset to 0 would bend the pitch and
            // click.
            if (phase > twoPi)
                phase -= twoPi;
        }
        for (int ch = 0; ch < cEffect.numOutputs; ++ch)
            outputs[ch][i] = static_cast<Sample>(accumulate ? outputs[ch][i] + s : s);
    }
    // The start offset holds for one block; the next one carries the note on from frame 0.
    noteStart = 0;
}

void TestInstrument::processReplacing(float**, float** outputs, VstInt32 frames) {
    render(outputs, frames, false);
}

void TestInstrument::processDoubleReplacing(double**, double** outputs, VstInt32 frames) {
    render(outputs, frames, false);
}

void TestInstrument::processAccumulating(float**, float** outputs, VstInt32 frames) {
    render(outputs, frames, true);
}

// An index out of range is ignored and not counted.
void TestInstrument::setParameter(VstInt32 index, float value) {
    if (index < 0 || index >= static_cast<VstInt32>(values.size()))
        return;
    values[static_cast<size_t>(index)] = value;
    std::lock_guard<std::mutex> lock(log().mutex);
    ++log().setParameterCalls;
}

float TestInstrument::getParameter(VstInt32 index) {
    return index >= 0 && index < static_cast<VstInt32>(values.size()) ? values[static_cast<size_t>(index)] : 0.0f;
}

void TestInstrument::getParameterName(VstInt32 index, char* text) {
    vst_strlcpy(text, parameters.getParameterName(index).c_str(), 256);
}

void TestInstrument::getParameterDisplay(VstInt32 index, char* text) {
    if (config().displayText != nullptr) {
        // Deliberately fills the host's whole 256-byte buffer without a NUL when the text is long.
        std::strncpy(text, config().displayText, 256);
        return;
    }
    // Rounded to the nearest percent: 0.5 shows "50 %", and an index out of range "0 %".
    const int percent = static_cast<int>(std::lround(getParameter(index) * 100.0f));
    vst_strlcpy(text, (std::to_string(percent) + " %").c_str(), 256);
}

void TestInstrument::getParameterLabel(VstInt32 index, char* text) {
    vst_strlcpy(text, index == 0 ? " dB " : "", 256);
}

bool TestInstrument::canParameterBeAutomated(VstInt32 index) {
    return parameters.canBeAutomated(index);
}

// The number is stored unchecked; the name methods check it when they use it. With
// programsChangeDetune, program 1 sets the second value to 0.1 directly, so setParameterCalls
// stays as it was.
void TestInstrument::setProgram(VstInt32 program) {
    curProgram = program;
    if (config().programsChangeDetune && values.size() > 1)
        values[1] = static_cast<float>(program) / 10.0f;
}

void TestInstrument::getProgramName(char* name) {
    const bool valid = curProgram >= 0 && curProgram < static_cast<VstInt32>(programNames.size());
    vst_strncpy(name, valid ? programNames[static_cast<size_t>(curProgram)].c_str() : "", kVstMaxProgNameLen);
}

void TestInstrument::setProgramName(const char* name) {
    {
        std::lock_guard<std::mutex> lock(log().mutex);
        // The log keeps the whole text, while the stored name is cut to kVstMaxProgNameLen.
        log().programNamesReceived.emplace_back(name);
    }
    if (curProgram >= 0 && curProgram < static_cast<VstInt32>(programNames.size()))
        programNames[static_cast<size_t>(curProgram)] = std::string(name).substr(0, kVstMaxProgNameLen);
}

bool TestInstrument::getProgramNameIndexed(VstInt32, VstInt32 index, char* text) {
    if (!config().answersIndexedNames || index < 0 || index >= static_cast<VstInt32>(programNames.size()))
        return false;
    vst_strncpy(text, programNames[static_cast<size_t>(index)].c_str(), kVstMaxProgNameLen);
    return true;
}

bool TestInstrument::resizeEditor(int width, int height) {
    // Stored before the host is asked, so a getRect during that call already gives the new size.
    // The size stays even if the host refuses.
    editorWidth = width;
    editorHeight = height;
    return sizeWindow(width, height);
}

VstInt32 TestInstrument::getChunk(void** data, bool) {
    // The chunk is the raw bytes of the values, 12 for three parameters. The host gets a pointer
    // into the member, good until the next getChunk or the instrument's end.
    chunk.assign(reinterpret_cast<const char*>(values.data()),
                 reinterpret_cast<const char*>(values.data()) + values.size() * sizeof(float));
    *data = chunk.data();
    return static_cast<VstInt32>(chunk.size());
}

VstInt32 TestInstrument::setChunk(void* data, VstInt32 byteSize, bool) {
    // Only a chunk of exactly the current parameter count's size is taken; any other leaves the
    // values untouched.
    if (byteSize != static_cast<VstInt32>(values.size() * sizeof(float)))
        return 0;
    std::memcpy(values.data(), data, static_cast<size_t>(byteSize));
    return 1;
}

bool TestInstrument::getOutputProperties(VstInt32 index, VstPinProperties* properties) {
    if (index < 0 || index >= cEffect.numOutputs)
        return false;
    // Pairs of outputs: each even pin with a partner is the stereo pin of both.
    const bool leftOfPair = index % 2 == 0 && index + 1 < cEffect.numOutputs;
    // Pins 0, 1 and 2 are labelled "Out 1L", "Out 1R" and "Out 2L". With three outputs, pin 2 has
    // no partner and gets no stereo flag.
    vst_strlcpy(properties->label, ("Out " + std::to_string(index / 2 + 1) + (index % 2 == 0 ? "L" : "R")).c_str(),
                kVstMaxLabelLen);
    properties->flags = kVstPinIsActive | (leftOfPair ? kVstPinIsStereo : 0);
    if (config().outputPinsUseSpeaker) {
        properties->flags |= kVstPinUseSpeaker;
        properties->arrangementType = kSpeakerArrStereo;
    }
    return true;
}

bool TestInstrument::setBypass(bool onOff) {
    std::lock_guard<std::mutex> lock(log().mutex);
    // Recorded even when bypass is unsupported; only the answer differs.
    log().bypassCalls.push_back(onOff ? 1 : 0);
    return config().supportsBypass;
}

// Answers 1 for yes and -1 for no; any text not named here gets -1.
VstInt32 TestInstrument::canDo(const char* text) {
    if (std::strcmp(text, kVstPlugCanDoBypass) == 0)
        return config().supportsBypass ? 1 : -1;
    if (std::strcmp(text, kVstPlugCanDoReceiveVstMidiEvent) == 0 || std::strcmp(text, kVstPlugCanDoSendVstMidiEvent) == 0)
        return 1;
    return -1;
}

bool TestInstrument::getEffectName(char* name) {
    vst_strlcpy(name, "Zorv Test Sine", kVstMaxEffectNameLen);
    return true;
}

bool TestInstrument::getVendorString(char* text) {
    vst_strlcpy(text, "Brannoway Tests", kVstMaxVendorStrLen);
    return true;
}

bool TestInstrument::getProductString(char* text) {
    vst_strlcpy(text, "Zorv Test Sine", kVstMaxProductStrLen);
    return true;
}

// The constructor runs on the calling thread, which thereby becomes the engine's main thread.
AEffect* testInstrumentMain(audioMasterCallback host) {
    return (new TestInstrument(host))->getAeffect();
}

} // namespace zorv::test
