/*
 * Turns parameter values, MIDI events and play settings into the state that the voices of a synth
 * play from. A value passes through setParameter, which stores it, to applyCommon, which derives
 * the setting; events pass through processEvent to noteOn, noteOff and controller, which start,
 * re-pitch or end voices on the shared list. Changes to the cutoff, level and similar controls set
 * targets that process approaches block by block. A subclass first calls setSubclassTable, since
 * no row can be looked up before it, and prepare then sets the rates.
 */
#include "dsp/instruments/synth/Q6Synth.h"

#include "dsp/parts/mod/EnvelopeTime.h"
#include "dsp/parts/patch/Q6Patch.h"
#include "dsp/parts/patch/Q6PatchSettings.h"
#include "dsp/instruments/synth/Q6SynthRows.h"
#include "dsp/instruments/synth/Q6SynthVoice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace Vantor::Q6Z {

namespace {

constexpr int32_t kSynthPartSettingsProperty = fourCharCode("Q6ps");
// Equals -2/126, the value noteOff uses for a note-on of velocity zero. Being negative, it tells
// an ending without a real off velocity from one that has it.
constexpr float kSynthReleaseOffVelocity = -1.0f / 63.0f;
// Play settings of a synth that no patch owns: no overrides.
const Q6PatchSettings kSynthDefaultSettings{};

// The engine lives in the raw payload bytes of the pool's voice, so this is valid only while a
// Q6SynthVoice exists there. std::launder makes the pointer to that object usable.
Q6SynthVoice& engineOf(Q6Voice* voice) noexcept {
    return *std::launder(reinterpret_cast<Q6SynthVoice*>(voice->payload()));
}

} // namespace

// With a patch, the first two LFOs and the play settings are the patch's and are referenced, not
// copied, so the patch has to outlive their use here. Without one, the synth's own LFOs and
// constant default settings take their place.
Q6Synth::Q6Synth(xrDSP_Parent* parent_, xrStreamInfo* stream_) : xrDSP(parent_, stream_) {
    owningPatch = getOwningPatch(parent_);
    partSettings = owningPatch != nullptr ? &owningPatch->getSettings() : &kSynthDefaultSettings;
    lfos[0] = owningPatch != nullptr ? &owningPatch->getLfo(false) : &ownLfo1;
    lfos[1] = owningPatch != nullptr ? &owningPatch->getLfo(true) : &ownLfo2;
    lfos[2] = &lfo3;
    lfos[3] = &lfo4;
    attach(owningPatch);
}

Q6Synth::~Q6Synth() = default;

// Records the own rows before filling the values, because getParameterInfo answers null while
// ownRows is null and the defaults would all read 0. The defaults are only stored here;
// applyAllParameters makes the settings follow.
void Q6Synth::setSubclassTable(const xrParameterEntry* ownTable, int numOwn, int numValues) {
    ownRows = ownTable;
    numOwnParameters = numOwn;
    // The base table is the subclass's: getParameterInfo answers every row itself.
    setParameterTable(ownTable, numOwn + kVisibleCommonRows, numValues);
    for (int i = 0; i < numValues; ++i)
        values[i] = defaultOf(i);
}

float Q6Synth::defaultOf(int64_t index) const noexcept {
    const xrParameterEntry* row = getParameterInfo(index);
    return row != nullptr ? row->defaultValue : 0.0f;
}

// The base's loadDefaults reads its table row by row; the rows here come from two tables, so the
// defaults are taken through getParameterInfo, then applied.
void Q6Synth::loadDefaults() noexcept {
    // Stores all the defaults before applying any, since several settings are worked out from more
    // than one row, such as the octave and semitone pair.
    for (int64_t i = 0; i < valueCount; ++i)
        values[i] = defaultOf(i);
    applyAllParameters();
}

// Gives -1 for the rows in front of the common block and for those behind it. With three own rows,
// index 3 gives 0, 194 gives 191 and 195 gives -1.
int Q6Synth::commonOffset(int64_t index) const noexcept {
    const int64_t k = index - numOwnParameters;
    return k >= 0 && k < kCommonRows ? static_cast<int>(k) : -1;
}

// Calls the virtual setParameter, so a subclass's own values, whose offset is -1, are applied as
// well. Common rows from kMod3Name on are skipped; their contents go through setProperty.
void Q6Synth::applyAllParameters() noexcept {
    for (int64_t i = 0; i < valueCount; ++i) {
        const int offset = commonOffset(i);
        if (offset < kMod3Name)
            setParameter(i, values[i]);
    }
}

// Finds a row in one of two tables and, for some common rows, replaces its type by one that fits
// the present state, such as a synced time while the sync switch is on. A caller must therefore
// ask again after such a switch changes.
const xrParameterEntry* Q6Synth::getParameterInfo(int64_t index) const noexcept {
    if (!hasParameter(index) || ownRows == nullptr)
        return nullptr;
    if (index < numOwnParameters)
        return &ownRows[index];
    // Own rows behind the common block follow the front ones directly in the table, hence the
    // subtraction of the common rows alone.
    if (index >= numOwnParameters + kCommonRows)
        return &ownRows[index - kCommonRows];
    const int offset = static_cast<int>(index - numOwnParameters);
    const xrParameterEntry& row = Q6SynthRows::commonRows()[offset];
    const xrParameterType* type = row.type;
    const auto synced = [this](int flagOffset) { return commonValue(flagOffset) >= 0.5f; };
    switch (offset) {
    case kDelay: type = synced(kDelaySync) ? &envelopeTimeSync800() : &Q6SynthRows::shortTimeType(); break;
    case 37:
    case 41:
    case 45:
    case 50: type = synced(kFiltSync) ? &Q6SynthRows::envelopeTimeSyncType() : &Q6SynthRows::envelopeTimeType(); break;
    case 61:
    case 65:
    case 69:
    case 74: type = synced(kAmpSync) ? &Q6SynthRows::envelopeTimeSyncType() : &Q6SynthRows::envelopeTimeType(); break;
    case 39:
    case 43:
    case 47:
    case 63:
    case 67:
    case 71:
        type = commonValue(offset + 1) > commonValue(kAmpEnvKeytrack) ? &Q6SynthRows::curveUnsignedType()
                                                                      : &Q6SynthRows::curveSignedType();
        break;
    case 89: type = &lfo3.getRateParameterType(); break;
    case 99: type = &lfo4.getRateParameterType(); break;
    default:
        if (offset >= kMatrixFirst && offset < kMod3Name)
            type = getModRowType(offset - kMatrixFirst);
        break;
    }
    // An unchanged type returns the table's own row, which later calls do not overwrite, unlike
    // the shared copy below.
    if (type == row.type)
        return &row;
    // One answer at a time: the row copy holds until the next call (audio-thread use only).
    auto* self = const_cast<Q6Synth*>(this);
    self->infoRow = row;
    self->infoRow.type = type;
    self->infoRow.index = static_cast<int32_t>(index);
    return &infoRow;
}

const xrParameterType* Q6Synth::getModRowType(int field) const noexcept {
    return modMatrix.getParameterType(field);
}

float* Q6Synth::getExtraDestination(Q6SynthVoice&, int) noexcept {
    return nullptr;
}

// Uses the type from the common table, not the sync-dependent one from getParameterInfo. A row
// without a type gives 0.
int Q6Synth::optionIndex(int offset, float v) const noexcept {
    const xrParameterType* type = Q6SynthRows::commonRows()[offset].type;
    // The matrix's option lists are the synth's (a subclass may extend the destinations).
    if (offset >= kMatrixFirst && offset < kMod3Name)
        type = getModRowType(offset - kMatrixFirst);
    return type != nullptr ? type->normalisedToIndex(v) : 0;
}

// Stores first, because the apply step reads related rows back through commonValue. A value that
// storeParameter refuses changes nothing and leaves changeCount alone.
void Q6Synth::setParameter(int64_t index, float value) noexcept {
    if (!storeParameter(index, value))
        return;
    const int offset = commonOffset(index);
    if (offset >= 0 && offset < kMod3Name)
        applyCommon(offset, value);
    ++changeCount;
}

// Adds up semitones, then scales the sum once. With 12 semitones, 0.5 from the cents row and a
// bend of 2, the sum is 14.5; with the bend switched off it is 12.5.
void Q6Synth::recomputePitch() noexcept {
    pitchExponent =
        (static_cast<float>(semitones) + cents + keytrack * pitchOffset + (pitchBendOn ? bendSemitones : 0.0f)) *
        kSemitoneLog;
}

// Works in natural logarithms, so the terms multiply as frequencies. The base term stands for 20
// Hz; without key tracking a row value of 0.5 adds 3.8, a factor of about 44.7, which gives
// roughly 894 Hz.
void Q6Synth::recomputeCutoff() noexcept {
    cutoffLog = 7.6f * commonValue(kCutoff) + cutoffBase + filterKeytrack * filterKeytrackOffset;
    smoothingPending = true;
}

void Q6Synth::recomputeEnvDepth() noexcept {
    const float d = filterEnvOn ? commonValue(33) : 0.0f;
    // The fourth power steepens the upper end: 0.5 gives 0.5625 * 3.80045, about 2.14, and 1 gives
    // about 7.6, close to the whole span of the cutoff row.
    filterEnvDepth = (d * d * d * d + d) * 3.80045f;
    if (commonValue(34) >= 0.5f)
        filterEnvDepth = -filterEnvDepth;
    smoothingPending = true;
}

// Expects the value to be stored already. Rows that share a setting recompute it from the stored
// values of all of them, so the order in which they arrive does not affect the final result.
void Q6Synth::applyCommon(int offset, float v) noexcept {
    const int i = optionIndex(offset, v);
    switch (offset) {
    case 0: midiMute = i != 0; break;
    case 1: keyZone.setLow(i); break;
    case 2: keyZone.setLowFade(i); break;
    case 3: keyZone.setHigh(i); break;
    case 4: keyZone.setHighFade(i); break;
    case 5: velocityZone.setLow(i); break;
    case 6: velocityZone.setLowFade(i); break;
    case 7: velocityZone.setHigh(i); break;
    case 8: velocityZone.setHighFade(i); break;
    case kMono: {
        // An override of 0 follows the row, 1 forces polyphonic play and any other value forces
        // mono.
        const int32_t monoOverride = partSettings->monoMode;
        mono = monoOverride == 0 ? i != 0 : monoOverride != 1;
        break;
    }
    case kMonoMode: heldNotes.setPriority(i); break;
    case kLegato: legato = i != 0; break;
    case kKeyPoly: keyPoly = i; break;
    case kMaxPoly: setMaxVoices(i); break;
    case 14: setPriorityStep(i); break;
    case kDelaySync: delaySync = i != 0; break;
    case kDelay: delay = v; break;
    case 20:
    case 21:
        // Both rows are read back whichever one changed: indices 1 and 3 give 15 semitones.
        semitones = optionIndex(20, commonValue(20)) * 12 + optionIndex(21, commonValue(21));
        recomputePitch();
        break;
    case 22:
        cents = Q6SynthRows::commonRows()[22].type->normalisedToPlain(v) * 0.01f;
        recomputePitch();
        break;
    case 23:
        // Quantises the tracking to steps of 0.0001 over a range of about -1 to 3; a row value of
        // 0.5 lands at about 1.
        keytrack = std::floor(v * 40000.0f + 1.0f) * 0.0001f - 1.0f;
        recomputePitch();
        break;
    case 24:
        pitchBendOn = i != 0;
        recomputePitch();
        break;
    // An override of 0 follows the row; a higher one is the mode plus one, so 3 forces mode 2.
    case kGlideMode: glideMode = partSettings->glideMode == 0 ? i : partSettings->glideMode - 1; break;
    case kGlideTime: {
        // The part's glide time scales the row's time (1 from a patch at its default, and from
        // the play settings of a synth without a patch).
        const float t = Q6SynthRows::shortTimeType().normalisedToPlain(v) * partSettings->glideTime;
        // A one-pole step of this size, taken every 32 samples, leaves exp(-3.5), about 3%, of the
        // distance after t seconds. At 48000 Hz and 0.1 s it is about 0.023. A time of zero gives
        // 1, a jump, and avoids the division. The result depends on sampleRate, so it has to be
        // applied again when the rate changes.
        glideCoefficient = t > 0.0f ? 1.0f - std::exp(-3.5f * 32.0f / (sampleRate * t)) : 1.0f;
        break;
    }
    case kFilterMode: filterMode = i; break;
    case kCutoff: recomputeCutoff(); break;
    case kResonance: resonance = v; break;
    case 30:
        filterKeytrack = 2.0f * v;
        recomputeCutoff();
        break;
    case 31:
        // Key 60 adds nothing; key 48 adds 12 semitones, scaled by the tracking amount in
        // recomputeCutoff.
        filterKeytrackOffset = static_cast<float>(60 - i) * kSemitoneLog;
        recomputeCutoff();
        break;
    // A square that keeps its sign: 0.5 gives 0, 1 gives 7.6009 and 0.25 gives -0.25 * 7.6009,
    // about -1.9.
    case 32: filterVelocitySens = std::fabs(2.0f * v - 1.0f) * (2.0f * v - 1.0f) * 7.6009f; break;
    case 35:
        filterEnvOn = i != 0;
        recomputeEnvDepth();
        break;
    case 33:
    case 34: recomputeEnvDepth(); break;
    case kLevel:
        // Level and expression both act as squares: 0.5 for each gives 0.25 * 0.25 = 0.0625. The
        // squared level is kept apart so that controller 11 can recompute the product without
        // reading the row.
        levelSquared = v * v;
        levelWithExpression = levelSquared * expression * expression;
        smoothingPending = true;
        break;
    case kPan:
        // Centred on 0, then shifted by the play settings, which is why setProperty applies this
        // row again when the settings block changes.
        pan = v - 0.5f + partSettings->panOffset;
        smoothingPending = true;
        break;
    case 82: ampEnvelope.setParameter(23, v); break;
    case 83:
        ampEnvelope.setParameter(24, v);
        fadeSeconds = Q6SynthRows::commonRows()[83].type->normalisedToPlain(v);
        break;
    case kOneShot:
    case kOneShotAbove:
        // 999 lies above any MIDI key, so while the switch is off no key reaches the threshold.
        // Either row refreshes both parts.
        oneShotKey = commonValue(kOneShot) < 0.5f ? 999 : optionIndex(kOneShotAbove, commonValue(kOneShotAbove));
        break;
    default:
        // Offsets 36 to 57 are the filter envelope's fields 0 to 21.
        if (offset >= 36 && offset < 58) {
            filterEnvelope.setParameter(offset - 36, v);
        } else if (offset >= kAmpEnvFirst && offset < 82) {
            ampEnvelope.setParameter(offset - kAmpEnvFirst, v);
        } else if (offset >= 86 && offset < 106) {
            // Two blocks of ten rows, one per LFO: offset 89 is field 3 of lfo3 and offset 99 is
            // field 3 of lfo4.
            ModulatorParams& lfo = offset < 96 ? lfo3 : lfo4;
            const int field = (offset - 86) % 10;
            lfo.setParameter(field, v);
        } else if (offset >= kMatrixFirst && offset < kMod3Name) {
            const int field = offset - kMatrixFirst;
            const int kind = field % ModMatrixRow::kFieldsPerRow;
            const bool list =
                kind == ModMatrixRow::kSource || kind == ModMatrixRow::kModifier || kind == ModMatrixRow::kDestination;
            // List fields take the option index; amount and depth their normalised value.
            modMatrix.setParameter(field, list ? static_cast<float>(i) : v);
        }
        break;
    }
}

// Takes the play settings block, the state of LFO 3 or 4, or one of four names. Apart from the
// play settings, the ids are offsets in the common block, not parameter indices.
bool Q6Synth::setProperty(uint64_t id, const void* data, int64_t size) {
    if (id == static_cast<uint64_t>(kSynthPartSettingsProperty)) {
        // A block shorter than the play settings is refused: the synth reads it live.
        if (data == nullptr || size < static_cast<int64_t>(sizeof(Q6PatchSettings)))
            return false;
        // Keeps the pointer, not a copy, so the block must stay alive and in place until another
        // one replaces it.
        partSettings = static_cast<const Q6PatchSettings*>(data);
        // These rows are combined with the play settings when applied, so their settings would
        // stay those of the old block without this pass.
        for (const int offset : {kMono, kGlideMode, kGlideTime, kPan})
            setParameter(commonIndex(offset), commonValue(offset));
        // The routing reads the play settings' LFO rows: make every voice rebuild it.
        modMatrix.setParameter(0, static_cast<float>(modMatrix.row(0).source));
        return true;
    }
    const int64_t offset = static_cast<int64_t>(id);
    // A size beyond the range of int is passed on as 0, as a plain cast could turn it into a wrong
    // or negative length.
    if (offset == kMod3Data || offset == kMod4Data) {
        (offset == kMod3Data ? lfo3 : lfo4).setState(data, size > 0x7FFFFFFF ? 0 : static_cast<int>(size));
        ++changeCount;
        return true;
    }
    const int text = offset == kMod3Name      ? 0
                     : offset == kMod4Name    ? 1
                     : offset == kFiltEnvName ? 2
                     : offset == kAmpEnvName  ? 3
                                              : -1;
    if (text < 0)
        return false;
    // The names live in fixed buffers (this may run on the audio thread, which must not
    // allocate): names longer than the buffer are cut; a null or empty name clears it.
    const auto* chars = static_cast<const char*>(data);
    // strnlen stops at the first terminator or at the given size, so the name need not be
    // terminated, and one place in the buffer stays free for the final zero.
    size_t length = 0;
    if (chars != nullptr && size > 0) {
        length = std::min<size_t>(static_cast<size_t>(size), kTextBytes - 1);
        length = strnlen(chars, length);
    }
    // An empty literal stands in for null, as memcpy must not be given a null pointer even for
    // zero bytes.
    std::memcpy(texts[text], chars != nullptr ? chars : "", length);
    texts[text][length] = '\0';
    return true;
}

// Returns pointers into live state rather than copies; a name's text changes with the next
// setProperty for it. An id with no answer gives null and size 0.
const void* Q6Synth::getProperty(uint64_t id, int64_t& size) {
    const int64_t offset = static_cast<int64_t>(id);
    if (offset == kMod3Data || offset == kMod4Data) {
        int bytes = 0;
        const uint8_t* state = (offset == kMod3Data ? lfo3 : lfo4).getState(bytes);
        size = bytes;
        return state;
    }
    const int text = offset == kMod3Name      ? 0
                     : offset == kMod4Name    ? 1
                     : offset == kFiltEnvName ? 2
                     : offset == kAmpEnvName  ? 3
                                              : -1;
    if (text < 0) {
        size = 0;
        return nullptr;
    }
    // Counts the terminator: a name of three characters gives 4, and an empty one gives 1.
    size = static_cast<int64_t>(std::strlen(texts[text]) + 1);
    return texts[text];
}

// Ends the voices and forgets held keys and pedals first, so that nothing from before carries
// over. A null stream does just this reset and keeps the rates already set.
bool Q6Synth::prepare(xrStreamInfo* stream_) {
    releaseAllVoices();
    heldNotes.clear();
    sostenutoKeys.reset();
    sustainPedal.reset();
    sostenutoOn = false;
    sustainValue = 0.0f;
    if (stream_ != nullptr) {
        xrDSP::prepare(stream_);
        // A rate that is not positive is ignored and the previous one stays, which keeps the
        // divisions and logarithms below valid.
        if (stream_->sampleRate > 0.0f)
            sampleRate = stream_->sampleRate;
        invSampleRate = 1.0f / sampleRate;
        // 125.66371 is 2 pi * 20, so this is the logarithm of 20 Hz in radians per sample.
        cutoffBase = std::log(125.66371f / sampleRate);
        // Envelopes and LFOs advance once per control interval: an interval of 32 samples at 48000
        // Hz gives 1500 steps a second.
        const float controlRate = sampleRate / static_cast<float>(controlInterval);
        setControlRate(controlRate);
        ampEnvelope.setSampleRate(controlRate);
        filterEnvelope.setSampleRate(controlRate);
        lfo3.prepare(stream_, controlRate);
        lfo4.prepare(stream_, controlRate);
        // The first two LFOs are prepared here only when they are the synth's own; otherwise they
        // belong to the patch.
        if (owningPatch == nullptr) {
            ownLfo1.prepare(stream_, controlRate);
            ownLfo2.prepare(stream_, controlRate);
        }
        // Needed because cutoffBase has changed, and placed before the copy below so that the copy
        // takes the new cutoff.
        recomputeCutoff();
    }
    // Jumps the smoothed values to their targets, so play does not begin with a slide from old
    // ones. The flag that recomputeCutoff raised is then dropped.
    current = {cutoffLog, filterEnvDepth, levelWithExpression, pan, modWheel, channelPressure};
    smoothingPending = false;
    return true;
}

void Q6Synth::update(int flags, double value) {
    xrDSP::update(flags, value);
    if ((flags & 0x20) != 0 && stream != nullptr && stream->tempo > 0.0) {
        // The length of two beats in seconds: 1.0 at a tempo of 120. Without a positive tempo the
        // earlier scale stays.
        const float twoBeats = static_cast<float>(2.0 * 60.0 / stream->tempo);
        ampEnvelope.setSyncScale(twoBeats);
        filterEnvelope.setSyncScale(twoBeats);
    }
    lfo3.update(flags);
    lfo4.update(flags);
}

// Writes no audio itself: it advances the smoothed controls and the positions of LFO 3 and 4. The
// smoothing takes one step per call whatever the frame count, so shorter blocks make it faster in
// time.
void Q6Synth::process(float**, float**, int frames, uint64_t*, int) noexcept {
    if (smoothingPending) {
        const float targets[6] = {cutoffLog, filterEnvDepth, levelWithExpression, pan, modWheel, channelPressure};
        float* copies[6] = {&current.cutoff, &current.envDepth, &current.level,
                            &current.pan,    &current.modWheel, &current.pressure};
        float distance = 0.0f;
        for (int k = 0; k < 6; ++k) {
            // Measured before the step. A lone change of 1.0 shrinks by a tenth per call and is
            // about 0.0097 after 44 steps, so the 45th call snaps to the target.
            distance += std::fabs(targets[k] - *copies[k]);
            *copies[k] += (targets[k] - *copies[k]) * 0.1f;
        }
        // Without the snap the values would approach their targets endlessly and changeCount would
        // rise in each call.
        if (distance <= 0.01f) {
            for (int k = 0; k < 6; ++k)
                *copies[k] = targets[k];
            smoothingPending = false;
        }
        ++changeCount;
    }
    const double position = stream != nullptr ? stream->songPosition : 0.0;
    lfo3.advancePosition(position, frames);
    lfo4.advancePosition(position, frames);
}

// Reports the value last received, not the smoothed copy; numbers that are not kept give 0.
float Q6Synth::getController(int number) const noexcept {
    switch (number) {
    case 1: return modWheel;
    case 2: return breath;
    case 3: return wheel3;
    case 4: return footControl;
    case 11: return expression;
    case 64: return sustainValue;
    case 67: return softPedal;
    default: return 0.0f;
    }
}

// Hands out addresses of live values, so a reader sees later changes without asking again.
// Pressure and mod wheel point to the smoothed copies. The knob addresses lie inside the play
// settings block and have to be fetched again once setProperty replaces it.
const float* Q6Synth::sourcePointer(int source) const noexcept {
    switch (source) {
    case 7: return &bendValue;
    case 8: return &current.pressure;
    case 10: return &current.modWheel;
    case 11: return &breath;
    case 12: return &wheel3;
    case 13: return &footControl;
    case 14: return &sustainValue;
    case 15: return &softPedal;
    default:
        if (source >= 16 && source <= 21)
            return &partSettings->smartKnob[source - 16];
        return nullptr;
    }
}

// The state is set at once, so the key limit in noteOn no longer counts the voice.
void Q6Synth::muteVoice(Q6Voice* voice) noexcept {
    voice->state = kMuted;
    engineOf(voice).release(true);
}

void Q6Synth::stopVoice(Q6Voice* voice, float*) noexcept {
    muteVoice(voice);
}

void Q6Synth::releaseVoice(Q6Voice* voice, float offVelocity, bool kill) noexcept {
    Q6SynthVoice& engine = engineOf(voice);
    if (kill) {
        voice->state = kMuted;
    } else {
        voice->state = kReleasing;
        // A negative off velocity already in place is kept, so a later release cannot replace it
        // with a real one. A kill leaves the value alone.
        if (engine.offVelocity >= 0.0f)
            engine.offVelocity = offVelocity;
    }
    engine.release(kill);
}

void Q6Synth::repitch(Q6Voice* voice, const MidiEventRecord& next, bool glide) noexcept {
    Q6SynthVoice& engine = engineOf(voice);
    // Taken before voice->note is overwritten, as it is the distance from the old note. From 60 to
    // 64 with a keytrack of 0.5, the key moves 4 semitones and the glide target 2.
    const float shift = static_cast<float>(static_cast<int>(next.data1) - voice->note) * kSemitoneLog;
    voice->state = kKeyDown;
    engine.key += shift;
    engine.glideTarget += shift * keytrack;
    voice->note = next.data1;
    // With glide, the current pitch stays behind and has the distance to the target left to cover;
    // without it, both are equal at once.
    if (!glide)
        engine.glideCurrent = engine.glideTarget;
    glideTargetLast = engine.glideTarget;
}

bool Q6Synth::noteOn(MidiEventRecord record) noexcept {
    if (midiMute)
        return false;
    // The key enters the held list before the zones are checked. If the list refuses it, mono play
    // stops here, while polyphonic play goes on.
    if (!heldNotes.push(record) && mono)
        return false;
    // The transposed key serves the zone lookup alone; the record keeps its own note. Key 120
    // moved up by 12 is looked up as 127.
    const int key = std::clamp(static_cast<int>(record.data1) + record.transposition, 0, 127);
    record.gain *= keyZone.gainFor(key) * velocityZone.gainFor(record.data2);
    // Notes faded out by a zone start no voice. The negated test also turns away a NaN gain.
    if (!(record.gain >= 0.001f))
        return false;
    // Mode 2 glides on each note, mode 1 only while another key is held; the list already contains
    // this note, hence the comparison with 1.
    const bool glide = glideMode == 2 || (glideMode == 1 && heldNotes.size() > 1);
    if (mono) {
        // Legato re-pitches the voices that play; with none left (the held note's voice has
        // ended) the new note starts a voice instead of going unheard.
        if (heldNotes.size() > 1 && legato && voices != nullptr) {
            for (Q6Voice* voice = voices; voice != nullptr; voice = voice->nextInUser)
                repitch(voice, record, glide);
            return true;
        }
        for (Q6Voice* voice = voices; voice != nullptr; voice = voice->nextInUser)
            muteVoice(voice);
    } else if (keyPoly > 0) {
        // The k-th voice counts among the voices on this note that still sound: a voice already
        // fading out from an earlier end is not counted, or the limit would leave one more
        // sounding voice on the key each time.
        int seen = 0;
        for (Q6Voice* voice = voices; voice != nullptr; voice = voice->nextInUser) {
            // With a limit of 2 and two sounding voices on the note, the second one in the list is
            // muted, which leaves room for the new voice. The counter comes last so that it rises
            // for matching voices only.
            if (voice->note == record.data1 && voice->state > kMuted && ++seen == keyPoly)
                muteVoice(voice);
        }
    }
    startVoice(record, glide);
    return true;
}

// Decides for each held voice on the key in a fixed order: the sostenuto pedal first, then the
// sustain pedal, then the return to another held key in mono, and last a plain release.
bool Q6Synth::noteOff(const MidiEventRecord& record, bool fromNoteOnZero) noexcept {
    const int note = record.data1;
    const MidiEventRecord* next = heldNotes.remove(note);
    // 128 is beyond the MIDI velocity range and asks for a quick end instead of a release.
    const bool kill = !fromNoteOnZero && record.data2 == 128;
    // Velocities 1 to 127 map to 0 to 1, so 64 gives 0.5. Zero is handled apart, as the formula
    // would make it negative, the mark of an ending without a velocity.
    const float offVelocity = fromNoteOnZero      ? -2.0f / 126.0f
                              : record.data2 == 0 ? 0.0f
                                                  : static_cast<float>(record.data2 - 1) / 126.0f;
    Q6Voice* voice = voices;
    while (voice != nullptr) {
        // Read before the voice is ended, so the walk does not depend on its link afterwards.
        Q6Voice* following = voice->nextInUser;
        if (voice->note == note && voice->state >= kSustained) {
            if (sostenutoOn && sostenutoKeys.test(static_cast<size_t>(note))) {
                voice->state = kSostenuto;
            } else if (sustainPedal.isDown()) {
                voice->state = kSustained;
            } else if (mono && next != nullptr) {
                if (legato) {
                    // Another key is still held at this point, so modes 1 and 2 both glide.
                    repitch(voice, *next, glideMode != 0);
                    return true;
                }
                // The ending voice is muted before the returning note takes a voice: started
                // first, the returning note could be handed this very voice by the pool (when it
                // is the quietest), and muting it afterwards would silence the returning note.
                const MidiEventRecord returning = *next;
                muteVoice(voice);
                startVoice(returning, glideMode != 0);
                return true;
            } else {
                releaseVoice(voice, offVelocity, kill);
            }
        }
        voice = following;
    }
    return true;
}

void Q6Synth::controller(int number, int value) noexcept {
    const float v = static_cast<float>(value) / 127.0f;
    switch (number) {
    case 1:
        // Sets the target only; process moves the smoothed copy. Breath, wheel 3 and foot control
        // take effect without smoothing.
        modWheel = v;
        smoothingPending = true;
        break;
    case 2: breath = v; break;
    case 3: wheel3 = v; break;
    case 4: footControl = v; break;
    case 11:
        expression = v;
        levelWithExpression = levelSquared * v * v;
        smoothingPending = true;
        break;
    case SustainPedal::kController:
        sustainValue = v;
        // The callback releases the voices that noteOff left in kSustained; keys still down are in
        // another state and play on.
        sustainPedal.take(value, [this] {
            for (Q6Voice* voice = voices; voice != nullptr; voice = voice->nextInUser)
                if (voice->state == kSustained)
                    releaseVoice(voice, kSynthReleaseOffVelocity, false);
        });
        break;
    case 66: {
        // 64 is the first value that counts as down: 64/127 is about 0.504, 63/127 about 0.496.
        const bool down = v >= 0.5f;
        // Acts on the change from up to down, so repeated values do not add keys. Only keys held
        // at that moment are caught; later ones play as usual.
        if (down && !sostenutoOn) {
            for (Q6Voice* voice = voices; voice != nullptr; voice = voice->nextInUser)
                if (voice->state == kKeyDown && voice->note >= 0 && voice->note < 128)
                    sostenutoKeys.set(static_cast<size_t>(voice->note));
        } else if (!down && sostenutoOn) {
            sostenutoKeys.reset();
            for (Q6Voice* voice = voices; voice != nullptr; voice = voice->nextInUser) {
                if (voice->state != kSostenuto)
                    continue;
                // Voices let go by this pedal pass to the sustain pedal if that is still down.
                if (sustainPedal.isDown())
                    voice->state = kSustained;
                else
                    releaseVoice(voice, kSynthReleaseOffVelocity, false);
            }
        }
        sostenutoOn = down;
        break;
    }
    case 67: softPedal = v; break;
    case 120:
        for (Q6Voice* voice = voices; voice != nullptr; voice = voice->nextInUser)
            muteVoice(voice);
        break;
    // Releases the voices whatever the pedals do, with their normal release, unlike 120, which
    // mutes them.
    case 123:
        for (Q6Voice* voice = voices; voice != nullptr; voice = voice->nextInUser)
            releaseVoice(voice, kSynthReleaseOffVelocity, false);
        break;
    case 121:
        modWheel = 0.0f;
        channelPressure = 0.0f;
        bendValue = 0.0f;
        bendSemitones = 0.0f;
        expression = 1.0f;
        // The level follows the expression it was multiplied by, as controller 11 makes it.
        levelWithExpression = levelSquared;
        // Sustain is lifted before sostenuto: in the other order, the sostenuto voices would first
        // be handed to a sustain pedal that is still down.
        controller(64, 0);
        controller(66, 0);
        softPedal = 0.0f;
        recomputePitch();
        smoothingPending = true;
        break;
    default: return;
    }
    ++changeCount;
}

bool Q6Synth::processEvent(const void* event) {
    if (event == nullptr)
        return false;
    // A MIDI pitch bend (0xE0) is not taken: the base reads bends as the library's kind (0x30),
    // which carries its ranges and offset. The library's other kinds are taken beside the MIDI
    // forms (a patch sends note-offs, controllers and pressure in them).
    if ((*static_cast<const uint8_t*>(event) & 0xF0) == 0xE0)
        return false;
    const LibraryEvent e = LibraryEvent::decode(event);
    // An event with a sample offset waits for its sample in the block (the instruments render
    // their voices in pieces between such events) rather than act at the block's start.
    if (e.isTimed() && timeline.defer(event))
        return true;
    const MidiEventRecord& record = e.record;
    switch (e.kind) {
    case LibraryEvent::NoteOn:
        if (e.midiForm) {
            // A MIDI note-on carries no payload: a plain note of the library's kind.
            MidiEventRecord on;
            on.status = 0x10;
            on.data1 = record.data1;
            on.data2 = record.data2;
            return noteOn(on);
        }
        return noteOn(record);
    case LibraryEvent::NoteOff: return noteOff(record, e.fromZeroVelocityNoteOn);
    case LibraryEvent::KeyPressure:
        // Poly pressure goes to every voice on the key, including those already ending.
        for (Q6Voice* voice = voices; voice != nullptr; voice = voice->nextInUser)
            if (voice->note == record.data1)
                engineOf(voice).polyPressure = static_cast<float>(record.data2) / 127.0f;
        return true;
    case LibraryEvent::Controller: controller(record.data1, record.data2); return true;
    case LibraryEvent::ChannelPressure:
        channelPressure = static_cast<float>(record.data1) / 127.0f;
        smoothingPending = true;
        ++changeCount;
        return true;
    case LibraryEvent::PitchBend: {
        const float b = record.bendAmount();
        bendValue = b;
        // The range differs by direction: a bend of -0.5 with a data2 of 2 gives -1 semitone,
        // while upward bends use data1.
        bendSemitones = b * static_cast<float>(b > 0.0f ? record.data1 : record.data2);
        pitchOffset = record.fine;
        recomputePitch();
        ++changeCount;
        return true;
    }
    default: return false;
    }
}

} // namespace Vantor::Q6Z
