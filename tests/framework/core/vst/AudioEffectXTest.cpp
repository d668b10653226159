// AudioEffect / AudioEffectX driven the way a host drives them: through the AEffect record and
// its entry functions, with the fake host on the other side of the callback.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/core/vst/AudioEffectX.h"
#include "tests/support/FakeVstHost.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using zorv::test::FakeVstHost;

namespace {

// What the test effect saw; it outlives the effect, which deletes itself on effClose.
struct Journal {
    // Effect and editor write to the same list, in the order of the calls. Some tests compare the
    // whole list, so logging in one more override changes what they expect.
    std::vector<std::string> calls;
    int effectsDestroyed = 0;
    int editorsDestroyed = 0;
    // Whole copies, so the host's event list may go away after the call.
    std::vector<VstMidiEvent> events;
    std::string chunkIn;
    bool chunkInIsPreset = false;
    bool lastGetChunkIsPreset = false;
    // Makes processReplacing() throw after it has written its output, while throwInDispatch throws
    // before the opcode is handled.
    bool throwInProcess = false;
    bool throwInDispatch = false;

    // Looks for an exact match anywhere in the list; order and number of calls are not checked.
    bool saw(const std::string& call) const {
        for (const auto& c : calls)
            if (c == call)
                return true;
        return false;
    }
};

// Valid program numbers are 0 to 3, so kPrograms itself serves as the first one out of range.
constexpr VstInt32 kPrograms = 4;
constexpr VstInt32 kParams = 3;

// Create it with new: effClose deletes the object, so one on the stack would be destroyed twice.
class TestEffect : public AudioEffectX {
public:
    TestEffect(audioMasterCallback host, Journal& journal)
        : AudioEffectX(host, kPrograms, kParams), journal(journal) {
        // These calls fill in the AEffect record. The record test compares the flags for equality,
        // so one more capability switched on here has to be added there.
        setNumInputs(2);
        setNumOutputs(2);
        setUniqueID(VST_FOURCC('Z', 't', 'F', 'x'));
        canProcessReplacing();
        canDoubleReplacing();
        programsAreChunks();
        isSynth();
    }
    ~TestEffect() override { ++journal.effectsDestroyed; }

    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                         float opt) override {
        // Thrown before the base class sees the opcode, so no part of the request has been carried
        // out.
        if (journal.throwInDispatch)
            throw std::runtime_error("dispatch failed");
        return AudioEffectX::dispatcher(opcode, index, value, ptr, opt);
    }

    // These four only log and leave out the base version; the setters below call it because the
    // tests read the stored values back.
    void open() override { log("open"); }
    void close() override { log("close"); }
    void suspend() override { log("suspend"); }
    void resume() override { log("resume"); }
    void setSampleRate(float rate) override {
        // The base class keeps the rate, which getSampleRate() returns at the end of the opcode
        // test.
        AudioEffectX::setSampleRate(rate);
        log("setSampleRate " + std::to_string(static_cast<int>(rate)));
    }
    void setBlockSize(VstInt32 size) override {
        AudioEffectX::setBlockSize(size);
        log("setBlockSize " + std::to_string(size));
    }
    void setProgram(VstInt32 program) override {
        // Stores the number, so that effGetProgram can answer it later.
        AudioEffectX::setProgram(program);
        log("setProgram " + std::to_string(program));
    }

    void processReplacing(float** inputs, float** outputs, VstInt32 frames) override {
        // The channel number is added so that swapped channels show: input 5 on the left gives 10,
        // input -5 on the right gives -9. The double version uses factor 3 and subtracts, which
        // tells the two entries apart.
        for (VstInt32 c = 0; c < 2; ++c)
            for (VstInt32 i = 0; i < frames; ++i)
                outputs[c][i] = inputs[c][i] * 2.0f + static_cast<float>(c);
        // Comes after the loop on purpose, so a test can check that samples already written
        // survive the exception.
        if (journal.throwInProcess)
            throw std::runtime_error("render failed");
    }
    void processDoubleReplacing(double** inputs, double** outputs, VstInt32 frames) override {
        for (VstInt32 c = 0; c < 2; ++c)
            for (VstInt32 i = 0; i < frames; ++i)
                outputs[c][i] = inputs[c][i] * 3.0 - static_cast<double>(c);
    }

    void setParameter(VstInt32 index, float value) override {
        // The host chooses the index, so one outside 0 to 2 is ignored here and reads as 0 in
        // getParameter().
        if (index >= 0 && index < kParams)
            params[index] = value;
    }
    float getParameter(VstInt32 index) override {
        return index >= 0 && index < kParams ? params[index] : 0.0f;
    }

    // Names longer than every limit, written with the bounded helpers.
    void setProgramName(const char* name) override { log(std::string("setProgramName ") + name); }
    void getProgramName(char* name) override {
        // Here the limit counts characters and the NUL comes on top: 24 characters take 25 bytes.
        // vst_strlcpy below counts the NUL within its limit, so 8 bytes hold 7 characters.
        vst_strncpy(name, "A program name of thirty chars", kVstMaxProgNameLen);
    }
    void getParameterName(VstInt32 index, char* text) override {
        vst_strlcpy(text, ("Parameter number " + std::to_string(index)).c_str(), kVstMaxParamStrLen);
    }
    void getParameterLabel(VstInt32 index, char* text) override {
        vst_strlcpy(text, "dB", kVstMaxParamStrLen);
    }
    void getParameterDisplay(VstInt32 index, char* text) override {
        vst_strlcpy(text, "-12.345678 dB", kVstMaxParamStrLen);
    }
    bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text) override {
        // Logs category before index, though the opcode carries the index in its index argument
        // and the category in value.
        log("getProgramNameIndexed " + std::to_string(category) + " " + std::to_string(index));
        vst_strncpy(text, ("Program " + std::to_string(index)).c_str(), kVstMaxProgNameLen);
        return true;
    }
    bool getEffectName(char* name) override {
        vst_strlcpy(name, std::string(100, 'e').c_str(), kVstMaxEffectNameLen);
        return true;
    }
    bool getVendorString(char* text) override {
        vst_strlcpy(text, std::string(100, 'v').c_str(), kVstMaxVendorStrLen);
        return true;
    }
    bool getProductString(char* text) override {
        vst_strlcpy(text, std::string(100, 'p').c_str(), kVstMaxProductStrLen);
        return true;
    }

    // Hands out the address of the effect's own string without copying. It stays owned by the
    // effect and is valid until that string changes or the effect is deleted. The size leaves out
    // the NUL.
    VstInt32 getChunk(void** data, bool isPreset) override {
        journal.lastGetChunkIsPreset = isPreset;
        *data = chunk.data();
        return static_cast<VstInt32>(chunk.size());
    }
    VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset) override {
        // Copies exactly byteSize bytes, so the data needs no NUL, and the host keeps its buffer.
        journal.chunkIn.assign(static_cast<const char*>(data), static_cast<size_t>(byteSize));
        journal.chunkInIsPreset = isPreset;
        // Any number would do; an unusual one proves that the dispatcher passes the answer
        // through.
        return 7;
    }

    VstInt32 processEvents(VstEvents* events) override {
        // Takes MIDI events only. The type is checked before the cast, because a VstEvent of
        // another type is not a VstMidiEvent.
        for (VstInt32 i = 0; i < events->numEvents; ++i)
            if (events->events[i]->type == kVstMidiType)
                journal.events.push_back(*reinterpret_cast<VstMidiEvent*>(events->events[i]));
        return 1;
    }
    // Refuses only parameter 2, so the opcode test can see both answers.
    bool canParameterBeAutomated(VstInt32 index) override { return index != 2; }
    bool getInputProperties(VstInt32 index, VstPinProperties* p) override {
        if (index >= 2)
            return false;
        vst_strlcpy(p->label, "In", kVstMaxLabelLen);
        // Even pins carry the stereo flag as the first of a pair, so pin 0 has it and pin 1 does
        // not.
        p->flags = kVstPinIsActive | (index % 2 == 0 ? kVstPinIsStereo : 0);
        return true;
    }
    void inputConnected(VstInt32 index, bool state) override {
        log("inputConnected " + std::to_string(index) + " " + std::to_string(state));
    }
    bool setBypass(bool onOff) override {
        log("setBypass " + std::to_string(onOff));
        return true;
    }
    bool setProcessPrecision(VstInt32 precision) override {
        log("setProcessPrecision " + std::to_string(precision));
        return true;
    }
    VstInt32 startProcess() override {
        log("startProcess");
        return 1;
    }
    VstInt32 stopProcess() override {
        log("stopProcess");
        return 1;
    }
    VstInt32 canDo(const char* text) override {
        // Answers -1 for other texts, which the tests can tell from the 0 that a null text gives.
        return std::strcmp(text, kVstPlugCanDoReceiveVstMidiEvent) == 0 ? 1 : -1;
    }
    VstIntPtr vendorSpecific(VstInt32 index, VstIntPtr value, void* ptr, float opt) override {
        // Both numbers must match. Other vendor requests answer 0 and leave the buffer alone.
        if (index == kDvkRequest && value == kDvkGetDataFolder)
            return dvkWritePathAnswer(ptr, "/data/Brannoway/Zorv Synth/");
        return 0;
    }

    // Exposes host helpers for the tests.
    using AudioEffect::callHost;

private:
    void log(const std::string& call) { journal.calls.push_back(call); }

    // A reference to the test's journal, which must outlive the effect because the destructor
    // still writes to it.
    Journal& journal;
    float params[kParams] = {};
    std::string chunk = "{\"state\":1}";
};

// Owned by the effect once it is passed to setEditor(), so tests create it with new and do not
// delete it.
class TestEditor : public AEffEditor {
public:
    TestEditor(AudioEffect* effect, Journal& journal) : AEffEditor(effect), journal(journal) {
        rect.right = 640;
        rect.bottom = 480;
    }
    ~TestEditor() override { ++journal.editorsDestroyed; }
    // Gives out the address of its own rect, so the result is valid only while the editor lives.
    bool getRect(ERect** r) override {
        *r = &rect;
        return true;
    }
    bool open(void* window) override {
        // The base call records the window, which getSystemWindow() and isOpen() report later.
        AEffEditor::open(window);
        journal.calls.push_back("editor open");
        return true;
    }
    void close() override {
        AEffEditor::close();
        journal.calls.push_back("editor close");
    }
    void idle() override { journal.calls.push_back("editor idle"); }
    bool onKeyDown(VstKeyCode& key) override {
        // The character is logged as a number, so 'a' appears as 97, followed by the virtual key
        // and the modifier.
        journal.calls.push_back("key " + std::to_string(key.character) + " " +
                                std::to_string(key.virt) + " " + std::to_string(key.modifier));
        return true;
    }

    ERect rect{};

private:
    Journal& journal;
};

class AudioEffectXTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Held by plain pointer, because the effect is deleted through effClose in TearDown() or
        // in the test itself.
        effectObject = new TestEffect(FakeVstHost::callback(), journal);
        effect = effectObject->getAeffect();
        // Drops whatever was recorded during construction, so each test counts host calls from
        // zero.
        host.clear();
    }
    void TearDown() override {
        // A test that closes the effect sets this pointer to null; a second effClose would reach a
        // deleted object.
        if (effect != nullptr)
            dispatch(effClose);
    }
    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                       void* ptr = nullptr, float opt = 0.0f) {
        // Goes through the function pointer in the record, as a host does, and not straight to the
        // C++ method. That way the entry function is tested as well.
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }

    FakeVstHost host;
    Journal journal;
    TestEffect* effectObject = nullptr;
    AEffect* effect = nullptr;
};

TEST_F(AudioEffectXTest, RecordCarriesMagicEntryPointsAndSettings) {
    EXPECT_EQ(effect->magic, kEffectMagic);
    // The cast to the base class comes first because the record stores an AudioEffect pointer,
    // whose address need not equal that of the derived object.
    EXPECT_EQ(effect->object, static_cast<void*>(static_cast<AudioEffect*>(effectObject)));
    EXPECT_EQ(AudioEffect::fromAEffect(effect), effectObject);
    EXPECT_EQ(effect->numPrograms, kPrograms);
    EXPECT_EQ(effect->numParams, kParams);
    EXPECT_EQ(effect->numInputs, 2);
    EXPECT_EQ(effect->numOutputs, 2);
    // The bytes of 'Z', 't', 'F' and 'x' with the first on top: 5A, 74, 46, 78.
    EXPECT_EQ(effect->uniqueID, 0x5A744678);
    EXPECT_EQ(effect->flags, effFlagsCanReplacing | effFlagsCanDoubleReplacing |
                                 effFlagsProgramChunks | effFlagsIsSynth);
    EXPECT_NE(effect->dispatcher, nullptr);
    EXPECT_NE(effect->process, nullptr);
    EXPECT_NE(effect->processReplacing, nullptr);
    EXPECT_NE(effect->processDoubleReplacing, nullptr);

    // The record is the live one the host already holds, so these changes show there without
    // asking for it again.
    effectObject->setNumPrograms(1);
    effectObject->setNumParams(9);
    effectObject->noTail();
    effectObject->isSynth(false);
    effectObject->setInitialDelay(64);
    EXPECT_EQ(effect->numPrograms, 1);
    EXPECT_EQ(effect->numParams, 9);
    EXPECT_EQ(effect->initialDelay, 64);
    // The mask keeps the two flags of interest: the first has been set, the second cleared.
    EXPECT_EQ(effect->flags & (effFlagsNoSoundInStop | effFlagsIsSynth), effFlagsNoSoundInStop);

    // All zeros means no magic number, which is enough for the record to be refused.
    AEffect foreign{};
    EXPECT_EQ(AudioEffect::fromAEffect(&foreign), nullptr);
    EXPECT_EQ(AudioEffect::fromAEffect(nullptr), nullptr);
}

TEST_F(AudioEffectXTest, OpcodesReachTheirVirtualOperations) {
    struct Case {
        VstInt32 opcode;
        VstInt32 index;
        VstIntPtr value;
        float opt;
        VstIntPtr answer;
        // An empty list is checked too: it says that none of the logging methods ran.
        std::vector<std::string> calls;  // expected journal entries, in order
    };
    // The rows run in order on one effect and build on each other. effGetProgram answers 2 because
    // of the row that sets program 2, and because the two rows with numbers out of range changed
    // nothing.
    const Case cases[] = {
        {effOpen, 0, 0, 0.0f, 0, {"open"}},
        {effMainsChanged, 0, 1, 0.0f, 0, {"resume"}},
        {effMainsChanged, 0, 0, 0.0f, 0, {"suspend"}},
        {effSetSampleRate, 0, 0, 48000.0f, 0, {"setSampleRate 48000"}},
        {effSetBlockSize, 0, 256, 0.0f, 0, {"setBlockSize 256"}},
        {effSetBlockSizeAndSampleRate, 0, 128, 96000.0f, 1, {"setBlockSize 128", "setSampleRate 96000"}},
        {effSetProgram, 0, 2, 0.0f, 0, {"setProgram 2"}},
        {effSetProgram, 0, kPrograms, 0.0f, 0, {}},  // out of range: ignored
        {effSetProgram, 0, -1, 0.0f, 0, {}},
        {effGetProgram, 0, 0, 0.0f, 2, {}},
        {effCanBeAutomated, 1, 0, 0.0f, 1, {}},
        {effCanBeAutomated, 2, 0, 0.0f, 0, {}},
        {effConnectInput, 1, 1, 0.0f, 1, {"inputConnected 1 1"}},
        {effSetBypass, 0, 1, 0.0f, 1, {"setBypass 1"}},
        {effSetProcessPrecision, 0, kVstProcessPrecision64, 0.0f, 1, {"setProcessPrecision 1"}},
        {effStartProcess, 0, 0, 0.0f, 1, {"startProcess"}},
        {effStopProcess, 0, 0, 0.0f, 1, {"stopProcess"}},
        {effGetPlugCategory, 0, 0, 0.0f, kPlugCategSynth, {}},
        {effGetVstVersion, 0, 0, 0.0f, kVstVersion, {}},
        {effIdentify, 0, 0, 0.0f, kEffectIdentify, {}},
        {effKeysRequired, 0, 0, 0.0f, 1, {}},
        {effGetTailSize, 0, 0, 0.0f, 0, {}},
        {effGetVendorVersion, 0, 0, 0.0f, 0, {}},
        {effIdle, 0, 0, 0.0f, 0, {}},
        {effGetMidiProgramName, 0, 0, 0.0f, 0, {}},
        {effOfflineRun, 0, 0, 0.0f, 0, {}},
        {9999, 0, 0, 0.0f, 0, {}},
    };
    for (const Case& c : cases) {
        // Leaves only the calls of this row to compare.
        journal.calls.clear();
        EXPECT_EQ(dispatch(c.opcode, c.index, c.value, nullptr, c.opt), c.answer) << c.opcode;
        EXPECT_EQ(journal.calls, c.calls) << c.opcode;
    }
    // The combined opcode replaced the 48000 and 256 set by the earlier rows.
    EXPECT_EQ(effectObject->getSampleRate(), 96000.0f);
    EXPECT_EQ(effectObject->getBlockSize(), 128);
}

TEST_F(AudioEffectXTest, CapabilityAndVendorRequestsReachTheEffect) {
    EXPECT_EQ(dispatch(effCanDo, 0, 0, const_cast<char*>(kVstPlugCanDoReceiveVstMidiEvent)), 1);
    EXPECT_EQ(dispatch(effCanDo, 0, 0, const_cast<char*>(kVstPlugCanDoBypass)), -1);

    std::vector<char> path(kDvkPathBufferSize, '\0');
    EXPECT_EQ(dispatch(effVendorSpecific, kDvkRequest, kDvkGetDataFolder, path.data()), kDvkAnswer);
    EXPECT_STREQ(path.data(), "/data/Brannoway/Zorv Synth/");
    // A request the effect does not know answers 0, even with a valid buffer.
    EXPECT_EQ(dispatch(effVendorSpecific, kDvkRequest, kDvkListMidiInputs, path.data()), 0);
}

TEST_F(AudioEffectXTest, TextRequestsStayInsideTheirBuffers) {
    struct Case {
        VstInt32 opcode;
        VstInt32 index;
        VstIntPtr value;
        // Program names allow one byte more than their constant, because that constant does not
        // count the NUL.
        size_t allowed;  // bytes the request may write, NUL included
        std::string expected;
    };
    const Case cases[] = {
        {effGetProgramName, 0, 0, kVstMaxProgNameLen + 1, std::string("A program name of thirty chars", 24)},
        {effGetParamName, 1, 0, kVstMaxParamStrLen, "Paramet"},
        {effGetParamLabel, 1, 0, kVstMaxParamStrLen, "dB"},
        {effGetParamDisplay, 1, 0, kVstMaxParamStrLen, "-12.345"},
        {effGetProgramNameIndexed, 3, -1, kVstMaxProgNameLen + 1, "Program 3"},
        {effGetEffectName, 0, 0, kVstMaxEffectNameLen, std::string(31, 'e')},
        {effGetVendorString, 0, 0, kVstMaxVendorStrLen, std::string(63, 'v')},
        {effGetProductString, 0, 0, kVstMaxProductStrLen, std::string(63, 'p')},
    };
    for (const Case& c : cases) {
        char buffer[160];
        // A recognisable fill, larger than the longest limit, so that a byte written past the
        // limit stands out below.
        std::memset(buffer, 0x5A, sizeof(buffer));
        dispatch(c.opcode, c.index, c.value, buffer);
        // The string is read up to its NUL. If the terminator were missing, fill bytes would
        // follow the text and the comparison would fail.
        EXPECT_EQ(std::string(buffer), c.expected) << c.opcode;
        for (size_t i = c.allowed; i < sizeof(buffer); ++i)
            ASSERT_EQ(buffer[i], 0x5A) << "opcode " << c.opcode << " wrote byte " << i;
        // A host that passes no buffer gets 0 and nothing is written anywhere.
        EXPECT_EQ(dispatch(c.opcode, c.index, c.value, nullptr), 0) << c.opcode;
    }
    // Left by the name request above with index 3 and category -1.
    EXPECT_TRUE(journal.saw("getProgramNameIndexed -1 3"));

    dispatch(effSetProgramName, 0, 0, const_cast<char*>("Bright pad"));
    EXPECT_TRUE(journal.saw("setProgramName Bright pad"));
}

TEST_F(AudioEffectXTest, PinPropertiesAndNullPointersAreHandled) {
    VstPinProperties pin{};
    EXPECT_EQ(dispatch(effGetInputProperties, 0, 0, &pin), 1);
    EXPECT_STREQ(pin.label, "In");
    EXPECT_EQ(pin.flags, kVstPinIsActive | kVstPinIsStereo);
    EXPECT_EQ(dispatch(effGetInputProperties, 2, 0, &pin), 0);
    EXPECT_EQ(dispatch(effGetOutputProperties, 0, 0, &pin), 0);  // default: not supported
    // From here on the host passes no data pointer. The answer must be 0 without the effect's
    // method being called on null.
    EXPECT_EQ(dispatch(effGetInputProperties, 0, 0, nullptr), 0);
    EXPECT_EQ(dispatch(effCanDo, 0, 0, nullptr), 0);
    EXPECT_EQ(dispatch(effProcessEvents, 0, 0, nullptr), 0);
    EXPECT_EQ(dispatch(effGetChunk, 0, 0, nullptr), 0);

    // Both pointers start out non-null, so finding null afterwards proves that the dispatcher
    // wrote them. The input side travels in value as an address, the output side in ptr.
    VstSpeakerArrangement* in = reinterpret_cast<VstSpeakerArrangement*>(&pin);
    VstSpeakerArrangement* out = in;
    EXPECT_EQ(dispatch(effGetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&in), &out), 0);
    EXPECT_EQ(in, nullptr);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(dispatch(effGetSpeakerArrangement, 0, 0, nullptr), 0);
}

TEST_F(AudioEffectXTest, EventsAreDeliveredInOrder) {
    VstMidiEvent notes[3] = {};
    // A note on, a controller change and a note off. Status bytes above 0x7F also check that the
    // sign of char does no harm.
    const unsigned char bytes[3][3] = {{0x90, 60, 100}, {0xB0, 1, 64}, {0x80, 60, 0}};
    for (int i = 0; i < 3; ++i) {
        notes[i].type = kVstMidiType;
        notes[i].byteSize = sizeof(VstMidiEvent);
        // Offsets 0, 10 and 20 identify the events, so a changed order would show.
        notes[i].deltaFrames = i * 10;
        notes[i].flags = kVstMidiEventIsRealtime;
        std::memcpy(notes[i].midiData, bytes[i], 3);
    }
    // A list with room for three pointers, allocated the way hosts do.
    std::vector<unsigned char> storage(VST_EVENTS_BYTES(3));
    // Built on raw bytes so that the list has room for three pointers. It holds only addresses, so
    // notes must live until the dispatch is over.
    auto* list = reinterpret_cast<VstEvents*>(storage.data());
    list->numEvents = 3;
    for (int i = 0; i < 3; ++i)
        vstEventSlots(list)[i] = reinterpret_cast<VstEvent*>(&notes[i]);

    EXPECT_EQ(dispatch(effProcessEvents, 0, 0, list), 1);
    ASSERT_EQ(journal.events.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(journal.events[i].deltaFrames, i * 10);
        EXPECT_EQ(std::memcmp(journal.events[i].midiData, bytes[i], 3), 0);
    }
}

TEST_F(AudioEffectXTest, ParametersThroughTheRecordAndAutomationToTheHost) {
    effect->setParameter(effect, 1, 0.25f);
    EXPECT_FLOAT_EQ(effect->getParameter(effect, 1), 0.25f);
    // Index 7 does not exist, and the effect's range check answers 0.
    EXPECT_FLOAT_EQ(effect->getParameter(effect, 7), 0.0f);

    EXPECT_FALSE(effectObject->beginEdit(2));  // the fake host answers 0
    // Sets the effect's own value and also tells the host, which is why both sides are checked
    // below.
    effectObject->setParameterAutomated(2, 0.75f);
    effectObject->endEdit(2);
    EXPECT_FLOAT_EQ(effect->getParameter(effect, 2), 0.75f);

    const auto calls = host.calls();
    // Exactly three: the direct parameter calls above do not reach the host, and a begin, change
    // and end make one call each.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].opcode, audioMasterBeginEdit);
    EXPECT_EQ(calls[1].opcode, audioMasterAutomate);
    EXPECT_EQ(calls[1].index, 2);
    EXPECT_FLOAT_EQ(calls[1].opt, 0.75f);
    EXPECT_EQ(calls[2].opcode, audioMasterEndEdit);
    EXPECT_EQ(calls[2].index, 2);
    for (const auto& call : calls)
        EXPECT_EQ(call.effect, effect);
}

TEST_F(AudioEffectXTest, ChunksPassThroughWithTheirPresetFlag) {
    void* data = nullptr;
    // The index is the preset flag: 1 asks for a single preset, 0 for the whole bank.
    const VstIntPtr size = dispatch(effGetChunk, 1, 0, &data);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(data), static_cast<size_t>(size)), "{\"state\":1}");
    EXPECT_TRUE(journal.lastGetChunkIsPreset);
    dispatch(effGetChunk, 0, 0, &data);
    EXPECT_FALSE(journal.lastGetChunkIsPreset);

    char bytes[] = "hello, state";
    // Only the first 5 of the 12 characters are passed, so "hello" shows that the size is
    // respected.
    EXPECT_EQ(dispatch(effSetChunk, 0, 5, bytes), 7);
    EXPECT_EQ(journal.chunkIn, "hello");
    EXPECT_FALSE(journal.chunkInIsPreset);
    dispatch(effSetChunk, 1, 12, bytes);
    EXPECT_EQ(journal.chunkIn, "hello, state");
    EXPECT_TRUE(journal.chunkInIsPreset);
}

TEST_F(AudioEffectXTest, ProcessingFunctionsGetTheHostsBuffers) {
    constexpr VstInt32 frames = 16;
    // Filled with -9, a value the effect does not produce from these inputs at the same place,
    // except where the test's own formula gives it, so samples left unwritten fail the comparison.
    std::vector<float> inL(frames), inR(frames), outL(frames, -9.0f), outR(frames, -9.0f);
    for (VstInt32 i = 0; i < frames; ++i) {
        inL[i] = static_cast<float>(i);
        inR[i] = static_cast<float>(-i);
    }
    float* inputs[2] = {inL.data(), inR.data()};
    float* outputs[2] = {outL.data(), outR.data()};
    effect->processReplacing(effect, inputs, outputs, frames);
    for (VstInt32 i = 0; i < frames; ++i) {
        EXPECT_FLOAT_EQ(outL[i], 2.0f * i);
        EXPECT_FLOAT_EQ(outR[i], -2.0f * i + 1.0f);
    }

    std::vector<double> dInL(frames, 1.5), dInR(frames, 0.5), dOutL(frames), dOutR(frames);
    double* dInputs[2] = {dInL.data(), dInR.data()};
    double* dOutputs[2] = {dOutL.data(), dOutR.data()};
    effect->processDoubleReplacing(effect, dInputs, dOutputs, frames);
    // Left: 1.5 * 3 - 0 = 4.5. Right: 0.5 * 3 - 1 = 0.5.
    EXPECT_DOUBLE_EQ(dOutL[frames - 1], 4.5);
    EXPECT_DOUBLE_EQ(dOutR[0], 0.5);

    // The accumulating entry adds nothing by default.
    effect->process(effect, inputs, outputs, frames);
    // Still the 2 * 3 = 6 from the replacing call.
    EXPECT_FLOAT_EQ(outL[3], 6.0f);

    // An exception from the effect stops at the entry function; outputs keep what was written.
    journal.throwInProcess = true;
    // Cleared first, so the 10 below must come from the call that throws and not from the earlier
    // one.
    std::fill(outL.begin(), outL.end(), 0.0f);
    effect->processReplacing(effect, inputs, outputs, frames);
    EXPECT_FLOAT_EQ(outL[5], 10.0f);
}

TEST_F(AudioEffectXTest, ExceptionInTheDispatcherAnswersZero) {
    journal.throwInDispatch = true;
    EXPECT_EQ(dispatch(effGetVstVersion), 0);
    // Must be cleared before TearDown() sends effClose, which would otherwise throw as well and
    // leave the effect undeleted.
    journal.throwInDispatch = false;
    EXPECT_EQ(dispatch(effGetVstVersion), kVstVersion);
}

TEST_F(AudioEffectXTest, CloseCallsCloseAndDeletesTheEffect) {
    EXPECT_EQ(dispatch(effClose), 1);
    EXPECT_EQ(journal.calls.back(), "close");
    EXPECT_EQ(journal.effectsDestroyed, 1);
    // Tells TearDown() that the effect is already gone.
    effect = nullptr;
}

TEST_F(AudioEffectXTest, EditorRequestsWithoutAndWithAnEditor) {
    // Any non-null address will do. It is not read, and the later request replaces it with the
    // editor's own rectangle.
    ERect* rect = reinterpret_cast<ERect*>(this);
    EXPECT_EQ(dispatch(effEditGetRect, 0, 0, &rect), 0);
    // Its address stands for a window handle and is only compared.
    int window = 0;
    EXPECT_EQ(dispatch(effEditOpen, 0, 0, &window), 0);
    EXPECT_EQ(dispatch(effEditClose), 0);
    EXPECT_EQ(dispatch(effEditIdle), 0);
    EXPECT_EQ(dispatch(effEditKeyDown, 'a', 0, nullptr, 1.0f), 0);
    EXPECT_EQ(effect->flags & effFlagsHasEditor, 0);

    auto* editor = new TestEditor(effectObject, journal);
    // Also sets the editor flag in the record, which was clear a few lines before.
    effectObject->setEditor(editor);
    EXPECT_EQ(effect->flags & effFlagsHasEditor, effFlagsHasEditor);
    EXPECT_EQ(dispatch(effEditGetRect, 0, 0, &rect), 1);
    EXPECT_EQ(rect, &editor->rect);
    EXPECT_EQ(dispatch(effEditOpen, 0, 0, &window), 1);
    EXPECT_EQ(editor->getSystemWindow(), &window);
    dispatch(effEditIdle);
    // Character, virtual key and modifier travel as index, value and opt, which gives "key 97 3 1"
    // in the journal.
    EXPECT_EQ(dispatch(effEditKeyDown, 'a', 3, nullptr, 1.0f), 1);
    dispatch(effEditClose);
    EXPECT_FALSE(editor->isOpen());
    // The requests made before the editor was set left nothing here, so the list starts with its
    // opening.
    EXPECT_EQ(journal.calls, (std::vector<std::string>{"editor open", "editor idle", "key 97 3 1",
                                                       "editor close"}));

    // The effect owns its editor.
    dispatch(effClose);
    effect = nullptr;
    EXPECT_EQ(journal.editorsDestroyed, 1);
}

TEST_F(AudioEffectXTest, HostHelpersAskTheHost) {
    host.sampleRate = 48000.0;
    host.blockSize = 256;
    EXPECT_DOUBLE_EQ(effectObject->updateSampleRate(), 48000.0);
    EXPECT_EQ(effectObject->updateBlockSize(), 256);
    // A host that does not answer leaves the values as they were.
    host.fixedAnswers[audioMasterGetSampleRate] = 0;
    // 0 for the rate and -1 for the block size both count as no answer, so the last good values
    // stay.
    host.fixedAnswers[audioMasterGetBlockSize] = -1;
    EXPECT_DOUBLE_EQ(effectObject->updateSampleRate(), 48000.0);
    EXPECT_EQ(effectObject->updateBlockSize(), 256);

    // Removes the calls made so far, so at(0) below is the time request just sent.
    host.clear();
    EXPECT_EQ(effectObject->getTimeInfo(kVstTempoValid), &host.timeInfo);
    EXPECT_EQ(host.callsOf(audioMasterGetTime).at(0).value, kVstTempoValid);
    host.hasTimeInfo = false;
    EXPECT_EQ(effectObject->getTimeInfo(kVstTempoValid), nullptr);

    host.canDoAnswers[kVstHostCanDoSendVstTimeInfo] = -1;  // anything but 0 counts as yes
    host.canDoAnswers[kVstHostCanDoSizeWindow] = 1;
    EXPECT_EQ(effectObject->canHostDo(kVstHostCanDoSendVstTimeInfo), 1);
    EXPECT_EQ(effectObject->canHostDo(kVstHostCanDoSizeWindow), 1);
    EXPECT_EQ(effectObject->canHostDo(kVstHostCanDoIsDvkHost), 0);
    EXPECT_EQ(effectObject->canHostDo(nullptr), 0);
    // The last text the host saw is from the request before, so the null text was never sent to
    // it.
    EXPECT_EQ(host.callsOf(audioMasterCanDo).back().text, "isDvkHost");

    host.clear();
    EXPECT_TRUE(effectObject->sizeWindow(800, 600));
    effectObject->ioChanged();
    effectObject->updateDisplay();
    effectObject->wantEvents();
    effectObject->needIdle();
    EXPECT_EQ(effectObject->getMasterVersion(), kVstVersion);
    EXPECT_EQ(effectObject->getHostVendorVersion(), 257);
    const auto calls = host.calls();
    // Five requests and the two version questions; the versions are checked by their answers
    // above.
    ASSERT_EQ(calls.size(), 7u);
    EXPECT_EQ(calls[0].opcode, audioMasterSizeWindow);
    EXPECT_EQ(calls[0].index, 800);
    EXPECT_EQ(calls[0].value, 600);
    EXPECT_EQ(calls[1].opcode, audioMasterIOChanged);
    EXPECT_EQ(calls[2].opcode, audioMasterUpdateDisplay);
    EXPECT_EQ(calls[3].opcode, audioMasterWantMidi);
    EXPECT_EQ(calls[3].value, 1);
    EXPECT_EQ(calls[4].opcode, audioMasterNeedIdle);
}

TEST_F(AudioEffectXTest, HostStringsAreCutToTheirLimit) {
    // Eight bytes more than the limit, to show a write that goes too far.
    char vendor[kVstMaxVendorStrLen + 8];
    std::memset(vendor, 0x5A, sizeof(vendor));
    host.vendorString = "VST2AAX";
    EXPECT_TRUE(effectObject->getHostVendorString(vendor));
    EXPECT_STREQ(vendor, "VST2AAX");

    // A host that ignores the limit still cannot write past the caller's 64 bytes.
    host.vendorString = std::string(200, 'h');
    host.stringLimit = 200;
    std::memset(vendor, 0x5A, sizeof(vendor));
    EXPECT_TRUE(effectObject->getHostVendorString(vendor));
    // 63 characters and the NUL fill the 64 bytes exactly, and the spare bytes keep their fill.
    EXPECT_EQ(std::string(vendor), std::string(kVstMaxVendorStrLen - 1, 'h'));
    for (size_t i = kVstMaxVendorStrLen; i < sizeof(vendor); ++i)
        EXPECT_EQ(vendor[i], 0x5A);

    char product[kVstMaxProductStrLen];
    host.productString = "Zorv Host";
    host.stringLimit = 63;
    EXPECT_TRUE(effectObject->getHostProductString(product));
    EXPECT_STREQ(product, "Zorv Host");
}

TEST_F(AudioEffectXTest, EventsAndVendorRequestsToTheHost) {
    VstMidiEvent note{};
    note.type = kVstMidiType;
    note.byteSize = sizeof(VstMidiEvent);
    note.deltaFrames = 12;
    note.midiData[0] = static_cast<char>(0x90);
    note.midiData[1] = 64;
    note.midiData[2] = 90;
    // A single event fits into the array the struct declares, so no extra storage is needed here.
    VstEvents list{};
    list.numEvents = 1;
    list.events[0] = reinterpret_cast<VstEvent*>(&note);
    EXPECT_FALSE(effectObject->sendVstEventsToHost(&list));  // taken, answered 0
    EXPECT_FALSE(effectObject->sendVstEventsToHost(nullptr));
    const auto received = host.receivedEvents();
    // One, not two: the null list was not passed on to the host.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].deltaFrames, 12);
    // A MIDI event carries four data bytes; the last is 0 because note was zero-initialised.
    EXPECT_EQ(received[0].bytes, (std::vector<uint8_t>{0x90, 64, 90, 0}));

    // The settings panel's request shape: ptr is the address of a text pointer.
    const std::string settings = "{\"sampleRate\":48000}";
    // Captures settings by reference and hands out a pointer into it, so text is valid only while
    // that string lives unchanged.
    host.onVendorSpecific = [&](VstInt32 index, VstIntPtr value, void* ptr, float) -> VstIntPtr {
        if (index != kDvkRequest || value != kDvkGetSettings || ptr == nullptr)
            return 0;
        *static_cast<const char**>(ptr) = settings.c_str();
        return kDvkAnswer;
    };
    const char* text = nullptr;
    EXPECT_EQ(effectObject->hostVendorSpecific(kDvkRequest, kDvkGetSettings, &text, 0.0f), kDvkAnswer);
    EXPECT_STREQ(text, settings.c_str());
    // The handler knows one request only, so another number under the same index answers 0.
    EXPECT_EQ(effectObject->hostVendorSpecific(kDvkRequest, kDvkListAudioDevices, &text, 0.0f), 0);
}

TEST(AudioEffectXWithoutHost, EveryHostRequestAnswersItsDefault) {
    Journal journal;
    // With no callback to ask, each request has to be answered inside the effect. There is no
    // fixture here, so the test must close the effect itself.
    auto* effectObject = new TestEffect(nullptr, journal);
    AEffect* effect = effectObject->getAeffect();
    char text[kVstMaxVendorStrLen] = "untouched";

    EXPECT_FALSE(effectObject->getHostVendorString(text));
    // The buffer is emptied even on failure, so a caller that ignores the result does not read
    // stale text.
    EXPECT_STREQ(text, "");
    EXPECT_EQ(effectObject->getTimeInfo(kVstTempoValid), nullptr);
    EXPECT_EQ(effectObject->canHostDo(kVstHostCanDoSendVstTimeInfo), 0);
    EXPECT_FALSE(effectObject->beginEdit(0));
    EXPECT_FALSE(effectObject->sizeWindow(10, 10));
    EXPECT_EQ(effectObject->hostVendorSpecific(kDvkRequest, kDvkGetSettings, nullptr, 0.0f), 0);
    // No host can supply a rate, so the effect keeps the one it started with.
    EXPECT_DOUBLE_EQ(effectObject->updateSampleRate(), 44100.0);
    EXPECT_EQ(effectObject->getMasterVersion(), 1);
    effectObject->setParameterAutomated(0, 0.5f);
    // The parameter changes locally even though nobody can be told about it.
    EXPECT_FLOAT_EQ(effect->getParameter(effect, 0), 0.5f);

    EXPECT_EQ(effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f), 1);
    EXPECT_EQ(journal.effectsDestroyed, 1);
}

TEST(AudioEffectXWithoutHost, ForeignRecordsAreIgnoredByTheEntryFunctions) {
    // A zeroed record has no magic number and no object behind it, so the entry functions must
    // stop before using either.
    AEffect foreign{};
    EXPECT_EQ(AudioEffect::dispatchEffectClass(&foreign, effGetVstVersion, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(AudioEffect::getParameterClass(nullptr, 0), 0.0f);
    AudioEffect::setParameterClass(&foreign, 0, 1.0f);
    // Like the setter above it returns nothing to check; the test passes if both calls come back
    // without touching the null pointers.
    AudioEffect::processClassReplacing(nullptr, nullptr, nullptr, 16);
}

} // namespace

} // namespace ZORV_TEST_FILE
