/*
 * Extends the basic dispatcher with the VST 2.x requests and wraps the calls an effect makes to
 * its host. A host request enters dispatcher, which unpacks index, value, ptr and opt into typed
 * arguments, calls one virtual operation and turns its result into an integer; opcodes it does not
 * list go on to the base class. In the other direction the helpers pack their arguments for
 * callHost and convert the integer answer back. Without a host callHost answers 0, which the
 * helpers turn into false, null, 0 or the value already held.
 */
#include "framework/core/vst/AudioEffectX.h"

AudioEffectX::AudioEffectX(audioMasterCallback audioMaster, VstInt32 numPrograms,
                           VstInt32 numParams)
    : AudioEffect(audioMaster, numPrograms, numParams) {}

VstIntPtr AudioEffectX::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                   float opt) {
    // Requests that write into `ptr` answer 0 for a null pointer instead of writing through it.
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
    case effProcessEvents:
        return ptr != nullptr ? processEvents(static_cast<VstEvents*>(ptr)) : 0;
    case effCanBeAutomated:
        return canParameterBeAutomated(index) ? 1 : 0;
    case effString2Parameter:
        // The && binds tighter than the ?:, so a null text gives 0 without calling the operation.
        // The same form is used for the other text and record requests below.
        return text != nullptr && string2parameter(index, text) ? 1 : 0;
    case effGetNumProgramCategories:
        return getNumCategories();
    // The arguments change places on the way: index 3 with value 1 asks for program 3 of category
    // 1 and becomes getProgramNameIndexed(1, 3, text).
    case effGetProgramNameIndexed:
        // index: program, value: category.
        return text != nullptr && getProgramNameIndexed(static_cast<VstInt32>(value), index, text)
                   ? 1
                   : 0;
    case effCopyProgram:
        return copyProgram(index) ? 1 : 0;
    case effConnectInput:
        inputConnected(index, value != 0);
        return 1;
    case effConnectOutput:
        outputConnected(index, value != 0);
        return 1;
    case effGetInputProperties:
        return ptr != nullptr && getInputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
    case effGetOutputProperties:
        return ptr != nullptr && getOutputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
    case effGetPlugCategory:
        return getPlugCategory();
    case effSetSpeakerArrangement:
        // value: the input arrangement's address, ptr: the output arrangement.
        return setSpeakerArrangement(reinterpret_cast<VstSpeakerArrangement*>(value),
                                     static_cast<VstSpeakerArrangement*>(ptr))
                   ? 1
                   : 0;
    case effGetSpeakerArrangement: {
        // value: address of the input arrangement pointer, ptr: of the output one.
        auto** input = reinterpret_cast<VstSpeakerArrangement**>(value);
        auto** output = static_cast<VstSpeakerArrangement**>(ptr);
        // Both addresses are required because the default getSpeakerArrangement writes through
        // both without checking them.
        if (input == nullptr || output == nullptr)
            return 0;
        return getSpeakerArrangement(input, output) ? 1 : 0;
    }
    case effSetBlockSizeAndSampleRate:
        // An override of setBlockSize still sees the old sample rate, as the new one arrives with
        // the second call. Work that depends on both values should allow for this.
        setBlockSize(static_cast<VstInt32>(value));
        setSampleRate(opt);
        return 1;
    case effSetBypass:
        return setBypass(value != 0) ? 1 : 0;
    case effGetEffectName:
        return text != nullptr && getEffectName(text) ? 1 : 0;
    case effGetVendorString:
        return text != nullptr && getVendorString(text) ? 1 : 0;
    case effGetProductString:
        return text != nullptr && getProductString(text) ? 1 : 0;
    case effGetVendorVersion:
        return getVendorVersion();
    case effVendorSpecific:
        return vendorSpecific(index, value, ptr, opt);
    case effCanDo:
        return text != nullptr ? canDo(text) : 0;
    case effGetTailSize:
        return getTailSize();
    case effIdle:
        return fxIdle();
    case effGetParameterProperties:
        return ptr != nullptr &&
                       getParameterProperties(index, static_cast<VstParameterProperties*>(ptr))
                   ? 1
                   : 0;
    case effKeysRequired:
        return keysRequired() ? 0 : 1;
    case effGetVstVersion:
        return getVstVersion();
    case effEditKeyDown:
    case effEditKeyUp: {
        if (editor == nullptr)
            return 0;
        // The key arrives spread over three arguments: the character in index, the virtual key in
        // value and the modifier bits in the float opt. An opt of 5.0 becomes modifier 5, that is
        // bits 1 and 4.
        VstKeyCode key{};
        key.character = index;
        key.virt = static_cast<unsigned char>(value);
        key.modifier = static_cast<unsigned char>(opt);
        // Key down and key up share the unpacking above, so the opcode is looked at again to pick
        // the editor's operation.
        const bool used = opcode == effEditKeyDown ? editor->onKeyDown(key) : editor->onKeyUp(key);
        return used ? 1 : 0;
    }
    case effSetEditKnobMode:
        return editor != nullptr && editor->setKnobMode(static_cast<VstInt32>(value)) ? 1 : 0;
    case effBeginSetProgram:
        return beginSetProgram() ? 1 : 0;
    case effEndSetProgram:
        return endSetProgram() ? 1 : 0;
    case effShellGetNextPlugin:
        return text != nullptr ? getNextShellPlugin(text) : 0;
    case effStartProcess:
        return startProcess();
    case effStopProcess:
        return stopProcess();
    case effSetTotalSampleToProcess:
        return setTotalSampleToProcess(static_cast<VstInt32>(value));
    case effSetPanLaw:
        return setPanLaw(static_cast<VstInt32>(value), opt) ? 1 : 0;
    case effBeginLoadBank:
        return ptr != nullptr ? beginLoadBank(static_cast<VstPatchChunkInfo*>(ptr)) : 0;
    case effBeginLoadProgram:
        return ptr != nullptr ? beginLoadProgram(static_cast<VstPatchChunkInfo*>(ptr)) : 0;
    case effSetProcessPrecision:
        return setProcessPrecision(static_cast<VstInt32>(value)) ? 1 : 0;
    case effGetNumMidiInputChannels:
        return getNumMidiInputChannels();
    case effGetNumMidiOutputChannels:
        return getNumMidiOutputChannels();
    // Not supported by this base (answer 0): offline processing, variable I/O, MIDI program
    // names, deprecated position/buffer/error/icon/view requests.
    default:
        // The arguments are passed on unchanged. effClose takes this path and deletes the object,
        // so the answer is returned directly, with no member access afterwards.
        return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}

// Both pointers are cleared before answering false, so a caller that ignores the answer finds null
// rather than an old address. Neither argument may be null.
bool AudioEffectX::getSpeakerArrangement(VstSpeakerArrangement** input,
                                         VstSpeakerArrangement** output) {
    *input = nullptr;
    *output = nullptr;
    return false;
}

VstPlugCategory AudioEffectX::getPlugCategory() {
    // The flag is read at the time of the call, so isSynth has to be called before the host asks
    // for the category.
    return (cEffect.flags & effFlagsIsSynth) != 0 ? kPlugCategSynth : kPlugCategUnknown;
}

double AudioEffectX::updateSampleRate() {
    // The answer is an integer, so the rate arrives in whole hertz: 48000 is kept as 48000.0. An
    // answer of 0, as without a host, leaves the held rate in place.
    const VstIntPtr rate = callHost(audioMasterGetSampleRate);
    if (rate > 0)
        sampleRate = static_cast<float>(rate);
    return sampleRate;
}

VstInt32 AudioEffectX::updateBlockSize() {
    // Like the rate, the size is written straight to the member, so an override of setBlockSize
    // does not hear of the change.
    const VstIntPtr size = callHost(audioMasterGetBlockSize);
    if (size > 0)
        blockSize = static_cast<VstInt32>(size);
    return blockSize;
}

VstInt32 AudioEffectX::getInputLatency() {
    return static_cast<VstInt32>(callHost(audioMasterGetInputLatency));
}

VstInt32 AudioEffectX::getOutputLatency() {
    return static_cast<VstInt32>(callHost(audioMasterGetOutputLatency));
}

VstTimeInfo* AudioEffectX::getTimeInfo(VstInt32 filter) {
    // The filter travels in value, and the host's integer answer is really an address; 0 turns
    // into a null pointer, so callers must check before reading.
    return reinterpret_cast<VstTimeInfo*>(callHost(audioMasterGetTime, 0, filter));
}

VstInt32 AudioEffectX::getCurrentProcessLevel() {
    return static_cast<VstInt32>(callHost(audioMasterGetCurrentProcessLevel));
}

VstInt32 AudioEffectX::getAutomationState() {
    return static_cast<VstInt32>(callHost(audioMasterGetAutomationState));
}

bool AudioEffectX::sendVstEventsToHost(VstEvents* events) {
    if (events == nullptr)
        return false;
    // Only an exact 1 counts as success here, unlike the helpers below that accept any non-zero
    // answer.
    return callHost(audioMasterProcessEvents, 0, 0, events) == 1;
}

bool AudioEffectX::beginEdit(VstInt32 index) {
    return callHost(audioMasterBeginEdit, index) != 0;
}

bool AudioEffectX::endEdit(VstInt32 index) {
    return callHost(audioMasterEndEdit, index) != 0;
}

bool AudioEffectX::ioChanged() {
    return callHost(audioMasterIOChanged) != 0;
}

bool AudioEffectX::sizeWindow(VstInt32 width, VstInt32 height) {
    // The width travels in index and the height in value.
    return callHost(audioMasterSizeWindow, width, height) != 0;
}

bool AudioEffectX::updateDisplay() {
    return callHost(audioMasterUpdateDisplay) != 0;
}

bool AudioEffectX::needIdle() {
    return callHost(audioMasterNeedIdle) != 0;
}

void AudioEffectX::wantEvents(VstInt32 filter) {
    // The host's answer is dropped, so the caller does not learn whether the request was accepted.
    callHost(audioMasterWantMidi, 0, filter);
}

bool AudioEffectX::copyHostString(VstInt32 opcode, char* text, size_t capacity) {
    if (text == nullptr)
        return false;
    // Emptying the text before the host check means a caller without a host still gets a valid,
    // empty string along with false.
    text[0] = '\0';
    if (audioMaster == nullptr)
        return false;
    // The host writes into a scratch buffer far larger than the interface's limit, so a host
    // that ignores the limit does not overrun the caller's buffer; the copy is then cut.
    char scratch[256] = {};
    const VstIntPtr answer = callHost(opcode, 0, 0, scratch);
    // The last byte is overwritten after the host has written, so the copy below finds an end
    // inside the 256 bytes even if the host filled them all.
    scratch[sizeof(scratch) - 1] = '\0';
    vst_strlcpy(text, scratch, capacity);
    // The text has been copied whatever the answer was, so false does not mean that text is empty.
    return answer != 0;
}

bool AudioEffectX::getHostVendorString(char* text) {
    return copyHostString(audioMasterGetVendorString, text, kVstMaxVendorStrLen);
}

bool AudioEffectX::getHostProductString(char* text) {
    return copyHostString(audioMasterGetProductString, text, kVstMaxProductStrLen);
}

VstInt32 AudioEffectX::getHostVendorVersion() {
    return static_cast<VstInt32>(callHost(audioMasterGetVendorVersion));
}

VstIntPtr AudioEffectX::hostVendorSpecific(VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    return callHost(audioMasterVendorSpecific, index, value, ptr, opt);
}

VstInt32 AudioEffectX::canHostDo(const char* text) {
    if (text == nullptr)
        return 0;
    // The cast is needed only because requests carry a plain void pointer. An answer of -1 becomes
    // 1 here, so the result cannot tell a refusal from a yes.
    return callHost(audioMasterCanDo, 0, 0, const_cast<char*>(text)) != 0 ? 1 : 0;
}

VstInt32 AudioEffectX::getHostLanguage() {
    return static_cast<VstInt32>(callHost(audioMasterGetLanguage));
}

void* AudioEffectX::getDirectory() {
    // The address comes back as an integer and belongs to the host; 0 becomes null.
    return reinterpret_cast<void*>(callHost(audioMasterGetDirectory));
}
