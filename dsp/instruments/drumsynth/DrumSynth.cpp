/*
 * Connects the parameters, model files and recordings of a polyphonic drum instrument to its
 * voices, across two threads. A parameter change is stored and then routed to a main setting, an
 * engine switch or the engine settings; a macro knob feeds its targets back through the same
 * route. Choosing a model only posts a request: idle() reads the files into a staged load, and the
 * next process() or prepare() applies it at its start. Recordings travel the same way through
 * atomic pointers, and replaced sets come back to be freed off the audio thread.
 */
#include "dsp/instruments/drumsynth/DrumSynth.h"

#include "dsp/parts/content/ContentCache.h"
#include "dsp/instruments/drumsynth/DrumRecordings.h"
#include "dsp/parts/patch/Q6Patch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Vantor::Q6Z::DrumSynth {

namespace {

// The position in this table is the engine number that engineOn and the cost table also use, so
// the orders must change together.
constexpr int kDrumSwitches[kDrumEngineCount] = {
    DrumSynthTable::kKickOn,    DrumSynthTable::kNineOn,  DrumSynthTable::kNoise1On,  DrumSynthTable::kNoise2On,
    DrumSynthTable::kTone1On,   DrumSynthTable::kTone2On, DrumSynthTable::kSample1On, DrumSynthTable::kSample2On,
    DrumSynthTable::kSample3On, DrumSynthTable::kRingOn};
// The order in which a preset's reset switches the engines off.
constexpr int kDrumResetOrder[kDrumEngineCount] = {
    DrumSynthTable::kKickOn,    DrumSynthTable::kNineOn,   DrumSynthTable::kTone1On,   DrumSynthTable::kNoise1On,
    DrumSynthTable::kTone2On,   DrumSynthTable::kNoise2On, DrumSynthTable::kSample1On, DrumSynthTable::kSample2On,
    DrumSynthTable::kSample3On, DrumSynthTable::kRingOn};
// The two zeros stand at the tonal engines' positions; recomputeVoiceCost asks a tone generator
// for their cost instead.
constexpr float kDrumEngineCosts[kDrumEngineCount] = {58.333332f, 58.333332f, 70.833336f, 70.833336f, 0.0f,
                                                      0.0f,       70.833336f, 70.833336f, 70.833336f, 75.0f};

// Answers -1 for a row that is no switch, which is how setParameter knows to pass the row on to
// the engine settings.
int drumSwitchEngine(int index) noexcept {
    for (int e = 0; e < kDrumEngineCount; ++e)
        if (kDrumSwitches[e] == index)
            return e;
    return -1;
}

} // namespace

DrumSynth::DrumSynth(xrDSP_Parent* parent_, xrStreamInfo* stream_)
    : KRXVoiceManagedDSP(parent_, stream_),
      modelRow(&DrumSynthTable::rows()[DrumSynthTable::kModel]),
      toneFrequencyRows{ShownParameterRow(&DrumSynthTable::rows()[DrumSynthTable::kTone1Freq]),
                        ShownParameterRow(&DrumSynthTable::rows()[DrumSynthTable::kTone2Freq])},
      stagedLoad(std::make_unique<DrumModelLoad>()),
      slots(std::make_unique<DrumSynthVoice[]>(kVoiceSlots)),
      tailVoice(std::make_unique<DrumSynthVoice>()) {
    using namespace DrumSynthTable;
    setParameterTable(rows(), kEntryCount, kValueCount);
    attach(getOwningPatch(parent_));
    setMaxVoices(kVoiceLimit);
    // Sends each initial value through the normal route, so that derived state such as engineOn,
    // the converted settings and the voice cost agrees with the stored values from the start.
    for (int i = 0; i < kValueCount; ++i)
        setParameter(i, values[i]);
}

// Voices go first because they read the recordings. The two atomics hold owning raw pointers, so a
// set still waiting in either one has to be deleted by hand.
DrumSynth::~DrumSynth() {
    releaseAllVoices();
    delete incomingRecordings.exchange(nullptr);
    delete retiredRecordings.exchange(nullptr);
    recordings.reset();
}

// The fallback keeps every conversion that divides by the rate finite before a stream is known.
float DrumSynth::sampleRate() const noexcept {
    return stream != nullptr && stream->sampleRate > 0.0f ? stream->sampleRate : 44100.0f;
}

bool DrumSynth::samplesLoaded() const noexcept {
    return recordings != nullptr && recordings->isComplete();
}

// The first four bytes of a voice's payload hold its slot number. Copying them avoids any
// alignment demand on the payload, and the clamp keeps the index inside the slot array.
DrumSynthVoice* DrumSynth::drumVoice(Q6Voice* voice) noexcept {
    int32_t slot = 0;
    std::memcpy(&slot, voice->payload(), sizeof slot);
    return &slots[static_cast<size_t>(std::clamp(slot, 0, kVoiceSlots - 1))];
}

void DrumSynth::notifyObserver(int event, int64_t index) noexcept {
    if (observer != nullptr)
        observer->notify(this, event, index, nullptr, 0, 0.0f);
}

// ---- parameters ---------------------------------------------------------------------------

void DrumSynth::setParameter(int64_t index, float value) noexcept {
    using namespace DrumSynthTable;
    // Infinities and NaN stop here, before they can reach the stored values or the conversions.
    if (!hasParameter(index) || !std::isfinite(value))
        return;
    const int i = static_cast<int>(index);
    if (i < kEntryCount) {
        if (!storeParameter(index, value))
            return;
    } else {
        values[i] = value;
    }
    parametersChanged = true;
    if (i <= kInstrument) {
        applyMainParameter(i, value);
    } else if (const int engine = drumSwitchEngine(i); engine >= 0) {
        engineOn[engine] = value > 0.5f;
        recomputeVoiceCost();
    } else {
        // The new value is already in `values` at this point, which matters because apply()
        // converts dependent rows from that array.
        settings.apply(i, value, values, sampleRate());
        // Each tonal engine's frequency switch is the row right after its frequency, and setting
        // it swaps the description shown for the frequency row.
        if (i == kTone1Freq + 1 || i == kTone2Freq + 1)
            toneFrequencyRows[i == kTone1Freq + 1 ? 0 : 1].show(
                &toneFrequencyRowForm(i == kTone1Freq + 1 ? 0 : 1, value > 0.5f));
    }
    // The pitch text depends on the pitch row and, for a tonal engine, on the switch after it, so
    // a change of either refreshes the published copies. A pitchParameter of 0 means that no row
    // is shown.
    if (i == pitchParameter && i > 0)
        publishPitch(true);
    else if (i == pitchParameter + 1 && (pitchParameter == kTone1Freq || pitchParameter == kTone2Freq))
        publishPitch(false);
}

// Copies what the pitch text needs into atomics, so getProperty doesn't read `values` while the
// audio thread writes it. The row number is stored last with release order: a reader that acquires
// it also sees the values stored before it.
void DrumSynth::publishPitch(bool announce) noexcept {
    using namespace DrumSynthTable;
    const int32_t q = pitchParameter;
    if (q > 0 && q <= kLastValue) {
        shownPitchValue.store(values[q], std::memory_order_relaxed);
        shownPitchNext.store(q < kLastValue ? values[q + 1] : 0.0f, std::memory_order_relaxed);
    }
    shownPitchParameter.store(q, std::memory_order_release);
    if (announce)
        pitchTextChanged.store(true, std::memory_order_release);
}

void DrumSynth::applyMainParameter(int index, float x) noexcept {
    using namespace DrumSynthTable;
    switch (index) {
    case kModel: {
        const int i = modelRow.get()->type->normalisedToIndex(x);
        // Normally a load needs a changed model index, and during a restore also the always-load
        // option. forceReload passes both tests, for a new instrument whose model index may equal
        // the old one.
        if (forceReload ||
            (i != model && (alwaysLoad.load(std::memory_order_relaxed) || !restoring.load(std::memory_order_acquire))))
            requestModelLoad(i);
        break;
    }
    // The square gives finer control at low levels: x = 0.5 yields 0.225, and full scale yields
    // 0.9.
    case kVolume: volume = 0.9f * x * x; break;
    case kVelocity: velocitySensitivity = x; break;
    // Maps 0..1 to -1..1 with the centre neutral: 0.5 gives 0 and 0.25 gives -0.5.
    case kVelocity2: velocity2Amount = 2.0f * (x - 0.5f); break;
    case kVelocity2Target: {
        const int t = std::clamp(rows()[kVelocity2Target].type->normalisedToIndex(x), 0, kMacroCount);
        if (t != velocity2Target) {
            // A changed target first puts every macro's target rows back to what the stored knob
            // positions give; an unchanged target skips that work.
            for (int m = 0; m < kMacroCount; ++m)
                applyMacro(m, values[kFirstMacro + m]);
            velocity2Target = t;
        }
        break;
    }
    case kOneShot: oneShot = x > 0.5f; break;
    case kGlideTime:
        glideOff = x < 0.001f;
        // A one-pole coefficient per sample whose speed falls exponentially with x. At 44100 Hz, x
        // = 0 gives about 0.076 and x = 1 about 0.00005, so larger values glide more slowly.
        glideCoefficient = 1.0f - std::exp(-std::exp(8.16f - 0.8f * 9.21f * x) / sampleRate());
        break;
    case kChromatic: chromatic = x > 0.5f; break;
    case kInstrument: selectInstrument(x); break;
    default:
        if (index >= kFirstMacro && index < kFirstMacro + kMacroCount)
            applyMacro(index - kFirstMacro, x);
        break;
    }
}

void DrumSynth::selectInstrument(float x) noexcept {
    using namespace DrumSynthTable;
    const int n = instrumentType().normalisedToIndex(x);
    // The model row must show the new instrument's list before kModel is set below, because the
    // model index is derived through this row's type.
    if (const xrParameterEntry* form = modelRowForm(n))
        modelRow.show(form);
    const bool restore = restoring.load(std::memory_order_acquire);
    if (n == instrument && !restore) {
        changed.store(true, std::memory_order_release);
        return;
    }
    const bool same = n == instrument;
    instrument = n;
    // Raised only around the next call, so the first model of the new instrument loads even when
    // the previous model also had index 0. A restore keeps the stored model value instead of going
    // back to 0.
    forceReload = true;
    setParameter(kModel, same || restore ? values[kModel] : 0.0f);
    forceReload = false;
    rowsChanged.store(true, std::memory_order_release);
    changed.store(true, std::memory_order_release);
}

// Posts the request without file access, since this can run on the audio thread. The release store
// of loadPending publishes the two numbers before it; several requests made before the next idle()
// collapse into the latest.
void DrumSynth::requestModelLoad(int newModel) noexcept {
    model = newModel;
    requestedInstrument.store(instrument, std::memory_order_relaxed);
    requestedModel.store(newModel, std::memory_order_relaxed);
    loadPending.store(true, std::memory_order_release);
    rowsChanged.store(true, std::memory_order_release);
}

void DrumSynth::recomputeVoiceCost() noexcept {
    float sum = 0.0f;
    for (int e = 0; e < kDrumEngineCount; ++e) {
        if (!engineOn[e])
            continue;
        if (e == kDrumTone1 || e == kDrumTone2) {
            // A tonal engine's cost depends on its settings, so a temporary generator is given the
            // current block and asked for it.
            Drum::ToneGenerator probe;
            probe.block = settings.tone[e - kDrumTone1];
            probe.startDistortion = probe.block.distortion;
            sum += probe.cost();
        } else {
            sum += kDrumEngineCosts[e];
        }
    }
    // Rounds to the nearest whole number and keeps at least 1, even with all engines off. Kick
    // plus one sample engine is 58.33 + 70.83 = 129.17, which becomes 129.
    const int rounded = static_cast<int>(sum + 0.5f);
    voiceCost = rounded <= 0 ? 1 : rounded;
}

void DrumSynth::applyMacro(int m, float x) noexcept {
    using namespace DrumSynthTable;
    if (m < 0 || m >= kMacroCount)
        return;
    const DrumMacro& macro = macros[m];
    for (int j = 0; j < macro.count; ++j) {
        const int target = macro.targets[j];
        // Only engine rows are targets (the loader refuses others): a macro never drives a macro.
        if (target < kKickOn || target > kLastValue)
            continue;
        setParameter(target, DrumModelFiles::macroTargetValue(macro.modes[j], macro.minimums[j], macro.maximums[j], x));
        // Decided by the knob position and not by the mapped value: a knob at 1.0 holds forever
        // even if the target's maximum is 0.6.
        if (target == kNineHold)
            settings.nineHoldForever = x > 0.995f;
    }
    changed.store(true, std::memory_order_release);
}

// Binds one more row to knob `m`, the first binding also naming the knob. The new target takes
// effect at once, from the current knob value or from the default. With seven targets already
// bound nothing is stored and the answer is false, though the observer is still notified.
bool DrumSynth::addMacroTarget(int m, int parameter, int mode, const char* name, bool keepCurrent, float minimum,
                               float maximum, float defaultValue) noexcept {
    using namespace DrumSynthTable;
    if (m < 0 || m >= kMacroCount || parameter < kKickOn || parameter > kLastValue || !std::isfinite(minimum) ||
        !std::isfinite(maximum) || !std::isfinite(defaultValue))
        return false;
    DrumMacro& macro = macros[m];
    const bool stored = macro.count < DrumMacro::kMaxTargets;
    if (stored) {
        const int j = macro.count++;
        macro.targets[j] = parameter;
        macro.minimums[j] = minimum;
        macro.maximums[j] = maximum;
        macro.modes[j] = mode;
        if (j == 0) {
            std::snprintf(macro.name, sizeof macro.name, "%s", name != nullptr ? name : "");
            std::memcpy(shownMacroNames[m], macro.name, sizeof shownMacroNames[m]);
        }
        // Stored after the name is copied and with release order, because getParameterInfo reads
        // this count to decide whether the knob is visible.
        shownMacroTargets[m].store(macro.count, std::memory_order_release);
        setParameter(kFirstMacro + m, keepCurrent ? values[kFirstMacro + m] : defaultValue);
    }
    notifyObserver(3, -1);
    return stored;
}

bool DrumSynth::isDependentParameter(int64_t index) const noexcept {
    using namespace DrumSynthTable;
    // The synth itself can write each of these rows: selectInstrument sets the model, and a model
    // load sets the velocity rows and the macro knobs.
    return index == kModel || index == kVelocity || index == kVelocity2 || index == kVelocity2Target ||
           (index >= kFirstMacro && index < kFirstMacro + kMacroCount);
}

const xrParameterEntry* DrumSynth::getParameterInfo(int64_t index) const noexcept {
    using namespace DrumSynthTable;
    // A knob without targets is described by the hidden row. The published count is used because
    // the audio thread may be changing the macros themselves.
    if (index >= kFirstMacro && index < kFirstMacro + kMacroCount &&
        shownMacroTargets[index - kFirstMacro].load(std::memory_order_acquire) == 0)
        return &hiddenMacroRow();
    if (index == kModel)
        return modelRow.get();
    if (index == kTone1Freq || index == kTone2Freq) {
        // The form whose range follows its ×10 switch.
        return toneFrequencyRows[index == kTone1Freq ? 0 : 1].get();
    }
    return KRXVoiceManagedDSP::getParameterInfo(index);
}

// ---- properties and idle ------------------------------------------------------------------

content& DrumSynth::contentCache() {
    // Without a patch cache the synth keeps its own for its models and recordings.
    return patchCacheOrOwn(patch != nullptr ? patch->getContentCache() : nullptr, ownCache);
}

bool DrumSynth::setProperty(uint64_t id, const void* data, int64_t size) {
    switch (static_cast<int64_t>(id)) {
    case kContentFolderProperty: {
        if (data == nullptr || size <= 0)
            return false;
        const auto* text = static_cast<const char*>(data);
        // The length is bounded by `size`, so the text needs no terminator; one is added to the
        // stored copy.
        const std::size_t length = strnlen(text, static_cast<std::size_t>(size));
        // Longer folders are refused: the folder and its "/Noises/" path must fit their buffers.
        if (length == 0 || length + std::strlen("/Noises/") > DrumModelFiles::kMaxFolderLength)
            return false;
        std::memcpy(contentFolder, text, length);
        contentFolder[length] = '\0';
        std::memcpy(noiseFolder, text, length);
        std::memcpy(noiseFolder + length, "/Noises/", sizeof "/Noises/");
        delete retiredRecordings.exchange(nullptr);
        // The new set is filled in a separate object while voices go on reading the current one.
        auto loaded = std::make_unique<DrumRecordings>();
        loaded->loadNoiseSamples(contentCache(), noiseFolder);
        // Without every recording the engines that play them stay silent (only the two tonal
        // engines sound, as the instrument is made); the owner can read why (property 287).
        std::snprintf(recordingsProblem, sizeof recordingsProblem, "%s", loaded->problem());
        recordingsLoaded = true;
        // From here the audio thread may own the set, which is why its problem text was copied
        // beforehand. What the exchange returns is an earlier set that was never taken up, so no
        // voice reads it and it can be deleted here.
        delete incomingRecordings.exchange(loaded.release());
        return false;
    }
    // Stays raised until applyModelLoad clears it, so the load that follows keeps the stored knob
    // and velocity values.
    case kRestoreFollowsProperty: restoring.store(true, std::memory_order_release); return false;
    case kAlwaysLoadProperty: alwaysLoad.store(true, std::memory_order_release); return true;
    default: break;
    }
    if (id == static_cast<uint64_t>(fourCharCode("chna")) || id == static_cast<uint64_t>(fourCharCode("chnk")))
        return true;
    return false;
}

const void* DrumSynth::getProperty(uint64_t id, int64_t& size) {
    using namespace DrumSynthTable;
    const auto key = static_cast<int64_t>(id);
    // Patch documents keep the content folder (it is past the value rows).
    static constexpr int32_t kDocumentProperties[] = {kContentFolderProperty};
    if (id == static_cast<uint64_t>(fourCharCode("dprp"))) {
        size = static_cast<int64_t>(sizeof kDocumentProperties);
        return kDocumentProperties;
    }
    if (key == kContentFolderProperty) {
        // The size includes the terminator: a folder of five characters reports 6. An unset folder
        // reports 0 with a null pointer.
        size = contentFolder[0] != '\0' ? static_cast<int64_t>(std::strlen(contentFolder)) + 1 : 0;
        return size > 0 ? contentFolder : nullptr;
    }
    if (key == kRecordingsProblemProperty) {
        size = recordingsLoaded ? static_cast<int64_t>(std::strlen(recordingsProblem)) + 1 : 0;
        return recordingsLoaded ? recordingsProblem : nullptr;
    }
    if (key == kChangedProperty) {
        // Reading also clears the flag, so a change is reported once. The answer sits in a member
        // because the caller receives a pointer to it.
        reportedChanged = changed.exchange(false, std::memory_order_acq_rel);
        size = 1;
        return &reportedChanged;
    }
    if (key >= kFirstMacroNameProperty && key < kFirstMacroNameProperty + kMacroCount) {
        const char* name = shownMacroNames[key - kFirstMacroNameProperty];
        size = static_cast<int64_t>(std::strlen(name)) + 1;
        return name;
    }
    const int32_t pitch = shownPitchParameter.load(std::memory_order_acquire);
    if (key == kPitchTextProperty && pitch > 0 && pitch <= kLastValue) {
        // buildPitchText indexes a full value array but reads only the pitch row and, for tonal
        // engines, the one after it. A local array with just those two filled in from the atomics
        // is therefore enough.
        float shown[kValueCount] = {};
        shown[pitch] = shownPitchValue.load(std::memory_order_relaxed);
        if (pitch < kLastValue)
            shown[pitch + 1] = shownPitchNext.load(std::memory_order_relaxed);
        DrumModelFiles::buildPitchText(pitch, shown, shownPitchText, sizeof shownPitchText);
        size = static_cast<int64_t>(std::strlen(shownPitchText)) + 1;
        return shownPitchText;
    }
    if (id == static_cast<uint64_t>(fourCharCode("chna")) || id == static_cast<uint64_t>(fourCharCode("chnk"))) {
        // The caller owns the answer.
        size = 4;
        return new int32_t(1089);
    }
    size = 0;
    return nullptr;
}

void DrumSynth::idle() {
    using namespace DrumSynthTable;
    delete retiredRecordings.exchange(nullptr);
    // Handled before the load further down, because loadModel resets the staged object that these
    // names and counts are read from.
    if (stagedApplied.exchange(false, std::memory_order_acq_rel)) {
        // The audio thread is done with the staged load: show its macros and announce its rows.
        for (int m = 0; m < kMacroCount; ++m) {
            std::memcpy(shownMacroNames[m], stagedLoad->macros[m].name, sizeof shownMacroNames[m]);
            shownMacroNames[m][sizeof shownMacroNames[m] - 1] = '\0';
            shownMacroTargets[m].store(stagedLoad->macros[m].count, std::memory_order_release);
        }
        for (int32_t n = 0; n < stagedLoad->rowNotices; ++n)
            notifyObserver(3, -1);
    }
    if (rowsChanged.exchange(false, std::memory_order_acq_rel))
        notifyObserver(3, -1);
    if (pitchTextChanged.exchange(false, std::memory_order_acq_rel))
        notifyObserver(8, kPitchTextProperty);
    // While a staged load still waits for the audio thread, the test stops before the exchange, so
    // the request stays pending for a later idle().
    if (!stagedReady.load(std::memory_order_acquire) && loadPending.exchange(false, std::memory_order_acq_rel)) {
        const int n = requestedInstrument.load(std::memory_order_relaxed);
        const xrParameterType* list = modelList(n);
        const char* modelName = nullptr;
        char name[80] = {};
        if (list != nullptr) {
            int count = 0;
            const char* const* options = list->getOptions(count);
            const int m = requestedModel.load(std::memory_order_relaxed);
            if (options != nullptr && m >= 0 && m < count) {
                std::snprintf(name, sizeof name, "%s", options[m]);
                modelName = name;
            }
        }
        // An index outside the list leaves the model name null, which produces an empty load. It
        // is staged all the same, so applyModelLoad still clears the macros and ends a restore.
        DrumModelFiles::loadModel(contentCache(), contentFolder, instrumentName(n), modelName, *stagedLoad);
        stagedReady.store(true, std::memory_order_release);
    }
    KRXVoiceManagedDSP::idle();
}

// ---- hand-over at the block start ---------------------------------------------------------

void DrumSynth::takeStagedChanges() noexcept {
    // A new set is taken only once the main thread has freed the set retired before: the audio
    // thread never frees one itself.
    if (retiredRecordings.load(std::memory_order_acquire) == nullptr) {
        if (DrumRecordings* incoming = incomingRecordings.exchange(nullptr, std::memory_order_acq_rel)) {
            // Voices read the old recordings: they go (with a declick) before the set is retired.
            removeAllVoices();
            retiredRecordings.store(recordings.release(), std::memory_order_release);
            recordings.reset(incoming);
        }
    }
    if (stagedReady.load(std::memory_order_acquire)) {
        applyModelLoad(*stagedLoad);
        // Gives the staged object back to idle() for the next load, so it has to come after the
        // values have been applied.
        stagedReady.store(false, std::memory_order_release);
        stagedApplied.store(true, std::memory_order_release);
    }
}

void DrumSynth::applyModelLoad(const DrumModelLoad& load) noexcept {
    using namespace DrumSynthTable;
    const bool restore = restoring.load(std::memory_order_acquire);
    // Old macros are dropped before any row is set: changing the second velocity target below
    // applies all macros, and the previous model's would write into the new one.
    for (DrumMacro& macro : macros)
        macro = DrumMacro{};
    if (load.presetFound) {
        // Engines that the preset doesn't mention would otherwise stay on from the previous model.
        for (int index : kDrumResetOrder)
            setParameter(index, 0.0f);
        if (!restore) {
            setParameter(kVelocity, 1.0f);
            setParameter(kVelocity2, 0.5f);
            setParameter(kVelocity2Target, 0.0f);
        }
        // With no pitch row chosen, the preset values below aren't published one by one;
        // publishPitch runs once at the end.
        pitchParameter = 0;
        for (int i = 0; i < DrumModelLoad::kPresetValues; ++i)
            if (load.hasValue[i])
                setParameter(kKickOn + i, load.value[i]);
        for (int m = 0; m < kMacroCount; ++m)
            macros[m] = load.macros[m];
        if (load.pitchIndex > 0)
            pitchParameter = load.pitchIndex;
    }
    for (int m = 0; m < kMacroCount; ++m) {
        const bool set = load.presetFound && load.macroSet[m];
        // Knobs are set after the preset values, so a macro's targets end at the knob's position
        // and not at the preset's number. Without a default, or during a restore, the stored
        // position is applied again.
        setParameter(kFirstMacro + m, set && !restore ? load.macroDefault[m] : values[kFirstMacro + m]);
    }
    publishPitch(true);
    changed.store(true, std::memory_order_release);
    loadedOnce = true;
    if (!restore)
        rowsChanged.store(true, std::memory_order_release);
    restoring.store(false, std::memory_order_release);
}

void DrumSynth::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    // Taken before any voice renders, so recordings and model don't change within a block.
    takeStagedChanges();
    KRXVoiceManagedDSP::process(inputs, outputs, frames, status, offset);
}

// ---- prepare --------------------------------------------------------------------------------

bool DrumSynth::prepare(xrStreamInfo* stream_) {
    using namespace DrumSynthTable;
    numPendingRecords = 0;
    // Voices stop before the rate, buffers and recordings they depend on are changed below.
    releaseAllVoices();
    std::fill(std::begin(slotUsed), std::end(slotUsed), false);
    notifyObserver(7, -1);
    tailCost = 0;
    if (stream_ != nullptr)
        xrDSP::prepare(stream_);
    const float rate = sampleRate();
    samplePeriod = 1.0f / rate;
    takeStagedChanges();
    // Conversions such as the glide coefficient depend on the sample rate, so all stored values
    // are converted again.
    for (int i = 0; i < kValueCount; ++i)
        setParameter(i, values[i]);
    const auto newCacheSize = static_cast<int32_t>(10.0f * rate);
    // The buffers hold ten seconds per channel, 441000 values at 44100 Hz. A changed size means a
    // changed rate, so what was recorded is discarded; otherwise the cache survives this call.
    if (newCacheSize != cacheSize) {
        cacheSize = newCacheSize;
        cacheLeft = std::make_unique<int16_t[]>(static_cast<size_t>(cacheSize));
        cacheRight = std::make_unique<int16_t[]>(static_cast<size_t>(cacheSize));
        cacheValid = false;
        cacheLength = 0;
        recordingInProgress = false;
        tailActive = false;
    }
    const int32_t newBlock = stream != nullptr ? std::max(stream->blockSize, 1) : 512;
    if (newBlock != blockSize) {
        blockSize = newBlock;
        blockBuffer = std::make_unique<float[]>(static_cast<size_t>(blockSize));
    }
    // Per-sample factors tied to the rate so that fades last equally long at any rate. Applied
    // once per sample, the first falls to a thousandth in about 72 ms and the second in about 21
    // ms.
    releaseFactor = std::exp(-96.0626f / rate);
    finishFactor = std::exp(-0.3f * 1096.6332f / rate);
    return true;
}

} // namespace Vantor::Q6Z::DrumSynth
