/*
 * Builds the granular synth's parameter table and the process-wide types its rows point to. Writer
 * functions fill disjoint row ranges through one small helper, which also stores the generated
 * texts of numbered rows. Once the rows are complete, the table constructor copies three of them
 * into tempo-synced forms and joins the first 72 display names into the options of the slot
 * targets. That order matters, because both the copies and the joined text read finished rows.
 */
#include "dsp/instruments/granular/GranularParameters.h"

#include <algorithm>
#include <string>

namespace Vantor::Q6Z::Granular {

GranularTypes& granularTypes() {
    // The language initialises this static once even when several threads arrive together, and
    // rows in each table can keep pointers to its members for the life of the process.
    static GranularTypes types;
    return types;
}

float granularSyncFactor(int option) noexcept {
    // Each entry is the reciprocal of the division's length in quarter notes, in the order of the
    // syncDivision options: option 4, "4/4", gives 0.25; option 10, "4", gives 1; option 13, "8",
    // gives 2. A change to that list needs the same change here.
    static constexpr float kFactors[18] = {0.125f, 1.0f / 7.0f, 1.0f / 6.0f, 0.2f,  0.25f, 1.0f / 3.0f,
                                           0.375f, 0.5f,        2.0f / 3.0f, 0.75f, 1.0f,  4.0f / 3.0f,
                                           1.5f,   2.0f,        8.0f / 3.0f, 3.0f,  4.0f,  8.0f};
    return kFactors[std::clamp(option, 0, 17)];
}

namespace {

// Writes rows in index order: a null id becomes the decimal text of the index.
class GranularRowWriter {
public:
    // Rows keep the text pointers the store returns, so the store has to live as long as the rows
    // do; GranularTable holds both.
    GranularRowWriter(ParameterNameStore& store, xrParameterEntry* table) noexcept : names(store), rows(table) {}

    void row(int index, const char* id, const char* name, const xrParameterType& type, float defaultValue, int group,
             const char* extra = nullptr) {
        xrParameterEntry& r = rows[index];
        // The id of a numbered row is its index as text, for example "33", so moving such a row
        // also changes its id.
        r.id = id != nullptr ? id : names.add(std::to_string(index));
        r.name = name;
        // The row points to the shared type object and does not copy it, so options set on a type
        // later show up in each row that uses it.
        r.type = &type;
        r.description = extra;
        r.index = index;
        r.group = group;
        r.defaultValue = defaultValue;
        r.hint = 0;
    }
    // "Lfo", 1, " Step", 3 → "Lfo1 Step3".
    const char* numberedStep(const char* text, int n, const char* second, int m) {
        return names.add(text + std::to_string(n) + second + std::to_string(m));
    }
    const char* numbered(const char* text, int n) { return names.addNumbered(text, static_cast<uint64_t>(n)); }

    // Public because the random rows call addNumberedSuffix on the store directly.
    ParameterNameStore& names;

private:
    xrParameterEntry* rows;
};

// Covers rows 0..19, 72..92 and 193; the loops in the functions below fill 20..71 and 93..192.
// Defaults are normalised to 0..1, so 1/6 of the 12-semitone bend range means 2 semitones.
void writeFixedRows(GranularRowWriter& w, const GranularTypes& t) {
    w.row(0, "GlideTime", "Glide Time", t.glideTime, 0.0f, 0);
    w.row(1, "GrainInterval", "Grain Interval", t.interval, 0.5f, 2);
    w.row(2, "GrainLength", "Grain Length", t.length, 0.75f, 2);
    w.row(3, "GrainPosition", "Grain Position", t.percent, 0.1f, 2);
    w.row(4, "GrainSpread", "Grain Spread", t.percent, 0.1f, 2);
    w.row(5, "GrainSpreadSkew", "Grain Spread Skew", t.biPercent, 0.5f, 2);
    w.row(6, "GrainSpreadSlope", "Grain Spread Slope", t.biPercent, 0.5f, 2);
    w.row(7, "GrainStereoSpread", "Grain Stereo Spread", t.percent, 0.5f, 2);
    w.row(8, "ReverseProbability", "Grain Reverse %", t.percent, 0.0f, 2);
    w.row(9, "GrainTranspose", "Grain Transpose", t.grainSemitones, 0.5f, 2);
    w.row(10, "GrainTune", "Grain Tune", t.biPercent, 0.5f, 2);
    w.row(11, "GrainLevel", "Grain Level", t.percent, 1.0f, 2);
    w.row(12, "PositionStart", "Position Start", t.percent, 0.0f, 2);
    w.row(13, "PositionEnd", "Position End", t.percent, 1.0f, 2);
    w.row(14, "VaLevel", "VA Level", t.percent, 0.25f, 3);
    w.row(15, "VaShape", "VA Shape", t.percent, 0.0f, 3);
    w.row(16, "NoiseLevel", "Noise Level", t.percent, 0.0f, 4);
    w.row(17, "FilterCutoff", "Cutoff", t.cutoff, 0.5f, 5);
    w.row(18, "FilterResonance", "Resonance", t.percent, 0.5f, 5);
    w.row(19, "FilterMode", "Filter Mode", t.percent, 0.0f, 5);
    w.row(72, "GlideMode", "Glide Mode", t.glideMode, 0.0f, 0);
    w.row(73, "OutputVolume", "Volume", t.percent, 0.5f, 0);
    w.row(74, "Polyphony", "Polyphony", t.polyphony, 0.5f, 0);
    w.row(75, "SampleFile", "Sample", t.sample, 0.0f, 1, "");
    w.row(76, "SampleBaseNote", "Sample Base Note", t.baseNote, 0.0f, 1);
    w.row(77, "SampleTranspose", "Sample Transpose", t.wideSemitones, 0.5f, 1);
    w.row(78, "SampleFineTune", "Sample Fine Tune", t.biPercent, 0.5f, 1);
    w.row(79, "SampleNormalize", "Normalize", t.onOff, 1.0f, 1);
    w.row(80, "SamplePlaybackMode", "Sample Playback Mode", t.playbackMode, 0.0f, 1);
    w.row(81, "ModWheelParameter", "ModWheel", t.percent, 0.0f, 15);
    w.row(82, "PitchBendUpRange", "Pitch Bend Up", t.bendRange, 1.0f / 6.0f, 15);
    w.row(83, "PitchBendDownRange", "Pitch Bend Down", t.bendRange, 1.0f / 6.0f, 15);
    w.row(84, "GrainLag", "Grain Position Lag", t.percent, 0.1f, 2);
    w.row(85, "GrainShapeAttack", "Grain Envelope Attack", t.percent, 0.1f, 2);
    w.row(86, "GrainShapeDecay", "Grain Envelope Decay", t.percent, 0.1f, 2);
    w.row(87, "GrainShapeCurve", "Grain Envelope Curve", t.percent, 0.0f, 2);
    w.row(88, "SteadyStateTriggerMode", "Initial Triggering", t.triggering, 0.0f, 2);
    w.row(89, "VaOperation", "VA Mode", t.vaMode, 0.0f, 3);
    w.row(90, "VaTranspose", "VA Transpose", t.wideSemitones, 0.5f, 3);
    w.row(91, "VaFineTune", "VA Fine Tune", t.biPercent, 0.5f, 3);
    w.row(92, "NoiseColor", "Noise Color", t.noiseColor, 0.0f, 4);
    // This row lies past the last modulation slot row, 192, although it belongs to the grain group
    // 2.
    w.row(193, "GrainIntervalSync", "Grain Sync", t.onOff, 0.0f, 2);
}

void writeEnvelopeRows(GranularRowWriter& w, const GranularTypes& t) {
    struct Field {
        const char* text;
        float defaultValue;
    };
    // Entries are in the order of GranularRows::EnvelopeField, because f picks the text and
    // default here as well as the row offset and the type below.
    static constexpr Field kFields[10] = {{"Mode", 0.0f},         {"Tempo Sync", 0.0f},   {"Delay", 0.0f},
                                          {"Attack", 0.1f},       {"Decay", 0.5f},        {"Sustain", 1.0f},
                                          {"Release", 0.25f},     {"Attack Curve", 0.5f}, {"Decay Curve", 0.5f},
                                          {"Release Curve", 0.5f}};
    for (int e = 1; e <= 3; ++e)
        for (int f = 0; f < 10; ++f) {
            // Sustain and the three curve fields match no case and keep the percent type.
            const xrParameterType* type = &t.percent;
            switch (f) {
            // Envelope 1 has its own mode list, which starts with "ADSR" where the other two start
            // with "DADSR".
            case GranularRows::kEnvMode: type = e == 1 ? &t.envelopeMode1 : &t.envelopeMode23; break;
            case GranularRows::kEnvSync: type = &t.envelopeSync; break;
            case GranularRows::kEnvDelay: type = &t.envelopeTime[0]; break;
            case GranularRows::kEnvAttack: type = &t.envelopeTime[1]; break;
            case GranularRows::kEnvDecay: type = &t.envelopeTime[2]; break;
            case GranularRows::kEnvRelease: type = &t.envelopeTime[3]; break;
            default: break;
            }
            // For e = 2 and f = 3 this writes row 20 + 10 + 3 = 33 with the name "Attack2" in
            // group 7.
            w.row(GranularRows::envelopeRow(e, f), nullptr, w.numbered(kFields[f].text, e), *type,
                  kFields[f].defaultValue, 5 + e);
        }
}

void writeLfoRows(GranularRowWriter& w, const GranularTypes& t) {
    for (int n = 1; n <= 2; ++n) {
        const int g = 8 + n;
        w.row(GranularRows::lfoRow(n, 0), nullptr, w.numbered("Shape", n), t.lfoShape, 0.0f, g, "");
        w.row(GranularRows::lfoRow(n, 1), nullptr, w.numbered("Speed", n), t.lfoRate, 0.0f, g, "");
        w.row(GranularRows::lfoRow(n, 2), nullptr, w.numbered("Delay", n), t.lfoTime, 0.0f, g, "");
        w.row(GranularRows::lfoRow(n, 3), nullptr, w.numbered("Ramp", n), t.lfoTime, 0.0f, g, "");
        w.row(GranularRows::lfoRow(n, 4), nullptr, w.numbered("Steps", n), t.stepCount, 0.0f, g, "");
        w.row(GranularRows::lfoSyncRow(n), nullptr, w.numbered("Sync", n), t.onOff, 0.0f, g, "");
        w.row(GranularRows::lfoOneShotRow(n), nullptr, w.numbered("One-Shot", n), t.onOff, 0.0f, g, "");
        for (int k = 1; k <= 16; ++k)
            w.row(GranularRows::lfoStepRow(n, k), nullptr, w.numberedStep("Lfo", n, " Step", k), t.stepPitch, 0.5f, g,
                  "");
    }
}

// The four generators use skew rows 60..63 and alternate their two switches over 129..136, in
// groups 11..14. The eight slots use amount rows 64..71 and settings rows 137..192, in groups
// 16..23.
void writeRandomAndSlotRows(GranularRowWriter& w, const GranularTypes& t) {
    for (int r = 1; r <= 4; ++r) {
        const auto u = static_cast<uint64_t>(r);
        const int g = 10 + r;
        w.row(GranularRows::randomSkewRow(r), nullptr, w.names.addNumberedSuffix("Random", u, " Skew"), t.biPercent,
              0.5f, g, "");
        w.row(GranularRows::randomBooleanRow(r), nullptr, w.names.addNumberedSuffix("Random", u, " Boolean Mode"),
              t.onOff, 0.0f, g, "");
        w.row(GranularRows::randomNoteOnRow(r), nullptr, w.names.addNumberedSuffix("Random", u, " Note-on Mode"),
              t.onOff, 0.0f, g, "");
    }
    for (int k = 1; k <= 8; ++k) {
        const int g = 15 + k;
        // The amounts lie below row 72, so a slot can itself target the amount of a slot, while
        // the other slot settings cannot be modulated.
        w.row(GranularRows::amountRow(k), nullptr, w.numbered("Modulation Amount", k), t.percent, 1.0f, g, "");
        w.row(GranularRows::slotRow(k, 0), nullptr, w.numbered("Scale", k), t.scale, 0.0f, g, "");
        w.row(GranularRows::slotRow(k, 1), nullptr, w.numbered("Source", k), t.source, 0.0f, g, "");
        w.row(GranularRows::slotRow(k, 2), nullptr, w.numbered("Target", k), t.target, 0.0f, g, "");
        // Slots start disabled, so the default amount of 1 and range of 0..1 have no effect until
        // this row is switched on.
        w.row(GranularRows::slotRow(k, 3), nullptr, w.numbered("Enabled", k), t.onOff, 0.0f, g, "");
        w.row(GranularRows::slotRow(k, 4), nullptr, w.numbered("Min", k), t.percent, 0.0f, g, "");
        w.row(GranularRows::slotRow(k, 5), nullptr, w.numbered("Max", k), t.percent, 1.0f, g, "");
        w.row(GranularRows::slotRow(k, 6), nullptr, w.numbered("Type", k), t.type, 0.0f, g, "");
    }
}

} // namespace

// The types must exist before the writers run, since the rows store their addresses. The member
// store collects the texts of this instance, while the target options are shared by the process.
GranularTable::GranularTable() : rows{}, intervalSynced{}, lfoSpeedSynced{} {
    GranularTypes& t = granularTypes();
    GranularRowWriter w(names, rows);
    writeFixedRows(w, t);
    writeEnvelopeRows(w, t);
    writeLfoRows(w, t);
    writeRandomAndSlotRows(w, t);
    // Copied after the rows are written, so the synced form keeps the same id, name, index, group
    // and default and differs in its type alone.
    intervalSynced = rows[GranularRows::kGrainInterval];
    intervalSynced.type = &t.syncDivision;
    for (int n = 0; n < 2; ++n) {
        // n counts from 0 here but lfoRow() counts LFOs from 1, hence the n + 1.
        lfoSpeedSynced[n] = rows[GranularRows::lfoRow(n + 1, GranularRows::kLfoSpeed)];
        lfoSpeedSynced[n].type = &t.syncDivision;
    }
    // The "Target" list is the display names of rows 0..71, assembled once per process; every
    // table build sets it as the options of the "Target" type.
    if (t.targetText.empty()) {
        std::string text;
        // Rows 0..71 must have their names by now, since append() may not be given a null pointer.
        // Option i is the name of row i, which lets the synth use the chosen option directly as a
        // row number in the modulation matrix.
        for (int i = 0; i < GranularRows::kTargetCount; ++i) {
            // The separator goes between names, not before the first, as a leading one would shift
            // the options against the row numbers.
            if (i > 0)
                text.push_back('|');
            text.append(rows[i].name);
        }
        t.targetText = std::move(text);
    }
    // Set once: the text is the same for every instance, and setting it again would free the
    // options another instance may be showing.
    int count = 0;
    if (t.target.getOptions(count) == nullptr)
        t.target.setOptions(t.targetText.c_str(), -1);
}

} // namespace Vantor::Q6Z::Granular
