/*
 * Turns a host's C calls into virtual calls on a C++ object and carries the object's own requests
 * back. The constructor fills the record with function pointers and a pointer to the object; each
 * entry thunk recovers the object from that record and makes one virtual call, and dispatcher
 * sorts the general requests by opcode. Requests to the host leave through callHost, which passes
 * the same record. Program and parameter counts are held both in members and in the record, so
 * their setters write both.
 */
#include "framework/core/vst/AudioEffect.h"

#include <cstring>

AudioEffect::AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams)
    : audioMaster(audioMaster), numPrograms(numPrograms), numParams(numParams) {
    // Clearing has to come first, since it would wipe the assignments below. It also gives the
    // fields not set here a known start: flags begins at 0, and setFlag later only switches single
    // bits in it.
    std::memset(&cEffect, 0, sizeof(cEffect));
    cEffect.magic = kEffectMagic;
    cEffect.dispatcher = &AudioEffect::dispatchEffectClass;
    cEffect.process = &AudioEffect::processClass;
    cEffect.setParameter = &AudioEffect::setParameterClass;
    cEffect.getParameter = &AudioEffect::getParameterClass;
    cEffect.numPrograms = numPrograms;
    cEffect.numParams = numParams;
    // The interface's customary defaults until the effect sets its own: one input, two outputs,
    // id 'NoEf', version 1. No flags: the effect declares replacing processing itself.
    cEffect.numInputs = 1;
    cEffect.numOutputs = 2;
    cEffect.ioRatio = 1.0f;
    // Stored as an AudioEffect pointer, the same type fromAEffect casts back to. The round trip
    // through void* therefore holds even when a derived class has further bases.
    cEffect.object = this;
    cEffect.uniqueID = VST_FOURCC('N', 'o', 'E', 'f');
    cEffect.version = 1;
    cEffect.processReplacing = &AudioEffect::processClassReplacing;
    cEffect.processDoubleReplacing = &AudioEffect::processClassDoubleReplacing;
}

AudioEffect::~AudioEffect() {
    // This body runs after the derived destructors, so an editor's destructor must no longer use
    // derived parts of the effect. Deleting a null editor does nothing.
    delete editor;
    editor = nullptr;
}

AudioEffect* AudioEffect::fromAEffect(AEffect* effect) {
    // The magic is compared before object is used, so a record of another kind gives null rather
    // than a wrongly typed pointer.
    if (effect == nullptr || effect->magic != kEffectMagic)
        return nullptr;
    return static_cast<AudioEffect*>(effect->object);
}

VstIntPtr AudioEffect::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                  float opt) {
    // Requests that write into `ptr` answer 0 for a null pointer instead of writing through it.
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
    case effOpen:
        open();
        return 0;
    case effClose:
        close();
        // The virtual destructor destroys the full derived object. From here on no member may be
        // touched, which is why a constant is returned.
        delete this;
        return 1;
    case effSetProgram:
        // The range is tested on the pointer-sized value before it is narrowed, so a large value
        // cannot wrap into range. With 8 programs, 0 to 7 are passed on, while -1 and 8 are
        // dropped without a different answer.
        if (value >= 0 && value < numPrograms)
            setProgram(static_cast<VstInt32>(value));
        return 0;
    case effGetProgram:
        return getProgram();
    case effSetProgramName:
        if (text != nullptr)
            setProgramName(text);
        return 0;
    case effGetProgramName:
        if (text != nullptr)
            getProgramName(text);
        return 0;
    case effGetParamLabel:
        if (text != nullptr)
            getParameterLabel(index, text);
        return 0;
    case effGetParamDisplay:
        if (text != nullptr)
            getParameterDisplay(index, text);
        return 0;
    case effGetParamName:
        if (text != nullptr)
            getParameterName(index, text);
        return 0;
    case effSetSampleRate:
        setSampleRate(opt);
        return 0;
    case effSetBlockSize:
        setBlockSize(static_cast<VstInt32>(value));
        return 0;
    case effMainsChanged:
        // Any non-zero value counts as switching on, not just 1.
        if (value == 0)
            suspend();
        else
            resume();
        return 0;
    case effEditGetRect:
        // Both the editor and the place for its rectangle must exist; otherwise the request ends
        // with 0 and nothing is written.
        if (editor != nullptr && ptr != nullptr)
            return editor->getRect(static_cast<ERect**>(ptr)) ? 1 : 0;
        return 0;
    case effEditOpen:
        if (editor != nullptr)
            return editor->open(ptr) ? 1 : 0;
        return 0;
    case effEditClose:
        if (editor != nullptr)
            editor->close();
        return 0;
    case effEditIdle:
        if (editor != nullptr)
            editor->idle();
        return 0;
    case effIdentify:
        return kEffectIdentify;
    case effGetChunk:
        if (ptr == nullptr)
            return 0;
        // A non-zero index asks for a single preset, zero for the whole bank. The effect stores
        // the address through ptr, and the byte count becomes the dispatcher's answer.
        return getChunk(static_cast<void**>(ptr), index != 0);
    case effSetChunk:
        return setChunk(ptr, static_cast<VstInt32>(value), index != 0);
    default:
        return 0;
    }
}

void AudioEffect::setParameterAutomated(VstInt32 index, float value) {
    // The new value is set before the host is told, so a host that reads the parameter back during
    // the callback gets the new value.
    setParameter(index, value);
    callHost(audioMasterAutomate, index, 0, nullptr, value);
}

void AudioEffect::setNumPrograms(VstInt32 programs) {
    // The member is what dispatcher checks program numbers against, and the record is what the
    // host reads. Changing just one would make the two sides disagree on the valid range.
    numPrograms = programs;
    cEffect.numPrograms = programs;
}

void AudioEffect::setNumParams(VstInt32 params) {
    numParams = params;
    cEffect.numParams = params;
}

void AudioEffect::setFlag(VstInt32 flag, bool state) {
    // Only the given bits change. With flags 5, clearing 1 leaves 4, and setting 2 then gives 6.
    if (state)
        cEffect.flags |= flag;
    else
        cEffect.flags &= ~flag;
}

void AudioEffect::setEditor(AEffEditor* newEditor) {
    // The old pointer is simply overwritten, so a caller replacing an editor must fetch the
    // previous one first if it is to be deleted.
    editor = newEditor;
    setFlag(effFlagsHasEditor, newEditor != nullptr);
}

VstInt32 AudioEffect::getMasterVersion() {
    if (audioMaster == nullptr)
        return 1;
    const auto version = static_cast<VstInt32>(callHost(audioMasterVersion));
    return version == 0 ? 1 : version;
}

VstInt32 AudioEffect::getCurrentUniqueId() {
    return static_cast<VstInt32>(callHost(audioMasterCurrentId));
}

void AudioEffect::masterIdle() {
    callHost(audioMasterIdle);
}

VstIntPtr AudioEffect::callHost(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                float opt) {
    if (audioMaster == nullptr)
        return 0;
    // The record's address goes along with each request, so the host can tell which effect is
    // calling.
    return audioMaster(&cEffect, opcode, index, value, ptr, opt);
}

// ---- Entry thunks ---------------------------------------------------------------------------

VstIntPtr AudioEffect::dispatchEffectClass(AEffect* e, VstInt32 opcode, VstInt32 index,
                                           VstIntPtr value, void* ptr, float opt) noexcept {
    AudioEffect* effect = fromAEffect(e);
    if (effect == nullptr)
        return 0;
    try {
        // Being virtual, this call enters the most derived dispatcher first. After effClose the
        // object is gone, so nothing here may use effect once the call returns.
        return effect->dispatcher(opcode, index, value, ptr, opt);
    } catch (...) {
        return 0;
    }
}

float AudioEffect::getParameterClass(AEffect* e, VstInt32 index) noexcept {
    AudioEffect* effect = fromAEffect(e);
    if (effect == nullptr)
        return 0.0f;
    try {
        return effect->getParameter(index);
    } catch (...) {
        return 0.0f;
    }
}

void AudioEffect::setParameterClass(AEffect* e, VstInt32 index, float value) noexcept {
    AudioEffect* effect = fromAEffect(e);
    if (effect == nullptr)
        return;
    try {
        effect->setParameter(index, value);
    } catch (...) {
    }
}

void AudioEffect::processClass(AEffect* e, float** inputs, float** outputs,
                               VstInt32 sampleFrames) noexcept {
    AudioEffect* effect = fromAEffect(e);
    if (effect == nullptr)
        return;
    try {
        // The default operation behind this entry leaves the output buffers as they were, so an
        // effect that does not override it is silent here.
        effect->processAccumulating(inputs, outputs, sampleFrames);
    } catch (...) {
    }
}

void AudioEffect::processClassReplacing(AEffect* e, float** inputs, float** outputs,
                                        VstInt32 sampleFrames) noexcept {
    AudioEffect* effect = fromAEffect(e);
    if (effect == nullptr)
        return;
    try {
        effect->processReplacing(inputs, outputs, sampleFrames);
    } catch (...) {
    }
}

void AudioEffect::processClassDoubleReplacing(AEffect* e, double** inputs, double** outputs,
                                              VstInt32 sampleFrames) noexcept {
    AudioEffect* effect = fromAEffect(e);
    if (effect == nullptr)
        return;
    try {
        effect->processDoubleReplacing(inputs, outputs, sampleFrames);
    } catch (...) {
    }
}
