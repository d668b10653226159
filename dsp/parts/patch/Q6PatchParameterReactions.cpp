// Q6Patch: what each of the 129 parameter rows sets.

#include "dsp/parts/patch/Q6Assignment.h"
#include "dsp/parts/patch/Q6Patch.h"
#include "dsp/parts/patch/Q6PatchParameters.h"
#include "dsp/parts/patch/Q6StreamManager.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z {

namespace {

// A value written to the patch is limited, kept as the row's base, raised or lowered by the
// Relative offsets on that row, and stored; only then does the row's reaction turn it into a
// setting, a gain or a call to the mixer, LFOs or parts. Base values live in the patch's own slot
// rows and effective values in the value array, which reactions read when several rows form one
// setting. Some reactions set or store other rows again because their result or type depends on
// the changed one. The Sf rows work only after the table of the parts' recorded values is built.
constexpr int kRowKeyLow = 28;
constexpr int kRowKeyHigh = 30;
constexpr int kRowSoloActive = 86;
constexpr int kFirstSfRow = 113;
constexpr int kLastSfRow = 127;
constexpr float kDefaultLevel = 0.7072f;

// Gives 0 for a row without a type, so the index can be worked out for any row before its reaction
// is chosen.
int rowIndexOf(int row, float v) noexcept {
    const xrParameterEntry* entry = getPatchParameterRow(row);
    return entry != nullptr && entry->type != nullptr ? entry->type->normalisedToIndex(v) : 0;
}

// The LFO depth for destination code d: pitch as a natural-log frequency ratio (one octave at
// v = 1), cutoff up to ln 2000 with a steeper outer range, anything else bipolar linear.
float lfoDepthFor(int d, float v) noexcept {
    if (d == 2) {
        // The squared curve is fine near the centre: v = 0.75 gives ln 2 / 4, three semitones,
        // while v = 1 gives ln 2.
        const float c = v - 0.5f;
        return 4.0f * std::log(2.0f) * c * std::fabs(c);
    }
    const float y = 2.0f * v - 1.0f;
    if (d == 3) {
        // The fourth power loses the sign, so it is put back for negative y. At y = 1 the sum is 2
        // and the depth 7.6009; at y = 0.5 it is 0.5625 and the depth about 2.14.
        const float y4 = y * y * y * y;
        return 3.80045f * (y + (y < 0.0f ? -y4 : y4));
    }
    return y;
}

} // namespace

// Visible rows give their base value, without the offsets of Relative assignments; the value array
// holds the effective one.
float Q6Patch::getParameter(int64_t index) const noexcept {
    if (ownRowsBuilt && index >= 0 && index < Q6PatchParameters::kVisible)
        return ownSlot.rows[index].value;
    return xrDSP::getParameter(index);
}

void Q6Patch::setParameter(int64_t index, float x) noexcept {
    // An index past the table or a value that is no number is dropped, as the processor base
    // drops them: neither may reach the rows, the value array or a setting.
    if (!hasParameter(index) || !std::isfinite(x))
        return;
    const int i = static_cast<int>(index);
    float base = x;
    // The key limits cannot cross, and the one being moved gives way: with low at 0.5, setting
    // high to 0.3 stores 0.5.
    if (i == kRowKeyHigh && base < getParameter(kRowKeyLow))
        base = getParameter(kRowKeyLow);
    else if (i == kRowKeyLow && base > getParameter(kRowKeyHigh))
        base = getParameter(kRowKeyHigh);
    float effective = base;
    if (ownRowsBuilt && i < Q6PatchParameters::kVisible) {
        Q6PartSlot::ParameterRow& row = ownSlot.rows[i];
        row.value = base;
        for (const Q6Assignment* a = row.relativeAssignments; a != nullptr; a = a->nextOnDestination)
            effective += a->getBipolarValue();
        // Clamped once after the sum, so opposite offsets cancel first: 0.9 + 0.3 - 0.4 gives 0.8,
        // where clamping at each step would give 0.6.
        effective = std::clamp(effective, 0.0f, 1.0f);
    }
    if (!storeParameter(index, effective))
        return;
    applyParameter(i, effective);
}

// Although const, this writes the type into the table row it returns, since the type depends on
// the present assignments and LFO settings. Ask again after those change instead of keeping the
// old type.
const xrParameterEntry* Q6Patch::getParameterInfo(int64_t index) const noexcept {
    if (index < 0 || index >= Q6PatchParameters::kValues)
        return nullptr;
    xrParameterEntry& row = patchParameterTable()[index];
    if (index >= 41 && index <= 46) {
        const int k = static_cast<int>(index) - 41;
        row.type = &smartKnobType(k);
    } else if (index == 50 || index == 63) {
        row.type = &(index == 63 ? lfo2 : lfo1).getRateParameterType();
    } else if (index == 59 || index == 72) {
        const int d = index == 72 ? settings.lfo2Destination : settings.lfo1Destination;
        row.type = d == 2 ? &patchPitchDepthType() : &patchBipolarPercentType();
    }
    return &row;
}

// Display mode 1 shows percent, 2 bipolar percent; otherwise a knob shows the value of the first
// thing it drives, in that parameter's own type, unless that is an offset ('offs') row.
const xrParameterType& Q6Patch::smartKnobType(int k) const noexcept {
    const int mode = play.smartKnobDisplay[k];
    if (mode == 2)
        return patchBipolarPercentType();
    const Q6Assignment* first = assignments[kCcHeads + k];
    if (mode == 1 || first == nullptr || first->getDestination() == nullptr)
        return patchPercentType();
    const Q6PartSlot* slot = first->getDestination();
    const int32_t d = first->getDestinationIndex();
    xrDSP* module = slot->module;
    if (module == nullptr)
        return patchPercentType();
    if (d >= 0 && d < slot->count) {
        const xrParameterEntry* target = module->getParameterInfo(d);
        if (target != nullptr && target->group == fourCharCode("offs"))
            return patchPercentType();
    }
    // The same display object is filled for whichever knob is asked about, so the result describes
    // knob k only until the next call.
    xrParameterTypeMacroKnobDisplay& display = macroKnobDisplayType();
    display.target = module;
    display.destination = d;
    // Takes the effective value, offsets included; asking the patch as a module would give the
    // base value.
    if (slot == &ownSlot && hasParameter(d))
        display.value = values[d];
    else if ((d == Q6Assignment::kMuteRow || d == Q6Assignment::kSoloRow) && slot->rows != nullptr)
        display.value = slot->rows[d == Q6Assignment::kMuteRow ? slot->count : slot->count + 1].value;
    else
        display.value = module->getParameter(d);
    return display;
}

// A real change goes through the parent when there is one; an equal value, or a patch without a
// parent, is set directly.
void Q6Patch::changeParameter(int index, float value) {
    if (value == getParameter(index) || parent == nullptr)
        setParameter(index, value);
    else
        parent->setChildParameter(this, index, value);
}

// Stores the present effective value again without running the row's reaction.
void Q6Patch::notifyParameter(int index) noexcept {
    if (hasParameter(index))
        storeParameter(index, values[index]);
}

void Q6Patch::applySilence() noexcept {
    // Row 0 silences the patch outright. An active solo silences it only if its own row 1 is off
    // and it is not exempt.
    play.silenced = values[0] >= 0.5f || (values[1] < 0.5f && values[kRowSoloActive] >= 0.5f && !play.soloExempt);
    if (ownSlot.rows != nullptr) {
        // Both gains depend on the silenced flag, so their rows are set again after it is known.
        // The base values are used, or the offsets would be added twice.
        setParameter(18, ownSlot.rows[18].value);
        setParameter(19, ownSlot.rows[19].value);
    }
    applyLevel();
}

void Q6Patch::applyLevel() noexcept {
    float g = values[2] * values[3];
    // Rendering a muted patch for a host that mixes it itself keeps the trim at the default level.
    if (play.silenced)
        g = play.renderMode == 1 ? kDefaultLevel * values[2] : 0.0f;
    // The gain follows the square of the product: 0.7072 * 0.5 = 0.3536, and 8 * 0.3536 * 0.3536
    // is about 1.
    settings.levelGain = 8.0f * g * g;
    mixer.setParameter(Q6SendAndOutput::kLevel, settings.levelGain);
}

// The same row value means a different depth for each destination, so this runs when either of the
// two changes.
void Q6Patch::applyLfoDepth(bool second) noexcept {
    const int row = second ? 72 : 59;
    const int d = second ? settings.lfo2Destination : settings.lfo1Destination;
    (second ? settings.lfo2Depth : settings.lfo1Depth) = lfoDepthFor(d, values[row]);
    // The value is the same, but the row's type may have changed with the destination.
    storeParameter(row, values[row]);
}

// Runs after the effective value is stored, so a reaction that combines rows finds the new value
// in the array with the others.
void Q6Patch::applyParameter(int i, float v) noexcept {
    const int k = rowIndexOf(i, v);
    switch (i) {
    case 1:
        if (parent != nullptr)
            parent->setProperty(static_cast<uint64_t>(fourCharCode("Q6so")), nullptr, 0);
        applySilence();
        return;
    case 0:
    case kRowSoloActive: applySilence(); return;
    case 2:
    case 3: applyLevel(); return;
    case 18: settings.partSendsGain = play.silenced ? 0.0f : v; return;
    case 19: settings.partOutputsGain = play.silenced ? 0.0f : v; return;
    case 20: play.midiChannel = k; return;
    case 21: play.midiBus = k; return;
    case 22:
    case 23:
    case 74:
        // Rebuilt from all three rows whichever one changed: indices 1, 3 and 0 give 12 + 3 + 0 =
        // 15.
        play.transpose = 12 * rowIndexOf(22, values[22]) + rowIndexOf(23, values[23]) + rowIndexOf(74, values[74]);
        return;
    case 24:
    case 25:
    case 75:
        // Index 12 and two values of 0.5 give no offset. Index 14 with 0.75 and 0.5 gives 2 + 2.5
        // - 2 = 2.5.
        play.pitchOffset =
            static_cast<float>(rowIndexOf(24, values[24]) - 12) + 2.0f * (values[25] + values[75]) - 2.0f;
        return;
    case 26: play.bendRanges[0] = k; return;
    case 27: play.bendRanges[1] = k; return;
    case 28: keyZone.setLow(k); return;
    case 29: keyZone.setLowFade(k); return;
    case 30: keyZone.setHigh(k); return;
    case 31: keyZone.setHighFade(k); return;
    case 32: velocityZone.setLow(k); return;
    case 33: velocityZone.setLowFade(k); return;
    case 34: velocityZone.setHigh(k); return;
    case 35: velocityZone.setHighFade(k); return;
    case 36: settings.monoMode = k; return;
    case 37: settings.glideMode = k; return;
    // Below 0.04 the factor 25 * v falls to 0, so that v = 0 gives exactly no glide time; at 0.04
    // it reaches 1 and joins the exponential without a jump. v = 0.5 gives 1.
    case 38: settings.glideTime = (v > 0.04f ? 1.0f : 25.0f * v) * std::exp(6.1f * (v - 0.5f)); return;
    case 39: maxVoices = k; return;
    case 40: priority = k; return;
    case 57:
    case 70: {
        const bool second = i == 70;
        // The sources swap places at the middle, which keeps the mix between 0.5 and 1. For the
        // first LFO v = 0.25 gives sources 1 and 10 with mix 0.75, and v = 0.75 gives 10 and 1
        // with the same mix.
        const int32_t a = second ? 2 : 1;
        const int32_t b = second ? 8 : 10;
        (second ? settings.lfo2SourceA : settings.lfo1SourceA) = v < 0.5f ? a : b;
        (second ? settings.lfo2SourceB : settings.lfo1SourceB) = v < 0.5f ? b : a;
        (second ? settings.lfo2Mix : settings.lfo1Mix) = v < 0.5f ? v + 0.5f : 1.5f - v;
        return;
    }
    case 58:
    case 71: {
        // Indices 1 to 5 become codes 2 to 6, so index 1 is pitch and 2 is cutoff; any other index
        // becomes 0. The depth is then worked out again for the new code.
        const bool second = i == 71;
        (second ? settings.lfo2Destination : settings.lfo1Destination) = k >= 1 && k <= 5 ? k + 1 : 0;
        (second ? settings.lfo2Depth : settings.lfo1Depth) = 0.0f;
        applyLfoDepth(second);
        return;
    }
    case 59: applyLfoDepth(false); return;
    case 72: applyLfoDepth(true); return;
    case 73:
        // Square law with gain 1 at v = 0.5 and 4 at the top.
        settings.masterGain = 4.0f * v * v;
        mixer.setParameter(Q6SendAndOutput::kMasterGain, settings.masterGain);
        return;
    case 77: play.sendAssignedControllersToParts = k != 0; return;
    case 81:
        play.soloExempt = k != 0 || play.renderMode != 0;
        // Sets the solo row again so that the silence is worked out with the new exemption.
        setParameter(kRowSoloActive, values[kRowSoloActive]);
        return;
    case 82:
        play.renderMode = k;
        // The exemption is row 81 or a nonzero render mode; both reactions keep to this rule, so
        // neither row cancels the other.
        play.soloExempt = values[81] >= 0.5f || k != 0;
        if (k == 1) {
            if (streamManager != nullptr)
                streamManager->setMainMixEnabled(true);
            mixer.disableOutputSelection();
        }
        return;
    case 83: play.auxGainTarget = 2.0f * v * v; return;
    case 84: bypassEffects = k != 0; return; // the block after it takes it (process)
    case 85:
        if (k != 0 && newestParts != nullptr) {
            for (int p = 0; p < newestParts->size(); ++p)
                if (Q6PartSlot* slot = (*newestParts)[p].slot; slot != nullptr && slot->module != nullptr)
                    slot->module->setProperty(static_cast<uint64_t>(fourCharCode("Q6zz")), nullptr, 0);
        }
        return;
    default: break;
    }
    if (i >= 4 && i <= 17) {
        // Rows 4 to 17 are the mixer's parameters 1 to 14.
        mixer.setParameter(i - 3, v);
    } else if (i >= 41 && i <= 46) {
        float& knob = settings.smartKnob[i - 41];
        if (v == knob)
            return;
        // Before the patch is prepared the knob position is only recorded, and its assignments are
        // not run.
        if (play.prepared)
            applyAssignments(assignments[kCcHeads + (i - 41)], v);
        knob = v;
        ++settings.smartKnobChanges;
    } else if (i >= 47 && i <= 56) {
        lfo1.setParameter(i - 47, v);
        // The rate row takes its type from the LFO, so it is stored again after this row changes;
        // rows 62 and 63 do the same for the second LFO.
        if (i == 49)
            storeParameter(50, values[50]);
    } else if (i >= 60 && i <= 69) {
        lfo2.setParameter(i - 60, v);
        if (i == 62)
            storeParameter(63, values[63]);
    } else if (i >= 87 && i <= 92) {
        play.smartKnobDisplay[i - 87] = k;
    } else if (i >= 93 && i <= 100) {
        setMuteGroupVoices(i - 92, k); // groups count from 1
    } else if (i >= kFirstSfRow && i <= kLastSfRow && sfEnabled) {
        applySfValue(i - kFirstSfRow, v);
    }
}

void Q6Patch::applySfValue(int j, float v) noexcept {
    if (!sfTable.isValid())
        return;
    // The top value is what buildSfTable writes when the parts' modes differ; passing it on would
    // overwrite those separate modes with one.
    if (j == 0 && v > 0.99f)
        return;
    const int readable = sfTable.readableParts(partCount);
    for (int p = 0; p < readable; ++p) {
        const float g = sfTable.recorded(p, j);
        // A negative entry marks a part that recorded nothing and is left as it is.
        if (g < 0.0f)
            continue;
        float value = v;
        // The middle returns each part to its recorded value, and the halves scale towards 0 and
        // 1. With g = 0.4, v = 0.25 gives 0.2, 0.5 gives 0.4 and 0.75 gives 0.7.
        if (j > 0)
            value = v >= 0.5f ? g + (1.0f - g) * 2.0f * (v - 0.5f) : g * 2.0f * v;
        setPartParameterByIndex(p, Q6SfTable::kPartParameters[j], value);
    }
}

// Records the parts' present values as the reference points for applySfValue. Only parts with at
// least 101 parameters and an 'offs' row at index 100 take part.
void Q6Patch::buildSfTable() {
    if (!sfEnabled)
        return;
    sfTable.reset(partCount);
    int mode = -1;
    for (int p = 0; p < partCount; ++p) {
        const xrDSP* module = getPart(p);
        if (module == nullptr || module->getCount(1) < 101)
            continue;
        const xrParameterEntry* row = module->getParameterInfo(100);
        if (row == nullptr || row->group != fourCharCode("offs"))
            continue;
        for (int j = 0; j < Q6SfTable::kValuesPerPart; ++j)
            sfTable.setRecorded(p, j, module->getParameter(Q6SfTable::kPartParameters[j]));
        // The common mode looks at the parts that recorded values: a part that takes no part
        // (its -1s) names no filter mode, and read as one it would give a negative value.
        const int partMode = static_cast<int>(sfTable.recorded(p, 0) * 21.0f + 0.5f);
        // The first part sets the mode, and a part that differs turns it into 21, which no later
        // part can undo: modes 5, 5, 7, 5 end as 21.
        mode = mode < 0 ? partMode : (mode == partMode ? mode : 21);
    }
    // Written straight into the array, so no reaction sends the mode back to the parts. Mode 7
    // becomes 1/3, mixed modes 1, and no participating part 0.
    values[kFirstSfRow] = static_cast<float>(mode < 0 ? 0 : mode) / 21.0f;
}

} // namespace Vantor::Q6Z
