#pragma once
// AudioEffectX: the C++ base of a VST 2.4 effect, VST 2.x part of the interface.
//
// It adds to AudioEffect the VST 2.x opcodes (events, automation queries, pins, speaker
// arrangements, bypass, names, vendor requests, capability queries, processing start/stop and
// precision ...), each mapped onto a virtual operation whose default gives the interface's
// "not supported" answer, and the helpers through which an effect calls its host (time
// information, events to the host, edit gestures, window size, host strings and capabilities,
// sample rate and block size).
//
// Text buffers written for the host follow the sizes of Vst24.h (STRING SIZES): effect name
// kVstMaxEffectNameLen, vendor kVstMaxVendorStrLen, product kVstMaxProductStrLen bytes, all
// with the NUL; program names kVstMaxProgNameLen + 1 bytes.
//
// Threading: as AudioEffect. `processEvents`, `startProcess`/`stopProcess` and the host helpers
// `getTimeInfo` and `sendVstEventsToHost` are called on the audio thread; they allocate nothing
// here. Every other host helper is for the main thread.

#include "framework/core/vst/AudioEffect.h"

class AudioEffectX : public AudioEffect {
public:
    AudioEffectX(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams);
    ~AudioEffectX() override = default;

    // Maps the VST 2.x opcodes; everything else goes to AudioEffect::dispatcher.
    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                         float opt) override;

    // ---- Host -> effect (VST 2.x) ------------------------------------------------------------
    // Events for the next block; the list stays valid until the next processing call.
    virtual VstInt32 processEvents(VstEvents* events) { return 0; }

    virtual bool canParameterBeAutomated(VstInt32 index) { return true; }
    virtual bool string2parameter(VstInt32 index, const char* text) { return false; }
    virtual bool getParameterProperties(VstInt32 index, VstParameterProperties* p) { return false; }

    virtual VstInt32 getNumCategories() { return 1; }
    virtual bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text) { return false; }
    virtual bool copyProgram(VstInt32 destination) { return false; }
    virtual bool beginSetProgram() { return false; }
    virtual bool endSetProgram() { return false; }
    virtual VstInt32 beginLoadBank(VstPatchChunkInfo* info) { return 0; }
    virtual VstInt32 beginLoadProgram(VstPatchChunkInfo* info) { return 0; }

    // Deprecated connection notices (effConnectInput/Output); answered 1 in any case.
    virtual void inputConnected(VstInt32 index, bool state) {}
    virtual void outputConnected(VstInt32 index, bool state) {}
    virtual bool getInputProperties(VstInt32 index, VstPinProperties* properties) { return false; }
    virtual bool getOutputProperties(VstInt32 index, VstPinProperties* properties) { return false; }
    virtual bool setSpeakerArrangement(VstSpeakerArrangement* input, VstSpeakerArrangement* output) {
        return false;
    }
    // Hands out the effect's arrangements (owned by the effect); the default has none.
    virtual bool getSpeakerArrangement(VstSpeakerArrangement** input, VstSpeakerArrangement** output);

    // Kind of effect: kPlugCategSynth when effFlagsIsSynth is set, else kPlugCategUnknown.
    virtual VstPlugCategory getPlugCategory();

    virtual bool setBypass(bool onOff) { return false; }
    virtual bool setPanLaw(VstInt32 type, float value) { return false; }
    virtual bool setProcessPrecision(VstInt32 precision) { return false; }
    virtual VstInt32 setTotalSampleToProcess(VstInt32 value) { return value; }
    virtual VstInt32 startProcess() { return 0; }
    virtual VstInt32 stopProcess() { return 0; }
    virtual VstInt32 getNumMidiInputChannels() { return 0; }
    virtual VstInt32 getNumMidiOutputChannels() { return 0; }

    virtual bool getEffectName(char* name) { return false; }
    virtual bool getVendorString(char* text) { return false; }
    virtual bool getProductString(char* text) { return false; }
    virtual VstInt32 getVendorVersion() { return 0; }
    virtual VstIntPtr vendorSpecific(VstInt32 index, VstIntPtr value, void* ptr, float opt) {
        return 0;
    }
    // Capability query (texts kVstPlugCanDo*): 1 yes, -1 no, 0 don't know.
    virtual VstInt32 canDo(const char* text) { return 0; }
    virtual VstInt32 getTailSize() { return 0; }
    virtual VstInt32 getVstVersion() { return kVstVersion; }
    // Shell plug-ins only: next sub-plug-in's name and id; 0 when there is none.
    virtual VstInt32 getNextShellPlugin(char* name) { return 0; }
    // Deprecated idle after needIdle(); the answer 0 stops the host's idle calls.
    virtual VstInt32 fxIdle() { return 0; }
    // Deprecated: whether the editor wants the keyboard (effKeysRequired answers the inverse).
    virtual bool keysRequired() { return false; }

    // ---- Flags -------------------------------------------------------------------------------
    virtual void isSynth(bool state = true) { setFlag(effFlagsIsSynth, state); }
    virtual void noTail(bool state = true) { setFlag(effFlagsNoSoundInStop, state); }

    // ---- Effect -> host ----------------------------------------------------------------------
    // Asks the host for its sample rate / block size and keeps it when the answer is above 0;
    // answers the value now held. Nothing else is changed (setSampleRate is not called).
    virtual double updateSampleRate();
    virtual VstInt32 updateBlockSize();
    virtual VstInt32 getInputLatency();
    virtual VstInt32 getOutputLatency();

    // The host's time information for the k*Valid bits in `filter`; null without one. The record
    // belongs to the host and is valid during the current block.
    virtual VstTimeInfo* getTimeInfo(VstInt32 filter);
    virtual VstInt32 getCurrentProcessLevel();
    virtual VstInt32 getAutomationState();
    // Hands events to the host; true when the host answered 1 (hosts may take them and answer 0).
    virtual bool sendVstEventsToHost(VstEvents* events);

    // Edit gestures around setParameterAutomated (audioMasterBeginEdit / EndEdit).
    virtual bool beginEdit(VstInt32 index);
    virtual bool endEdit(VstInt32 index);
    // numInputs, numOutputs or initialDelay changed (audioMasterIOChanged).
    virtual bool ioChanged();
    // Asks the host to resize the editor window (audioMasterSizeWindow).
    virtual bool sizeWindow(VstInt32 width, VstInt32 height);
    // Parameters, programs or names changed (audioMasterUpdateDisplay).
    virtual bool updateDisplay();
    // Asks for effIdle calls (audioMasterNeedIdle, deprecated).
    virtual bool needIdle();
    // Tells the host that the effect takes MIDI (audioMasterWantMidi, deprecated; filter 1).
    virtual void wantEvents(VstInt32 filter = 1);

    // Host strings, copied into `text` (kVstMaxVendorStrLen / kVstMaxProductStrLen bytes,
    // NUL-terminated even when the host writes more or nothing); true when the host answered
    // non-zero, false without a host.
    virtual bool getHostVendorString(char* text);
    virtual bool getHostProductString(char* text);
    virtual VstInt32 getHostVendorVersion();
    // audioMasterVendorSpecific: the host's pointer-sized answer, 0 without a host.
    virtual VstIntPtr hostVendorSpecific(VstInt32 index, VstIntPtr value, void* ptr, float opt);
    // Capability query to the host (texts kVstHostCanDo*): 1 when the host answers anything but
    // 0 (-1 included), else 0.
    virtual VstInt32 canHostDo(const char* text);
    virtual VstInt32 getHostLanguage();
    virtual void* getDirectory();

private:
    // Asks the host for a string into a zeroed scratch buffer and copies it bounded into `text`.
    bool copyHostString(VstInt32 opcode, char* text, size_t capacity);
};
