#include "dsp/instruments/fm6/FM6.h"

#include "dsp/parts/content/Sample.h"
#include "dsp/instruments/fm6/Fm6ParameterTypes.h"
#include "dsp/instruments/fm6/Fm6Pause.h"
#include "dsp/parts/patch/Q6Patch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Vantor::Q6Z::FM6 {

namespace {

constexpr int kVoicesReset = 7; // observer event: every voice was handed back (index -1)
constexpr float kLoadingFade = 0.89f;

} // namespace

FM6::FM6(xrDSP_Parent* parent_, xrStreamInfo* stream_)
    : KRXVoiceManagedDSP(parent_, stream_),
      mainThread(std::this_thread::get_id()) {
    noteStack.clear();
    std::fill(std::begin(globalMod.factors), std::end(globalMod.factors), 1.0f);
    for (int s = 0; s < kEffectSlots; ++s)
        effectSlots[s].attach(this, s);
    lfoSpeedShown[0].show(&parameterTable.rows[Fm6Rows::kLfo1Speed]);
    lfoSpeedShown[1].show(&parameterTable.rows[Fm6Rows::kLfo2Speed]);
    sampleDecayShown.show(&parameterTable.rows[Fm6Rows::kSampleDecay]);
    setParameterTable(parameterTable.rows, Fm6Rows::kCount, Fm6Rows::kCount);
    for (int s = 0; s < kEffectSlots; ++s)
        effectSlots[s].setMod(values[Fm6Rows::kEffectMod + s]);
    Q6Patch* patch = getOwningPatch(parent_);
    contentCache = patch != nullptr ? patch->getContentCache() : nullptr;
    attach(patch);
}

FM6::~FM6() {
    for (Fm6Voice& v : voiceStates)
        v.sample.stop();
    if (Sample* sample = attackSample.exchange(nullptr))
        sample->release();
}

// ---- properties -------------------------------------------------------------------------

bool FM6::calledFromRender() const noexcept {
    return renderInProgress.load() != 0 && renderingThread.load() == std::this_thread::get_id();
}

void FM6::enterAudioWork() noexcept {
    renderingThread.store(std::this_thread::get_id());
    renderInProgress.fetch_add(1);
}

void FM6::leaveAudioWork() noexcept {
    if (renderInProgress.load() == 1)
        renderingThread.store(std::thread::id{});
    renderInProgress.fetch_sub(1);
}

void FM6::waitWhileRendering() const noexcept {
    while (renderInProgress.load() != 0)
        fm6Pause();
}

bool FM6::setProperty(uint64_t id, const void* data, int64_t size) {
    if (id == 703) {
        // The content folder; answered as not handled so the owner passes it on too.
        if (data != nullptr)
            contentFolder.assign(static_cast<const char*>(data),
                                 size > 0 ? ::strnlen(static_cast<const char*>(data), static_cast<std::size_t>(size))
                                          : std::strlen(static_cast<const char*>(data)));
        fillAttackList();
        return false;
    }
    if (id == static_cast<uint64_t>(fourCharCode("opbs")) || id == static_cast<uint64_t>(fourCharCode("opas"))) {
        // A host restoring state from inside a block would wait for its own render forever:
        // refused there, the values then apply as ordinary parameter changes.
        if (calledFromRender())
            return false;
        if (id == static_cast<uint64_t>(fourCharCode("opbs"))) {
            const auto version = static_cast<int64_t>(reinterpret_cast<intptr_t>(data));
            olderThan2 = version < 2;
            olderThan3 = version < 3;
            resetPending.store(true);
            loadingState.store(true);
            waitWhileRendering();
            return true;
        }
        // 'opas': no render may be inside the voices while prepare rebuilds them; renders that
        // start after the wait see the load flag and only fade.
        waitWhileRendering();
        olderThan2 = false;
        olderThan3 = false;
        prepare(stream);
        std::memset(meters, 0, sizeof meters);
        loadingState.store(false);
        return true;
    }
    if (id == static_cast<uint64_t>(fourCharCode("chna")) || id == static_cast<uint64_t>(fourCharCode("chnk")))
        return true;
    return KRXVoiceManagedDSP::setProperty(id, data, size);
}

const void* FM6::getProperty(uint64_t id, int64_t& size) {
    // Patch documents keep the content folder of the attack samples (past the value rows).
    static constexpr int32_t kDocumentProperties[] = {703};
    if (id == static_cast<uint64_t>(fourCharCode("dprp"))) {
        size = static_cast<int64_t>(sizeof kDocumentProperties);
        return kDocumentProperties;
    }
    if (id == 703) {
        size = static_cast<int64_t>(contentFolder.size());
        return contentFolder.empty() ? nullptr : contentFolder.c_str();
    }
    const auto im = static_cast<uint64_t>(fourCharCode("im00"));
    const auto om = static_cast<uint64_t>(fourCharCode("om00"));
    if (id >= im && id < im + kSlots) {
        size = 4;
        return &meters[id - im][0];
    }
    if (id >= om && id < om + kSlots) {
        size = 4;
        return &meters[id - om][1];
    }
    size = 0;
    return nullptr;
}

// ---- preparation --------------------------------------------------------------------------

bool FM6::prepare(xrStreamInfo* stream_) {
    sustainPedal.reset();
    numPendingRecords = 0;
    pendingReadIndex = 0;
    hasPendingRecords = false;
    releaseAllVoices();
    controlClock = kControlPeriod;
    if (observer != nullptr)
        observer->notify(this, kVoicesReset, -1, nullptr, 0, 0.0f);
    KRXVoiceManagedDSP::prepare(stream_);
    for (Fm6Effect& slot : effectSlots)
        slot.prepare(stream);
    const float rate = stream != nullptr && stream->sampleRate > 0.0f ? stream->sampleRate : 44100.0f;
    declickDecay = std::exp(-4000.0f / rate);
    for (int i = 0; i < Fm6Rows::kCount; ++i)
        setParameter(i, values[i]);
    setMaxVoices(voiceLimit);
    // Voices are handed back and the limit applied right here: a limit change met while
    // re-applying the rows needs no second reset, which would drop the first notes played.
    if (!loadingState.load())
        resetPending.store(false);
    noteStack.clear();
    for (Fm6NoteCounter& counter : noteCounters)
        counter.value = 0.0f;
    // The fade of a state load belongs to the audio thread, which may be fading right now.
    if (!loadingState.load())
        lastOutput[0] = lastOutput[1] = 0.0f;
    lastNoteFrequency = 0.0f;
    controllerValues[0] = 0.0f;
    for (int l = 0; l < 2; ++l) {
        fm6LfoReset(globalLfos[l]);
        globalRamps[l] = Fm6Ramp{};
    }
    globalControlPass();
    for (Fm6Voice& v : voiceStates)
        freeVoiceState(v);
    return true;
}

void FM6::update(int flags, double value) {
    KRXVoiceManagedDSP::update(flags, value);
    for (Fm6Effect& slot : effectSlots)
        slot.update(flags, value);
}

void FM6::idle() {
    if (requestedSample.load() != loadedSample)
        loadAttackSample();
    for (Fm6Effect& slot : effectSlots) {
        if (slot.swapPending())
            slot.swap();
        slot.finishPendingReset();
    }
    KRXVoiceManagedDSP::idle();
}

// ---- parameters ---------------------------------------------------------------------------

int FM6::optionIndex(int index, float value) const noexcept {
    const xrParameterType* type = parameterTable.rows[index].type;
    return type != nullptr ? type->normalisedToIndex(std::clamp(value, 0.0f, 1.0f)) : 0;
}

void FM6::notifyRowChanged(int index) noexcept {
    if (observer != nullptr)
        observer->notify(this, xrObserver::RowChanged, index, nullptr, 0, 0.0f);
}

void FM6::setParameter(int64_t index, float value) noexcept {
    if (index < 0 || index >= Fm6Rows::kCount || !std::isfinite(value))
        return;
    const int row = static_cast<int>(index);
    // Presets older than version 3 stored the envelope sync choice reversed.
    if (olderThan3 && row >= Fm6Rows::kTempoSync && row <= Fm6Rows::kTempoSync + 10 &&
        (row - Fm6Rows::kTempoSync) % 2 == 0)
        value = 1.0f - value;
    // Presets older than version 2 stored the voice mode on a 16-step scale. The converted value
    // is the one stored, so that re-applying the stored values later (prepare) keeps the mode.
    if (olderThan2 && row == Fm6Rows::kPolyphony)
        value = static_cast<float>(std::min(8, static_cast<int>(16.0f * value + 0.5f))) * 0.125f;
    values[row] = value;
    applyRow(row, value);
    ++parameterChanges;
    storeParameter(row, value);
}

void FM6::applyRow(int row, float value) noexcept {
    if (row == Fm6Rows::kLfo1Sync || row == Fm6Rows::kLfo2Sync) {
        applyLfoSync(row, value);
    } else if (row >= Fm6Rows::kSlotBase && row <= Fm6Rows::kSlotLast) {
        applySlotRow(row, value);
    } else if (row >= Fm6Rows::kShaper && row < Fm6Rows::kShaper + kSlots) {
        modSlots[row - Fm6Rows::kShaper].shaper = optionIndex(row, value);
        updateVoiceCost();
    } else if (row >= Fm6Rows::kShapingAmount && row < Fm6Rows::kShapingAmount + kSlots) {
        modSlots[row - Fm6Rows::kShapingAmount].shapingAmount = value;
        updateVoiceCost();
    } else if (row == Fm6Rows::kNoteCounterRange1 || row == Fm6Rows::kNoteCounterRange2) {
        Fm6NoteCounter& counter = noteCounters[row - Fm6Rows::kNoteCounterRange1];
        counter.range = optionIndex(row, value);
        counter.value = 0.0f;
        counter.step = 1.0f / static_cast<float>(counter.range - 1);
        updateVoiceCost();
    } else if (row == Fm6Rows::kNoteCounterMode1 || row == Fm6Rows::kNoteCounterMode2) {
        noteCounters[row - Fm6Rows::kNoteCounterMode1].mode = optionIndex(row, value);
        updateVoiceCost();
    } else if (row == Fm6Rows::kPolyphony) {
        applyPolyphony(value);
        updateVoiceCost();
    } else if (row == Fm6Rows::kTimeStretch) {
        timeStretch = 1.0f + 3.0f * value;
    } else if (row == Fm6Rows::kFilter1Type) {
        filterType1 = optionIndex(row, value);
        updateVoiceCost();
    } else if (row == Fm6Rows::kFilter2Type) {
        filterType2 = optionIndex(row, value);
        updateVoiceCost();
    } else if (row >= Fm6Rows::kOpEnabled && row < Fm6Rows::kOpEnabled + 4) {
        updateVoiceCost();
    } else if ((row >= Fm6Rows::kEffectMod && row < Fm6Rows::kEffectMod + kEffectSlots) ||
               (row >= Fm6Rows::kEffectType && row <= Fm6Rows::kEffectMirrorLast) ||
               (row >= Fm6Rows::kFxEnable && row < Fm6Rows::kFxEnable + kEffectSlots)) {
        applyEffectRow(row, value);
    } else if (row == Fm6Rows::kSample) {
        // Loaded by the next idle, also when set on the constructing thread: setParameter may
        // run on the thread that renders, which never allocates or reads files.
        requestedSample.store(optionIndex(row, value));
    } else if (row == Fm6Rows::kSampleLooped) {
        applySampleLooped(value);
    }
}

void FM6::applySlotRow(int row, float value) noexcept {
    Fm6ModSlot& slot = modSlots[(row - Fm6Rows::kSlotBase) / Fm6Rows::kSlotStride];
    switch ((row - Fm6Rows::kSlotBase) % Fm6Rows::kSlotStride) {
    case 0: slot.source = optionIndex(row, value); break;
    case 1: slot.target = optionIndex(row, value); break;
    case 2: slot.enabled = value >= 0.5f; break;
    case 3: slot.minimum = value; break;
    case 4: slot.maximum = value; break;
    default: slot.type = optionIndex(row, value); break;
    }
}

// Effect choices and the clearing of a slot switched off are carried out by the next idle, on
// the main thread, even when setParameter runs on the constructing thread: that may be the
// thread that renders (an offline host), and setParameter (and prepare) never allocate.
void FM6::applyEffectRow(int row, float value) noexcept {
    if (row >= Fm6Rows::kFxEnable) {
        effectSlots[row - Fm6Rows::kFxEnable].setEnabled(value >= 0.5f);
    } else if (row >= Fm6Rows::kEffectMirror) {
        const int i = row - Fm6Rows::kEffectMirror;
        effectSlots[i / Fm6Rows::kMirrorRowsPerSlot].setMirror(i % Fm6Rows::kMirrorRowsPerSlot, value);
    } else if (row >= Fm6Rows::kEffectType) {
        Fm6Effect& slot = effectSlots[row - Fm6Rows::kEffectType];
        // Separator entries ("-" …) choose nothing; empty entries of the bus list still choose the
        // effect at their position, as a host may set any value.
        int option = optionIndex(row, value);
        int count = 0;
        const char* const* options = parameterTable.rows[row].type->getOptions(count);
        if (options != nullptr && option < count && options[option] != nullptr && options[option][0] == '-')
            option = 0;
        slot.setRequestedType(option);
    } else {
        effectSlots[row - Fm6Rows::kEffectMod].setMod(value);
    }
}

void FM6::applyLfoSync(int syncRow, float value) noexcept {
    const int speedRow = syncRow == Fm6Rows::kLfo1Sync ? Fm6Rows::kLfo1Speed : Fm6Rows::kLfo2Speed;
    const int lfo = syncRow == Fm6Rows::kLfo1Sync ? 0 : 1;
    const bool synced = optionIndex(syncRow, value) == 1;
    lfoSpeedShown[lfo].show(synced ? &parameterTable.lfoSpeedSynced[lfo] : &parameterTable.rows[speedRow]);
    const float speed = values[speedRow];
    storeParameter(speedRow, synced && olderThan3 ? 1.0f - speed : speed);
    notifyRowChanged(speedRow);
}

void FM6::applySampleLooped(float value) noexcept {
    const xrParameterEntry* wanted =
        value < 0.5f ? &parameterTable.rows[Fm6Rows::kSampleDecay] : &parameterTable.sampleDecayLooped;
    if (!sampleDecayShown.show(wanted))
        return;
    storeParameter(Fm6Rows::kSampleDecay, values[Fm6Rows::kSampleDecay]);
    notifyRowChanged(Fm6Rows::kSampleDecay);
}

void FM6::applyPolyphony(float value) noexcept {
    const int mode = optionIndex(Fm6Rows::kPolyphony, value);
    const int limit = mode == 8 ? kPolyVoices : (mode == 0 ? 1 : mode);
    if (limit != voiceLimit) {
        voiceLimit = limit;
        resetPending.store(true);
    }
    retrigger = mode == 1;
}

void FM6::updateVoiceCost() noexcept {
    int units = 0;
    for (int n = 0; n < 4; ++n)
        units += values[Fm6Rows::kOpEnabled + n] >= 0.5f ? 1 : 0;
    units += filterType1 != 0 ? 1 : 0;
    units += filterType2 != 0 ? 1 : 0;
    voiceCost = 8 * units + (attackSample.load() != nullptr ? 4 : 0);
}

bool FM6::isParameterHidden(int64_t index) const noexcept {
    if (index < Fm6Rows::kEffectMirror || index > Fm6Rows::kEffectMirrorLast)
        return false;
    const auto i = static_cast<int>(index - Fm6Rows::kEffectMirror);
    return i % Fm6Rows::kMirrorRowsPerSlot >= effectSlots[i / Fm6Rows::kMirrorRowsPerSlot].getParameterCount();
}

const xrParameterEntry* FM6::getParameterInfo(int64_t index) const noexcept {
    if (index == Fm6Rows::kLfo1Speed || index == Fm6Rows::kLfo2Speed)
        return lfoSpeedShown[index == Fm6Rows::kLfo1Speed ? 0 : 1].get();
    if (index == Fm6Rows::kSampleDecay)
        return sampleDecayShown.get();
    if (index >= Fm6Rows::kEffectMirror && index <= Fm6Rows::kEffectMirrorLast) {
        const auto i = static_cast<int>(index - Fm6Rows::kEffectMirror);
        if (const xrParameterEntry* shown =
                effectSlots[i / Fm6Rows::kMirrorRowsPerSlot].getMirrorRow(i % Fm6Rows::kMirrorRowsPerSlot))
            return shown;
    }
    return KRXVoiceManagedDSP::getParameterInfo(index);
}

void FM6::loadDefaults() noexcept {
    for (int i = 0; i < Fm6Rows::kCount; ++i)
        values[i] = getParameterInfo(i)->defaultValue;
}

// The "Mod" rows and each slot's mirror of its effect's modulated parameter move with each other.
bool FM6::isDependentParameter(int64_t index) const noexcept {
    if (index >= Fm6Rows::kEffectMod && index < Fm6Rows::kEffectMod + kEffectSlots)
        return true;
    if (index < Fm6Rows::kEffectMirror || index > Fm6Rows::kEffectMirrorLast)
        return false;
    const auto i = static_cast<int>(index - Fm6Rows::kEffectMirror);
    const int modParameter = effectSlots[i / Fm6Rows::kMirrorRowsPerSlot].getModParameter();
    return modParameter >= 0 && i % Fm6Rows::kMirrorRowsPerSlot == modParameter;
}

// ---- rendering ----------------------------------------------------------------------------

void FM6::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    enterAudioWork();
    if (loadingState.load()) {
        // A state load re-prepares what the base's block loop reads (stream, timed events):
        // only the fade of render runs, over outputs cleared here when the caller asks.
        if (status != nullptr && (*status & 4u) != 0 && frames > 0 && outputs != nullptr) {
            *status &= ~uint64_t{4};
            for (int c = 0; c < 2; ++c)
                if (outputs[c] != nullptr)
                    std::fill(outputs[c] + offset, outputs[c] + offset + frames, 0.0f);
        }
        render(inputs, outputs, frames, status, offset);
    } else {
        KRXVoiceManagedDSP::process(inputs, outputs, frames, status, offset);
    }
    leaveAudioWork();
}

void FM6::render(float**, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    enterAudioWork();
    const bool writable = frames > 0 && outputs != nullptr && outputs[0] != nullptr && outputs[1] != nullptr;
    if (loadingState.load()) {
        // A state load is replacing the settings: nothing is touched, the last output fades.
        if (writable)
            for (int i = 0; i < frames; ++i) {
                lastOutput[0] *= kLoadingFade;
                lastOutput[1] *= kLoadingFade;
                outputs[0][offset + i] += lastOutput[0];
                outputs[1][offset + i] += lastOutput[1];
            }
        if (status != nullptr)
            *status &= ~uint64_t{2};
    } else {
        if (resetPending.exchange(false)) {
            releaseAllVoices();
            for (Fm6Voice& v : voiceStates)
                freeVoiceState(v);
            setMaxVoices(voiceLimit);
            if (observer != nullptr)
                observer->notify(this, kVoicesReset, -1, nullptr, 0, 0.0f);
        }
        updateVoices();
        // Pieces end at the synth's 64-sample control clock.
        bool effectSounded = false;
        for (int done = 0; done < frames;) {
            const int n = static_cast<int>(std::min<int64_t>(frames - done, controlClock));
            for (float* bus : busBuffers)
                std::fill(bus, bus + n, 0.0f);
            renderVoices(outputs, n, status, offset + done,
                         [this, n](Q6Voice* voice, float*, float*, int) { return renderVoice(voice, 0, n); });
            if (writable) {
                effectSounded = runEffects(n, voices == nullptr) || effectSounded;
                mixBuses(outputs, offset + done, n);
            }
            controlClock -= n;
            if (controlClock <= 0) {
                globalControlPass();
                controlClock = kControlPeriod;
            }
            done += n;
        }
        if (status != nullptr && voices == nullptr && !effectSounded)
            *status |= uint64_t{2};
        else if (status != nullptr && effectSounded)
            *status &= ~uint64_t{2};
    }
    leaveAudioWork();
}

} // namespace Vantor::Q6Z::FM6
