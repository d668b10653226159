/*
 * Builds the table of 192 common parameter rows that each synth places after its own rows, and
 * hands it out as a plain pointer. The first call to commonRows constructs one static table: fixed
 * rows come from literals, while envelope, LFO and matrix rows get ids and names formatted into
 * buffers inside the table. A row's position is its common offset, so the order here has to agree
 * with the Common enum in Q6Synth.h. Rows hold pointers to shared type objects and to text, never
 * copies. The small functions at the end expose single types, so that callers can exchange a row's
 * type without rebuilding the table.
 */
#include "dsp/instruments/synth/Q6SynthRows.h"

#include "dsp/core/base/Q6ParameterTypeExp.h"
#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/parts/mod/EnvelopeTime.h"
#include "dsp/parts/mod/ModulatorParams.h"

#include <array>
#include <cstdio>

namespace Vantor::Q6Z::Q6SynthRows {

namespace {

// Rows keep only the addresses of these objects, so they have to live as long as the table. If
// commonRows were called during another file's static initialisation, the addresses would be valid
// but the objects behind them might not be constructed yet.
const xrParameterTypeOnOff kSynthRowsOnOff("%d", nullptr, 0, 1, true, 1);
const xrParameterTypeNote kSynthRowsNote("%s%d", nullptr, 0, 127, true, 12);
const xrParameterTypeInt kSynthRowsInteger("%d", nullptr, 0, 127, true, 12);
const xrParameterTypeInt kSynthRowsOctave("%+d", "oct", -4, 8, true, 1);
const xrParameterTypeInt kSynthRowsSemitones("%+d", "semi", -12, 24, true, 1);
const xrParameterTypeBiSquared kSynthRowsCents("%+.1f", "cents", 0, 0, true, -100.0f, 100.0f);
// The middle of −100 to 300 is 100, so the 0.5 default of row 23 means normal 100 % tracking. The
// filter version below reaches the same 100 % at 0.5 from its range 0 to 200.
const xrParameterTypeFloat kSynthRowsKeytrack("%.2f", "%", 0, 0, true, -100.0f, 300.0f);
const xrParameterTypeFloat kSynthRowsFilterKeytrack("%.0f", "%", 0, 0, true, 0.0f, 200.0f);
const xrParameterTypePercent kSynthRowsPercent("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeBiPercent kSynthRowsBiPercent("%+.0f", "%", 0, 0, true, -100.0f, 100.0f);
const xrParameterTypeSquared kSynthRowsUnisonDetune("%.1f", "cents", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypedB kSynthRowsLevel("%+.1f", "dB", 0, 0, true, -100.0f, 12.0f, "-Inf");
// Tops out at 0 dB, where the Level row's type goes on to +12 dB, so an envelope level of 1.0 is
// full level and not a boost.
const xrParameterTypedB kSynthRowsEnvLevel("%+.1f", "dB", 0, 0, true, -100.0f, 0.0f, "-Inf");
const xrParameterTypePan kSynthRowsPan("LCR", nullptr, 0, 0, true, 0.0f, 200.0f);
// The exponential type takes the unit first and the format second, the reverse of the types above.
// Both are C strings, so swapping them would still compile.
const xrParameterTypeExp kSynthRowsCutoff("Hz", "%.0f", 20.0f, 40000.0f);
// The lower end, 0.001 s, is what the default 0 of row 83 selects; it equals the initial
// fadeSeconds in Q6Synth.
const xrParameterTypeExp kSynthRowsFade("s", "%.3f", 0.001f, 1.0f);
// This type takes a word for its lowest setting where others take a printf format: row 13 starts
// at "Any", and the unison row at "Off".
const xrParameterTypeOff123 kSynthRowsMaxPoly("Any", nullptr, 0, 64, true, 8);
const xrParameterTypeOff123 kSynthRowsUnisonVoices("Off", nullptr, 0, 8, true, 1);
// The current signed/unsigned curve display, swapped in by getParameterInfo.
const xrParameterTypePercent kSynthRowsCurveUnsigned("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeBiPercent kSynthRowsCurveSigned("%+.0f", "%", 0, 0, true, -100.0f, 100.0f);

// Function-local statics are constructed on the first call, so these lists are ready whenever the
// table is built. The index is not range checked and has to be a SynthRowsList value.
const xrParameterTypeString& listType(int which) {
    static const xrParameterTypeString monoMode("Last|First|Lowest|Highest", -1);
    static const xrParameterTypeString keyPoly("Any|1|2|3|4", -1);
    static const xrParameterTypeString offOn("Off|On", -1);
    static const xrParameterTypeString priority("Low|Normal|High", -1);
    static const xrParameterTypeString glide("Off|Legato|On", -1);
    static const xrParameterTypeString filterMode("OFF|LP24|LP18|LP12|LP6|BP24|BP12|HP24|HP12|EQ", -1);
    static const xrParameterTypeString velCurve("Inverse|Linear|Normal|Squared|Cubed|dB", -1);
    // The LFO's playing mode and key trigger (ModulatorParams: ramps or steps; off, first, on).
    static const xrParameterTypeString lfoMode("Ramp|Step", -1);
    static const xrParameterTypeString lfoTrigger("Off|1st|On", -1);
    const xrParameterTypeString* all[] = {&monoMode,   &keyPoly,  &offOn,   &priority,  &glide,
                                          &filterMode, &velCurve, &lfoMode, &lfoTrigger};
    // Returning a reference is fine although the array is local: it holds only pointers, and the
    // lists themselves are static.
    return *all[which];
}
// Each value is a position in the array inside listType. A new list needs its entry at the same
// place in both, or rows will silently show another list's choices.
enum SynthRowsList {
    kListMonoMode,
    kListKeyPoly,
    kListOffOn,
    kListPriority,
    kListGlide,
    kListFilterMode,
    kListVelCurve,
    kListLfoMode,
    kListLfoTrigger
};

// Generated rows point into the text member of the same object, so a copied table would still
// refer to the original's buffers. It is therefore built in place, once, and stays there.
struct SynthRowsTable {
    std::array<xrParameterEntry, 192> rows{};
    // Generated ids and names (envelope, LFO and matrix rows).
    char text[192][2][32] = {};

    // Replaces the whole entry, so anything set on a row directly, such as description or hint,
    // has to come afterwards. The strings are kept as pointers and must outlive the table. k
    // serves as both array position and stored index and must be within 0 to 191.
    void set(int k, const char* id, const char* name, const xrParameterType* type, float def,
             const char* description = nullptr, int32_t group = 0) {
        rows[static_cast<size_t>(k)] = {id, name, type, description, k, group, def, 0};
    }
    // The name buffer must be filled before this call, because its first character decides between
    // the buffer and a null name.
    void setGenerated(int k, const xrParameterType* type, float def, const char* description = nullptr) {
        set(k, text[k][0], text[k][1][0] != '\0' ? text[k][1] : nullptr, type, def, description);
    }
    SynthRowsTable();
    void envelope(int first, const char* idPrefix, bool amp);
    void lfo(int first, int number);
};

// Positions are offsets within an envelope block and run parallel to the names below and to the
// switch in envelope. Entry 14, Release, is thus common offset 50 for the filter and 74 for the
// amplifier.
const char* const kSynthRowsStageIds[18] = {"InitLevel",  "Attack",       "AttackVel", "AttackCurve", "AttackLevel",
                                            "Hold",       "HoldVel",      "HoldCurve", "HoldLevel",   "Decay",
                                            "DecayVel",   "DecayCurve",   "Sustain",   "SustainVel",  "Release",
                                            "ReleaseVel", "ReleaseCurve", "ReleaseKey"};
const char* const kSynthRowsStageNames[18] = {
    "Init Level",    "Attack",      "Attack Vel", "Attack Curve", "Attack Level",  "Hold",
    "Hold Vel",      "Hold Curve",  "Hold Level", "Decay",        "Decay Vel",     "Decay Curve",
    "Sustain Level", "Sustain Vel", "Release",    "Release Vel",  "Release Curve", "Release Key"};

// Writes 22 consecutive rows from first: 18 stages from the two arrays, then keytrack, velocity
// sensitivity, velocity curve and sync. For the amplifier, 60 + 18 = 78 and 60 + 21 = 81 match
// kAmpEnvKeytrack and kAmpSync. Amplifier names have no prefix, but their ids do, which keeps ids
// distinct between the envelopes.
void SynthRowsTable::envelope(int first, const char* idPrefix, bool amp) {
    const char* namePrefix = amp ? "" : "Filt Env ";
    for (int j = 0; j < 22; ++j) {
        const int k = first + j;
        // The fallback, a signed percentage at its centre of 0 %, serves the stage rows without a
        // case of their own: the velocity amounts and Release Key. Keytrack, case 18, keeps it
        // too.
        const xrParameterType* type = &kSynthRowsBiPercent;
        float def = 0.5f;
        if (j < 18) {
            // snprintf cuts text at 31 characters. The longest generated names, such as "Filt Env
            // Sustain Level", take 22.
            std::snprintf(text[k][0], 32, "%s%s", idPrefix, kSynthRowsStageIds[j]);
            std::snprintf(text[k][1], 32, "%s%s", namePrefix, kSynthRowsStageNames[j]);
        }
        switch (j) {
        case 0:
            type = &kSynthRowsEnvLevel;
            def = 0.0f;
            break;
        case 1:
            type = &envelopeTime100();
            def = 0.0f;
            break;
        case 5:
            type = &envelopeTime100();
            def = 0.0f;
            break;
        case 9:
            type = &envelopeTime100();
            def = 0.5f;
            break;
        case 14:
            type = &envelopeTime100();
            def = amp ? 0.158f : 0.25f;
            break;
        case 3:
            type = &kSynthRowsBiPercent;
            def = 0.25f;
            break;
        case 7:
        case 11:
        case 16:
            // On this signed scale 0 is the lower end, not the centre, unlike the 0.5 used for the
            // velocity rows.
            type = &kSynthRowsBiPercent;
            def = 0.0f;
            break;
        case 4:
        case 8:
            type = &kSynthRowsEnvLevel;
            def = 1.0f;
            break;
        case 12:
            type = &kSynthRowsEnvLevel;
            // The amplifier holds at full level while a key is down; the filter envelope decays to
            // the bottom of its range.
            def = amp ? 1.0f : 0.0f;
            break;
        case 18:
            std::snprintf(text[k][0], 32, "%sEnvKeytrack", idPrefix);
            // Spelled out in full because the amplifier's name prefix is empty, and a bare
            // "Keytrack" would repeat the name of row 23.
            std::snprintf(text[k][1], 32, "%s", amp ? "Amp Env Keytrack" : "Filt Env Keytrack");
            break;
        case 19:
            std::snprintf(text[k][0], 32, "%sVelSens", idPrefix);
            std::snprintf(text[k][1], 32, "%sVel Sens", namePrefix);
            type = &kSynthRowsEnvLevel;
            def = amp ? 0.5f : 1.0f;
            break;
        case 20:
            std::snprintf(text[k][0], 32, "%sVelCurve", idPrefix);
            std::snprintf(text[k][1], 32, "%sVel Curve", namePrefix);
            type = &listType(kListVelCurve);
            // Six choices spread evenly over 0 to 1 lie 0.2 apart, so 0.4 is index 2, "Normal".
            def = 0.4f;
            break;
        case 21:
            std::snprintf(text[k][0], 32, "%sSync", idPrefix);
            std::snprintf(text[k][1], 32, "%s", amp ? "Amp Env Tempo Sync" : "Filt Env Sync");
            type = &kSynthRowsOnOff;
            def = 0.0f;
            break;
        default: break;
        }
        setGenerated(k, type, def);
    }
    // Added after the loop because setGenerated passed no description for this row and rewrote its
    // entry.
    rows[static_cast<size_t>(first + 21)].description =
        amp ? "Sync amp envelope times to tempo" : "Sync filter envelope times to tempo";
}

// Fills ten rows from first. Ids say Mod and names say LFO, so number 3 gives "Mod3Rate" shown as
// "LFO3 Rate". Rows without a case of their own, the three random amounts, stay percentages at 0.
void SynthRowsTable::lfo(int first, int number) {
    static const char* const ids[10] = {"On",    "Mode", "Sync",       "Rate",        "Trig",
                                        "Delay", "Fade", "RandomRate", "RandomDepth", "RandomStart"};
    static const char* const names[10] = {"On",    "Mode", "Sync",        "Rate",         "Key Trig",
                                          "Delay", "Fade", "Random Rate", "Random Depth", "Random Start"};
    for (int j = 0; j < 10; ++j) {
        const int k = first + j;
        std::snprintf(text[k][0], 32, "Mod%d%s", number, ids[j]);
        std::snprintf(text[k][1], 32, "LFO%d %s", number, names[j]);
        const xrParameterType* type = &kSynthRowsPercent;
        float def = 0.0f;
        switch (j) {
        case 0:
            type = &kSynthRowsOnOff;
            def = 1.0f;
            break;
        case 1: type = &listType(kListLfoMode); break;
        case 2: type = &kSynthRowsOnOff; break;
        case 3:
            // The type object belongs to ModulatorParams and only its address is stored, so it has
            // to remain valid as long as the table.
            type = &ModulatorParams::hertzType();
            def = 0.5f;
            break;
        case 4: type = &listType(kListLfoTrigger); break;
        case 5:
        case 6: type = &ModulatorParams::secondsType(); break; // the LFO time type, as the patch's LFOs
        default: break;
        }
        setGenerated(k, type, def);
    }
}

// Covers offsets 0 to 191 with no gap or overlap. Inserting a row in the middle would shift all
// later offsets and break the Common enum and the block starts passed below.
SynthRowsTable::SynthRowsTable() {
    set(0, "MidiMute", "MIDI Mute", &kSynthRowsOnOff, 0.0f, "Part receives MIDI events");
    set(1, "KeyLow", "Key Range Low", &kSynthRowsNote, 0.0f);
    set(2, "KeyLowFade", "Key Fade Low", &kSynthRowsInteger, 0.0f);
    set(3, "KeyHigh", "Key Range High", &kSynthRowsNote, 1.0f);
    set(4, "KeyHighFade", "Key Fade High", &kSynthRowsInteger, 0.0f);
    set(5, "VelLow", "Vel Range Low", &kSynthRowsInteger, 0.0f);
    set(6, "VelLowFade", "Vel Fade Low", &kSynthRowsInteger, 0.0f);
    set(7, "VelHigh", "Vel Range High", &kSynthRowsInteger, 1.0f);
    set(8, "VelHighFade", "Vel Fade High", &kSynthRowsInteger, 0.0f);
    set(9, "Mono", "Mono", &listType(kListOffOn), 0.0f);
    set(10, "MonoMode", "Mono Mode", &listType(kListMonoMode), 0.0f);
    set(11, "Legato", "Legato", &listType(kListOffOn), 0.0f, "Don't retrigger voice when playing mono legato");
    set(12, "KeyPoly", "Key Poly", &listType(kListKeyPoly), 0.0f, "Limit simultaneous voices per key");
    set(13, "MaxPoly", "Max Poly", &kSynthRowsMaxPoly, 0.0f, "Limit total voices used by part");
    set(14, "Priority", "Priority", &listType(kListPriority), 0.5f, "Low priority voices are stolen first");
    set(15, "UnisonVoices", "Unison Voices", &kSynthRowsUnisonVoices, 0.0f);
    set(16, "UnisonDetune", "Unison Detune", &kSynthRowsUnisonDetune, 0.5f);
    set(17, "UnisonPan", "Unison Pan", &kSynthRowsPercent, 0.5f);
    set(18, "DelaySync", "Delay Sync", &kSynthRowsOnOff, 0.0f, "Sync note-on delay time to tempo");
    set(19, "Delay", "Delay", &shortTimeType(), 0.0f, "Delay before voice starts playing");
    set(20, "Octave", "Octave", &kSynthRowsOctave, 0.5f);
    set(21, "Semitones", "Semitones", &kSynthRowsSemitones, 0.5f);
    set(22, "Cents", "Fine Tune", &kSynthRowsCents, 0.5f);
    set(23, "PitchKeytrack", "Keytrack", &kSynthRowsKeytrack, 0.5f);
    set(24, "PitchBend", "Pitch Bend", &kSynthRowsOnOff, 1.0f, "Receive pitch bend (range specified in patch)");
    set(25, "GlideMode", "Glide Mode", &listType(kListGlide), 0.0f);
    set(26, "GlideTime", "Glide Time", &shortTimeType(), 0.25f);
    set(27, "FilterMode", "Filter Mode", &listType(kListFilterMode), 0.0f);
    set(28, "Cutoff", "Cutoff", &kSynthRowsCutoff, 1.0f);
    set(29, "Resonance", "Resonance", &kSynthRowsPercent, 0.0f);
    set(30, "FilterKeytrack", "Filter Keytrack", &kSynthRowsFilterKeytrack, 0.5f);
    set(31, "FilterRootKey", "Filter Keytrack Root", &kSynthRowsNote, 0.475f, "Pivot point for filter keytracking");
    set(32, "FilterVelSens", "Filter Vel Sens", &kSynthRowsBiPercent, 0.5f);
    set(33, "FilterEnvDepth", "Filt Env Depth", &kSynthRowsPercent, 0.0f);
    set(34, "FilterEnvInvert", "Filt Env Invert", &kSynthRowsOnOff, 0.0f);
    set(35, "FiltEnvOn", "Filt Env", &kSynthRowsOnOff, 1.0f);
    // Occupies 36 to 57, so the next free offset is 58, Level.
    envelope(36, "Filt", false);
    set(58, "Level", "Level", &kSynthRowsLevel, 0.5f);
    set(59, "Pan", "Pan", &kSynthRowsPan, 0.5f);
    // Occupies 60 to 81, ending right before Redamper at 82.
    envelope(60, "Amp", true);
    set(82, "Redamper", "Re-damper", &kSynthRowsOnOff, 0.0f, "Sustain pedal makes release use decay time");
    set(83, "Overlap", "Voice Mute Fadeout", &kSynthRowsFade, 0.0f, "Fade-out time when a voice is stolen or muted");
    set(84, "OneShot", "One-Shot", &kSynthRowsOnOff, 0.0f, "Bypass Amp Env Sustain and Release phases");
    set(85, "OneShotAbove", "One-Shot Above", &kSynthRowsNote, 0.0f, "One-shot mode works above specified key");
    // Ten rows each: 86 to 95 here and 96 to 105 for the next, which leaves 106 for the matrix.
    lfo(86, 3);
    lfo(96, 4);
    static const char* const fieldIds[5] = {"ModSource", "ModModifier", "ModAmount", "ModDest", "ModDepth"};
    static const char* const fieldNames[5] = {"Source", "Modifier", "Amount", "Dest", "Depth"};
    // Sixteen matrix rows of five fields fill 106 to 185. For r = 2 and f = 2 the offset is 106 +
    // 10 + 2 = 118, with id "ModAmount3". Their type pointer stays null in this table, so code
    // reading it directly must check before using it.
    for (int r = 0; r < 16; ++r) {
        for (int f = 0; f < 5; ++f) {
            const int k = 106 + r * 5 + f;
            std::snprintf(text[k][0], 32, "%s%d", fieldIds[f], r + 1);
            std::snprintf(text[k][1], 32, "%s %d", fieldNames[f], r + 1);
            // The type comes from the matrix at getParameterInfo time.
            setGenerated(k, nullptr, f == 2 || f == 4 ? 0.5f : 0.0f);
        }
    }
    static const char* const hidden[6] = {"Mod3Name", "Mod3Data", "Mod4Name", "Mod4Data", "FiltEnvName", "AmpEnvName"};
    // The four name rows, j = 0, 2, 4 and 5, are tagged as text through the group field; the two
    // data rows, j = 1 and 3, get 0. None has a display name or a type.
    for (int j = 0; j < 6; ++j) {
        set(186 + j, hidden[j], nullptr, nullptr, 0.0f, nullptr, j % 2 == 0 || j >= 4 ? fourCharCode("text") : 0);
        // Has to follow set, which would overwrite the hint.
        rows[static_cast<size_t>(186 + j)].hint = 3; // hidden: carried through properties
    }
}

} // namespace

// The first call does all the formatting; later calls only return the pointer. Initialisation of
// the static is thread-safe, and the 192 entries are shared by every caller, with stored indices
// that are common offsets before a subclass adds its own row count.
const xrParameterEntry* commonRows() noexcept {
    static const SynthRowsTable table;
    return table.rows.data();
}
// The same object that the envelope time rows hold in the table.
const xrParameterType& envelopeTimeType() noexcept {
    return envelopeTime100();
}
// Not used by the table itself: both envelope sync rows default to off, so the time rows start
// with the unsynced type.
const xrParameterType& envelopeTimeSyncType() noexcept {
    return envelopeTimeSync800();
}
// Same format and range as kSynthRowsPercent, but a separate object. The curve rows are stored
// with kSynthRowsBiPercent, so this type appears only when a caller puts it in.
const xrParameterType& curveUnsignedType() noexcept {
    return kSynthRowsCurveUnsigned;
}
const xrParameterType& curveSignedType() noexcept {
    return kSynthRowsCurveSigned;
}
// Used by the Delay and Glide Time rows, which take a different time type from the envelope
// stages.
const xrParameterType& shortTimeType() noexcept {
    return envelopeTime5();
}

} // namespace Vantor::Q6Z::Q6SynthRows
