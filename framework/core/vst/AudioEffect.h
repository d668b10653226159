#pragma once
// AudioEffect: the C++ base of a VST 2.4 effect (the VST 1.0 part of the interface).
//
// It owns the effect's AEffect record (`cEffect`), fills it with the magic and with static entry
// thunks that turn the host's C calls into virtual calls on this object, and maps the basic
// dispatcher opcodes (effOpen ... effSetChunk) onto virtual operations. AudioEffectX adds the
// VST 2.x opcodes and the host-callback helpers; an effect derives from AudioEffectX.
//
// The host reaches the effect through `getAeffect()`: it calls cEffect.dispatcher,
// cEffect.setParameter/getParameter and the processing functions. effClose makes the effect
// call `close()` and delete itself (the object must therefore be heap-allocated with `new`).
//
// Threading: the dispatcher, the editor requests and the setters of the record run on the host's
// main thread; `processReplacing`, `processDoubleReplacing`, `processAccumulating` and
// effProcessEvents run on the host's audio thread; `setParameter`/`getParameter` may come from
// any thread. This base keeps no state that the audio thread writes; a derived class guards its
// own. The static entry thunks are noexcept: an exception that a virtual operation throws is
// stopped at the thunk (a C caller cannot take it): the dispatcher then answers 0, getParameter
// answers 0.0, and processing leaves the output buffers as the operation left them.
//
// Like the record it fills, the class lives in the global namespace, where code written for
// VST 2.4 (editor bindings, hosts) expects it.

#include "framework/core/vst/AEffEditor.h"
#include "framework/core/vst/Vst24.h"

class AudioEffect {
public:
    // `audioMaster` may be null (no host: every host request then answers its default).
    AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams);
    // Deletes the editor, if one is still installed.
    virtual ~AudioEffect();
    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    // The effect object whose record `effect` is (null for a null or foreign record).
    static AudioEffect* fromAEffect(AEffect* effect);

    // ---- Host -> effect requests -------------------------------------------------------------
    // Maps an opcode onto the virtual operations below; unknown opcodes answer 0.
    // effClose calls close(), deletes this object and answers 1.
    virtual VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                 float opt);

    virtual void open() {}
    virtual void close() {}
    virtual void suspend() {}   // effMainsChanged 0
    virtual void resume() {}    // effMainsChanged 1
    virtual void setSampleRate(float rate) { sampleRate = rate; }
    virtual void setBlockSize(VstInt32 size) { blockSize = size; }

    // Processing. `processReplacing` writes the outputs; `processAccumulating` (the interface's
    // deprecated "process") adds to them and is only called by hosts for effects without
    // effFlagsCanReplacing; its default adds nothing.
    virtual void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) = 0;
    virtual void processDoubleReplacing(double** inputs, double** outputs, VstInt32 sampleFrames) {}
    virtual void processAccumulating(float** inputs, float** outputs, VstInt32 sampleFrames) {}

    // Parameters, normalised 0..1.
    virtual void setParameter(VstInt32 index, float value) {}
    virtual float getParameter(VstInt32 index) { return 0.0f; }
    // Sets the parameter and tells the host (audioMasterAutomate with the value in opt).
    virtual void setParameterAutomated(VstInt32 index, float value);

    // Programs. Text buffers: names kVstMaxProgNameLen + 1 bytes, parameter texts
    // kVstMaxParamStrLen bytes (see Vst24.h); write them with vst_strncpy / vst_strlcpy.
    virtual VstInt32 getProgram() { return curProgram; }
    virtual void setProgram(VstInt32 program) { curProgram = program; }
    virtual void setProgramName(const char* name) {}
    virtual void getProgramName(char* name) { name[0] = '\0'; }
    virtual void getParameterLabel(VstInt32 index, char* label) { label[0] = '\0'; }
    virtual void getParameterDisplay(VstInt32 index, char* text) { text[0] = '\0'; }
    virtual void getParameterName(VstInt32 index, char* text) { text[0] = '\0'; }

    // State chunks (effFlagsProgramChunks). getChunk stores the address of bytes owned by the
    // effect in `*data` (valid until the next getChunk) and answers their count.
    virtual VstInt32 getChunk(void** data, bool isPreset = false) { return 0; }
    virtual VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset = false) { return 0; }

    // ---- Setters of the record ---------------------------------------------------------------
    virtual void setUniqueID(VstInt32 id) { cEffect.uniqueID = id; }
    virtual void setNumInputs(VstInt32 inputs) { cEffect.numInputs = inputs; }
    virtual void setNumOutputs(VstInt32 outputs) { cEffect.numOutputs = outputs; }
    virtual void setNumPrograms(VstInt32 programs);
    virtual void setNumParams(VstInt32 params);
    virtual void setVersion(VstInt32 version) { cEffect.version = version; }
    virtual void setInitialDelay(VstInt32 delay) { cEffect.initialDelay = delay; }
    virtual void canProcessReplacing(bool state = true) { setFlag(effFlagsCanReplacing, state); }
    virtual void canDoubleReplacing(bool state = true) { setFlag(effFlagsCanDoubleReplacing, state); }
    virtual void programsAreChunks(bool state = true) { setFlag(effFlagsProgramChunks, state); }
    // Sets or clears the given effFlags bits.
    void setFlag(VstInt32 flag, bool state);
    VstInt32 getFlags() const { return cEffect.flags; }

    virtual AEffect* getAeffect() { return &cEffect; }

    // Installs the editor (owned from now on; a previous one is not deleted) and sets or clears
    // effFlagsHasEditor accordingly. Null removes it.
    virtual void setEditor(AEffEditor* newEditor);
    virtual AEffEditor* getEditor() { return editor; }

    virtual float getSampleRate() { return sampleRate; }
    virtual VstInt32 getBlockSize() { return blockSize; }
    VstInt32 getNumPrograms() const { return numPrograms; }
    VstInt32 getNumParams() const { return numParams; }
    audioMasterCallback getAudioMaster() const { return audioMaster; }

    // ---- Effect -> host requests ------------------------------------------------------------
    // The host's interface version (audioMasterVersion); 1 without a host or a 0 answer.
    virtual VstInt32 getMasterVersion();
    // The unique id of the shell plug-in being created (audioMasterCurrentId); 0 without a host.
    virtual VstInt32 getCurrentUniqueId();
    // Lets the host run its idle work (audioMasterIdle).
    virtual void masterIdle();

    // ---- Static entry thunks stored in cEffect ------------------------------------------------
    static VstIntPtr dispatchEffectClass(AEffect* e, VstInt32 opcode, VstInt32 index,
                                         VstIntPtr value, void* ptr, float opt) noexcept;
    static float getParameterClass(AEffect* e, VstInt32 index) noexcept;
    static void setParameterClass(AEffect* e, VstInt32 index, float value) noexcept;
    static void processClass(AEffect* e, float** inputs, float** outputs,
                             VstInt32 sampleFrames) noexcept;
    static void processClassReplacing(AEffect* e, float** inputs, float** outputs,
                                      VstInt32 sampleFrames) noexcept;
    static void processClassDoubleReplacing(AEffect* e, double** inputs, double** outputs,
                                            VstInt32 sampleFrames) noexcept;

protected:
    // Sends one request to the host; 0 without a host.
    VstIntPtr callHost(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                       void* ptr = nullptr, float opt = 0.0f);

    float sampleRate = 44100.0f;
    AEffEditor* editor = nullptr;
    audioMasterCallback audioMaster = nullptr;
    VstInt32 numPrograms = 0;
    VstInt32 numParams = 0;
    VstInt32 curProgram = 0;
    VstInt32 blockSize = 1024;
    AEffect cEffect;
};
