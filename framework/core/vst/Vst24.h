#ifndef ZORV_FRAMEWORK_CORE_VST_VST24_H
#define ZORV_FRAMEWORK_CORE_VST_VST24_H
/*
 * The VST 2.4 plug-in interface as it crosses the binary boundary between a host and an effect:
 * records, opcode numbers, flags, capability texts and host-callback opcodes.
 *
 * This is our own description of the interface. Both sides of the product compile against it:
 * the engine (a VST 2.4 effect built on AudioEffectX) and the in-process host of the shell.
 * Every layout and every number matches the published VST 2.4 binary interface on x86_64 Linux
 * (LP64, natural alignment; the layouts below need no packing pragma there), so an effect or
 * host built against any other correct description of that interface interoperates with ours.
 * The static assertions at the end pin the sizes and the offsets that matter.
 *
 * The header is plain C (C99 or later, or C++): no dependence on anything but the C library.
 * Names follow the interface's customary names so that code reads like every other VST 2.4
 * code base; they live in the global namespace for the same reason.
 *
 * Index of what is where (search for the tag in capitals):
 *   BASIC TYPES ........ VstInt16/VstInt32/VstIntPtr, VST_FOURCC, the callback types
 *   STRING SIZES ....... kVstMaxProgNameLen ... and the bounded copy helpers vst_strncpy/vst_strlcpy
 *   AEFFECT ............ struct AEffect, kEffectMagic, effFlags*
 *   EFFECT OPCODES ..... effOpen (0) ... effGetNumMidiOutputChannels (79)
 *   HOST OPCODES ....... audioMasterAutomate (0) ... audioMasterGetInputSpeakerArrangement (49)
 *   EVENTS ............. VstEvent, VstMidiEvent, VstMidiSysexEvent, VstEvents
 *   TIME INFO .......... VstTimeInfo, kVstTransport* / k*Valid flags, SMPTE frame rates
 *   PINS AND SPEAKERS .. VstPinProperties, VstSpeakerProperties, VstSpeakerArrangement, types
 *   FILE TYPES ......... VstFileType (file dialogs)
 *   PARAMETERS ......... VstParameterProperties and its flags
 *   EDITOR ............. ERect, VstKeyCode, knob modes
 *   MISC ENUMS ......... plug-in categories, process levels/precision, automation states, ...
 *   CAN-DO TEXTS ....... kVstPlugCanDo* (asked of the effect), kVstHostCanDo* (asked of the host)
 *   PRESET CONTAINER ... 'CcnK' / 'FxCk' / 'FxBk' / 'FPCh' / 'FBCh' magic values
 *   DVK REQUESTS ....... our vendor-specific requests 'DVK?' with 'dvk0'..'dvk7'
 *   LAYOUT CHECKS ...... static assertions on sizes and offsets
 */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------------------------
 * BASIC TYPES
 * ------------------------------------------------------------------------------------------ */

typedef int16_t VstInt16;
typedef int32_t VstInt32;
typedef int64_t VstInt64;
/* Pointer-sized integer: 64 bits on x86_64. Carries both integers and addresses. */
typedef intptr_t VstIntPtr;

/* A four-character code, first character in the top byte: VST_FOURCC('V','s','t','P') == 0x56737450. */
#define VST_FOURCC(a, b, c, d)                                                               \
    ((VstInt32)((((uint32_t)(uint8_t)(a)) << 24) | (((uint32_t)(uint8_t)(b)) << 16) |        \
                (((uint32_t)(uint8_t)(c)) << 8) | ((uint32_t)(uint8_t)(d))))

/* Interface version answered by effGetVstVersion and by a VST 2.4 host's audioMasterVersion. */
enum { kVstVersion = 2400 };

struct AEffect;

/* The host's callback, handed to the effect's entry function:
 * (effect, opcode, index, value, ptr, opt) -> pointer-sized result. */
typedef VstIntPtr (*audioMasterCallback)(struct AEffect* effect, VstInt32 opcode, VstInt32 index,
                                         VstIntPtr value, void* ptr, float opt);
/* Entry points the effect stores in its AEffect. */
typedef VstIntPtr (*AEffectDispatcherProc)(struct AEffect* effect, VstInt32 opcode, VstInt32 index,
                                           VstIntPtr value, void* ptr, float opt);
typedef void (*AEffectProcessProc)(struct AEffect* effect, float** inputs, float** outputs,
                                   VstInt32 sampleFrames);
typedef void (*AEffectProcessDoubleProc)(struct AEffect* effect, double** inputs, double** outputs,
                                         VstInt32 sampleFrames);
typedef void (*AEffectSetParameterProc)(struct AEffect* effect, VstInt32 index, float parameter);
typedef float (*AEffectGetParameterProc)(struct AEffect* effect, VstInt32 index);

/* The VST 2.4 entry function of a module: host callback in, effect out ("VSTPluginMain"). */
typedef struct AEffect* (*VstPluginMainProc)(audioMasterCallback host);

/* ------------------------------------------------------------------------------------------
 * STRING SIZES
 *
 * Text requests carry no buffer size. The interface fixes these lengths instead; a buffer that
 * a host hands over for one of them must hold at least the given number of bytes (the effect
 * writes at most that many bytes including the terminating NUL), except where a request says
 * "length + 1" (program names: 24 characters and the NUL, as the interface has always had it).
 * Real hosts pass larger buffers (ours 256 or 512 bytes), so the limits are safe either way.
 * ------------------------------------------------------------------------------------------ */

enum VstStringConstants {
    kVstMaxProgNameLen = 24,   /* effGetProgramName, effSetProgramName, effGetProgramNameIndexed (+1 for NUL) */
    kVstMaxParamStrLen = 8,    /* effGetParamLabel, effGetParamDisplay, effGetParamName (NUL included) */
    kVstMaxVendorStrLen = 64,  /* effGetVendorString, audioMasterGetVendorString (NUL included) */
    kVstMaxProductStrLen = 64, /* effGetProductString, audioMasterGetProductString (NUL included) */
    kVstMaxEffectNameLen = 32, /* effGetEffectName (NUL included) */
    kVstMaxNameLen = 64,       /* VstSpeakerProperties::name */
    kVstMaxLabelLen = 64,      /* VstPinProperties::label, VstParameterProperties::label */
    kVstMaxShortLabelLen = 8,  /* short labels of pins and parameters */
    kVstMaxCategLabelLen = 24, /* VstParameterProperties::categoryLabel */
    kVstMaxFileNameLen = 100   /* file names */
};

/*
 * vst_strlcpy: copies src into dst, a buffer of `capacity` bytes: at most capacity - 1 bytes of
 * text and always a terminating NUL (nothing is written when capacity is 0; a null src copies
 * as the empty text). Returns the number of text bytes written.
 *   vst_strlcpy(text, name, kVstMaxParamStrLen)  -> at most 7 characters + NUL
 */
static inline size_t vst_strlcpy(char* dst, const char* src, size_t capacity) {
    size_t n = 0;
    if (dst == NULL || capacity == 0)
        return 0;
    if (src != NULL)
        while (n + 1 < capacity && src[n] != '\0') {
            dst[n] = src[n];
            ++n;
        }
    dst[n] = '\0';
    return n;
}

/*
 * vst_strncpy: the interface's customary form: copies at most maxLen characters and then the NUL,
 * so dst must hold maxLen + 1 bytes. Use it where a request is defined as "length + 1"
 * (program names: vst_strncpy(text, name, kVstMaxProgNameLen) writes at most 25 bytes).
 * Returns dst.
 */
static inline char* vst_strncpy(char* dst, const char* src, size_t maxLen) {
    vst_strlcpy(dst, src, maxLen + 1);
    return dst;
}

/* vst_strncat: appends src to the text in dst without letting the text exceed maxLen characters
 * (dst holds maxLen + 1 bytes). Returns dst. */
static inline char* vst_strncat(char* dst, const char* src, size_t maxLen) {
    size_t used = 0;
    if (dst == NULL)
        return dst;
    while (used < maxLen && dst[used] != '\0')
        ++used;
    vst_strlcpy(dst + used, src, maxLen + 1 - used);
    return dst;
}

/* ------------------------------------------------------------------------------------------
 * AEFFECT
 * ------------------------------------------------------------------------------------------ */

/* AEffect::magic of every effect: 'VstP'. A host accepts no effect without it. */
enum { kEffectMagic = VST_FOURCC('V', 's', 't', 'P') }; /* 0x56737450 */

/* The effect record: what the entry function returns and what every call carries.
 * Offsets on x86_64 in the comments; size 192 bytes. */
typedef struct AEffect {
    VstInt32 magic;                                  /*   0: kEffectMagic */
    AEffectDispatcherProc dispatcher;                /*   8: host -> effect requests */
    AEffectProcessProc process;                      /*  16: accumulating processing (deprecated) */
    AEffectSetParameterProc setParameter;            /*  24 */
    AEffectGetParameterProc getParameter;            /*  32 */
    VstInt32 numPrograms;                            /*  40 */
    VstInt32 numParams;                              /*  44 */
    VstInt32 numInputs;                              /*  48 */
    VstInt32 numOutputs;                             /*  52 */
    VstInt32 flags;                                  /*  56: effFlags* */
    VstIntPtr resvd1;                                /*  64: reserved for the host, 0 */
    VstIntPtr resvd2;                                /*  72: reserved for the host (ours: its adapter) */
    VstInt32 initialDelay;                           /*  80: latency in samples */
    VstInt32 realQualities;                          /*  84: deprecated, 0 */
    VstInt32 offQualities;                           /*  88: deprecated, 0 */
    float ioRatio;                                   /*  92: deprecated, 1.0 */
    void* object;                                    /*  96: the effect's own object (AudioEffect*) */
    void* user;                                      /* 104: free for the host */
    VstInt32 uniqueID;                               /* 112: four-character id of the effect */
    VstInt32 version;                                /* 116: the effect's version */
    AEffectProcessProc processReplacing;             /* 120 */
    AEffectProcessDoubleProc processDoubleReplacing; /* 128 */
    char future[56];                                 /* 136: reserved, zero */
} AEffect;

/* AEffect::flags */
enum VstAEffectFlags {
    effFlagsHasEditor = 1 << 0,           /* the effect has an editor (effEditOpen ...) */
    effFlagsHasClip = 1 << 1,             /* deprecated */
    effFlagsHasVu = 1 << 2,               /* deprecated */
    effFlagsCanMono = 1 << 3,             /* deprecated */
    effFlagsCanReplacing = 1 << 4,        /* processReplacing is supported (mandatory in 2.4) */
    effFlagsProgramChunks = 1 << 5,       /* programs and banks are opaque chunks */
    effFlagsIsSynth = 1 << 8,             /* an instrument */
    effFlagsNoSoundInStop = 1 << 9,       /* silent when the input is silent: no tail */
    effFlagsExtIsAsync = 1 << 10,         /* deprecated */
    effFlagsExtHasBuffer = 1 << 11,       /* deprecated */
    effFlagsCanDoubleReplacing = 1 << 12  /* processDoubleReplacing is supported */
};

/* ------------------------------------------------------------------------------------------
 * EFFECT OPCODES: requests the host sends through AEffect::dispatcher
 * (opcode, index, value, ptr, opt) -> result. Deprecated ones keep their numbers.
 * ------------------------------------------------------------------------------------------ */

enum AEffectOpcodes {
    effOpen = 0,              /* after construction; before processing */
    effClose = 1,             /* the effect closes and deletes itself; answers 1 */
    effSetProgram = 2,        /* value: program number */
    effGetProgram = 3,        /* answer: current program */
    effSetProgramName = 4,    /* ptr: name, at most kVstMaxProgNameLen characters */
    effGetProgramName = 5,    /* ptr: buffer of kVstMaxProgNameLen + 1 bytes */
    effGetParamLabel = 6,     /* index, ptr: buffer of kVstMaxParamStrLen bytes (unit, e.g. "dB") */
    effGetParamDisplay = 7,   /* index, ptr: buffer of kVstMaxParamStrLen bytes (value text) */
    effGetParamName = 8,      /* index, ptr: buffer of kVstMaxParamStrLen bytes (name) */
    effGetVu = 9,             /* deprecated */
    effSetSampleRate = 10,    /* opt: sample rate */
    effSetBlockSize = 11,     /* value: maximum block size */
    effMainsChanged = 12,     /* value: 0 suspend, 1 resume */
    effEditGetRect = 13,      /* ptr: ERect** that receives the editor's rectangle */
    effEditOpen = 14,         /* ptr: the native parent window */
    effEditClose = 15,
    effEditDraw = 16,         /* deprecated */
    effEditMouse = 17,        /* deprecated */
    effEditKey = 18,          /* deprecated */
    effEditIdle = 19,
    effEditTop = 20,          /* deprecated */
    effEditSleep = 21,        /* deprecated */
    effIdentify = 22,         /* deprecated; answer 'NvEf' */
    effGetChunk = 23,         /* index: 0 bank, 1 program; ptr: void** that receives the data; answer: size */
    effSetChunk = 24,         /* index: 0 bank, 1 program; value: size; ptr: data */

    /* VST 2.x */
    effProcessEvents = 25,            /* ptr: VstEvents* for the next block */
    effCanBeAutomated = 26,           /* index: parameter; answer 1 when automatable */
    effString2Parameter = 27,         /* index, ptr: text to convert into the parameter's value */
    effGetNumProgramCategories = 28,  /* deprecated */
    effGetProgramNameIndexed = 29,    /* index: program, value: category (-1 all), ptr: buffer */
    effCopyProgram = 30,              /* deprecated */
    effConnectInput = 31,             /* deprecated; index: input, value: connected */
    effConnectOutput = 32,            /* deprecated; index: output, value: connected */
    effGetInputProperties = 33,       /* index: pin, ptr: VstPinProperties* */
    effGetOutputProperties = 34,      /* index: pin, ptr: VstPinProperties* */
    effGetPlugCategory = 35,          /* answer: VstPlugCategory */
    effGetCurrentPosition = 36,       /* deprecated */
    effGetDestinationBuffer = 37,     /* deprecated */
    effOfflineNotify = 38,
    effOfflinePrepare = 39,
    effOfflineRun = 40,
    effProcessVarIo = 41,
    effSetSpeakerArrangement = 42,    /* value: input VstSpeakerArrangement*, ptr: output one */
    effSetBlockSizeAndSampleRate = 43,/* deprecated; value: block size, opt: sample rate */
    effSetBypass = 44,                /* value: 1 bypass on, 0 off; answer 1 when supported */
    effGetEffectName = 45,            /* ptr: buffer of kVstMaxEffectNameLen bytes */
    effGetErrorText = 46,             /* deprecated */
    effGetVendorString = 47,          /* ptr: buffer of kVstMaxVendorStrLen bytes */
    effGetProductString = 48,         /* ptr: buffer of kVstMaxProductStrLen bytes */
    effGetVendorVersion = 49,         /* answer: vendor-specific version */
    effVendorSpecific = 50,           /* index, value, ptr, opt: vendor-defined (see DVK REQUESTS) */
    effCanDo = 51,                    /* ptr: capability text; answer 1 yes, -1 no, 0 don't know */
    effGetTailSize = 52,              /* answer: tail in samples (0 default, 1 no tail) */
    effIdle = 53,                     /* deprecated; idle after audioMasterNeedIdle */
    effGetIcon = 54,                  /* deprecated */
    effSetViewPosition = 55,          /* deprecated */
    effGetParameterProperties = 56,   /* index, ptr: VstParameterProperties* */
    effKeysRequired = 57,             /* deprecated; answer 0 when the editor wants the keys */
    effGetVstVersion = 58,            /* answer: kVstVersion */

    /* VST 2.1 */
    effEditKeyDown = 59,              /* index: character, value: virtual key, opt: modifiers */
    effEditKeyUp = 60,
    effSetEditKnobMode = 61,          /* value: kCircularMode, kRelativCircularMode, kLinearMode */
    effGetMidiProgramName = 62,
    effGetCurrentMidiProgram = 63,
    effGetMidiProgramCategory = 64,
    effHasMidiProgramsChanged = 65,
    effGetMidiKeyName = 66,
    effBeginSetProgram = 67,
    effEndSetProgram = 68,

    /* VST 2.3 */
    effGetSpeakerArrangement = 69,    /* value: VstSpeakerArrangement** input, ptr: ** output */
    effShellGetNextPlugin = 70,       /* ptr: name buffer (kVstMaxProductStrLen); answer: next id */
    effStartProcess = 71,
    effStopProcess = 72,
    effSetTotalSampleToProcess = 73,  /* value: number of samples (offline) */
    effSetPanLaw = 74,                /* value: VstPanLawType, opt: gain */
    effBeginLoadBank = 75,            /* ptr: VstPatchChunkInfo*; answer -1 refuse, 1 accept, 0 n/a */
    effBeginLoadProgram = 76,         /* ptr: VstPatchChunkInfo* */

    /* VST 2.4 */
    effSetProcessPrecision = 77,      /* value: VstProcessPrecision */
    effGetNumMidiInputChannels = 78,
    effGetNumMidiOutputChannels = 79
};

/* effIdentify's customary answer. */
enum { kEffectIdentify = VST_FOURCC('N', 'v', 'E', 'f') };

/* ------------------------------------------------------------------------------------------
 * HOST OPCODES: requests the effect sends through the audioMasterCallback
 * (effect, opcode, index, value, ptr, opt) -> result.
 * ------------------------------------------------------------------------------------------ */

enum AudioMasterOpcodes {
    audioMasterAutomate = 0,        /* index: parameter, opt: new value (the host records automation) */
    audioMasterVersion = 1,         /* answer: host's VST version (2400) */
    audioMasterCurrentId = 2,       /* answer: unique id of the shell plug-in being loaded */
    audioMasterIdle = 3,            /* let the host run its idle (message-thread) work */
    audioMasterPinConnected = 4,    /* deprecated; index: pin, value: 0 input / 1 output; answer 0 connected */
    /* 5 is unused */
    audioMasterWantMidi = 6,        /* deprecated; value: filter (1) */
    audioMasterGetTime = 7,         /* value: filter of k*Valid flags; answer: VstTimeInfo* or 0 */
    audioMasterProcessEvents = 8,   /* ptr: VstEvents* sent to the host */
    audioMasterSetTime = 9,         /* deprecated */
    audioMasterTempoAt = 10,        /* deprecated; value: sample position; answer: tempo * 10000 */
    audioMasterGetNumAutomatableParameters = 11, /* deprecated */
    audioMasterGetParameterQuantization = 12,    /* deprecated */
    audioMasterIOChanged = 13,      /* numInputs/numOutputs/initialDelay changed */
    audioMasterNeedIdle = 14,       /* deprecated; the effect wants effIdle calls */
    audioMasterSizeWindow = 15,     /* index: width, value: height of the editor */
    audioMasterGetSampleRate = 16,  /* answer: sample rate (integer) */
    audioMasterGetBlockSize = 17,   /* answer: block size */
    audioMasterGetInputLatency = 18,
    audioMasterGetOutputLatency = 19,
    audioMasterGetPreviousPlug = 20,         /* deprecated */
    audioMasterGetNextPlug = 21,             /* deprecated */
    audioMasterWillReplaceOrAccumulate = 22, /* deprecated */
    audioMasterGetCurrentProcessLevel = 23,  /* answer: VstProcessLevels */
    audioMasterGetAutomationState = 24,      /* answer: VstAutomationStates */
    audioMasterOfflineStart = 25,
    audioMasterOfflineRead = 26,
    audioMasterOfflineWrite = 27,
    audioMasterOfflineGetCurrentPass = 28,
    audioMasterOfflineGetCurrentMetaPass = 29,
    audioMasterSetOutputSampleRate = 30,          /* deprecated */
    audioMasterGetOutputSpeakerArrangement = 31,  /* deprecated */
    audioMasterGetVendorString = 32,  /* ptr: buffer of kVstMaxVendorStrLen bytes */
    audioMasterGetProductString = 33, /* ptr: buffer of kVstMaxProductStrLen bytes */
    audioMasterGetVendorVersion = 34, /* answer: host's vendor version */
    audioMasterVendorSpecific = 35,   /* index, value, ptr, opt: vendor-defined (see DVK REQUESTS) */
    audioMasterSetIcon = 36,          /* deprecated */
    audioMasterCanDo = 37,            /* ptr: capability text (kVstHostCanDo*); answer 1 yes, -1 no, 0 ? */
    audioMasterGetLanguage = 38,      /* answer: VstHostLanguage */
    audioMasterOpenWindow = 39,       /* deprecated */
    audioMasterCloseWindow = 40,      /* deprecated */
    audioMasterGetDirectory = 41,     /* answer: the plug-in's folder (platform record) */
    audioMasterUpdateDisplay = 42,    /* parameters, programs or names changed: refresh */
    audioMasterBeginEdit = 43,        /* index: parameter; a change gesture starts */
    audioMasterEndEdit = 44,          /* index: parameter; the gesture ends */
    audioMasterOpenFileSelector = 45,
    audioMasterCloseFileSelector = 46,
    audioMasterEditFile = 47,                    /* deprecated */
    audioMasterGetChunkFile = 48,                /* deprecated */
    audioMasterGetInputSpeakerArrangement = 49   /* deprecated */
};

/* ------------------------------------------------------------------------------------------
 * EVENTS
 * ------------------------------------------------------------------------------------------ */

enum VstEventTypes {
    kVstMidiType = 1,      /* VstMidiEvent */
    kVstAudioType = 2,     /* deprecated */
    kVstVideoType = 3,     /* deprecated */
    kVstParameterType = 4, /* deprecated */
    kVstTriggerType = 5,   /* deprecated */
    kVstSysExType = 6      /* VstMidiSysexEvent */
};

/* Generic event header: 32 bytes. */
typedef struct VstEvent {
    VstInt32 type;        /*  0: VstEventTypes */
    VstInt32 byteSize;    /*  4: size of the whole record: 32 MIDI, 48 sysex */
    VstInt32 deltaFrames; /*  8: sample offset inside the block */
    VstInt32 flags;       /* 12 */
    char data[16];        /* 16: type-specific */
} VstEvent;

/* VstMidiEvent::flags */
enum VstMidiEventFlags {
    kVstMidiEventIsRealtime = 1 << 0 /* played live, not from a sequencer track */
};

/* A short MIDI message: 32 bytes. */
typedef struct VstMidiEvent {
    VstInt32 type;          /*  0: kVstMidiType */
    VstInt32 byteSize;      /*  4: 32 (sizeof(VstMidiEvent)) */
    VstInt32 deltaFrames;   /*  8 */
    VstInt32 flags;         /* 12: VstMidiEventFlags */
    VstInt32 noteLength;    /* 16: in samples, 0 when unknown */
    VstInt32 noteOffset;    /* 20: in samples into the note */
    char midiData[4];       /* 24: 1 to 3 MIDI bytes; midiData[3] reserved (0) */
    char detune;            /* 28: -64 .. +63 cents */
    char noteOffVelocity;   /* 29 */
    char reserved1;         /* 30: 0 */
    char reserved2;         /* 31: 0 */
} VstMidiEvent;

/* A system-exclusive message: 48 bytes. */
typedef struct VstMidiSysexEvent {
    VstInt32 type;        /*  0: kVstSysExType */
    VstInt32 byteSize;    /*  4: 48 (sizeof(VstMidiSysexEvent)) */
    VstInt32 deltaFrames; /*  8 */
    VstInt32 flags;       /* 12: 0 */
    VstInt32 dumpBytes;   /* 16: bytes in sysexDump */
    VstIntPtr resvd1;     /* 24: 0 */
    char* sysexDump;      /* 32 */
    VstIntPtr resvd2;     /* 40: 0 */
} VstMidiSysexEvent;

/* A list of events for one block. `events` is declared with 2 entries; a real list is allocated
 * with room for numEvents pointers (offsetof(VstEvents, events) + numEvents * sizeof(VstEvent*)). */
typedef struct VstEvents {
    VstInt32 numEvents;   /*  0 */
    VstIntPtr reserved;   /*  8: 0 */
    VstEvent* events[2];  /* 16 */
} VstEvents;

/* The event-pointer slots of a list allocated with room for more than the two declared
 * entries: index these rather than `events` itself past 2, which compilers flag as out of
 * bounds. */
static inline VstEvent** vstEventSlots(VstEvents* list) {
    return (VstEvent**)(void*)((char*)list + offsetof(VstEvents, events));
}

/* Bytes needed for a VstEvents block with room for `count` event pointers (at least the
 * declared two). */
#define VST_EVENTS_BYTES(count)                                                              \
    (offsetof(VstEvents, events) + sizeof(VstEvent*) * ((size_t)(count) < 2 ? 2 : (size_t)(count)))

/* ------------------------------------------------------------------------------------------
 * TIME INFO (audioMasterGetTime)
 * ------------------------------------------------------------------------------------------ */

/* VstTimeInfo::flags; the k*Valid bits double as the filter value of audioMasterGetTime. */
enum VstTimeInfoFlags {
    kVstTransportChanged = 1,          /* play, cycle or record state changed */
    kVstTransportPlaying = 1 << 1,
    kVstTransportCycleActive = 1 << 2,
    kVstTransportRecording = 1 << 3,
    kVstAutomationWriting = 1 << 6,
    kVstAutomationReading = 1 << 7,
    kVstNanosValid = 1 << 8,           /* nanoSeconds */
    kVstPpqPosValid = 1 << 9,          /* ppqPos */
    kVstTempoValid = 1 << 10,          /* tempo */
    kVstBarsValid = 1 << 11,           /* barStartPos */
    kVstCyclePosValid = 1 << 12,       /* cycleStartPos, cycleEndPos */
    kVstTimeSigValid = 1 << 13,        /* timeSigNumerator, timeSigDenominator */
    kVstSmpteValid = 1 << 14,          /* smpteOffset, smpteFrameRate */
    kVstClockValid = 1 << 15           /* samplesToNextClock */
};

/* VstTimeInfo::smpteFrameRate */
enum VstSmpteFrameRate {
    kVstSmpte24fps = 0,
    kVstSmpte25fps = 1,
    kVstSmpte2997fps = 2,
    kVstSmpte30fps = 3,
    kVstSmpte2997dfps = 4,
    kVstSmpte30dfps = 5,
    kVstSmpteFilm16mm = 6,
    kVstSmpteFilm35mm = 7,
    kVstSmpte239fps = 10,
    kVstSmpte249fps = 11,
    kVstSmpte599fps = 12,
    kVstSmpte60fps = 13
};

/* Transport and musical position at the start of the current block: 88 bytes. */
typedef struct VstTimeInfo {
    double samplePos;            /*  0: position in samples since the start of the song */
    double sampleRate;           /*  8 */
    double nanoSeconds;          /* 16: system time */
    double ppqPos;               /* 24: position in quarter notes */
    double tempo;                /* 32: beats per minute */
    double barStartPos;          /* 40: quarter-note position of the last bar start */
    double cycleStartPos;        /* 48: quarter notes */
    double cycleEndPos;          /* 56: quarter notes */
    VstInt32 timeSigNumerator;   /* 64 */
    VstInt32 timeSigDenominator; /* 68 */
    VstInt32 smpteOffset;        /* 72: in 80ths of a frame */
    VstInt32 smpteFrameRate;     /* 76: VstSmpteFrameRate */
    VstInt32 samplesToNextClock; /* 80: MIDI clock resolution (24 per quarter note) */
    VstInt32 flags;              /* 84: VstTimeInfoFlags */
} VstTimeInfo;

/* ------------------------------------------------------------------------------------------
 * PINS AND SPEAKERS
 * ------------------------------------------------------------------------------------------ */

/* VstPinProperties::flags */
enum VstPinPropertiesFlags {
    kVstPinIsActive = 1 << 0,
    kVstPinIsStereo = 1 << 1,  /* first pin of a stereo pair */
    kVstPinUseSpeaker = 1 << 2 /* arrangementType is valid */
};

/* One input or output pin: 128 bytes. */
typedef struct VstPinProperties {
    char label[kVstMaxLabelLen];           /*  0 */
    VstInt32 flags;                        /* 64: VstPinPropertiesFlags */
    VstInt32 arrangementType;              /* 68: VstSpeakerArrangementType */
    char shortLabel[kVstMaxShortLabelLen]; /* 72 */
    char future[48];                       /* 80: zero */
} VstPinProperties;

/* ------------------------------------------------------------------------------------------
 * FILE TYPES
 * ------------------------------------------------------------------------------------------ */

/* A file type for file dialogs: 408 bytes of NUL-terminated texts. */
typedef struct VstFileType {
    char name[128];      /*   0: description */
    char macType[8];     /* 128 */
    char dosType[8];     /* 136: extension without the dot */
    char unixType[8];    /* 144 */
    char mimeType1[128]; /* 152 */
    char mimeType2[128]; /* 280 */
} VstFileType;

/* VstSpeakerArrangement::type */
enum VstSpeakerArrangementType {
    kSpeakerArrUserDefined = -2,
    kSpeakerArrEmpty = -1,
    kSpeakerArrMono = 0,
    kSpeakerArrStereo,
    kSpeakerArrStereoSurround,
    kSpeakerArrStereoCenter,
    kSpeakerArrStereoSide,
    kSpeakerArrStereoCLfe,
    kSpeakerArr30Cine,
    kSpeakerArr30Music,
    kSpeakerArr31Cine,
    kSpeakerArr31Music,
    kSpeakerArr40Cine,
    kSpeakerArr40Music,
    kSpeakerArr41Cine,
    kSpeakerArr41Music,
    kSpeakerArr50,
    kSpeakerArr51,
    kSpeakerArr60Cine,
    kSpeakerArr60Music,
    kSpeakerArr61Cine,
    kSpeakerArr61Music,
    kSpeakerArr70Cine,
    kSpeakerArr70Music,
    kSpeakerArr71Cine,
    kSpeakerArr71Music,
    kSpeakerArr80Cine,
    kSpeakerArr80Music,
    kSpeakerArr81Cine,
    kSpeakerArr81Music,
    kSpeakerArr102,
    kNumSpeakerArr /* 29 */
};

/* VstSpeakerProperties::type */
enum VstSpeakerType {
    kSpeakerUndefined = 0x7fffffff,
    kSpeakerM = 0,
    kSpeakerL,
    kSpeakerR,
    kSpeakerC,
    kSpeakerLfe,
    kSpeakerLs,
    kSpeakerRs,
    kSpeakerLc,
    kSpeakerRc,
    kSpeakerS,
    kSpeakerCs = kSpeakerS,
    kSpeakerSl,
    kSpeakerSr,
    kSpeakerTm,
    kSpeakerTfl,
    kSpeakerTfc,
    kSpeakerTfr,
    kSpeakerTrl,
    kSpeakerTrc,
    kSpeakerTrr,
    kSpeakerLfe2 /* 19 */
};

/* User-defined speaker types count down from -1 (kSpeakerU1) to -32 (kSpeakerU32). */
enum { kSpeakerU1 = -1, kSpeakerU32 = -32 };

/* One speaker: 112 bytes. */
typedef struct VstSpeakerProperties {
    float azimuth;             /*  0: radians, -pi .. pi */
    float elevation;           /*  4: radians, -pi/2 .. pi/2 */
    float radius;              /*  8: metres */
    float reserved;            /* 12: 0 */
    char name[kVstMaxNameLen]; /* 16 */
    VstInt32 type;             /* 80: VstSpeakerType */
    char future[28];           /* 84: zero */
} VstSpeakerProperties;

/* A speaker arrangement: 904 bytes as declared. For more than 8 channels it is allocated with
 * room for numChannels records (offsetof(..., speakers) + numChannels * sizeof(VstSpeakerProperties)). */
typedef struct VstSpeakerArrangement {
    VstInt32 type;                    /* 0: VstSpeakerArrangementType */
    VstInt32 numChannels;             /* 4 */
    VstSpeakerProperties speakers[8]; /* 8 */
} VstSpeakerArrangement;

/* ------------------------------------------------------------------------------------------
 * PARAMETERS
 * ------------------------------------------------------------------------------------------ */

/* VstParameterProperties::flags */
enum VstParameterFlags {
    kVstParameterIsSwitch = 1 << 0,
    kVstParameterUsesIntegerMinMax = 1 << 1,
    kVstParameterUsesFloatStep = 1 << 2,
    kVstParameterUsesIntStep = 1 << 3,
    kVstParameterSupportsDisplayIndex = 1 << 4,
    kVstParameterSupportsDisplayCategory = 1 << 5,
    kVstParameterCanRamp = 1 << 6
};

/* Properties of one parameter (effGetParameterProperties): 152 bytes. */
typedef struct VstParameterProperties {
    float stepFloat;                        /*   0 */
    float smallStepFloat;                   /*   4 */
    float largeStepFloat;                   /*   8 */
    char label[kVstMaxLabelLen];            /*  12 */
    VstInt32 flags;                         /*  76: VstParameterFlags */
    VstInt32 minInteger;                    /*  80 */
    VstInt32 maxInteger;                    /*  84 */
    VstInt32 stepInteger;                   /*  88 */
    VstInt32 largeStepInteger;              /*  92 */
    char shortLabel[kVstMaxShortLabelLen];  /*  96 */
    VstInt16 displayIndex;                  /* 104 */
    VstInt16 category;                      /* 106: 0 none, else 1-based */
    VstInt16 numParametersInCategory;       /* 108 */
    VstInt16 reserved;                      /* 110: 0 */
    char categoryLabel[kVstMaxCategLabelLen]; /* 112 */
    char future[16];                        /* 136: zero */
} VstParameterProperties;

/* ------------------------------------------------------------------------------------------
 * EDITOR
 * ------------------------------------------------------------------------------------------ */

/* The editor's rectangle in pixels (effEditGetRect): 8 bytes. */
typedef struct ERect {
    VstInt16 top;
    VstInt16 left;
    VstInt16 bottom;
    VstInt16 right;
} ERect;

/* A key for effEditKeyDown / effEditKeyUp: 8 bytes. */
typedef struct VstKeyCode {
    VstInt32 character;     /* ASCII character, 0 when virt is used */
    unsigned char virt;     /* VstVirtualKey, 0 when character is used */
    unsigned char modifier; /* VstModifierKey bits */
} VstKeyCode;

enum VstModifierKey {
    MODIFIER_SHIFT = 1 << 0,
    MODIFIER_ALTERNATE = 1 << 1,
    MODIFIER_COMMAND = 1 << 2,
    MODIFIER_CONTROL = 1 << 3
};

/* effSetEditKnobMode */
enum VstKnobMode { kCircularMode = 0, kRelativCircularMode = 1, kLinearMode = 2 };

/* ------------------------------------------------------------------------------------------
 * MISC ENUMS
 * ------------------------------------------------------------------------------------------ */

/* effGetPlugCategory */
typedef enum VstPlugCategory {
    kPlugCategUnknown = 0,
    kPlugCategEffect,
    kPlugCategSynth,
    kPlugCategAnalysis,
    kPlugCategMastering,
    kPlugCategSpacializer,
    kPlugCategRoomFx,
    kPlugSurroundFx,
    kPlugCategRestoration,
    kPlugCategOfflineProcess,
    kPlugCategShell, /* 10 */
    kPlugCategGenerator,
    kPlugCategMaxCount
} VstPlugCategory;

/* audioMasterGetCurrentProcessLevel */
enum VstProcessLevels {
    kVstProcessLevelUnknown = 0,
    kVstProcessLevelUser = 1,
    kVstProcessLevelRealtime = 2,
    kVstProcessLevelPrefetch = 3,
    kVstProcessLevelOffline = 4
};

/* effSetProcessPrecision */
enum VstProcessPrecision { kVstProcessPrecision32 = 0, kVstProcessPrecision64 = 1 };

/* audioMasterGetAutomationState */
enum VstAutomationStates {
    kVstAutomationUnsupported = 0,
    kVstAutomationOff = 1,
    kVstAutomationRead = 2,
    kVstAutomationWrite = 3,
    kVstAutomationReadWrite = 4
};

/* audioMasterGetLanguage */
enum VstHostLanguage {
    kVstLangEnglish = 1,
    kVstLangGerman,
    kVstLangFrench,
    kVstLangItalian,
    kVstLangSpanish,
    kVstLangJapanese
};

/* effSetPanLaw */
enum VstPanLawType { kLinearPanLaw = 0, kEqualPowerPanLaw = 1 };

/* effBeginLoadBank / effBeginLoadProgram: 64 bytes. */
typedef struct VstPatchChunkInfo {
    VstInt32 version;        /* 0: format version (1) */
    VstInt32 pluginUniqueID; /* 4 */
    VstInt32 pluginVersion;  /* 8 */
    VstInt32 numElements;    /* 12: programs (bank) or parameters (program) */
    char future[48];         /* 16 */
} VstPatchChunkInfo;

/* effVendorSpecific that a host sends for a mouse-wheel turn over the editor:
 * index kVstVendorMouseWheelIndex ('stCA'), value kVstVendorMouseWheelValue ('Whee'),
 * opt: wheel distance. */
enum { kVstVendorMouseWheelIndex = VST_FOURCC('s', 't', 'C', 'A') }; /* 0x73744341 */
enum { kVstVendorMouseWheelValue = VST_FOURCC('W', 'h', 'e', 'e') }; /* 0x57686565 */

/* ------------------------------------------------------------------------------------------
 * CAN-DO TEXTS: compared exactly (case-sensitive). Answers: 1 yes, -1 no, 0 don't know.
 * ------------------------------------------------------------------------------------------ */

/* Asked of the effect (effCanDo). */
static const char kVstPlugCanDoSendVstEvents[] = "sendVstEvents";
static const char kVstPlugCanDoSendVstMidiEvent[] = "sendVstMidiEvent";
static const char kVstPlugCanDoReceiveVstEvents[] = "receiveVstEvents";
static const char kVstPlugCanDoReceiveVstMidiEvent[] = "receiveVstMidiEvent";
static const char kVstPlugCanDoReceiveVstTimeInfo[] = "receiveVstTimeInfo";
static const char kVstPlugCanDoOffline[] = "offline";
static const char kVstPlugCanDoMidiProgramNames[] = "midiProgramNames";
static const char kVstPlugCanDoBypass[] = "bypass";
static const char kVstPlugCanDoMPE[] = "MPE";

/* Asked of the host (audioMasterCanDo). */
static const char kVstHostCanDoSendVstEvents[] = "sendVstEvents";
static const char kVstHostCanDoSendVstMidiEvent[] = "sendVstMidiEvent";
static const char kVstHostCanDoSendVstTimeInfo[] = "sendVstTimeInfo";
static const char kVstHostCanDoReceiveVstEvents[] = "receiveVstEvents";
static const char kVstHostCanDoReceiveVstMidiEvent[] = "receiveVstMidiEvent";
static const char kVstHostCanDoReportConnectionChanges[] = "reportConnectionChanges";
static const char kVstHostCanDoAcceptIOChanges[] = "acceptIOChanges";
static const char kVstHostCanDoSizeWindow[] = "sizeWindow";
static const char kVstHostCanDoOffline[] = "offline";
static const char kVstHostCanDoOpenFileSelector[] = "openFileSelector";
static const char kVstHostCanDoCloseFileSelector[] = "closeFileSelector";
static const char kVstHostCanDoStartStopProcess[] = "startStopProcess";
static const char kVstHostCanDoShellCategory[] = "shellCategory";
static const char kVstHostCanDoSendVstMidiEventFlagIsRealtime[] = "sendVstMidiEventFlagIsRealtime";
static const char kVstHostCanDoSupplyIdle[] = "supplyIdle";
static const char kVstHostCanDoSupportShell[] = "supportShell";
/* Ours: a host that answers the DVK requests below (dvk1, dvk3, dvk4, dvk5) says yes to this. */
static const char kVstHostCanDoIsDvkHost[] = "isDvkHost";

/* ------------------------------------------------------------------------------------------
 * PRESET CONTAINER: magic values of the fxp/fxb container (stored big-endian on disk).
 * ------------------------------------------------------------------------------------------ */

enum { kVstContainerMagic = VST_FOURCC('C', 'c', 'n', 'K') }; /* every container */
enum { kVstProgramMagic = VST_FOURCC('F', 'x', 'C', 'k') }; /* program of parameter values */
enum { kVstBankMagic = VST_FOURCC('F', 'x', 'B', 'k') }; /* bank of parameter programs */
enum { kVstProgramChunkMagic = VST_FOURCC('F', 'P', 'C', 'h') }; /* program as an opaque chunk */
enum { kVstBankChunkMagic = VST_FOURCC('F', 'B', 'C', 'h') }; /* bank as an opaque chunk */

/* ------------------------------------------------------------------------------------------
 * DVK REQUESTS: our vendor-specific requests.
 *
 * Every request has index kDvkRequest ('DVK?', 0x44564B3F) and a sub-code in value. A side that
 * answers returns exactly kDvkAnswer ('DVK!', 0x44564B21); any other result, 0 included, means
 * "not answered" and the caller reads nothing back.
 *
 * Host -> effect (effVendorSpecific):
 *   'dvk0' kDvkGetDataFolder: ptr is a char buffer of exactly kDvkPathBufferSize (4096) bytes,
 *          which the caller zeroes. The effect writes its data folder path (ending in "/") and a
 *          NUL. A path that does not fit with its NUL is not truncated: the effect then writes
 *          the empty text and answers 0. A null ptr is answered 0. dvkWritePathAnswer() below
 *          implements the effect's side. opt is 0 and not looked at.
 *
 * Effect -> host (audioMasterVendorSpecific), sent by the engine's settings panel:
 *   'dvk1' kDvkListMidiInputs, 'dvk3' kDvkListAudioDevices, 'dvk4' kDvkGetSettings:
 *          ptr is the address of a `const char*` that the caller has set to null. An answering
 *          host stores there the address of a NUL-terminated UTF-8 JSON text that the host owns
 *          and keeps valid until its next DVK answer; the caller copies what it needs at once.
 *          dvk1: JSON array of MIDI input device names; dvk3: JSON array of audio device
 *          objects; dvk4: JSON object of the current settings. An answer with a null text
 *          pointer counts as no answer.
 *   'dvk5' kDvkApplySettings: ptr is a NUL-terminated UTF-8 JSON text of the whole settings
 *          object, owned by the caller and valid only during the call. The result is ignored.
 *   'dvk2' is reserved and not sent.
 *
 * Host -> effect (effVendorSpecific), sent by an in-process host that owns larger text buffers:
 *   'dvk6' kDvkParameterText: ptr is a DvkParameterTextRequest (below), owned by the caller.
 *          `opcode` says what is asked, as the standard request of that number would:
 *          effGetParamName, effGetParamLabel, effGetParamDisplay: the effect writes the whole
 *          text into `text`, at most `capacity` - 1 bytes cut at the start of a UTF-8 character,
 *          and a NUL. For effGetParamDisplay, `ofValue` 0 asks for the current value's text and
 *          1 for the text the parameter would show at `value` (nothing is changed).
 *          effString2Parameter: `text` holds a NUL-terminated text as a user would type it; the
 *          effect stores the value it stands for in `value` without setting the parameter.
 *          An answered request returns kDvkAnswer; a null ptr, a null text, a capacity below 1,
 *          an unknown opcode or an index outside the parameters is answered 0.
 *          The standard requests keep their interface's 8-byte form (kVstMaxParamStrLen) for
 *          a host that does not know this one.
 *   'dvk7' kDvkParameterSteps: ptr is a DvkParameterStepsRequest (below), owned by the caller.
 *          The effect stores in `numSteps` how many distinct values parameter `index` takes:
 *          2 for a switch, the number of entries of a choice or of an integer range, 0 for a
 *          continuous parameter. A parameter of n > 1 steps takes its k-th value (k from 0)
 *          at k / (n - 1), so a host may step it there; any value v between acts and shows as
 *          step min(n - 1, floor(v * n)), as a VST3 host counts the steps of a normalised
 *          value, and a typed text reads as its step's k / (n - 1). An answered request returns
 *          kDvkAnswer; a null ptr or an index outside the parameters is answered 0.
 *
 * The same 'DVK!' value is the magic of the engine's packed data file.
 * ------------------------------------------------------------------------------------------ */

enum { kDvkRequest = VST_FOURCC('D', 'V', 'K', '?') }; /* 0x44564B3F */
enum { kDvkAnswer = VST_FOURCC('D', 'V', 'K', '!') }; /* 0x44564B21 */
enum { kDvkGetDataFolder = VST_FOURCC('d', 'v', 'k', '0') }; /* 0x64766B30 */
enum { kDvkListMidiInputs = VST_FOURCC('d', 'v', 'k', '1') }; /* 0x64766B31 */
enum { kDvkReserved2 = VST_FOURCC('d', 'v', 'k', '2') }; /* 0x64766B32 */
enum { kDvkListAudioDevices = VST_FOURCC('d', 'v', 'k', '3') }; /* 0x64766B33 */
enum { kDvkGetSettings = VST_FOURCC('d', 'v', 'k', '4') }; /* 0x64766B34 */
enum { kDvkApplySettings = VST_FOURCC('d', 'v', 'k', '5') }; /* 0x64766B35 */
enum { kDvkParameterText = VST_FOURCC('d', 'v', 'k', '6') }; /* 0x64766B36 */
enum { kDvkParameterSteps = VST_FOURCC('d', 'v', 'k', '7') }; /* 0x64766B37 */

/* The parameter text request 'dvk6'. */
typedef struct DvkParameterTextRequest {
    VstInt32 opcode;   /* effGetParamName, effGetParamLabel, effGetParamDisplay or effString2Parameter */
    VstInt32 index;    /* the parameter */
    VstInt32 ofValue;  /* effGetParamDisplay: 1 = the text of `value`, 0 = of the current value */
    float value;       /* effGetParamDisplay: in (with ofValue 1); effString2Parameter: out */
    char* text;        /* out (names, labels, displays) or in (effString2Parameter) */
    VstInt32 capacity; /* bytes at `text`, NUL included */
} DvkParameterTextRequest;

/* The parameter step request 'dvk7'. */
typedef struct DvkParameterStepsRequest {
    VstInt32 index;    /* in: the parameter */
    VstInt32 numSteps; /* out: distinct values (0 = continuous) */
} DvkParameterStepsRequest;

/* Size in bytes of the buffer a host passes with 'dvk0' (path and NUL). */
enum { kDvkPathBufferSize = 4096 };

/* The effect's side of 'dvk0': writes `path` and a NUL into `buffer` (kDvkPathBufferSize bytes)
 * and returns kDvkAnswer; returns 0 (with the empty text in a non-null buffer) when the buffer
 * is null, the path is null, or the path with its NUL does not fit. */
static inline VstIntPtr dvkWritePathAnswer(void* buffer, const char* path) {
    char* out = (char*)buffer;
    size_t length = 0;
    if (out == NULL)
        return 0;
    if (path == NULL) {
        out[0] = '\0';
        return 0;
    }
    while (length < (size_t)kDvkPathBufferSize && path[length] != '\0')
        ++length;
    if (length >= (size_t)kDvkPathBufferSize) {
        out[0] = '\0';
        return 0;
    }
    vst_strlcpy(out, path, (size_t)kDvkPathBufferSize);
    return kDvkAnswer;
}

/* ------------------------------------------------------------------------------------------
 * LAYOUT CHECKS (x86_64 Linux, LP64)
 * ------------------------------------------------------------------------------------------ */

#ifdef __cplusplus
#define VST24_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define VST24_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

VST24_STATIC_ASSERT(sizeof(void*) == 8, "this description is for 64-bit targets");
VST24_STATIC_ASSERT(sizeof(VstIntPtr) == 8, "VstIntPtr is pointer-sized");

VST24_STATIC_ASSERT(sizeof(AEffect) == 192, "AEffect size");
VST24_STATIC_ASSERT(offsetof(AEffect, dispatcher) == 8, "AEffect::dispatcher");
VST24_STATIC_ASSERT(offsetof(AEffect, process) == 16, "AEffect::process");
VST24_STATIC_ASSERT(offsetof(AEffect, setParameter) == 24, "AEffect::setParameter");
VST24_STATIC_ASSERT(offsetof(AEffect, getParameter) == 32, "AEffect::getParameter");
VST24_STATIC_ASSERT(offsetof(AEffect, numPrograms) == 40, "AEffect::numPrograms");
VST24_STATIC_ASSERT(offsetof(AEffect, flags) == 56, "AEffect::flags");
VST24_STATIC_ASSERT(offsetof(AEffect, resvd1) == 64, "AEffect::resvd1");
VST24_STATIC_ASSERT(offsetof(AEffect, resvd2) == 72, "AEffect::resvd2");
VST24_STATIC_ASSERT(offsetof(AEffect, initialDelay) == 80, "AEffect::initialDelay");
VST24_STATIC_ASSERT(offsetof(AEffect, ioRatio) == 92, "AEffect::ioRatio");
VST24_STATIC_ASSERT(offsetof(AEffect, object) == 96, "AEffect::object");
VST24_STATIC_ASSERT(offsetof(AEffect, user) == 104, "AEffect::user");
VST24_STATIC_ASSERT(offsetof(AEffect, uniqueID) == 112, "AEffect::uniqueID");
VST24_STATIC_ASSERT(offsetof(AEffect, version) == 116, "AEffect::version");
VST24_STATIC_ASSERT(offsetof(AEffect, processReplacing) == 120, "AEffect::processReplacing");
VST24_STATIC_ASSERT(offsetof(AEffect, processDoubleReplacing) == 128, "AEffect::processDoubleReplacing");
VST24_STATIC_ASSERT(offsetof(AEffect, future) == 136, "AEffect::future");

VST24_STATIC_ASSERT(sizeof(VstEvent) == 32, "VstEvent size");
VST24_STATIC_ASSERT(sizeof(VstMidiEvent) == 32, "VstMidiEvent size");
VST24_STATIC_ASSERT(offsetof(VstMidiEvent, noteLength) == 16, "VstMidiEvent::noteLength");
VST24_STATIC_ASSERT(offsetof(VstMidiEvent, midiData) == 24, "VstMidiEvent::midiData");
VST24_STATIC_ASSERT(offsetof(VstMidiEvent, detune) == 28, "VstMidiEvent::detune");
VST24_STATIC_ASSERT(offsetof(VstMidiEvent, noteOffVelocity) == 29, "VstMidiEvent::noteOffVelocity");
VST24_STATIC_ASSERT(sizeof(VstMidiSysexEvent) == 48, "VstMidiSysexEvent size");
VST24_STATIC_ASSERT(offsetof(VstMidiSysexEvent, dumpBytes) == 16, "VstMidiSysexEvent::dumpBytes");
VST24_STATIC_ASSERT(offsetof(VstMidiSysexEvent, resvd1) == 24, "VstMidiSysexEvent::resvd1");
VST24_STATIC_ASSERT(offsetof(VstMidiSysexEvent, sysexDump) == 32, "VstMidiSysexEvent::sysexDump");
VST24_STATIC_ASSERT(sizeof(VstEvents) == 32, "VstEvents size");
VST24_STATIC_ASSERT(offsetof(VstEvents, reserved) == 8, "VstEvents::reserved");
VST24_STATIC_ASSERT(offsetof(VstEvents, events) == 16, "VstEvents::events");

VST24_STATIC_ASSERT(sizeof(VstTimeInfo) == 88, "VstTimeInfo size");
VST24_STATIC_ASSERT(offsetof(VstTimeInfo, tempo) == 32, "VstTimeInfo::tempo");
VST24_STATIC_ASSERT(offsetof(VstTimeInfo, cycleEndPos) == 56, "VstTimeInfo::cycleEndPos");
VST24_STATIC_ASSERT(offsetof(VstTimeInfo, timeSigNumerator) == 64, "VstTimeInfo::timeSigNumerator");
VST24_STATIC_ASSERT(offsetof(VstTimeInfo, smpteFrameRate) == 76, "VstTimeInfo::smpteFrameRate");
VST24_STATIC_ASSERT(offsetof(VstTimeInfo, flags) == 84, "VstTimeInfo::flags");

VST24_STATIC_ASSERT(sizeof(ERect) == 8, "ERect size");
VST24_STATIC_ASSERT(offsetof(ERect, right) == 6, "ERect::right");
VST24_STATIC_ASSERT(sizeof(VstKeyCode) == 8, "VstKeyCode size");

VST24_STATIC_ASSERT(sizeof(VstParameterProperties) == 152, "VstParameterProperties size");
VST24_STATIC_ASSERT(offsetof(VstParameterProperties, label) == 12, "VstParameterProperties::label");
VST24_STATIC_ASSERT(offsetof(VstParameterProperties, flags) == 76, "VstParameterProperties::flags");
VST24_STATIC_ASSERT(offsetof(VstParameterProperties, shortLabel) == 96, "VstParameterProperties::shortLabel");
VST24_STATIC_ASSERT(offsetof(VstParameterProperties, displayIndex) == 104, "VstParameterProperties::displayIndex");
VST24_STATIC_ASSERT(offsetof(VstParameterProperties, categoryLabel) == 112, "VstParameterProperties::categoryLabel");
VST24_STATIC_ASSERT(offsetof(VstParameterProperties, future) == 136, "VstParameterProperties::future");

VST24_STATIC_ASSERT(sizeof(VstPinProperties) == 128, "VstPinProperties size");
VST24_STATIC_ASSERT(offsetof(VstPinProperties, flags) == 64, "VstPinProperties::flags");
VST24_STATIC_ASSERT(offsetof(VstPinProperties, arrangementType) == 68, "VstPinProperties::arrangementType");
VST24_STATIC_ASSERT(offsetof(VstPinProperties, shortLabel) == 72, "VstPinProperties::shortLabel");
VST24_STATIC_ASSERT(sizeof(VstFileType) == 408, "VstFileType size");
VST24_STATIC_ASSERT(offsetof(VstFileType, dosType) == 136, "VstFileType::dosType");
VST24_STATIC_ASSERT(offsetof(VstFileType, mimeType2) == 280, "VstFileType::mimeType2");

VST24_STATIC_ASSERT(sizeof(VstSpeakerProperties) == 112, "VstSpeakerProperties size");
VST24_STATIC_ASSERT(offsetof(VstSpeakerProperties, name) == 16, "VstSpeakerProperties::name");
VST24_STATIC_ASSERT(offsetof(VstSpeakerProperties, type) == 80, "VstSpeakerProperties::type");
VST24_STATIC_ASSERT(sizeof(VstSpeakerArrangement) == 904, "VstSpeakerArrangement size");
VST24_STATIC_ASSERT(offsetof(VstSpeakerArrangement, speakers) == 8, "VstSpeakerArrangement::speakers");

VST24_STATIC_ASSERT(sizeof(VstPatchChunkInfo) == 64, "VstPatchChunkInfo size");

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ZORV_FRAMEWORK_CORE_VST_VST24_H */
