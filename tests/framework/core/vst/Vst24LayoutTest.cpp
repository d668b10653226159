// The interface header's numbers and layouts: the header itself asserts the sizes and offsets;
// here the opcode, flag and constant values are pinned to the published binary interface, the
// C view of the layouts is compared with the C++ one, and the header's helpers are exercised.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "framework/core/vst/Vst24.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

// Checks made while compiling fix the header's numbers, so a changed value stops the build before
// a test can run. At run time the layouts are fetched by item number from zorvVst24CLayout, which
// is built as C and therefore needs C linkage here to be found by the linker. The text helpers are
// then run on buffers filled with a known byte, so that both a missing terminator and a write past
// the bound show up. The tests share no state and can run in any order.
extern "C" size_t zorvVst24CLayout(int which);

// Effect opcodes.
static_assert(effOpen == 0 && effClose == 1 && effSetProgram == 2 && effGetProgram == 3);
static_assert(effGetParamDisplay == 7 && effSetSampleRate == 10 && effSetBlockSize == 11);
static_assert(effMainsChanged == 12 && effEditGetRect == 13 && effEditOpen == 14);
static_assert(effEditClose == 15 && effEditIdle == 19 && effEditTop == 20 && effIdentify == 22);
static_assert(effGetChunk == 23 && effSetChunk == 24 && effProcessEvents == 25);
static_assert(effCanBeAutomated == 26 && effGetProgramNameIndexed == 29);
static_assert(effConnectInput == 31 && effConnectOutput == 32 && effGetInputProperties == 33);
static_assert(effGetOutputProperties == 34 && effGetPlugCategory == 35);
static_assert(effSetSpeakerArrangement == 42 && effSetBypass == 44 && effGetEffectName == 45);
static_assert(effGetVendorString == 47 && effGetProductString == 48 && effGetVendorVersion == 49);
static_assert(effVendorSpecific == 50 && effCanDo == 51 && effGetTailSize == 52 && effIdle == 53);
static_assert(effGetParameterProperties == 56 && effKeysRequired == 57 && effGetVstVersion == 58);
static_assert(effEditKeyDown == 59 && effBeginSetProgram == 67 && effEndSetProgram == 68);
static_assert(effGetSpeakerArrangement == 69 && effShellGetNextPlugin == 70);
static_assert(effStartProcess == 71 && effStopProcess == 72 && effBeginLoadProgram == 76);
static_assert(effSetProcessPrecision == 77 && effGetNumMidiOutputChannels == 79);

// Host opcodes.
static_assert(audioMasterAutomate == 0 && audioMasterVersion == 1 && audioMasterCurrentId == 2);
static_assert(audioMasterIdle == 3 && audioMasterPinConnected == 4 && audioMasterWantMidi == 6);
static_assert(audioMasterGetTime == 7 && audioMasterProcessEvents == 8 && audioMasterTempoAt == 10);
static_assert(audioMasterIOChanged == 13 && audioMasterNeedIdle == 14 && audioMasterSizeWindow == 15);
static_assert(audioMasterGetSampleRate == 16 && audioMasterGetBlockSize == 17);
static_assert(audioMasterGetCurrentProcessLevel == 23 && audioMasterGetAutomationState == 24);
static_assert(audioMasterGetVendorString == 32 && audioMasterGetProductString == 33);
static_assert(audioMasterGetVendorVersion == 34 && audioMasterVendorSpecific == 35);
static_assert(audioMasterCanDo == 37 && audioMasterGetLanguage == 38 && audioMasterGetDirectory == 41);
static_assert(audioMasterUpdateDisplay == 42 && audioMasterBeginEdit == 43 && audioMasterEndEdit == 44);

// Flags and constants.
static_assert(kEffectMagic == 0x56737450 && kEffectIdentify == 0x4E764566);
static_assert(effFlagsHasEditor == 0x1 && effFlagsCanReplacing == 0x10);
static_assert(effFlagsProgramChunks == 0x20 && effFlagsIsSynth == 0x100);
static_assert(effFlagsNoSoundInStop == 0x200 && effFlagsCanDoubleReplacing == 0x1000);
static_assert(kVstMidiType == 1 && kVstSysExType == 6 && kVstMidiEventIsRealtime == 1);
static_assert(kVstTransportChanged == 1 && kVstTransportPlaying == 2 && kVstTransportCycleActive == 4);
static_assert(kVstTransportRecording == 8 && kVstNanosValid == 0x100 && kVstPpqPosValid == 0x200);
// 1024 is 0x400, the bit between kVstPpqPosValid (0x200) and kVstBarsValid (0x800).
static_assert(kVstTempoValid == 1024 && kVstBarsValid == 0x800 && kVstCyclePosValid == 0x1000);
static_assert(kVstTimeSigValid == 0x2000 && kVstSmpteValid == 0x4000);
// kVstNanosValid supplies 256 of the 448, so the two automation flags must supply the remaining
// 192, which is 64 + 128.
static_assert((kVstAutomationWriting | kVstAutomationReading | kVstNanosValid) == 448);
static_assert(kVstSmpte2997dfps == 4 && kVstSmpte599fps == 12 && kVstSmpte60fps == 13);
static_assert(kVstPinIsActive == 1 && kVstPinIsStereo == 2 && kVstPinUseSpeaker == 4);
// Two of these are negative, so code that stores or compares arrangement types has to keep them
// signed.
static_assert(kSpeakerArrUserDefined == -2 && kSpeakerArrEmpty == -1 && kSpeakerArrStereo == 1);
static_assert(kSpeakerArr102 == 28 && kSpeakerLfe2 == 19);
static_assert(kPlugCategSynth == 2 && kPlugCategShell == 10 && kVstProcessLevelOffline == 4);
static_assert(kVstMaxProgNameLen == 24 && kVstMaxParamStrLen == 8 && kVstMaxVendorStrLen == 64);
static_assert(kVstMaxProductStrLen == 64 && kVstMaxEffectNameLen == 32);
static_assert(kVstVendorMouseWheelIndex == 0x73744341 && kVstVendorMouseWheelValue == 0x57686565);
static_assert(kVstContainerMagic == 0x43636E4B && kVstBankChunkMagic == 0x46424368);
static_assert(kVstProgramChunkMagic == 0x46504368);
// Request and answer differ only in their lowest byte, so a comparison has to use the whole value.
static_assert(kDvkRequest == 0x44564B3F && kDvkAnswer == 0x44564B21);
static_assert(kDvkGetDataFolder == 0x64766B30 && kDvkListMidiInputs == 0x64766B31);
static_assert(kDvkListAudioDevices == 0x64766B33 && kDvkGetSettings == 0x64766B34);
static_assert(kDvkApplySettings == 0x64766B35);

// The position in this array is the item number passed to the C function, so both lists must keep
// the same order. An unknown number yields 0 there, which no size here equals, so an entry added
// only on this side fails.
TEST(Vst24, CAndCxxSeeTheSameLayout) {
    const size_t expected[] = {sizeof(AEffect),
                               offsetof(AEffect, processDoubleReplacing),
                               sizeof(VstMidiEvent),
                               sizeof(VstMidiSysexEvent),
                               sizeof(VstEvents),
                               sizeof(VstTimeInfo),
                               sizeof(ERect),
                               sizeof(VstParameterProperties),
                               sizeof(VstPinProperties),
                               sizeof(VstSpeakerArrangement),
                               static_cast<size_t>(kEffectMagic),
                               static_cast<size_t>(kDvkAnswer)};
    for (int i = 0; i < static_cast<int>(std::size(expected)); ++i)
        EXPECT_EQ(zorvVst24CLayout(i), expected[i]) << "item " << i;
}

TEST(Vst24, EventListBytesLeaveRoomForEveryPointer) {
    // Counts of 0 and 2 give the same size because the struct itself already has room for two
    // pointers; a short list is never smaller than the struct.
    EXPECT_EQ(VST_EVENTS_BYTES(0), sizeof(VstEvents));
    EXPECT_EQ(VST_EVENTS_BYTES(2), sizeof(VstEvents));
    // Beyond the built-in room each event adds one pointer: 16 + 32 * 8 = 272 bytes, which
    // presumes 8-byte pointers.
    EXPECT_EQ(VST_EVENTS_BYTES(32), 16u + 32u * 8u);
}

// Copies into a buffer followed by guard bytes: nothing may land beyond the allowed size.
struct Guarded {
    char bytes[96];
    // The fill byte is not zero and occurs in none of the test texts, so a stray NUL is noticed as
    // well as a stray character.
    Guarded() { std::memset(bytes, 0x5A, sizeof(bytes)); }
    // The offset is the first byte that must still hold the fill, so callers pass the number of
    // bytes the copy was allowed to use, terminator included.
    bool untouchedFrom(size_t offset) const {
        for (size_t i = offset; i < sizeof(bytes); ++i)
            if (bytes[i] != 0x5A)
                return false;
        return true;
    }
};

TEST(Vst24, BoundedCopiesAlwaysTerminateAndNeverOverrun) {
    struct Case {
        const char* src;
        // Counts the terminator, so at most capacity - 1 characters are copied.
        size_t capacity;
        const char* expected;
    };
    const Case cases[] = {
        {"Cutoff frequency", kVstMaxParamStrLen, "Cutoff "},  // 7 characters + NUL
        {"Gain", kVstMaxParamStrLen, "Gain"},
        {"1234567", 8, "1234567"},                            // exactly fits
        {"12345678", 8, "1234567"},                           // one too many
        {"", 8, ""},
        {nullptr, 8, ""},
        {"abc", 1, ""},
    };
    for (const Case& c : cases) {
        // A fresh buffer for each case, so that bytes left by an earlier copy cannot hide or fake
        // a write.
        Guarded g;
        const size_t written = vst_strlcpy(g.bytes, c.src, c.capacity);
        EXPECT_STREQ(g.bytes, c.expected) << c.capacity;
        // The result is the number of characters stored, not the length of the source as with the
        // BSD strlcpy: "Cutoff frequency" with a capacity of 8 gives 7, not 16.
        EXPECT_EQ(written, std::strlen(c.expected));
        // A null char pointer must not be streamed into the message, hence the replacement text.
        EXPECT_TRUE(g.untouchedFrom(c.capacity)) << (c.src ? c.src : "(null)");
    }

    Guarded none;
    // With a capacity of 0 there is no room even for the terminator, so the buffer stays wholly
    // unwritten.
    EXPECT_EQ(vst_strlcpy(none.bytes, "abc", 0), 0u);
    EXPECT_TRUE(none.untouchedFrom(0));

    // The customary form: maxLen characters and the NUL (program names: 24 + 1).
    Guarded program;
    // Here the bound excludes the terminator, unlike vst_strlcpy, so the destination needs one
    // byte more than the number passed. The source has 30 characters and is cut after "thirty".
    vst_strncpy(program.bytes, "A program name of thirty chars", kVstMaxProgNameLen);
    EXPECT_EQ(std::string(program.bytes), std::string("A program name of thirty chars", 24));
    EXPECT_TRUE(program.untouchedFrom(kVstMaxProgNameLen + 1));

    Guarded joined;
    vst_strncpy(joined.bytes, "Left", 8);
    // The bound is for the joined text, not for the part appended as in the standard strncat: 4
    // characters are present, so only 4 more fit into 8. The terminator goes to index 8 and the
    // guard begins at 9.
    vst_strncat(joined.bytes, " channel", 8);
    EXPECT_STREQ(joined.bytes, "Left cha");
    EXPECT_TRUE(joined.untouchedFrom(9));
}

TEST(Vst24, DataFolderAnswerFitsTheAgreedBuffer) {
    // Filled with a visible character, so the comparison below succeeds only if the terminator was
    // written.
    std::vector<char> buffer(kDvkPathBufferSize, 'x');
    EXPECT_EQ(dvkWritePathAnswer(buffer.data(), "/data/Brannoway/Zorv Synth/"), kDvkAnswer);
    EXPECT_STREQ(buffer.data(), "/data/Brannoway/Zorv Synth/");

    const std::string longest(kDvkPathBufferSize - 1, 'p');  // with its NUL exactly 4096 bytes
    EXPECT_EQ(dvkWritePathAnswer(buffer.data(), longest.c_str()), kDvkAnswer);
    EXPECT_EQ(std::string(buffer.data()), longest);

    // Too long: no truncated path, the empty text and no answer.
    const std::string tooLong(kDvkPathBufferSize, 'p');
    // 4096 characters would need 4097 bytes with the terminator. The return value of 0 is how a
    // caller tells this from a path that was delivered.
    EXPECT_EQ(dvkWritePathAnswer(buffer.data(), tooLong.c_str()), 0);
    EXPECT_STREQ(buffer.data(), "");

    // A null buffer or a null path also gives 0, and after the null path the buffer still reads as
    // empty text.
    EXPECT_EQ(dvkWritePathAnswer(nullptr, "/x/"), 0);
    EXPECT_EQ(dvkWritePathAnswer(buffer.data(), nullptr), 0);
    EXPECT_STREQ(buffer.data(), "");
}

} // namespace ZORV_TEST_FILE
