/*
 * Builds the sequencer's parameter rows once and serves them, with a few lookups beside them. The
 * option types are constants of this file; the store's constructor formats an id and a name for
 * each row, ties the row to one of those types, and rows() hands out the finished array. The order
 * in which the constructor numbers its rows has to agree with the Row enum, since that enum is how
 * a row is found again. gridBeats() and syncBeats() read two constant arrays of their own and do
 * not touch the rows.
 */
#include "dsp/parts/midi/StepSequencerV2Table.h"

#include "dsp/core/base/Q6ParameterType.h"
#include "dsp/core/base/Q6ParameterTypeExp.h"
#include "dsp/core/base/Q6ParameterTypeInt.h"

#include <array>
#include <cstdio>

namespace Vantor::Q6Z::StepSequencerV2Table {

namespace {

const xrParameterTypeOnOff kSeqOnOffType("%d", nullptr, 0, 1, true, 1);
const xrParameterTypePercent kSeqPercentType("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeBiPercent kSeqBiPercentType("%+.0f", "%", 0, 0, true, -100.0f, 100.0f);
const xrParameterTypeInt kSeqStepCountType("%d", nullptr, 1, 15, true, 1);
const xrParameterTypeInt kSeqNoteOffsetType("%+d", nullptr, -24, 48, true, 1);
// -1: the option count is taken from the list.
const xrParameterTypeString
    kSeqGridType("1/64|1/32T|1/32|1/16T|1/16|1/8T|3/16|1/8|1/4T|3/8|1/4|3/8|1/2|3/4|4/4|Note-On", -1);
// The order of these options is tied to kSeqSyncBeats: position 2, 1/16, reads 0.25 there.
const xrParameterTypeString kSeqSyncType("Off|Off(Retr)|1/16|1/8|1/4|Bar", -1);
const xrParameterTypeString kSeqVeloType("Const|Seq|Note|Seq*Note", -1);
const xrParameterTypeString kSeqKeyType("Off|C-2|C-1|C0|C1|C2|C3|C4|C5|C6|C7|C8", -1);
const xrParameterTypeString
    kSeqScaleType("Major|Minor|Harm Min|Melo Min|Dorian|Phrygian|Lydian|Mixo|Locrian|Penta|Maj Triad|Min Triad", -1);
const xrParameterTypeString kSeqRootType("A|A#|B|C|C#|D|D#|E|F|F#|G|G#", -1);
const xrParameterTypeString kSeqModWheelType("Off|Ctrl 1|Ctrl 2|Gate", -1);
const xrParameterTypeString kSeqPolyType("Mono|Poly(Seq)|Poly(Play)", -1);
// The "--" entry takes position 0, so offset n sits at position n + 25: -24 is at 1, 0 at 25 and
// 24 at 49.
const xrParameterTypeString kSeqExtraNoteType(
    "--|-24|-23|-22|-21|-20|-19|-18|-17|-16|-15|-14|-13|-12|-11|-10|-9|-8|-7|-6|-5|-4|-3|-2|-1|0|1|2|3|4|5|6|7|8|"
    "9|10|11|12|13|14|15|16|17|18|19|20|21|22|23|24",
    -1);
const xrParameterTypeString kSeqNoteModeType("Norm|Rand A|Rand B", -1);
const xrParameterTypeString
    kSeqPresetType("Custom|A|B|C|D|E|F|G|H|User A|User B|User C|User D|User E|User F|User G|User H", -1);
const xrParameterTypeString kSeqReservedType("-", -1);
const xrParameterTypeExp kSeqSmoothingType("Hz", nullptr, 0.05f, 1000.0f);

// A quarter note is 1 beat, so position 4, 1/16, gives 0.25. The array is one shorter than the
// grid list because the last option, Note-On, has no fixed length.
constexpr std::array<float, 15> kSeqGridBeats = {0.0625f,   0.083333f, 0.125f, 0.166667f, 0.25f,
                                                 0.333333f, 0.375f,    0.5f,   0.666667f, 0.75f,
                                                 1.0f,      1.5f,      2.0f,   3.0f,      4.0f};
// Both Off options have length 0, so code that divides by a sync length must test for it first.
constexpr std::array<float, 6> kSeqSyncBeats = {0.0f, 0.0f, 0.25f, 0.5f, 1.0f, 2.0f};

// Ids and names of the generated rows live here for the life of the process.
struct SeqTableStore {
    // Holds 23 characters and the terminating zero. snprintf cuts anything longer, which could
    // make two ids equal.
    static constexpr int kTextSize = 24;
    // Each entry points into ids and names of the same object, so a copied store would still refer
    // to the text of its source.
    std::array<xrParameterEntry, kRowCount> entries{};
    std::array<std::array<char, kTextSize>, kRowCount> ids{};
    std::array<std::array<char, kTextSize>, kRowCount> names{};

    SeqTableStore() noexcept {
        struct Fixed {
            const char* id;
            const char* name;
            const xrParameterType* type;
            float value;
        };
        // The position in this list is the row index, so the order must follow Row from kOn to
        // kNumSteps. The values lie within 0..1 even where the type has a wider range.
        const Fixed fixed[25] = {
            {"SeqOn", "On", &kSeqOnOffType, 0.0f},
            {"SeqNotesOn", "Notes On", &kSeqOnOffType, 1.0f},
            {"SeqCtrl1On", "Ctrl1 On", &kSeqOnOffType, 1.0f},
            {"SeqCtrl2On", "Ctrl2 On", &kSeqOnOffType, 1.0f},
            {"SeqGrid", "Grid", &kSeqGridType, 0.27f},
            {"SeqGate", "Gate", &kSeqPercentType, 0.5f},
            {"SeqSwing", "Swing", &kSeqPercentType, 0.0f},
            {"SeqSyncMode", "Sync Mode", &kSeqSyncType, 0.0f},
            {"SeqVeloMode", "Velo Mode", &kSeqVeloType, 0.0f},
            {"SeqLoop", "Loop", &kSeqOnOffType, 1.0f},
            {"SeqRestartKey", "Restart Key", &kSeqKeyType, 0.273f},
            {"SeqScaleCorr", "Scale Corr", &kSeqOnOffType, 0.0f},
            {"SeqScale", "Scale", &kSeqScaleType, 0.0f},
            {"SeqRoot", "Root", &kSeqRootType, 0.0f},
            {"SeqCtrl1Smooth", "Ctrl1 Smooth", &kSeqPercentType, 0.0f},
            // The second smoothing row shows the first one's name; stored names keep it.
            {"SeqCtrl2Smooth", "Ctrl1 Smooth", &kSeqPercentType, 0.0f},
            {"SeqPlay", "Play", &kSeqOnOffType, 0.0f},
            {"SeqRec", "Record", &kSeqOnOffType, 0.0f},
            {"SeqEraseKey", "Erase Key", &kSeqKeyType, 0.0f},
            {"SeqAutoJoin", "Auto Join ", &kSeqOnOffType, 1.0f},
            {"SeqClick", "Click", &kSeqOnOffType, 0.0f},
            {"SeqClickVol", "Click Vol", &kSeqPercentType, 0.5f},
            {"SeqMW", "Mod-Wheel", &kSeqModWheelType, 0.0f},
            {"SeqPoly", "Polyphonic", &kSeqPolyType, 0.0f},
            {"SeqNumSteps", "Num Steps", &kSeqStepCountType, 1.0f},
        };
        for (int i = 0; i < 25; ++i)
            set(i, fixed[i].type, fixed[i].value, fixed[i].id, fixed[i].name);
        // Scratch buffers, overwritten for each row; this works because set() copies the text.
        char id[kTextSize];
        char name[kTextSize];
        // Each pass fills one row in each 16-row block: step 5 (s = 4) puts its switch in row 29
        // and its velocity in row 109.
        for (int s = 0; s < kSteps; ++s) {
            const int n = s + 1;
            // The step-1 note rows carry a trailing blank in their display names.
            const char* blank = s == 0 ? " " : "";
            std::snprintf(id, sizeof id, "SeqOn%d", n);
            std::snprintf(name, sizeof name, "On %d", n);
            set(kStepOn + s, &kSeqOnOffType, 1.0f, id, name);
            std::snprintf(id, sizeof id, "SeqNote%da", n);
            std::snprintf(name, sizeof name, "Note %d-1%s", n, blank);
            set(kNote1 + s, &kSeqNoteOffsetType, 0.5f, id, name);
            for (int k = 0; k < 3; ++k) {
                // For s = 4 and k = 1 this gives "SeqNote5c", shown as "Note 5-3", in row 57 + 16
                // + 4 = 77.
                std::snprintf(id, sizeof id, "SeqNote%d%c", n, 'b' + k);
                std::snprintf(name, sizeof name, "Note %d-%d%s", n, k + 2, blank);
                set(kNote2 + 16 * k + s, &kSeqExtraNoteType, 0.0f, id, name);
            }
            std::snprintf(id, sizeof id, "SeqVelo%d", n);
            std::snprintf(name, sizeof name, "Velo%d", n);
            set(kVelocity + s, &kSeqPercentType, 0.5f, id, name);
            std::snprintf(id, sizeof id, "SeqJoin%d", n);
            std::snprintf(name, sizeof name, "Join%d", n);
            set(kJoin + s, &kSeqOnOffType, 0.0f, id, name);
            std::snprintf(id, sizeof id, "SeqCtrl1%d", n);
            std::snprintf(name, sizeof name, "Ctrl1 %d", n);
            set(kCtrl1 + s, &kSeqPercentType, 0.5f, id, name);
            std::snprintf(id, sizeof id, "SeqCtrl2%d", n);
            std::snprintf(name, sizeof name, "Ctrl2 %d", n);
            set(kCtrl2 + s, &kSeqPercentType, 0.5f, id, name);
            std::snprintf(id, sizeof id, "SeqNoteMode%d", n);
            std::snprintf(name, sizeof name, "Note Mode %d", n);
            set(kNoteMode + s, &kSeqNoteModeType, 0.0f, id, name);
            std::snprintf(id, sizeof id, "SeqNoteGate%d", n);
            std::snprintf(name, sizeof name, "Note Gate %d", n);
            set(kNoteGate + s, &kSeqBiPercentType, 0.5f, id, name);
            // Rows 203..218 all show "-", so only the id tells them apart.
            std::snprintf(id, sizeof id, "Rsrvd%d", n);
            set(203 + s, &kSeqReservedType, 0.5f, id, "-");
        }
        set(kPreset, &kSeqPresetType, 0.0f, "SeqPreset", "Preset");
        set(kFactory, &kSeqOnOffType, 0.0f, "SeqFactory", "Save2Factory");
        // These fill rows 219..228, the last being kRowCount - 1; g = 4 is "GRsrvd5" in row 223
        // with value 0.5.
        constexpr float kGlobalReserved[10] = {0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f, 1.0f};
        for (int g = 0; g < 10; ++g) {
            std::snprintf(id, sizeof id, "GRsrvd%d", g + 1);
            set(219 + g, &kSeqReservedType, kGlobalReserved[g], id, "-");
        }
    }

    // The index must be within 0..kRowCount - 1; it is not checked here.
    void set(int index, const xrParameterType* type, float value, const char* id, const char* name) noexcept {
        const auto i = static_cast<std::size_t>(index);
        std::snprintf(ids[i].data(), kTextSize, "%s", id);
        std::snprintf(names[i].data(), kTextSize, "%s", name);
        // Takes the addresses of the stored copies, not of the arguments, which may be the
        // constructor's scratch buffers.
        entries[i] = {ids[i].data(), names[i].data(), type, nullptr, index, 0, value, 0};
    }
};

} // namespace

const xrParameterEntry* rows() noexcept {
    // The first call does all the formatting; later calls return the same pointer.
    static const SeqTableStore store;
    return store.entries.data();
}

const xrParameterType& presetType() noexcept {
    return kSeqPresetType;
}

const xrParameterType& smoothingType() noexcept {
    // No row uses this type: the two smoothing rows themselves are percentages.
    return kSeqSmoothingType;
}

float gridBeats(int index) noexcept {
    // The sign is tested before the cast, which would turn -1 into a huge index. kGridNoteOn (15)
    // lies past the end and gets the fallback of 1 beat.
    return index >= 0 && index < static_cast<int>(kSeqGridBeats.size()) ? kSeqGridBeats[static_cast<std::size_t>(index)]
                                                                        : 1.0f;
}

float syncBeats(int index) noexcept {
    // An index outside 0..5 gives 0, the same answer as the two Off options.
    return index >= 0 && index < static_cast<int>(kSeqSyncBeats.size()) ? kSeqSyncBeats[static_cast<std::size_t>(index)]
                                                                        : 0.0f;
}

} // namespace Vantor::Q6Z::StepSequencerV2Table
