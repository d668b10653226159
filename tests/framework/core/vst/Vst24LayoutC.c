/* Compiles the interface header as C and reports the layout the C compiler sees, so that the
 * C++ test can check that both languages agree (the header promises to be plain C). */
#include "framework/core/vst/Vst24.h"

size_t zorvVst24CLayout(int which);

size_t zorvVst24CLayout(int which) {
    switch (which) {
    case 0: return sizeof(AEffect);
    case 1: return offsetof(AEffect, processDoubleReplacing);
    case 2: return sizeof(VstMidiEvent);
    case 3: return sizeof(VstMidiSysexEvent);
    case 4: return sizeof(VstEvents);
    case 5: return sizeof(VstTimeInfo);
    case 6: return sizeof(ERect);
    case 7: return sizeof(VstParameterProperties);
    case 8: return sizeof(VstPinProperties);
    case 9: return sizeof(VstSpeakerArrangement);
    case 10: return (size_t)kEffectMagic;
    case 11: return (size_t)kDvkAnswer;
    default: return 0;
    }
}
