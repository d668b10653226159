// ModernAnalogV2's parameter application: each normalised row value into the engine state of
// ModernAnalogSettings, the envelope, step-modulator, random and LFO blocks, the modulation
// matrices and the owning patch's MPE and bend-range settings.
#include "dsp/instruments/modernanalog/ModernAnalogTypes.h"
#include "dsp/instruments/modernanalog/ModernAnalogV2.h"
#include "dsp/parts/patch/Q6Patch.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z::ModernAnalog {

namespace {

// P1..P6 and the wide switch a model starts with when it is chosen outside a bulk update.
struct ModernModelDefaults {
    float p[6];
    float wide;
};

// The values are normalised row values, P1 to P6 and then the wide switch, as applyOscillatorModel
// hands them to setRow. Models 0, 1, 7 and 8 have no case of their own and take the default, as
// does a model number outside the list.
ModernModelDefaults modernModelDefaults(int model) noexcept {
    switch (model) {
    case 2: case 3: case 4: case 5: case 6:
        return {{0.5f, 0.5f, 0.0f, 0.5f, 0.0f, 0.0f}, 0.0f};
    case 9:
        return {{0.0f, 0.0f, 0.25f, 1.0f, 0.25f, 1.0f}, 0.0f};
    case 10:
        return {{0.23f, 0.6f, 0.48f, 0.28f, 1.0f, 1.0f}, 0.0f};
    case 11:
        return {{0.5f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f}, 0.0f};
    case 12: case 13:
        return {{1.0f, 0.2f, 0.0f, 0.0f, 0.0f, 0.0f}, 1.0f};
    case 14:
        return {{0.1f, 0.5f, 0.9f, 0.4f, 0.75f, 0.0f}, 0.0f};
    case 15:
        return {{1.0f, 1.0f, 0.25f, 0.5f, 0.0f, 0.0f}, 0.0f};
    case 16:
        return {{0.5f, 0.5f, 0.5f, 0.75f, 1.0f, 1.0f}, 0.0f};
    case 17:
        return {{0.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.5f}, 0.0f};
    case 18:
        return {{1.0f, 1.0f, 0.0f, 0.0f, 0.5f, 0.0f}, 0.0f};
    case 19:
        return {{1.0f, 1.0f, 0.0f, 0.0f, 0.5f, 0.5f}, 1.0f};
    default:
        return {{1.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.0f}, 0.0f};
    }
}

// The on switch that gates a level row, and the gain's setting.
int modernSwitchOfLevel(int levelRow) noexcept {
    // Ring and noise are crossed here (46 goes with 35, 50 with 34), so an offset cannot replace
    // the table. The default answers for row 100 and would also answer for a row that is no level,
    // so callers pass only the ten level rows.
    switch (levelRow) {
    case 39: return 32;
    case 42: return 33;
    case 46: return 35;
    case 50: return 34;
    case 54: return 36;
    case 57: return 37;
    case 61: return 38;
    case 95: return 92;
    case 97: return 93;
    default: return 94; // 100
    }
}

// std::pow gives NaN for a negative base with a fractional exponent, so the magnitude is raised
// and the sign put back. 0.5 gives about 0.177 and -0.5 about -0.177, which leaves fine resolution
// around zero.
float modernSignedPower(float d) noexcept {
    return d >= 0.0f ? std::pow(d, 2.5f) : -std::pow(-d, 2.5f);
}

} // namespace

void ModernAnalogV2::setParameter(int64_t index, float value) noexcept {
    // The range is checked on the 64-bit index, before the cast to int below could cut it down.
    // Storing comes before applying because applyGain takes its switch from values and not from an
    // argument.
    if (index < 0 || index >= kRowCount || !storeParameter(index, value))
        return;
    apply(static_cast<int>(index), value, bulkUpdate);
}

// The index is read through the row's own type, so the same kind of row in the two matrices may
// use lists of different length.
int ModernAnalogV2::indexOf(int row, float v) const noexcept {
    return getParameterInfo(row)->type->normalisedToIndex(v);
}

// Sends the stored value again without changing engine state; with no observer it does nothing.
void ModernAnalogV2::notifyRow(int row) noexcept {
    if (observer != nullptr)
        observer->notify(this, 1, row, nullptr, 0, values[row]);
}

void ModernAnalogV2::applyGain(int levelRow, float v) noexcept {
    const bool on = values[modernSwitchOfLevel(levelRow)] > 0.0f;
    float gain = on ? v * v : 0.0f;
    switch (levelRow) {
    case 39: settings.osc1Gain = gain; break;
    case 42: settings.sub1Gain = gain; break;
    case 46: settings.ringGain = gain; break;
    case 50: settings.noiseGain = gain; break;
    case 54: settings.osc2Gain = gain; break;
    case 57: settings.sub2Gain = gain; break;
    // The feedback level is linear, unlike the others: 0.5 gives 8, not 4.
    case 61: settings.feedbackGain = on ? 16.0f * v : 0.0f; break;
    case 95: settings.filter1PostGain = 2.0f * gain; break;
    case 97: settings.filter2PostGain = 2.0f * gain; break;
    default: settings.postGain = gain; break;
    }
}

void ModernAnalogV2::applyOscillatorModel(int o, int model, bool bulk) noexcept {
    // The old model is kept before it is overwritten, since the test for model 15 below needs
    // both.
    const int previous = settings.oscModel[o];
    settings.oscModel[o] = model;
    // Models 12 to 15 are the ones without a phase: 11 and 16 give true.
    settings.oscHasPhase[o] = model < 12 || model > 15;
    const int firstP = o == 0 ? ModernAnalogRows::kOsc1P1 : ModernAnalogRows::kOsc2P1;
    // Outside a bulk update the new model brings its own defaults, which overwrite the P rows and
    // the wide switch. In a bulk update the stored values must survive, so the P rows are only
    // applied again.
    if (!bulk) {
        const ModernModelDefaults d = modernModelDefaults(model);
        for (int p = 0; p < 6; ++p)
            setRow(firstP + p, d.p[p], bulk);
        setRow(o == 0 ? ModernAnalogRows::kWide1 : ModernAnalogRows::kWide2, d.wide, bulk);
    } else {
        for (int p = 0; p < 6; ++p)
            applyAgain(firstP + p, bulk);
        // Matrix slots cache a destination class that depends on whether an oscillator runs model
        // 15, so entering or leaving it makes the cached classes stale. Going from 3 to 15 sets
        // the flag, from 3 to 4 does not.
        if (model != previous && (model == 15 || previous == 15))
            matrixReapplyPending.store(true);
    }
    applyAgain(o == 0 ? ModernAnalogRows::kInitPhase1 : ModernAnalogRows::kInitPhase2, bulk);
}

void ModernAnalogV2::applyModulatorRow(int m, int j, float v, bool bulk) noexcept {
    const int base = m == 0 ? ModernAnalogRows::kMod1 : ModernAnalogRows::kMod2;
    // Rows from the step count upwards cover the loop and all step rows. A bulk update leaves the
    // preset row alone, otherwise loading the steps would clear the preset number loaded with
    // them.
    if (j >= ModLfoSettings::kNumSteps) {
        // An edit of the loop or the steps makes the shape the user's own.
        if (!bulk)
            setRow(base, 0.0f, bulk);
        modSettings[m].setParameter(j, v);
        return;
    }
    // A preset above 0 is only requested here and the settings block stays untouched by this call.
    // Value 0 falls through and is stored like the other global settings.
    if (j == ModLfoSettings::kPreset && v > 0.0f) {
        requestPreset(m, v);
        return;
    }
    modSettings[m].setParameter(j, v);
    // The same stored step length means a note value when synced and milliseconds otherwise, so
    // the 16 length rows (offsets 12, 14 to 42) must be read again once the new sync state is in
    // place. The shapes between them do not depend on it.
    if (j == ModLfoSettings::kSync)
        for (int s = 0; s < ModLfoSettings::kStepCount; ++s)
            applyAgain(base + ModLfoSettings::kFirstStep + 2 * s, bulk);
}

// Slots 0 to 19 belong to the first matrix and 20 to 39 to the second, whose destination numbers
// differ in places. The result depends on destination, source and oscillator models, so it has to
// be worked out again when one of them changes. Destination 38 gives 7 with source 2, 0 with
// source 8 and 1 with source 20.
int32_t ModernAnalogV2::destinationClass(int t) const noexcept {
    const ModernAnalogMatrixSlot& slot = settings.slots[t];
    const int d = slot.destination;
    const int src = slot.source;
    const bool second = t >= 20;
    if (d == 1 || (d >= 38 && d <= 44) || d == 53 || d == 54 || d == 57) {
        if (src >= 1 && src <= 4)
            return 7;
        if (src == 8 || (src >= 10 && src <= 13))
            return 0;
        return 1;
    }
    if (d >= 7 && d <= 9)
        return 5;
    if (d == 3 || d == 23 || d == 30) {
        if (src >= 28 && src <= 30)
            return 8;
        return src == 8 ? 3 : 2;
    }
    // Destinations 21 and 22 are in this class only in the first matrix; in the second they end at
    // 0.
    if (d >= 17 && d <= (second ? 20 : 22))
        return 6;
    // In the first matrix destination 24 looks at oscillator 1 and 31 at oscillator 2; in the
    // second only 27 counts, for oscillator 2. With another model the same destinations give 0.
    const bool electric = second ? (d == 27 && settings.oscModel[1] == 15)
                                 : ((d == 24 && settings.oscModel[0] == 15) || (d == 31 && settings.oscModel[1] == 15));
    if (electric)
        return src >= 5 && src <= 7 ? 1 : 0;
    return 0;
}

void ModernAnalogV2::applyMatrixRow(int matrix, int offset, float v, bool bulk) noexcept {
    const int base = matrix == 0 ? ModernAnalogRows::kMatrix1 : ModernAnalogRows::kMatrix2;
    if (offset < 3) {
        settings.groupOn[matrix * 3 + offset] = v > 0.5f;
        ++matrixChangeCount;
        return;
    }
    // After the three group switches come blocks of 20 rows, one row per slot: on, source, depth,
    // destination, control source, control amount. Offset 45 gives 42, so it is part 2 (depth) of
    // slot 2.
    const int s = (offset - 3) % 20;
    const int part = (offset - 3) / 20;
    ModernAnalogMatrixSlot& slot = settings.slots[matrix * 20 + s];
    // 63 is the three group switches plus the three blocks before the destinations.
    const int destinationRow = base + 63 + s;
    switch (part) {
    case 0:
        slot.on = v > 0.5f;
        ++matrixChangeCount;
        break;
    case 1:
        slot.source = indexOf(base + offset, v);
        // The destination class depends on the source, so the destination row is applied again,
        // after the new source is in the slot.
        applyAgain(destinationRow, bulk);
        ++matrixChangeCount;
        break;
    case 2:
        // The middle of the range is no modulation: 0.5 gives 0, 0.75 about 0.177 and 0 gives -1.
        slot.depth = modernSignedPower(2.0f * v - 1.0f);
        break;
    case 3:
        slot.destination = indexOf(base + offset, v);
        // destinationClass reads the destination from the slot, so the line above must come first.
        slot.destinationClass = destinationClass(matrix * 20 + s);
        ++matrixChangeCount;
        break;
    case 4: {
        const int idx = indexOf(base + offset, v);
        slot.controlSource = idx;
        // Indices 1 to 4 give class 2, those above 12 class 1, and 0 as well as 5 to 12 class 0.
        slot.controlClass = idx >= 1 && idx <= 4 ? 2 : (idx > 12 ? 1 : 0);
        applyAgain(destinationRow, bulk);
        break;
    }
    default:
        slot.controlAmount = 2.0f * v - 1.0f;
        break;
    }
}

// Switching MPE off sends the patch zero channels, but the chosen zone and channel count stay in
// the settings and return when it is switched on.
void ModernAnalogV2::applyMpe() noexcept {
    if (owningPatch != nullptr)
        owningPatch->setMpeZone(settings.mpeOn && settings.mpeUpperZone, settings.mpeOn ? settings.mpeChannels : 0);
    voiceConfigChanged = true;
}

void ModernAnalogV2::applyOscillatorRow(int i, float v, bool bulk) noexcept {
    namespace R = ModernAnalogRows;
    const ModernAnalogTypes& t = modernAnalogTypes();
    ModernAnalogSettings& s = settings;
    const int o = i >= R::kTune2 ? 1 : 0;
    const int local = o == 0 ? i - R::kTune1 : i - R::kTune2;
    if (i >= R::kSync2 && i <= R::kFm2Offset) {
        switch (i) {
        case R::kSync2: s.sync2 = v > 0.5f; break;
        case R::kSoftSync2: s.softSync2 = v; break;
        case R::kFmOn2: s.fm2On = v > 0.5f; break;
        case R::kFm2: s.fm2Amount = v; break;
        case R::kFmExp2: s.fm2Exponential = v > 0.5f; break;
        default: s.fm2Offset = v; break;
        }
        return;
    }
    // The parameter test below has no upper bound, so the source switches are taken out before it.
    if (i >= R::kOsc1On) {
        // This is the inverse of modernSwitchOfLevel for switches 32 to 37; the two tables must be
        // changed together.
        static constexpr int kLevelOfSwitch[6] = {39, 42, 50, 46, 54, 57};
        applyAgain(kLevelOfSwitch[i - R::kOsc1On], bulk);
        return;
    }
    if (i >= R::kOsc2P1 || (i >= R::kOsc1P1 && i < R::kTune2)) {
        const int p = i >= R::kOsc2P1 ? i - R::kOsc2P1 : i - R::kOsc1P1;
        s.oscParam[i >= R::kOsc2P1 ? 1 : 0][p] = v;
        return;
    }
    switch (local) {
    case 0: {
        const float plain = t.semitones.normalisedToIndex(v);
        s.oscTuneSemitones[o] = static_cast<int32_t>(plain);
        // The base is the frequency ratio of one semitone, so 12 gives about 2 and -12 about 0.5.
        s.oscTuneRatio[o] = std::pow(1.0594631f, plain);
        break;
    }
    case 1: s.oscFineRatio[o] = std::pow(1.0594631f, t.cents.normalisedToPlain(v) * 0.01f); break;
    case 2: s.oscPitchTrack[o] = 2.0f * v; break;
    case 3: applyOscillatorModel(o, t.oscillatorModel.normalisedToIndex(v), bulk); break;
    // -1 marks the top of the range as a setting apart from the phases; the rest is stretched to
    // reach 1, so 0.495 gives 0.5.
    default: s.oscInitPhase[o] = v > 0.99f ? -1.0f : v / 0.99f; break;
    }
}

void ModernAnalogV2::applyEnvelopeRow(int i, float v) noexcept {
    namespace R = ModernAnalogRows;
    ModernAnalogSettings& s = settings;
    // Each envelope has ten consecutive rows: offset 23 is row 3, the decay, of envelope index 2.
    const int n = (i - R::kEnvelopes) / 10;
    const int j = (i - R::kEnvelopes) % 10;
    EnvelopeParams& e = envelopes[n];
    switch (j) {
    case 0:
        if (n == 0)
            s.env1Delay = v;
        else if (n == 2)
            s.env3Delay = v;
        else
            e.setParameter(28, v);
        break;
    case 1: s.envAttack[n] = v; break;
    case 2: e.setParameter(5, v); break;
    case 3: s.envDecay[n] = v; break;
    case 4: e.setParameter(12, v); break;
    case 5: e.setParameter(26, v); break;
    case 6: s.envRelease[n] = v; break;
    case 7: e.setParameter(18, 0.5f * v + 0.5f); break;
    case 8: e.setParameter(2, 0.25f * v + 0.5f); break;
    default:
        // One value bends four parameters: 0 puts them all at 0.5, while 1 moves the first three
        // to 0 and the last to 1.
        e.setParameter(7, 0.5f - 0.5f * v);
        e.setParameter(11, 0.5f - 0.5f * v);
        e.setParameter(16, 0.5f - 0.5f * v);
        e.setParameter(27, 0.5f + 0.5f * v);
        break;
    }
}

void ModernAnalogV2::apply(int i, float v, bool bulk) noexcept {
    namespace R = ModernAnalogRows;
    if (i <= 3) {
        settings.macro[i] = 2.0f * v - 1.0f;
        return;
    }
    if (i < R::kOsc2On + 2) { // oscillators and the source switches
        applyOscillatorRow(i, v, bulk);
        return;
    }
    if (i >= R::kEnvelopes && i < R::kSlopeInitLev) {
        applyEnvelopeRow(i, v);
        return;
    }
    if (i >= R::kMod1 && i < R::kRand1) {
        const int m = i < R::kMod2 ? 0 : 1;
        applyModulatorRow(m, i - (m == 0 ? R::kMod1 : R::kMod2), v, bulk);
        return;
    }
    if ((i >= R::kRand1 && i <= R::kRand1 + 6) || (i >= R::kRand2 && i <= R::kRand2 + 6)) {
        const int g = i < R::kRand2 ? 0 : 1;
        const int j = i - (g == 0 ? R::kRand1 : R::kRand2);
        randoms[g].setParameter(j, v);
        if (j == CurveModulator::kMode)
            notifyRow(i + 2);
        return;
    }
    if (i >= R::kLfo1 && i < R::kMatrix1) {
        const int l = i < R::kLfo2 ? 0 : 1;
        const int j = i - (l == 0 ? R::kLfo1 : R::kLfo2);
        lfos[l].setParameter(j, v);
        if (j == SyncLfo::kSync)
            notifyRow(i + 1);
        return;
    }
    if (i >= R::kMatrix1 && i < R::kMWOn) {
        const int matrix = i < R::kMatrix2 ? 0 : 1;
        applyMatrixRow(matrix, i - (matrix == 0 ? R::kMatrix1 : R::kMatrix2), v, bulk);
        return;
    }
    // The first group that knows the row answers true and ends the chain. The answer of
    // applyVoiceRow is not used, so a row nobody claims changes no engine state.
    if (applyMixerRow(i, v, bulk) || applyFilterRow(i, v, bulk) || applyModulationSourceRow(i, v, bulk) ||
        applyExpressionRow(i, v))
        return;
    applyVoiceRow(i, v, bulk);
}

} // namespace Vantor::Q6Z::ModernAnalog
