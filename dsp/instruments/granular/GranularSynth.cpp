/*
 * Runs the granular instrument on top of Q6KrxSynth and keeps the sample, grain window and
 * settings its voices share. Parameter and property changes either update derived state at once or
 * raise a flag that idle() consumes to load a sample or build a window. idle() swaps the finished
 * object in through an atomic pointer, waits for the matching reader count to reach zero, then
 * gives up the old one. Rendering raises those counts around each slice, before the window pointer
 * is loaded, so the order of steps on both sides has to be kept.
 */
#include "dsp/instruments/granular/GranularSynth.h"

#include "dsp/parts/content/ContentCache.h"
#include "dsp/parts/content/Sample.h"
#include "dsp/instruments/granular/GranularSampleList.h"
#include "dsp/parts/patch/Q6Patch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace Vantor::Q6Z::Granular {

namespace {

namespace R = GranularRows;

// One pause of the main thread's wait for the audio thread to leave a render.
void granularPause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

// Call this after the pointer has been exchanged and before the old object is given up. It spins
// until the count is zero, so calling it from inside a render would wait for itself forever.
void waitForReaders(const std::atomic<int64_t>& readers) noexcept {
    while (readers.load(std::memory_order_acquire) != 0)
        granularPause();
}

} // namespace

GranularSynth::GranularSynth(xrDSP_Parent* parent_, xrStreamInfo* stream_)
    : Q6KrxSynth<64, 0>(parent_, stream_, kVoiceCost) {
    repeatedNoteMode = Steal;
    for (int i = 0; i < kVoiceCount; ++i) {
        // Voices keep the address of the shared block, so values set in it later in this
        // constructor still reach them.
        granularVoices[i].attach(&shared);
        voices.voices[static_cast<std::size_t>(i)] = &granularVoices[i];
    }
    // The trailing parentheses zero the table, so a render before the first idle() reads
    // silence-shaped data and not uninitialised memory. The real window follows from the rebuild
    // flag raised by the loop below.
    window.store(new float[kGrainWindowTableSize]());
    // getParameterInfo() answers these three rows from the shown pointers, so they are given their
    // free-running forms before the table is handed to the base.
    intervalShown.show(&table.rows[R::kGrainInterval]);
    lfoSpeedShown[0].show(&table.rows[R::lfoRow(1, R::kLfoSpeed)]);
    lfoSpeedShown[1].show(&table.rows[R::lfoRow(2, R::kLfoSpeed)]);
    setParameterTable(table.rows, R::kCount, R::kCount);
    shared.values = values;
    shared.sample = &currentSample;
    shared.sampleReaders = &sampleReaders;
    shared.tempoSource = &streamCopy;
    if (stream_ != nullptr && stream_->sampleRate > 0.0f)
        shared.rate = stream_->sampleRate;
    // A starting size of 512 frames until prepare() knows the stream's block size; the scratch
    // buffer is twice the block in both places.
    blockBuffer.assign(512, 0.0f);
    scratchBuffer.assign(1024, 0.0f);
    shared.block = blockBuffer.data();
    shared.scratch = scratchBuffer.data();
    shared.capacity = 512;
    // Needed before the loop below, because the bend range rows forward their values to the patch.
    owningPatch = getOwningPatch(parent_);
    // Sends each row's value through the change handler, so derived state such as ratios, slots
    // and polyphony matches the table. This also requests a sample load and a window build for the
    // next idle().
    for (int i = 0; i < R::kCount; ++i)
        onParameterChanged(i, getParameter(i));
}

GranularSynth::~GranularSynth() {
    // The voices let go of their samples before the synth gives up its own reference.
    dropVoiceSamples();
    if (Sample* sample = currentSample.exchange(nullptr))
        sample->release();
    delete[] window.exchange(nullptr);
}

void GranularSynth::dropVoiceSamples() noexcept {
    for (GranularVoice& v : granularVoices)
        v.dropSample();
}

bool GranularSynth::isPlainSampleName(const std::string& name) noexcept {
    return GranularSampleList::isPlainName(name);
}

// ---- properties ------------------------------------------------------------------------

bool GranularSynth::setProperty(uint64_t id, const void* data, int64_t size) {
    if (id == kSampleProperty || id == kContentFolderProperty) {
        // Empty data is accepted as a request that changes nothing; it does not clear the stored
        // text.
        if (data == nullptr || size <= 0)
            return true;
        std::string text(static_cast<const char*>(data), static_cast<std::size_t>(size));
        // Callers may count the terminator in the size: "a.wav" sent with 6 bytes becomes the
        // 5-character name.
        while (!text.empty() && text.back() == '\0')
            text.pop_back();
        if (text.empty())
            return true;
        if (id == kContentFolderProperty) {
            // A folder may hold anything but NUL: it is the caller's own location.
            if (text.find('\0') != std::string::npos)
                return false;
            contentFolder = std::move(text);
            // The option list belongs to the process, so once an instance has filled it, later
            // folders leave it as it is.
            if (!granularTypes().sample.isFilled())
                fillSampleList();
            return true;
        }
        if (!isPlainSampleName(text))
            return false;
        // Drops a pending choice from the "Sample" row, so the name given here wins over it. This
        // comes before the comparison because a pending option would replace even an unchanged
        // name.
        requestedOption.store(-1);
        if (text == sampleName)
            return true;
        sampleName = std::move(text);
        reloadSample.store(true);
        return true;
    }
    return Q6KrxSynth<64, 0>::setProperty(id, data, size);
}

const void* GranularSynth::getProperty(uint64_t id, int64_t& size) {
    // Patch documents keep the content folder, then the sample (no row holds either).
    static constexpr int32_t kDocumentProperties[] = {static_cast<int32_t>(kContentFolderProperty),
                                                      static_cast<int32_t>(kSampleProperty)};
    // Answers with the array of property ids and its size in bytes, 8 for the two 32-bit entries.
    if (id == static_cast<uint64_t>(fourCharCode("dprp"))) {
        size = static_cast<int64_t>(sizeof kDocumentProperties);
        return kDocumentProperties;
    }
    if (id == kContentFolderProperty) {
        size = static_cast<int64_t>(contentFolder.size());
        // An unset folder gives null, while an unset sample name below gives an empty string. Both
        // pointers refer to member strings and hold only until the next change of that string.
        return contentFolder.empty() ? nullptr : contentFolder.c_str();
    }
    if (id == kSampleProperty) {
        size = static_cast<int64_t>(sampleName.size());
        return sampleName.c_str();
    }
    return Q6KrxSynth<64, 0>::getProperty(id, size);
}

void GranularSynth::fillSampleList() {
    content* cache = owningPatch != nullptr ? owningPatch->getContentCache() : nullptr;
    if (contentFolder.empty() || cache == nullptr)
        return;
    const std::string path = contentFolder + "/list.txt";
    Q6ContentItem* item = cache->load(path.c_str(), false, false);
    if (item == nullptr)
        return;
    // An item that was loaded as audio or has no bytes is not parsed, but it still reaches the
    // release() below, which pairs with the load.
    if (!item->isSample && item->data != nullptr && item->size > 0) {
        const std::string options = GranularSampleList::parse(item->data, static_cast<std::size_t>(item->size));
        granularTypes().sample.fill(options.c_str());
    }
    item->release();
}

// ---- idle: sample and window -----------------------------------------------------------

void GranularSynth::loadSample() {
    // Takes the request and clears it in one step. -1 means no row choice is waiting, and
    // sampleName is kept as the property set it.
    const int option = requestedOption.exchange(-1);
    if (option >= 0) {
        int count = 0;
        const char* const* options = granularTypes().sample.getOptions(count);
        std::string name;
        // The option text "Pad" becomes "Pad.wav". A missing, empty or out-of-range option leaves
        // the name empty, which ends in no sample being loaded.
        if (options != nullptr && option < count && options[option] != nullptr && options[option][0] != '\0')
            name = std::string(options[option]) + ".wav";
        sampleName = isPlainSampleName(name) ? name : std::string();
    }
    float gain = 1.0f;
    Sample* fresh = nullptr;
    content* cache = owningPatch != nullptr ? owningPatch->getContentCache() : nullptr;
    // When a condition fails or the load returns null, fresh stays null and is still swapped in
    // below, so the previous sample is replaced by none.
    if (cache != nullptr && !contentFolder.empty() && !sampleName.empty() && isPlainSampleName(sampleName)) {
        fresh = cache->loadSharedSample({contentFolder, "/", sampleName});
    }
    if (fresh != nullptr) {
        // Integer files are turned into floats in place, which frees the data they held: only
        // while this synth holds the item's one reference (items are loaded and released on
        // the main thread, so no holder can appear meanwhile). An item another instrument holds
        // stays as it is and plays no grains here.
        if ((fresh->storedBits == 16 || fresh->storedBits == 24) &&
            fresh->references.load(std::memory_order_acquire) == 1)
            fresh->convertToFloat();
        float peak = 0.0f;
        if (fresh->storedBits == 32 && fresh->data != nullptr && fresh->frames > 0 && fresh->channels > 0) {
            const auto* x = reinterpret_cast<const float*>(fresh->data);
            // The peak is taken over the samples of all channels together, so one gain keeps the
            // balance between them.
            const int64_t n = static_cast<int64_t>(fresh->frames) * fresh->channels;
            for (int64_t i = 0; i < n; ++i)
                peak = std::max(peak, std::fabs(x[i]));
        }
        // A peak of 0.25 gives a gain of 4. Silence would divide by zero and an infinite peak
        // would give a gain of 0, so both keep 1.
        if (peak > 0.0f && std::isfinite(peak))
            gain = 1.0f / peak;
    }
    // Kept apart from the gain in use, so the "Normalize" row can be switched later without
    // measuring the sample again.
    measuredGain.store(gain);
    // The order is swap, wait, release: releasing before the wait could free frames a running
    // render still reads.
    Sample* previous = currentSample.exchange(fresh);
    waitForReaders(sampleReaders);
    shared.normalisationGain.store(values[R::kNormalize] > 0.5f ? gain : 1.0f);
    if (previous != nullptr)
        previous->release();
    ++loadCount;
}

void GranularSynth::rebuildWindow() {
    // Filled completely before the exchange, so the audio thread never sees a half-built window.
    auto* fresh = new float[kGrainWindowTableSize];
    buildGrainWindow(fresh, values[R::kShapeAttack], values[R::kShapeDecay], values[R::kShapeCurve]);
    float* previous = window.exchange(fresh);
    waitForReaders(windowReaders);
    delete[] previous;
}

void GranularSynth::idle() {
    // The flag is cleared before the work starts, so a change that arrives during the load raises
    // it again and is handled by the next idle().
    if (reloadSample.exchange(false))
        loadSample();
    if (rebuildWindowFlag.exchange(false))
        rebuildWindow();
    Q6KrxSynth<64, 0>::idle();
}

// ---- preparation -----------------------------------------------------------------------

bool GranularSynth::prepare(xrStreamInfo* stream_) {
    // The template drops every voice without telling it: their samples are let go first.
    dropVoiceSamples();
    Q6KrxSynth<64, 0>::prepare(stream_);
    const xrStreamInfo* s = stream;
    shared.rate = s != nullptr && s->sampleRate > 0.0f ? s->sampleRate : 44100.0f;
    // The lower bound of 1 matters to renderVoices(): a capacity of 0 would give slices of 0
    // frames and its loop would never end.
    const int capacity = s != nullptr ? std::clamp(s->blockSize, 1, 1 << 16) : 512;
    blockBuffer.assign(static_cast<std::size_t>(capacity), 0.0f);
    scratchBuffer.assign(static_cast<std::size_t>(2 * capacity), 0.0f);
    // assign() may have moved the storage, so the pointers the voices use are taken again.
    shared.block = blockBuffer.data();
    shared.scratch = scratchBuffer.data();
    shared.capacity = capacity;
    shared.bendRatio = 1.0f;
    pitchBendSemitones = 0.0f;
    shared.rawBend = 0.0f;
    shared.modWheel = values[R::kModWheel];
    shared.heldNotes = 0;
    heldKeys.reset();
    if (s != nullptr) {
        shared.samplesPerBeat = granularSamplesPerBeat(*s);
        // Without a usable tempo the reciprocal is set to 0 to avoid a division by zero.
        shared.beatsPerSample = shared.samplesPerBeat > 0.0f ? 1.0f / shared.samplesPerBeat : 0.0f;
    }
    // Applies the stored values again now that rate and buffers are set, unless the parameters are
    // marked as deferred.
    if (!parametersDeferred.load(std::memory_order_acquire))
        for (int i = 0; i < R::kCount; ++i)
            onParameterChanged(i, values[i]);
    return true;
}

bool GranularSynth::isDependentParameter(int64_t index) const noexcept {
    return index == R::lfoRow(1, R::kLfoSpeed) || index == R::lfoRow(2, R::kLfoSpeed);
}

bool GranularSynth::isParameterUnused(int64_t index) const noexcept {
    // The first envelope's modes begin with "ADSR", without the delay stage the other two name, so
    // its delay row is reported as unused.
    return index == R::envelopeRow(1, R::kEnvDelay);
}

// ---- parameters ------------------------------------------------------------------------

void GranularSynth::showRowForm(ShownParameterRow& shown, const xrParameterEntry* form, int index) noexcept {
    // The new form is stored before the observer is told, so an observer that asks for the row at
    // once gets the new one.
    shown.show(form);
    notifyObserver(kRowChangedEvent, index, 0);
}

const xrParameterEntry* GranularSynth::getParameterInfo(int64_t index) const noexcept {
    // These three rows have two forms each; the base knows just the table it was given, which
    // holds the free-running ones.
    if (index == R::kGrainInterval)
        return intervalShown.get();
    if (index == R::lfoRow(1, R::kLfoSpeed) || index == R::lfoRow(2, R::kLfoSpeed))
        return lfoSpeedShown[index == R::lfoRow(1, R::kLfoSpeed) ? 0 : 1].get();
    return Q6KrxSynth<64, 0>::getParameterInfo(index);
}

void GranularSynth::applyPolyphony(int option) noexcept {
    // Options 0 and 1, "Legato" and "Retrigger", both mean one voice, options 2..7 are the voice
    // count itself, and 8, "Poly", is the full kPolyVoices.
    const int64_t limit = option <= 1 ? 1 : (option >= 8 ? kPolyVoices : option);
    // Voices past the new limit fade out quickly; voices whose key is held keep sounding.
    stopVoicesBeyondPolyphony(limit);
    setLegato(option == 0);
    // Going back to a key that is still held applies with a single voice, so the two monophonic
    // options turn it on and the others turn it off.
    setReturnToHeldNote(limit == 1);
}

void GranularSynth::applyVaPitch() noexcept {
    const GranularTypes& t = granularTypes();
    // The fine tune maps 0..1 to -1..+1 semitone, with 0.5 as no change. A transpose of 12 with
    // centred fine tune gives exp2(1) = 2, one octave up.
    const float semitones = static_cast<float>(t.wideSemitones.normalisedToIndex(values[R::kVaTranspose])) +
                            2.0f * values[R::kVaFineTune] - 1.0f;
    shared.vaPitchRatio = std::exp2(semitones / 12.0f);
}

void GranularSynth::applyLfoRow(int index, float w) noexcept {
    const GranularTypes& t = granularTypes();
    // Both results count from 0: row 56 gives n = 1 and field 1, the speed of the second LFO.
    const int n = (index - R::kLfoBase) / R::kLfoStride;
    const int field = (index - R::kLfoBase) % R::kLfoStride;
    for (std::size_t i = 0; i < voiceManager->count; ++i) {
        // The cast relies on the constructor having filled the voice list with GranularVoice
        // objects.
        auto* v = static_cast<GranularVoice*>(voiceManager->voices[i]);
        GranularLfo& lfo = v->lfo(n);
        switch (field) {
        case R::kLfoShape: lfo.setShape(t.lfoShape.normalisedToIndex(w)); break;
        // The rate comes from the voice and not from w, because the same row value means a
        // frequency or a tempo division depending on the LFO's "Sync" row.
        case R::kLfoSpeed: lfo.setRate(v->lfoRate(n)); break;
        case R::kLfoSteps: lfo.stepCount = static_cast<float>(t.stepCount.normalisedToIndex(w)); break;
        default: break; // delay and ramp act at note start
        }
    }
}

void GranularSynth::applySlotRow(int index, float w) noexcept {
    const GranularTypes& t = granularTypes();
    // Row 152 is 15 past the base: 15 / 7 = 2 picks the third slot and 15 % 7 = 1 its source.
    GranularModulationSlot& slot = shared.slots[(index - R::kSlotBase) / R::kSlotStride];
    switch ((index - R::kSlotBase) % R::kSlotStride) {
    case R::kSlotScale: slot.scale = t.scale.normalisedToIndex(w); break;
    case R::kSlotSource: slot.source = t.source.normalisedToIndex(w); break;
    case R::kSlotTarget: slot.target = t.target.normalisedToIndex(w); break;
    case R::kSlotEnabled: slot.enabled = w > 0.5f; break;
    case R::kSlotMin: slot.minimum = w; break;
    case R::kSlotMax: slot.maximum = w; break;
    default: slot.type = t.type.normalisedToIndex(w); break;
    }
}

// Handles the repeating blocks by range first, then the single rows by number. Rows whose value
// the voices read themselves need no action here.
void GranularSynth::onParameterChanged(int index, float w) noexcept {
    const GranularTypes& t = granularTypes();
    if (index >= R::kLfoBase && index < R::kLfoBase + 2 * R::kLfoStride) {
        applyLfoRow(index, w);
        return;
    }
    if (index >= R::kLfoExtraBase && index < R::kLfoExtraBase + 2 * R::kLfoExtraStride) {
        const int n = (index - R::kLfoExtraBase) / R::kLfoExtraStride;
        const int field = (index - R::kLfoExtraBase) % R::kLfoExtraStride;
        // Field 0 is "Sync" and field 1 "One-Shot"; the sixteen step rows, fields 2..17, fall
        // through without action.
        if (field == 0) {
            const int speedRow = R::lfoRow(n + 1, R::kLfoSpeed);
            showRowForm(lfoSpeedShown[n], w > 0.5f ? &table.lfoSpeedSynced[n] : &table.rows[speedRow], speedRow);
            // The speed value now has another meaning, so the rate of this LFO is worked out again
            // in each voice, including those already sounding.
            for (std::size_t i = 0; i < voiceManager->count; ++i) {
                auto* v = static_cast<GranularVoice*>(voiceManager->voices[i]);
                v->lfo(n).setRate(v->lfoRate(n));
            }
        } else if (field == 1) {
            for (std::size_t i = 0; i < voiceManager->count; ++i) {
                GranularLfo& lfo = static_cast<GranularVoice*>(voiceManager->voices[i])->lfo(n);
                lfo.oneShot = w > 0.5f;
                // An LFO that had stopped at the end of its cycle starts moving again when
                // one-shot is turned off.
                if (!lfo.oneShot)
                    lfo.finished = false;
            }
        }
        return;
    }
    if (index >= R::kSlotBase && index < R::kSlotBase + 8 * R::kSlotStride) {
        applySlotRow(index, w);
        return;
    }
    switch (index) {
    // The square gives finer control at the low end: w = 0 gives 0.01, w = 0.5 gives 0.2575 and w
    // = 1 gives 1.
    case R::kGlideTime: shared.glideFactor = w * w * 0.99f + 0.01f; break;
    case R::kGlideMode: shared.glideMode = static_cast<int32_t>(2.0f * w + 0.5f); break;
    case R::kPolyphony: applyPolyphony(t.polyphony.normalisedToIndex(w)); break;
    case R::kSampleFile:
        // The option is stored before the flag is raised, because idle() reads the flag first and
        // then takes the option. The loading itself is left to idle().
        requestedOption.store(t.sample.normalisedToIndex(w));
        reloadSample.store(true);
        break;
    case R::kBaseNote:
        sampleBaseNote = t.baseNote.normalisedToIndex(w);
        // A higher base note lowers playback: transpose 12 with base "C#", option 1, gives 11
        // semitones plus the fine tune. The same sum is repeated in the two cases below, since
        // each of the three rows can change alone.
        shared.sampleSemitones = static_cast<float>(sampleTranspose - sampleBaseNote) + sampleFineTune;
        break;
    case R::kSampleTranspose:
        sampleTranspose = t.wideSemitones.normalisedToIndex(w);
        shared.sampleSemitones = static_cast<float>(sampleTranspose - sampleBaseNote) + sampleFineTune;
        break;
    case R::kSampleFineTune:
        sampleFineTune = 2.0f * w - 1.0f;
        shared.sampleSemitones = static_cast<float>(sampleTranspose - sampleBaseNote) + sampleFineTune;
        break;
    case R::kNormalize: shared.normalisationGain.store(w > 0.5f ? measuredGain.load() : 1.0f); break;
    case R::kModWheel: shared.modWheel = w; break;
    case R::kBendUp:
    case R::kBendDown:
        // The bend ranges are passed on to the patch as fractions of 24 semitones, so 2 semitones
        // are sent as 2 / 24 = 0.083.
        if (owningPatch != nullptr)
            owningPatch->setParameter(index == R::kBendUp ? 26 : 27,
                                      static_cast<float>(t.bendRange.normalisedToIndex(w)) / 24.0f);
        break;
    case R::kShapeAttack:
    case R::kShapeDecay:
    // Raising a flag lets several envelope changes between two idle() calls share one rebuild.
    case R::kShapeCurve: rebuildWindowFlag.store(true); break;
    case R::kVaTranspose:
    case R::kVaFineTune: applyVaPitch(); break;
    case R::kGrainSync:
        showRowForm(intervalShown, w > 0.5f ? &table.intervalSynced : &table.rows[R::kGrainInterval],
                    R::kGrainInterval);
        break;
    default: break; // read by the voices at their control tick
    }
}

// ---- events ----------------------------------------------------------------------------

void GranularSynth::allocateVoice(const Q6NoteOn& event) noexcept {
    // Updated before the base starts the voice, so the count already includes the new key. The set
    // holds one bit per note, so a repeated note-on for the same key counts once.
    heldKeys.set(event.note & 127);
    shared.heldNotes = static_cast<int32_t>(heldKeys.count());
    Q6KrxSynth<64, 0>::allocateVoice(event);
}

void GranularSynth::releaseNote(const Q6NoteOn& event, const Q6NoteOn* next) noexcept {
    // The key is removed first, so the base's release handling runs with the count of the keys
    // that remain held.
    heldKeys.reset(event.note & 127);
    shared.heldNotes = static_cast<int32_t>(heldKeys.count());
    Q6KrxSynth<64, 0>::releaseNote(event, next);
}

void GranularSynth::onAllNotesOff() noexcept {
    heldKeys.reset();
    shared.heldNotes = 0;
}

void GranularSynth::onAllSoundOff() noexcept {
    onAllNotesOff();
}

void GranularSynth::onController(const Q6MIDICC& event) noexcept {
    if (event.number == 1)
        setParameter(R::kModWheel, static_cast<float>(event.value & 127) / 127.0f);
}

void GranularSynth::onResetControllers() noexcept {
    shared.bendRatio = 1.0f;
    pitchBendSemitones = 0.0f;
    shared.rawBend = 0.0f;
    shared.modWheel = 0.0f;
    setSustain(false);
}

void GranularSynth::onKeyPressure(const Q6KeyPressure& event) noexcept {
    const float pressure = static_cast<float>(event.value & 127) / 127.0f;
    for (std::size_t i = 0; i < voiceManager->count; ++i) {
        auto* v = static_cast<GranularVoice*>(voiceManager->voices[i]);
        // Key pressure applies to the voices playing that note, unlike channel pressure in
        // onAftertouch(), which reaches each voice.
        if (v->note() == event.number)
            v->setAftertouch(pressure);
    }
}

void GranularSynth::onAftertouch(const Q6Aftertouch& event) noexcept {
    const float pressure = static_cast<float>(event.number & 127) / 127.0f;
    for (std::size_t i = 0; i < voiceManager->count; ++i)
        static_cast<GranularVoice*>(voiceManager->voices[i])->setAftertouch(pressure);
}

void GranularSynth::onPitchBend(const Q6Pitch& event) noexcept {
    // A bend that is not a finite number counts as centred, since it would otherwise pass into the
    // pitch ratio.
    const float b = std::isfinite(event.bend) ? std::clamp(event.bend, -1.0f, 1.0f) : 0.0f;
    const float offset = std::isfinite(event.pitchOffset) ? event.pitchOffset : 0.0f;
    // The sign of the bend picks the range: 0.5 with an upward range of 2 and no offset is 1
    // semitone, a ratio of about 1.0595.
    pitchBendSemitones = b * static_cast<float>(b > 0.0f ? event.rangeUp : event.rangeDown) + offset;
    shared.bendRatio = std::exp2(pitchBendSemitones / 12.0f);
    shared.rawBend = b;
}

// ---- rendering -------------------------------------------------------------------------

bool GranularSynth::renderVoices(float** inputs, float** outputs, int frames, int offset) noexcept {
    bool rendered = false;
    for (int done = 0; done < frames;) {
        // Slices of the prepared size: the voices' buffers hold no more.
        const int n = std::min(frames - done, shared.capacity);
        // Both counts go up before the window pointer is loaded, so that the main thread waits for
        // this slice before deleting a window it has replaced.
        sampleReaders.fetch_add(1, std::memory_order_acquire);
        windowReaders.fetch_add(1, std::memory_order_acquire);
        shared.window = GrainWindow::of(window.load(std::memory_order_acquire));
        // Adding done to the offset places each slice right after the previous one in the outputs.
        const bool any = Q6KrxSynth<64, 0>::renderVoices(inputs, outputs, n, offset + done);
        // The view is cleared while the count is still raised; after the decrement the main thread
        // may delete the table it points to.
        shared.window = GrainWindow{};
        // The release order pairs with the acquire load in waitForReaders(), so the slice's reads
        // are finished before the main thread sees the count drop.
        windowReaders.fetch_sub(1, std::memory_order_release);
        sampleReaders.fetch_sub(1, std::memory_order_release);
        // (Each voice adds itself at the synth's Volume: GranularVoice::render.)
        rendered = rendered || any;
        done += n;
    }
    return rendered;
}

} // namespace Vantor::Q6Z::Granular
