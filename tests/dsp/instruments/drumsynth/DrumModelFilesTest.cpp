/*
 * Covers the drum model files from single text lines up to a full load in a running synthesizer.
 * The line tests call the parsers and mapping functions directly and look at the filled
 * DrumModelLoad. The load tests go through DrumRig, where setting the instrument or model requests
 * a load, idle() reads the files and the next rendered block applies them. Recordings take a
 * similar path: a new folder is examined at once but replaces the playing set only at a block
 * start.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "dsp/instruments/drumsynth/DrumModelFiles.h"
#include "tests/dsp/instruments/drumsynth/DrumSynthFixture.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using Vantor::Q6Z::DrumSynth::DrumModelLoad;
using Vantor::Q6Z::DrumSynth::DrumSynth;
namespace Files = Vantor::Q6Z::DrumSynth::DrumModelFiles;
using zorv::test::drumsynth::drumContent;
using zorv::test::drumsynth::DrumRig;

// Preset lines count engine rows from 0 and the parser adds 17: 0 becomes 17, 3 becomes 20 and 264
// becomes 281, the last of the 282 rows. That is why 265 is refused.
TEST(DrumModelFilesLines, PresetLinesAcceptEngineIndicesAndValuesAboveMinusOne) {
    struct Case {
        const char* line;
        bool accepted;
        int parameter;
        float value;
    };
    // Values above -1 are taken, held to the normalised range.
    const Case cases[] = {
        {"Param 0: 1", true, 17, 1.0f},         {"Param 264: 0.5", true, 281, 0.5f},
        {"Param   3:   0.25", true, 20, 0.25f}, {"Param 2: 1.5", true, 19, 1.0f},
        {"Param 2: -0.5", true, 19, 0.0f},      {"Param 0: -1", false, 0, 0.0f},
        {"Param x: 1", false, 0, 0.0f},         {"Param -1: 1", false, 0, 0.0f},
        {"Param 265: 1", false, 0, 0.0f},       {"Param 2: nan", false, 0, 0.0f},
        {"Macro\t0\tParam", false, 0, 0.0f},
    };
    for (const Case& c : cases) {
        int parameter = 0;
        float value = 0.0f;
        EXPECT_EQ(Files::parsePresetLine(c.line, parameter, value), c.accepted) << c.line;
        // For refused lines the zeros in the table are only fillers; the outputs are not checked.
        if (c.accepted) {
            EXPECT_EQ(parameter, c.parameter) << c.line;
            EXPECT_EQ(value, c.value) << c.line;
        }
    }
}

TEST(DrumModelFilesLines, MacroLinesTargetEngineRowsOnly) {
    DrumModelLoad load;
    // Without a ParamOffset line a file number is one below the row: 21 becomes 22, while 7, 15
    // and 281 become the refused 8, 16 and 282. Macro 8 is refused as well, since the macros run
    // from 0 to 7, and so is mode -1.
    Files::readMacroMap("Macro\t0\tParam\t21\t0.2\t0.8\t0\tDef\t0.5\tTune\n"
                        // Targets 8..15 (macro knobs), 16 and past 281 are refused.
                        "Macro\t1\tParam\t7\t0\t1\t0\tDef\t0.5\tLoop\n"
                        "Macro\t1\tParam\t15\t0\t1\t0\tDef\t0.5\tInstr\n"
                        "Macro\t1\tParam\t281\t0\t1\t0\tDef\t0.5\tPast\n"
                        "Macro\t8\tParam\t30\t0\t1\t0\tDef\t0.5\tNine\n"
                        "Macro\t2\tParam\t30\t0\t1\t-1\tDef\t0.5\tMode\n"
                        "Macro\t3\tParam\t30\t0\t1\t0\tDef\t0.5\tAVeryLongNameThatGoesOnAndOnPastThirtyTwo\n"
                        "Pitch\t400\n",
                        load);
    EXPECT_EQ(load.macros[0].count, 1);
    EXPECT_EQ(load.macros[0].targets[0], 22);
    EXPECT_FLOAT_EQ(load.macros[0].minimums[0], 0.2f);
    EXPECT_FLOAT_EQ(load.macros[0].maximums[0], 0.8f);
    EXPECT_STREQ(load.macros[0].name, "Tune");
    EXPECT_EQ(load.macros[1].count, 0);
    EXPECT_EQ(load.macros[2].count, 0);
    EXPECT_EQ(load.macros[3].count, 1);
    // A long name is cut to 31 characters, which leaves room for the terminator in 32.
    EXPECT_EQ(std::strlen(load.macros[3].name), 31u);
    // Pitch 400 lies outside the table, so the index keeps its initial 0.
    EXPECT_EQ(load.pitchIndex, 0);
    // Only the lines for macros 0 and 3 were taken; refused lines give no notice.
    EXPECT_EQ(load.rowNotices, 2);
}

TEST(DrumModelFilesLines, OffsetOnlyOnTheFirstLineAndEighthTargetDropped) {
    DrumModelLoad load;
    // The offset adds to the usual one: Pitch 5 becomes 5 + 16 + 1 = 22. The second ParamOffset is
    // ignored, so target 10 still becomes 27.
    std::string map = "ParamOffset\t16\nPitch\t5\nParamOffset\t0\n";
    for (int j = 0; j < 8; ++j)
        map += "Macro\t4\tParam\t" + std::to_string(10 + j) + "\t0\t1\t0\tDef\t0.3\tK\n";
    Files::readMacroMap(map, load);
    EXPECT_EQ(load.pitchIndex, 22);
    EXPECT_EQ(load.macros[4].count, 7);
    EXPECT_EQ(load.macros[4].targets[0], 27);
    EXPECT_EQ(load.rowNotices, 8) << "the dropped eighth target still announces itself";

    DrumModelLoad late;
    Files::readMacroMap("Pitch\t30\nParamOffset\t16\nPitch\t21\n", late);
    // The last Pitch line wins. Had the late offset counted, 21 would have become 38 instead of
    // 22.
    EXPECT_EQ(late.pitchIndex, 22);
}

TEST(DrumModelFilesLines, MappingModesAndPitchTexts) {
    // Mode 0 is linear: 0.2 + 0.6 * 0.5 = 0.5. Modes 1 and 2 already reach an end of the range at
    // 0.75 and 0.25, where a linear mapping would give 0.65 and 0.35. An unknown mode yields 0,
    // not the minimum.
    EXPECT_FLOAT_EQ(Files::macroTargetValue(0, 0.2f, 0.8f, 0.5f), 0.5f);
    EXPECT_FLOAT_EQ(Files::macroTargetValue(1, 0.2f, 0.8f, 0.75f), 0.8f);
    EXPECT_FLOAT_EQ(Files::macroTargetValue(2, 0.2f, 0.8f, 0.25f), 0.2f);
    EXPECT_FLOAT_EQ(Files::macroTargetValue(3, 0.0f, 1.0f, 0.5f), 0.75f);
    EXPECT_FLOAT_EQ(Files::macroTargetValue(7, 0.2f, 0.8f, 0.5f), 0.0f);

    float values[282] = {};
    char text[64];
    struct Case {
        float x;
        const char* text;
    };
    // KFreq is 30..80 Hz: 0.3 → 45 Hz, 0.5 → 55 Hz, 0.6 → 60 Hz.
    for (const Case& c : {Case{0.3f, "45Hz (Gb-47)"}, Case{0.5f, "55Hz (A)"}, Case{0.6f, "60Hz (B-49)"}}) {
        values[22] = c.x;
        Files::buildPitchText(22, values, text, sizeof text);
        // The text names the nearest note and the distance in cents: 45 Hz is 47 cents below Gb at
        // about 46.25 Hz. An exact hit such as 55 Hz shows no cents.
        EXPECT_STREQ(text, c.text);
    }
    // Row 233 spans 100..4000 Hz, so 100 Hz is its lower end, 0.
    values[233] = (100.0f - 100.0f) / 3900.0f;
    Files::buildPitchText(233, values, text, sizeof text);
    EXPECT_STREQ(text, "100Hz (G+35)");
    Files::buildPitchText(0, values, text, sizeof text);
    // A row that is no pitch clears the buffer, which still held the previous text.
    EXPECT_STREQ(text, "");
    // A damaged value (NaN, or far below 0 so that the frequency is not positive) has no note.
    for (const float x : {std::nanf(""), -1.0e30f}) {
        values[22] = x;
        Files::buildPitchText(22, values, text, sizeof text);
        EXPECT_EQ(std::strchr(text, '('), nullptr) << x << ": " << text;
    }
}

TEST(DrumModelFilesLoad, MacroDrivesItsTargetAndRestoreKeepsTheKnob) {
    DrumRig rig;
    rig.select(0);
    // The map's "Param 5" with offset 16 is row 22, and macro 0 belongs to knob row 8. The default
    // 0.5 maps to 0.2 + 0.6 * 0.5 = 0.5.
    EXPECT_EQ(rig.synth().getMacro(0).count, 1);
    EXPECT_FLOAT_EQ(rig.synth().getParameter(8), 0.5f);
    EXPECT_FLOAT_EQ(rig.synth().getParameter(22), 0.5f);
    EXPECT_EQ(rig.synth().getPitchParameter(), 22);
    EXPECT_STRNE(rig.synth().getParameterInfo(8)->id, "");

    // A state restore: the stored knob (1.0) drives the target instead of the map's default.
    DrumRig restored;
    // Sent before the knob and the instrument are set, so the load that follows keeps the stored
    // knob. The property carries no data; sending it is the signal.
    restored.synth().setProperty(DrumSynth::kRestoreFollowsProperty, nullptr, 0);
    restored.synth().setParameter(8, 1.0f);
    restored.synth().setParameter(16, 0.0f);
    restored.settle();
    EXPECT_FLOAT_EQ(restored.synth().getParameter(8), 1.0f);
    // Knob 1.0 gives the maximum 0.8; the map's default would have given 0.5.
    EXPECT_FLOAT_EQ(restored.synth().getParameter(22), 0.8f);
}

// A target added by call acts as a map line: stored, named, driven from the default or the
// kept knob; an eighth target, another macro's range or a knob as target store nothing.
TEST(DrumModelFilesLoad, AddedMacroTargetsActAsMapLines) {
    DrumRig rig;
    rig.select(6); // Tom "Ninety": no macro map
    DrumSynth& synth = rig.synth();
    ASSERT_EQ(synth.getMacro(1).count, 0);
    const auto notices = [&] {
        return std::count_if(rig.observer->events.begin(), rig.observer->events.end(),
                             [](const auto& e) { return e.event == 3; });
    };
    // Counted from here, because loading the model may already have sent notices.
    const auto before = notices();
    // The flag after the name is false, so the default 0.5 is written to knob row 9 and drives row
    // 22 to 0.5.
    EXPECT_TRUE(synth.addMacroTarget(1, 22, 0, "Tune", false, 0.2f, 0.8f, 0.5f));
    EXPECT_EQ(synth.getMacro(1).count, 1);
    EXPECT_STREQ(synth.getMacro(1).name, "Tune");
    EXPECT_FLOAT_EQ(synth.getParameter(9), 0.5f);
    EXPECT_FLOAT_EQ(synth.getParameter(22), 0.5f);
    int64_t size = 0;
    EXPECT_STREQ(static_cast<const char*>(synth.getProperty(DrumSynth::kFirstMacroNameProperty + 1, size)), "Tune");

    synth.setParameter(9, 1.0f);
    // With the flag true the default 0.1 is ignored and the knob stays at 1.0, so the new target
    // goes straight to its maximum 0.4.
    EXPECT_TRUE(synth.addMacroTarget(1, 20, 1, "Other", true, 0.0f, 0.4f, 0.1f));
    EXPECT_STREQ(synth.getMacro(1).name, "Tune") << "only the first target names the knob";
    EXPECT_FLOAT_EQ(synth.getParameter(9), 1.0f);
    EXPECT_FLOAT_EQ(synth.getParameter(22), 0.8f);
    EXPECT_FLOAT_EQ(synth.getParameter(20), 0.4f);

    for (int k = 2; k < 7; ++k)
        EXPECT_TRUE(synth.addMacroTarget(1, 100 + k, 0, "", true, 0.0f, 1.0f, 0.5f));
    // Two targets plus the five from the loop fill all seven places.
    EXPECT_FALSE(synth.addMacroTarget(1, 110, 0, "", true, 0.0f, 1.0f, 0.5f));
    EXPECT_EQ(synth.getMacro(1).count, 7);
    // 1 + 1 + 5 accepted targets and the refused eighth make 8, as with map lines.
    EXPECT_EQ(notices() - before, 8) << "every line that reaches a macro tells the owner";
    EXPECT_FALSE(synth.addMacroTarget(8, 22, 0, "", false, 0.0f, 1.0f, 0.5f));
    EXPECT_FALSE(synth.addMacroTarget(2, 9, 0, "", false, 0.0f, 1.0f, 0.5f));
    EXPECT_EQ(synth.getMacro(2).count, 0);
}

TEST(DrumModelFilesLoad, MissingFilesKeepValuesOrLeaveNoTargets) {
    DrumRig rig;
    rig.select(0);
    ASSERT_FLOAT_EQ(rig.synth().getParameter(17), 1.0f);
    // Kick "Driven 8" has no files: the values stay, the macros lose their targets.
    rig.synth().setParameter(0, zorv::test::drumsynth::drumOption(2, 10));
    rig.settle();
    // Row 17 was set by the first model's preset ("Param 0: 1") and nothing overwrites it.
    EXPECT_FLOAT_EQ(rig.synth().getParameter(17), 1.0f);
    EXPECT_EQ(rig.synth().getMacro(0).count, 0);
    EXPECT_STREQ(rig.synth().getParameterInfo(8)->id, "");
    // Kick "Ninety" has a preset and no map.
    rig.synth().setParameter(0, zorv::test::drumsynth::drumOption(1, 10));
    rig.settle();
    // Row 254 is the preset's "Param 237" plus 17, which shows that the preset loads even though
    // the map is absent.
    EXPECT_FLOAT_EQ(rig.synth().getParameter(254), 1.0f);
    EXPECT_EQ(rig.synth().getMacro(0).count, 0);
}

TEST(DrumModelFilesLoad, LoadIsAppliedAtABlockStartNotInIdle) {
    DrumRig rig;
    rig.synth().setParameter(16, zorv::test::drumsynth::drumOption(1, 8));
    // The steps are run one by one here, because settle() would hide which of them applies the
    // values.
    rig.synth().idle();
    EXPECT_FLOAT_EQ(rig.synth().getParameter(45), 0.0f) << "idle only reads the files";
    rig.render(64);
    EXPECT_FLOAT_EQ(rig.synth().getParameter(45), 1.0f);
}

TEST(DrumModelFilesLoad, IncompleteRecordingsSilenceTheEnginesThatNeedThem) {
    struct Case {
        int instrument;
        int models;
        bool sounds;
    };
    // Kick (kick engine), Clap (noise), Ride (ring) need recordings; Tom (tonal) does not.
    for (const Case& c : {Case{0, 10, false}, Case{2, 3, false}, Case{4, 4, false}, Case{6, 4, true}}) {
        DrumRig rig(false);
        // This folder holds the same models, and its only flaw is one recording a single frame
        // short. That is enough for the whole set to count as not loaded.
        rig.setFolder(drumContent().shortFolder);
        rig.select(c.instrument);
        EXPECT_FALSE(rig.synth().samplesLoaded());
        rig.noteOn(36, 100);
        rig.render(4096);
        float peak = 0.0f;
        for (float v : rig.left)
            peak = std::max(peak, std::fabs(v));
        EXPECT_EQ(peak > 1e-3f, c.sounds) << "instrument " << c.instrument;
    }
}

TEST(DrumModelFilesLoad, TheOwnerCanReadWhyTheRecordingsAreIncomplete) {
    // Property 287 names the first recording at fault, is empty for a complete set and null
    // before any folder is set.
    DrumRig unset(false);
    // Starts at -1 so that the 0 below proves the call wrote it.
    int64_t size = -1;
    EXPECT_EQ(unset.synth().getProperty(DrumSynth::kRecordingsProblemProperty, size), nullptr);
    EXPECT_EQ(size, 0);
    struct Case {
        std::string folder;
        const char* problem;
    };
    for (const Case& c : {Case{drumContent().folder, ""},
                          Case{drumContent().shortFolder, "OP03.wav is not 16-bit stereo audio of at least 45061 frames"},
                          Case{drumContent().folder + "/none", "NoiseBand100Hz.wav is missing or is no audio file"}}) {
        DrumRig rig(false);
        rig.setFolder(c.folder);
        // Read without idle() or a block in between: the problem is known as soon as the folder is
        // set.
        const void* text = rig.synth().getProperty(DrumSynth::kRecordingsProblemProperty, size);
        ASSERT_NE(text, nullptr) << c.folder;
        EXPECT_STREQ(static_cast<const char*>(text), c.problem);
        // The size includes the terminator, so a complete set reports 1, not 0.
        EXPECT_EQ(size, static_cast<int64_t>(std::strlen(c.problem)) + 1);
    }
}

TEST(DrumModelFilesLoad, NewRecordingsAreTakenAtABlockStartAndStopSoundingVoices) {
    DrumRig rig;
    rig.select(0);
    rig.noteOn(36, 100);
    rig.render(512);
    // Without a sounding voice here, the zero at the end would prove nothing.
    ASSERT_EQ(rig.activeVoices(), 1);
    rig.setFolder(drumContent().shortFolder);
    EXPECT_TRUE(rig.synth().samplesLoaded()) << "the playing set stays until the next block";
    EXPECT_EQ(rig.activeVoices(), 1);
    rig.render(512);
    EXPECT_FALSE(rig.synth().samplesLoaded());
    // The voice was started on the old set, so it ends when that set is replaced.
    EXPECT_EQ(rig.activeVoices(), 0);
    // The retired set is freed on the main thread; the full set comes back the same way.
    rig.synth().idle();
    rig.setFolder(drumContent().folder);
    rig.render(64);
    EXPECT_TRUE(rig.synth().samplesLoaded());
}

TEST(DrumModelFilesLoad, VelocityTwoMovesItsMacroAndKeepsTheKnob) {
    DrumRig rig;
    rig.select(0);
    rig.synth().setParameter(4, 1.0f / 8.0f); // "Param 1": knob 1 drives "KFreq" over 0.2..0.8
    rig.synth().setParameter(3, 1.0f);        // amount +1: velocity 127 leaves the knob, lower lowers it
    rig.noteOn(36, 127);
    EXPECT_FLOAT_EQ(rig.synth().getParameter(22), 0.5f);
    rig.noteOn(36, 96);
    // 96/127 - 1 is about -0.244, which lowers the knob from 0.5 to about 0.256 and the target to
    // about 0.354.
    EXPECT_NEAR(rig.synth().getParameter(22), 0.2f + 0.6f * (96.0f / 127.0f - 1.0f + 0.5f), 1e-5f);
    rig.noteOn(36, 1);
    // Velocity 1 would put the knob at about -0.49; held at 0 it gives the minimum 0.2.
    EXPECT_FLOAT_EQ(rig.synth().getParameter(22), 0.2f) << "the knob value is clamped at 0";
    EXPECT_FLOAT_EQ(rig.synth().getParameter(8), 0.5f) << "the stored knob is not changed";
}

} // namespace ZORV_TEST_FILE
