/*
 * Fills one synth's parameter table: identifier, display name, value type, default and group for
 * each row. A small writer puts a row at the array position equal to its index, and one function
 * per area of the synth calls it with fixed indices or with a base plus stride times the unit
 * number. Generated texts go into the table's own name store, while value types are shared objects
 * that the rows only point to. The constructor zeroes the rows, runs the area functions with the
 * modulation slots last, then copies three finished rows and swaps their type to get the
 * alternative forms.
 */
#include "dsp/instruments/fm6/Fm6ParameterTable.h"

#include "dsp/instruments/fm6/Fm6ParameterTypes.h"

#include <cstring>
#include <string>

namespace Vantor::Q6Z::FM6 {

namespace {

namespace T = Fm6Types;

// Writes rows in index order: identifiers are either given or the decimal text of the index.
class Fm6RowWriter {
public:
    Fm6RowWriter(ParameterNameStore& store, xrParameterEntry* table) noexcept : names(store), rows(table) {}

    // The index is not checked, so callers must keep it inside the array. The address of the type
    // is kept, so the type must outlive the table; the Fm6Types functions meet this by returning
    // function-local statics.
    void row(int index, const char* id, const char* name, const xrParameterType& type, float defaultValue, int group) {
        xrParameterEntry& r = rows[index];
        // A null id becomes the index as text, so row 22 gets "22". Moving such a row to another
        // index therefore changes its identifier too, while rows with a given id keep theirs.
        r.id = id != nullptr ? id : names.add(std::to_string(index));
        r.name = name;
        r.type = &type;
        r.description = "";
        r.index = index;
        // Groups as used below: 0 to 3 operators, 4 to 9 envelopes, 10 and 11 filters, 12 LFOs, 13
        // ramps, 14 to 45 modulation slots, 46 glide, 47 sample, 48 to 52 effects, 53 global.
        r.group = group;
        r.defaultValue = defaultValue;
        r.hint = 0;
    }
    // Public because the functions below build their numbered names in this same store, which must
    // live as long as the rows that use its texts.
    ParameterNameStore& names;

private:
    xrParameterEntry* rows;
};

// The cutoff defaults of 1.0 are the top of the range, so both filters start fully open; their
// type rows, 426 and 427, start at "OFF".
void writeGlobalRows(Fm6RowWriter& w) {
    w.row(0, "MasterLevel", "Global Level", T::levelDb(), 0.25f, 53);
    w.row(1, "MasterTranspose", "Transpose", T::semitones(), 0.5f, 53);
    w.row(2, "MasterTune", "Tune", T::cents(), 0.5f, 53);
    w.row(3, "MasterPan", "Global Pan", T::pan(), 0.5f, 53);
    w.row(4, "Bus1Pan", "Bus1 Pan", T::pan(), 0.5f, 53);
    w.row(5, "Bus2Pan", "Bus2 Pan", T::pan(), 0.5f, 53);
    w.row(6, "Bus3Pan", "Bus3 Pan", T::pan(), 0.5f, 53);
    w.row(7, "FmScaling", "FM Scaling", T::percent(), 0.5f, 53);
    // m = 1 gives row 8 and m = 8 gives row 15, just below the first filter row. The null id makes
    // the identifiers "8" to "15", not the macro numbers.
    for (int m = 1; m <= 8; ++m)
        w.row(7 + m, nullptr, w.names.addNumbered("Macro ", static_cast<uint64_t>(m)), T::percent(), 0.0f, 53);
    w.row(16, "Filter1Cutoff", "Cutoff1", T::cutoff(), 1.0f, 10);
    w.row(17, "Filter1Resonance", "Res1", T::resonance(), 0.0f, 10);
    w.row(18, "Filter1Drive", "Drive1", T::percent(), 0.0f, 10);
    w.row(19, "Filter2Cutoff", "Cutoff2", T::cutoff(), 1.0f, 11);
    w.row(20, "Filter2Resonance", "Res2", T::resonance(), 0.0f, 11);
    w.row(21, "Filter2Drive", "Drive2", T::percent(), 0.0f, 11);
}

// Each operator uses offsets 0 to 13 from b, so the stride must be at least 14 or the next
// operator would overwrite the last rows of this one.
void writeOperatorRows(Fm6RowWriter& w) {
    for (int n = 1; n <= 4; ++n) {
        const int b = Fm6Rows::kOperatorBase + Fm6Rows::kOperatorStride * (n - 1);
        const auto u = static_cast<uint64_t>(n);
        const int g = n - 1;
        ParameterNameStore& s = w.names;
        // 0.015625 is 1/64: read linearly over the type's 0 to 64 it gives ratio 1. In the same
        // way 0.5 puts the offset below at 0, the middle of -9999 to 9999.
        w.row(b + 0, nullptr, s.addNumbered("Ratio", u), T::ratio(), 0.015625f, g);
        w.row(b + 1, nullptr, s.addNumbered("Offset", u), T::offset(), 0.5f, g);
        w.row(b + 2, nullptr, s.addNumbered("PW", u), T::percent(), 0.0f, g);
        w.row(b + 3, nullptr, s.addNumbered("Formant", u), T::formant(), 0.0f, g);
        w.row(b + 4, nullptr, s.addNumbered("Level", u), T::percent(), 1.0f, g);
        w.row(b + 5, nullptr, s.addNumbered("Mix1-", u), T::percent(), 1.0f, g);
        w.row(b + 6, nullptr, s.addNumbered("Mix2-", u), T::percent(), 0.0f, g);
        w.row(b + 7, nullptr, s.addNumbered("Mix3-", u), T::percent(), 0.0f, g);
        // Offsets 8 to 11, between the mixes and the shaping row at 12: "FM24" is operator 2 with
        // k = 4 and lands on b + 11. The default 0.5 is the middle of -100 to 100 %, so no
        // operator modulates another at first.
        for (int k = 1; k <= 4; ++k)
            w.row(b + 7 + k, nullptr, s.addNumberedPair("FM", u, static_cast<uint64_t>(k)), T::biPercent(), 0.5f, g);
        w.row(b + 12, nullptr, s.addNumbered("FM Shaping-", u), T::percent(), 0.0f, g);
        w.row(b + 13, nullptr, s.addNumbered("FM Filtering-", u), T::percent(), 0.5f, g);
    }
}

// Five rows per LFO: with the speeds at rows 78 and 83 they end at 87, directly below the single
// rows 88 to 98.
void writeLfoAndSampleRows(Fm6RowWriter& w) {
    for (int l = 1; l <= 2; ++l) {
        const int b = Fm6Rows::kLfo1Speed + Fm6Rows::kLfoStride * (l - 1);
        const auto u = static_cast<uint64_t>(l);
        ParameterNameStore& s = w.names;
        w.row(b + 0, nullptr, s.addNumberedSuffix("LFO", u, " Speed"), T::lfoRate(), 0.5f, 12);
        w.row(b + 1, nullptr, s.addNumberedSuffix("LFO", u, " Phase"), T::percent(), 0.0f, 12);
        w.row(b + 2, nullptr, s.addNumberedSuffix("LFO", u, " Level"), T::percent(), 1.0f, 12);
        w.row(b + 3, nullptr, s.addNumberedSuffix("LFO", u, " Delay"), T::delayMs(), 0.0f, 12);
        w.row(b + 4, nullptr, s.addNumberedSuffix("LFO", u, " Fadein"), T::delayMs(), 0.0f, 12);
    }
    w.row(88, "SampleLevel", "Sample Level", T::percent(), 1.0f, 47);
    w.row(89, "SampleMix1", "Sample Mix1", T::percent(), 0.5f, 47);
    w.row(90, "SampleMix2", "Sample Mix2", T::percent(), 0.0f, 47);
    w.row(91, "SampleMix3", "Sample Mix3", T::percent(), 0.0f, 47);
    w.row(92, "GlobalEnvDelay", "Env Delay Scale", T::percent(), 1.0f, 53);
    w.row(93, "GlobalEnvAttack", "Env Attack Scale", T::percent(), 1.0f, 53);
    w.row(94, "GlobalEnvDecay1", "Env Decay1 Scale", T::percent(), 1.0f, 53);
    w.row(95, "GlobalEnvDecay1Level", "Env Decay1 Level Scale", T::percent(), 1.0f, 53);
    w.row(96, "GlobalEnvDecay2", "Env Decay2 Scale", T::percent(), 1.0f, 53);
    w.row(97, "GlobalEnvSustain", "Env Sustain Scale", T::percent(), 1.0f, 53);
    w.row(98, "GlobalEnvRelease", "Env Release Scale", T::percent(), 1.0f, 53);
}

// Twelve rows per envelope in one block, plus two in a separate one. Group e + 3 continues after
// the operators, so envelope 1 is group 4 and envelope 6 is group 9.
void writeEnvelopeRows(Fm6RowWriter& w) {
    for (int e = 1; e <= 6; ++e) {
        const int b = Fm6Rows::kEnvelopeBase + Fm6Rows::kEnvelopeStride * (e - 1);
        const auto u = static_cast<uint64_t>(e);
        const int g = e + 3;
        ParameterNameStore& s = w.names;
        w.row(b + 0, nullptr, s.addNumbered("Delay", u), T::delayMs(), 0.0f, g);
        w.row(b + 1, nullptr, s.addNumbered("Attack", u), T::attackMs(), 0.0f, g);
        w.row(b + 2, nullptr, s.addNumbered("Decay1", u), T::decayMs(), 0.0f, g);
        w.row(b + 3, nullptr, s.addNumbered("Decay1 Level", u), T::percent(), 0.5f, g);
        w.row(b + 4, nullptr, s.addNumbered("Decay2", u), T::decayMs(), 0.5f, g);
        w.row(b + 5, nullptr, s.addNumbered("Sustain", u), T::percent(), 0.5f, g);
        w.row(b + 6, nullptr, s.addNumbered("Release", u), T::releaseMs(), 0.5f, g);
        w.row(b + 7, nullptr, s.addNumbered("Attack Curve", u), T::percent(), 0.0f, g);
        w.row(b + 8, nullptr, s.addNumbered("Decay1 Curve", u), T::percent(), 0.0f, g);
        w.row(b + 9, nullptr, s.addNumbered("Decay2 Curve", u), T::percent(), 0.0f, g);
        w.row(b + 10, nullptr, s.addNumbered("Release Curve", u), T::percent(), 0.0f, g);
        w.row(b + 11, nullptr, s.addNumbered("Time Scale", u), T::timeScale(), 1.0f, g);
        // Mode and tempo sync lie outside the envelope's block and advance two rows per envelope,
        // which leaves room for the other row in between: envelope 3 is 4 rows past envelope 1.
        w.row(Fm6Rows::kEnvMode + 2 * (e - 1), nullptr, s.addNumbered("EnvMode", u), T::envelopeMode(), 0.0f, g);
        w.row(Fm6Rows::kTempoSync + 2 * (e - 1), nullptr, s.addNumbered("TempoSync", u), T::envelopeSync(), 0.0f, g);
    }
}

// Rows 171 to 221, the end of the range whose names form the slots' target list. Renaming a row
// here or in the functions above also changes an entry of that list.
void writeEffectModAndRampRows(Fm6RowWriter& w) {
    w.row(171, nullptr, "Effect1 Mod", T::percent(), 0.0f, 48);
    w.row(172, nullptr, "Effect2 Mod", T::percent(), 0.0f, 49);
    w.row(173, nullptr, "Effect3 Mod", T::percent(), 0.0f, 50);
    w.row(174, nullptr, "Global Effect1 Mod", T::percent(), 0.0f, 51);
    w.row(175, nullptr, "Global Effect2 Mod", T::percent(), 0.0f, 52);
    // Slot j's amount is row 175 + j (176 to 207), in the same group as the slot's other rows. Its
    // place below row 222 puts it in the target list, so one slot can modulate another's amount.
    for (int j = 1; j <= 32; ++j)
        w.row(175 + j, nullptr, w.names.addNumbered("Modulation Amount", static_cast<uint64_t>(j)), T::percent(), 1.0f,
              j + 13);
    for (int r = 1; r <= 2; ++r) {
        const int b = Fm6Rows::kRampBase + 3 * (r - 1);
        const auto u = static_cast<uint64_t>(r);
        w.row(b + 0, nullptr, w.names.addNumberedSuffix("Ramp", u, " Time"), T::rampMs(), 0.0f, 13);
        w.row(b + 1, nullptr, w.names.addNumberedSuffix("Ramp", u, " Curve"), T::biPercent(), 0.5f, 13);
        w.row(b + 2, nullptr, w.names.addNumberedSuffix("Ramp", u, " Global"), T::onOff(), 0.0f, 13);
    }
    w.row(214, "GlideTime", "GlideTime", T::glideMs(), 0.0f, 46);
    w.row(215, "GlideLegatoMode", "GlideLegato", T::onOff(), 1.0f, 46);
    w.row(216, "GlideEnabled", "GlideEnable", T::onOff(), 0.0f, 46);
    w.row(217, "SampleTranspose", "Sample Transpose", T::semitones(), 0.5f, 47);
    w.row(218, "SampleFineTune", "Sample FineTune", T::cents(), 0.5f, 47);
    w.row(219, "SamplePitchKeyTrack", "Sample KeyTrack", T::percent(), 1.0f, 47);
    // "Sample Looped" starts off, so the decay row starts with its "OFF" end.
    w.row(220, "SampleDecay", "Sample Decay/Release", T::sampleDecayWithOff(), 1.0f, 47);
    w.row(221, "SampleVelSense", "Sample Vel", T::percent(), 0.0f, 47);
}

// A slot's rows are spread out: six in its own block, the shaper at 632 to 663, the shaping amount
// at 664 to 695, and the amount already written at 176 to 207. The rows argument must be the array
// the writer fills.
void writeSlotRows(Fm6RowWriter& w, const xrParameterEntry* rows) {
    // This reads the target rows' names, which are null after the constructor's memset until the
    // other functions have run.
    const xrParameterType& target = T::modulationTarget(rows);
    for (int j = 1; j <= 32; ++j) {
        const int b = Fm6Rows::kSlotBase + Fm6Rows::kSlotStride * (j - 1);
        const auto u = static_cast<uint64_t>(j);
        ParameterNameStore& s = w.names;
        // 0.0 is the first option, "None", and Enabled is off as well, so a new slot does nothing
        // although its amount, Max and shaping amount stand at 1.0.
        w.row(b + 0, nullptr, s.addNumbered("Source", u), T::modulationSource(), 0.0f, j + 13);
        // Target row 7 ("FM Scaling"); int(x * 221 + 0.5) reads 7.
        w.row(b + 1, nullptr, s.addNumbered("Target", u), target, 0.031531531f, j + 13);
        w.row(b + 2, nullptr, s.addNumbered("Enabled", u), T::onOff(), 0.0f, j + 13);
        w.row(b + 3, nullptr, s.addNumbered("Min", u), T::percent(), 0.0f, j + 13);
        w.row(b + 4, nullptr, s.addNumbered("Max", u), T::percent(), 1.0f, j + 13);
        w.row(b + 5, nullptr, s.addNumbered("Type", u), T::modulationType(), 0.0f, j + 13);
        w.row(631 + j, nullptr, s.addNumbered("Shaper", u), T::shaper(), 0.0f, j + 13);
        w.row(663 + j, nullptr, s.addNumbered("Shaping Amount", u), T::percent(), 1.0f, j + 13);
    }
}

void writeChoiceRows(Fm6RowWriter& w) {
    w.row(426, "Filter1Type", "Filter1", T::filterType(), 0.0f, 10);
    w.row(427, "Filter2Type", "Filter2", T::filterType(), 0.0f, 11);
    for (int l = 1; l <= 2; ++l) {
        const int b = Fm6Rows::kLfo1Type + 3 * (l - 1);
        const auto u = static_cast<uint64_t>(l);
        w.row(b + 0, nullptr, w.names.addNumberedSuffix("LFO", u, " Type"), T::lfoWaveform(), 0.0f, 12);
        w.row(b + 1, nullptr, w.names.addNumberedSuffix("LFO", u, " Sync"), T::onOff(), 0.0f, 12);
        w.row(b + 2, nullptr, w.names.addNumberedSuffix("LFO", u, " Global"), T::onOff(), 0.0f, 12);
    }
    w.row(434, "VelocityScaling1", "VelCurve1", T::biPercent(), 0.5f, 53);
    w.row(435, "VelocityScaling2", "VelCurve2", T::biPercent(), 0.75f, 53);
    // The row keeps only the address of the option list, so samples filled in later appear without
    // rewriting the row.
    w.row(436, "SampleLayerSample", "Sample", T::attackSample(), 0.0f, 47);
    w.row(437, "SampleLayerLooped", "Sample Looped", T::onOff(), 0.0f, 47);
    w.row(438, nullptr, "Effect1", T::busEffect(), 0.0f, 48);
    w.row(439, nullptr, "Effect2", T::busEffect(), 0.0f, 49);
    w.row(440, nullptr, "Effect3", T::busEffect(), 0.0f, 50);
    w.row(441, nullptr, "Global Effect1", T::globalEffect1(), 0.0f, 51);
    w.row(442, nullptr, "Global Effect2", T::globalEffect2(), 0.0f, 52);
    // These rows share the id and name "--", so only the index tells them apart. The integer
    // division gives the first kMirrorRowsPerSlot rows group 48, the next ones 49, and so on.
    for (int r = Fm6Rows::kEffectMirror; r <= Fm6Rows::kEffectMirrorLast; ++r)
        w.row(r, "--", "--", T::percent(), 0.0f, 48 + (r - Fm6Rows::kEffectMirror) / Fm6Rows::kMirrorRowsPerSlot);
    w.row(623, "NoteCounterRange1", "NoteCounter1 Range", T::notes(), 0.0f, 53);
    w.row(624, "NoteCounterRange2", "NoteCounter2 Range", T::notes(), 0.2f, 53);
    w.row(625, "NoteCounterMode1", "NoteCounter1 Mode", T::noteCounterMode(), 0.0f, 53);
    w.row(626, "NoteCounterMode2", "NoteCounter2 Mode", T::noteCounterMode(), 1.0f, 53);
    // Nine options make eight steps: 0.75 x 8 = 6, which is the entry "6".
    w.row(627, "Polyphony", "Polyphony", T::voiceMode(), 0.75f, 53);
    // Only operator 1 starts switched on. Rows 628 to 631 go back to the operators' groups 0 to 3.
    for (int n = 1; n <= 4; ++n)
        w.row(627 + n, nullptr, w.names.addNumbered("OpEnabled", static_cast<uint64_t>(n)), T::onOff(),
              n == 1 ? 1.0f : 0.0f, n - 1);
    w.row(696, "GlobalEnvelopeTimeStretch", "Env Time Stretch", T::stretch(), 0.0f, 53);
    // Rows 697 to 701 share groups 48 to 52 with the effect choices in rows 438 to 442. They start
    // on, but each chosen effect starts at "Off".
    for (int f = 1; f <= 5; ++f)
        w.row(696 + f, nullptr, w.names.addNumberedSuffix("FX", static_cast<uint64_t>(f), " Enable"), T::onOff(), 1.0f,
              47 + f);
}

} // namespace

Fm6ParameterTable::Fm6ParameterTable() {
    // Must come before the writers: it gives fields that row() does not set a defined zero.
    std::memset(static_cast<void*>(rows), 0, sizeof rows);
    Fm6RowWriter writer(names, rows);
    writeGlobalRows(writer);
    writeOperatorRows(writer);
    writeLfoAndSampleRows(writer);
    writeEnvelopeRows(writer);
    writeEffectModAndRampRows(writer);
    writeChoiceRows(writer);
    // The slot rows last: their "Target" list is made of the names of rows 0..221.
    writeSlotRows(writer, rows);
    // row() sets every description to "", so this text has to be stored after the writers have
    // run.
    rows[Fm6Rows::kTimeStretch].description = "%";
    // Copied once the row is complete, so both forms share id, name, index and default and differ
    // only in type. The default 0.5 then picks division int(0.5 x 16 + 0.5) = 8, "4D".
    lfoSpeedSynced[0] = rows[Fm6Rows::kLfo1Speed];
    lfoSpeedSynced[0].type = &T::lfoDivision();
    lfoSpeedSynced[1] = rows[Fm6Rows::kLfo2Speed];
    lfoSpeedSynced[1].type = &T::lfoDivision();
    // The copied default 1.0, shown as "OFF" in the normal row, is here simply the top of 10 to
    // 5000 ms.
    sampleDecayLooped = rows[Fm6Rows::kSampleDecay];
    sampleDecayLooped.type = &T::sampleDecayMs();
}

} // namespace Vantor::Q6Z::FM6
